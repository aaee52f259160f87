// Quality of the note detection on recordings with known notes: onset precision, recall and F1
// within 50 ms, exact-pitch accuracy (octave errors apart), the delay from onset to the note event,
// and the cost as a multiple of real time. aubio's `aubionotes` runs on the same files when installed.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "guitar_audio.h"
#include "guitar_in/analyzer.h"

using namespace quillmere_lib::guitar_in;
namespace fs = std::filesystem;

namespace {

constexpr double TOLERANCE_S = 0.05;

struct Truth {
    double t;
    int midi;
};

struct Detected {
    double t;
    std::optional<int> midi;  // none for a dead note
    double delay_s = -1;      // onset to event; unknown for offline tools
};

struct Score {
    int truth = 0, detected = 0, matched = 0, exact = 0, octave = 0;
    double abs_err_s = 0, delay_sum_s = 0, delay_max_s = 0;
    int delays = 0;

    void add(const Score& o) {
        truth += o.truth, detected += o.detected, matched += o.matched, exact += o.exact, octave += o.octave;
        abs_err_s += o.abs_err_s, delay_sum_s += o.delay_sum_s, delays += o.delays;
        delay_max_s = std::max(delay_max_s, o.delay_max_s);
    }
    double precision() const { return detected ? double(matched) / detected : 0; }
    double recall() const { return truth ? double(matched) / truth : 0; }
    double f1() const {
        const double p = precision(), r = recall();
        return p + r > 0 ? 2 * p * r / (p + r) : 0;
    }
};

// One-to-one matching in time order: each known onset takes the closest free detection within 50 ms.
Score score(const std::vector<Truth>& truth, const std::vector<Detected>& found) {
    Score s;
    s.truth = static_cast<int>(truth.size());
    s.detected = static_cast<int>(found.size());
    std::vector<bool> used(found.size(), false);
    for (const auto& t : truth) {
        int best = -1;
        for (size_t i = 0; i < found.size(); ++i) {
            if (used[i] || std::fabs(found[i].t - t.t) > TOLERANCE_S) continue;
            if (best < 0 || std::fabs(found[i].t - t.t) < std::fabs(found[best].t - t.t)) best = static_cast<int>(i);
        }
        if (best < 0) continue;
        used[best] = true;
        const Detected& d = found[best];
        ++s.matched;
        s.abs_err_s += std::fabs(d.t - t.t);
        if (d.midi && *d.midi == t.midi) ++s.exact;
        if (d.midi && *d.midi != t.midi && std::abs(*d.midi - t.midi) % 12 == 0) ++s.octave;
        if (d.delay_s >= 0) {
            s.delay_sum_s += d.delay_s;
            s.delay_max_s = std::max(s.delay_max_s, d.delay_s);
            ++s.delays;
        }
    }
    return s;
}

Settings settings_for(float low_midi, float high_midi) {
    Settings s;
    s.low_midi = low_midi;
    s.high_midi = high_midi;
    s.gate_db = -50;
    s.power = Power::Auto;
    return s;
}

// Notes as the analysis thread would see them, fed in 64-sample blocks so the delay is known to
// within a block.
std::vector<Detected> run_ours(const quillmere_bench::Audio& audio, const Settings& settings) {
    Analyzer analyzer(settings, audio.rate);
    std::vector<AnalysisEvent> events;
    std::vector<Detected> found;
    auto take = [&](uint64_t now) {
        for (const auto& e : events)
            if (const auto* n = std::get_if<NoteStart>(&e))
                found.push_back({n->onset / double(audio.rate), n->midi, (now - n->onset) / double(audio.rate)});
        events.clear();
    };
    const std::span<const float> all(audio.samples);
    for (size_t i = 0; i < all.size(); i += 64) {
        analyzer.process(all.subspan(i, std::min<size_t>(64, all.size() - i)), events);
        take(analyzer.processed());
    }
    analyzer.end_note(analyzer.processed(), events);
    take(analyzer.processed());
    return found;
}

// Seconds of analysis for the whole file in 256-sample blocks.
double time_ours(const quillmere_bench::Audio& audio, const Settings& settings) {
    Analyzer analyzer(settings, audio.rate);
    std::vector<AnalysisEvent> events;
    events.reserve(4096);
    const auto start = std::chrono::steady_clock::now();
    const std::span<const float> all(audio.samples);
    for (size_t i = 0; i < all.size(); i += 256) {
        analyzer.process(all.subspan(i, std::min<size_t>(256, all.size() - i)), events);
        events.clear();
    }
    analyzer.end_note(analyzer.processed(), events);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool have_aubio() { return std::system("command -v aubionotes >/dev/null 2>&1") == 0; }

// aubionotes prints one "midi start end" line per note (seconds).
std::optional<std::vector<Detected>> run_aubio(const fs::path& wav) {
    const auto out = quillmere_bench::read_command("aubionotes -i '" + wav.string() + "' 2>/dev/null");
    if (!out) return std::nullopt;
    std::vector<Detected> found;
    size_t pos = 0;
    while (pos < out->size()) {
        const size_t end = out->find('\n', pos);
        const std::string line = out->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out->size() : end + 1;
        double midi, start, stop;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &midi, &start, &stop) == 3)
            found.push_back({start, static_cast<int>(std::lround(midi))});
    }
    return found;
}

std::string pct(int n, int of) {
    if (of == 0) return "    -";
    char b[16];
    std::snprintf(b, sizeof b, "%5.1f", 100.0 * n / of);
    return b;
}

void print_header(bool aubio) {
    std::printf("%-22s %5s | %5s %5s %5s %6s %6s %4s %13s", "input", "notes", "P", "R", "F1", "err ms", "pitch%",
                "oct", "delay ms avg/max");
    if (aubio) std::printf(" | aubio %5s %5s %5s %6s %6s %4s", "P", "R", "F1", "err ms", "pitch%", "oct");
    std::printf("\n");
}

void print_row(const std::string& name, const Score& s, const std::optional<Score>& a) {
    std::printf("%-22s %5d | %5.2f %5.2f %5.2f %6.1f %6s %4d %6.1f/%6.1f", name.c_str(), s.truth, s.precision(),
                s.recall(), s.f1(), s.matched ? 1000 * s.abs_err_s / s.matched : 0.0,
                pct(s.exact, s.matched).c_str(), s.octave, s.delays ? 1000 * s.delay_sum_s / s.delays : 0.0,
                1000 * s.delay_max_s);
    if (a)
        std::printf(" |       %5.2f %5.2f %5.2f %6.1f %6s %4d", a->precision(), a->recall(), a->f1(),
                    a->matched ? 1000 * a->abs_err_s / a->matched : 0.0, pct(a->exact, a->matched).c_str(),
                    a->octave);
    std::printf("\n");
}

// The real recording's one known note starts where the signal first reaches a tenth of its peak.
std::vector<Truth> single_note_truth(const quillmere_bench::Audio& audio, int midi) {
    float peak = 0;
    for (float x : audio.samples) peak = std::max(peak, std::fabs(x));
    for (size_t i = 0; i < audio.samples.size(); ++i)
        if (std::fabs(audio.samples[i]) >= 0.1f * peak) return {{i / double(audio.rate), midi}};
    return {};
}

}  // namespace

int main() {
    const fs::path source_dir = fs::path(__FILE__).parent_path().parent_path();
    const bool aubio = have_aubio();
    if (!aubio) std::printf("aubionotes not installed (Debian aubio-tools): its column is left out\n");

    struct Input {
        std::string name;
        fs::path wav;
        std::vector<Truth> truth;
        Settings settings;
        bool single_note = false;
        int single_midi = 0;
    };
    std::vector<Input> inputs;

    const fs::path egfx = quillmere_bench::corpus_dir(source_dir) / "guitar-audio" / "egfxset-clean-middle-6-22.wav";
    if (fs::exists(egfx))
        inputs.push_back({"egfxset-6-22 (real)", egfx, {}, settings_for(40, 88), true, 62});
    else
        std::printf("skipped the real recording: %s not found (set QUILLMERE_CORPUS)\n", egfx.c_str());

    const fs::path folder = fs::temp_directory_path() / ("quillmere-bench-" + std::to_string(::getpid()));
    if (const std::string why = quillmere_bench::render_unavailable(); !why.empty()) {
        std::printf("skipped the rendered phrases: %s\n", why.c_str());
    } else {
        std::printf("phrases rendered with %s, peaks at -6 dBFS\n",
                    fs::canonical(quillmere_bench::soundfont_path()).c_str());
        for (const auto& p : quillmere_bench::phrases()) {
            const auto wav = quillmere_bench::render(p, folder);
            if (!wav) {
                std::printf("skipped %s: FluidSynth failed\n", p.name.c_str());
                continue;
            }
            std::vector<Truth> truth;
            for (const auto& n : p.notes) truth.push_back({quillmere_bench::note_seconds(p, n), n.midi});
            inputs.push_back({p.name, *wav, truth, settings_for(p.low_midi, p.high_midi)});
        }
    }

    print_header(aubio);
    Score total, total_aubio;
    double audio_s = 0, spent_s = 0;
    for (auto& in : inputs) {
        const auto audio = quillmere_bench::read_wav(in.wav);
        if (!audio || audio->samples.empty()) {
            std::printf("%-22s could not be read\n", in.name.c_str());
            continue;
        }
        if (in.single_note) in.truth = single_note_truth(*audio, in.single_midi);
        const Score s = score(in.truth, run_ours(*audio, in.settings));
        std::optional<Score> a;
        if (aubio)
            if (const auto found = run_aubio(in.wav)) a = score(in.truth, *found);
        print_row(in.name, s, a);
        total.add(s);
        if (a) total_aubio.add(*a);
        audio_s += audio->samples.size() / double(audio->rate);
        spent_s += time_ours(*audio, in.settings);
    }
    if (!inputs.empty()) {
        print_row("all", total, aubio ? std::optional<Score>(total_aubio) : std::nullopt);
        std::printf("analysis cost: %.1f s of audio in %.3f s, %.0fx real time (256-sample blocks, one thread)\n",
                    audio_s, spent_s, spent_s > 0 ? audio_s / spent_s : 0.0);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
