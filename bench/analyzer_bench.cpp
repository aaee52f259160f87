// Quality of the note detection on recordings with known notes, per group of sounds: note precision,
// recall and F1 (onset within 50 ms as reported, exact MIDI number), exact pitch and octave errors of
// the notes found at the right time, the delay from onset to the note event (median and 90th
// percentile) and the cost in percent of one core. aubio's `aubionotes` runs on the same files when
// installed. QUILLMERE_BENCH_VERBOSE=1 adds a row per rendered phrase (2: and every note, detection
// and rejected attack), QUILLMERE_BENCH_FONT=<part of a name> keeps one SoundFont,
// QUILLMERE_BENCH_GROUP=<part of a group name> keeps the matching groups, QUILLMERE_BENCH_RENDERS=<folder>
// keeps the renders there and reuses them on later runs, and QUILLMERE_BENCH_NO_AUBIO=1 leaves aubio out.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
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

// Largest distance in seconds, inclusive, between a known onset and a detection that may still
// match it. score() and print_detail() share it, so the marks in the detailed listing use the same
// window as the counts.
constexpr double TOLERANCE_S = 0.05;

struct Truth {
    double t;
    int midi;
};

// One form for analyzer notes, rejected attacks and aubionotes lines, so score() and
// print_detail() need not know the source. The defaults let run_aubio() fill in just time and
// pitch.
struct Detected {
    double t;
    std::optional<int> midi;  // none for a dead note
    double delay_s = -1;      // onset to event; unknown for offline tools
    std::string why = "";     // for a rejected attack, the reason and its strength (not scored)
};

// Holds raw counts and sums instead of ratios, so files can be merged with add() and long files
// weigh more than short ones. Recalls of 1 of 2 and 9 of 10 merge to 10 of 12, which is 0.83, not
// to their mean of 0.70.
struct Score {
    // `timed` counts detections matched by onset alone, whatever their pitch. `found` and `exact`
    // grow together in score() but serve different denominators: `found` is divided by known notes
    // or detections, `exact` by `timed`.
    int truth = 0, detected = 0, timed = 0, found = 0, exact = 0, octave = 0;
    double abs_err_s = 0, audio_s = 0, spent_s = 0;
    std::vector<double> delays_s;

    void add(const Score& o) {
        truth += o.truth, detected += o.detected, timed += o.timed, found += o.found, exact += o.exact;
        octave += o.octave, abs_err_s += o.abs_err_s, audio_s += o.audio_s, spent_s += o.spent_s;
        // The single delays are kept because a percentile over several files cannot be worked out
        // from the percentiles of each.
        delays_s.insert(delays_s.end(), o.delays_s.begin(), o.delays_s.end());
    }
    // A note counts as found when its onset is within 50 ms and its MIDI number is exact.
    double precision() const { return detected ? double(found) / detected : 0; }
    double recall() const { return truth ? double(found) / truth : 0; }
    // Harmonic mean of precision and recall, so a flood of detections cannot buy a good figure.
    // With 10 known notes, 16 detections and 8 found, P is 0.5, R is 0.8 and F1 is 0.62. The guard
    // avoids 0/0 when nothing was found.
    double f1() const {
        const double p = precision(), r = recall();
        return p + r > 0 ? 2 * p * r / (p + r) : 0;
    }
    // Percentile by rounding q * (n - 1) to the nearest index, without interpolation. With 10
    // delays, q 0.9 gives 8.1 and so index 8, and q 0.5 gives 4.5 and so index 5, the upper of the
    // two middle values. It sorts a copy, which keeps the stored order and lets the method be
    // const.
    double delay_ms(double q) const {
        if (delays_s.empty()) return 0;
        std::vector<double> d = delays_s;
        std::sort(d.begin(), d.end());
        return 1000 * d[std::min(d.size() - 1, static_cast<size_t>(q * (d.size() - 1) + 0.5))];
    }
};

// One-to-one matching in time order: each known onset takes the closest free detection within
// 50 ms, preferring one of the right pitch. Timing alone gives `timed`; pitch is judged on those.
Score score(const std::vector<Truth>& truth, const std::vector<Detected>& found) {
    Score s;
    // Both totals are taken before matching, so an unmatched known note lowers recall and an
    // unmatched detection lowers precision.
    s.truth = static_cast<int>(truth.size());
    s.detected = static_cast<int>(found.size());
    std::vector<bool> used(found.size(), false);
    // The matching is greedy: a detection taken by one known note is not given back to a later one
    // that fits it better. The result therefore depends on the order of `truth`, which this loop
    // takes as given.
    for (const auto& t : truth) {
        int best = -1;
        // Right pitch outranks closeness. For a known 52 at 1.000 s, a 52 at 1.030 s beats a 64 at
        // 1.005 s. The test for best < 0 has to come first, since the lines after it index with
        // `best`. On a full tie the detection earlier in the list stays.
        auto better = [&](size_t i) {
            if (best < 0) return true;
            // An empty optional compares unequal to any number, so a dead note ranks as wrong
            // pitch but can still be matched by time.
            const bool right = found[i].midi == t.midi, best_right = found[best].midi == t.midi;
            if (right != best_right) return right;
            return std::fabs(found[i].t - t.t) < std::fabs(found[best].t - t.t);
        };
        for (size_t i = 0; i < found.size(); ++i) {
            if (used[i] || std::fabs(found[i].t - t.t) > TOLERANCE_S) continue;
            if (better(i)) best = static_cast<int>(i);
        }
        if (best < 0) continue;
        used[best] = true;
        const Detected& d = found[best];
        ++s.timed;
        s.abs_err_s += std::fabs(d.t - t.t);
        // A dead note matched by time raises `timed` and neither `exact` nor `octave`, so it
        // lowers the pitch percentage without counting as an octave error.
        if (d.midi && *d.midi == t.midi) ++s.exact, ++s.found;
        // Any whole number of octaves counts, in both directions: 40 heard as 52, 64 or 28.
        if (d.midi && *d.midi != t.midi && std::abs(*d.midi - t.midi) % 12 == 0) ++s.octave;
        // The negative default means unknown and must stay out of the percentiles.
        if (d.delay_s >= 0) s.delays_s.push_back(d.delay_s);
    }
    return s;
}

// Only the pitch range differs between inputs. Gate and power mode are the same for all, so the
// groups are compared under equal conditions.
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
std::vector<Detected> run_ours(const quillmere_bench::Audio& audio, const Settings& settings,
                               std::vector<Detected>* rejected = nullptr) {
    // A new analyzer for each file, so no state carries over from the previous one and onsets
    // count from this file's first sample.
    Analyzer analyzer(settings, audio.rate);
    std::vector<AnalysisEvent> events;
    std::vector<Detected> found;
    // Turns the waiting events into Detected entries. `now` is the number of samples processed so
    // far, so the delay includes the wait for the block to fill: an onset at 48000 reported at
    // 48960 gives 20 ms at 48 kHz. A block of 64 samples there is 1.3 ms, which is the resolution
    // of the figure.
    auto take = [&](uint64_t now) {
        for (const auto& e : events) {
            if (const auto* n = std::get_if<NoteStart>(&e)) {
                char b[64];
                std::snprintf(b, sizeof b, "s %.1f l %.1f c %.2f%s", n->strength, n->level, n->clarity, n->power ? " pow" : "");
                found.push_back({n->onset / double(audio.rate), n->midi, (now - n->onset) / double(audio.rate), b});
            }
            if (const auto* r = std::get_if<Rejected>(&e); r && rejected) {
                // Indexed by the numeric value of the reason, so the order and number of names
                // must follow that enum.
                static const char* names[] = {"weak", "same", "unclear"};
                char b[64];
                std::snprintf(b, sizeof b, "%s s %.1f l %.1f c %.2f", names[static_cast<int>(r->reason)], r->strength,
                              r->level, r->clarity);
                rejected->push_back({r->at / double(audio.rate), r->midi, -1, b});
            }
        }
        // take() walks the whole vector, so it is emptied here to keep an event from being added a
        // second time after the next block.
        events.clear();
    };
    const std::span<const float> all(audio.samples);
    for (size_t i = 0; i < all.size(); i += 64) {
        // The last block may be shorter: 100 samples go in as 64 and 36. Asking subspan for more
        // than is left would be undefined behaviour.
        analyzer.process(all.subspan(i, std::min<size_t>(64, all.size() - i)), events);
        take(analyzer.processed());
    }
    // The file may stop while a note still sounds. Whatever ending it puts into `events` is
    // collected by the take() that follows.
    analyzer.end_note(analyzer.processed(), events);
    take(analyzer.processed());
    return found;
}

// Seconds of analysis for the whole file in 256-sample blocks.
double time_ours(const quillmere_bench::Audio& audio, const Settings& settings) {
    // A run of its own, apart from run_ours(), so the text formatting and the smaller blocks there
    // do not count as analysis cost. Building the analyzer and reserving the event buffer happen
    // before the clock starts and are left out too.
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

// The shell exits with 0 when it finds the program. Its output is discarded to keep the report
// clean.
bool have_aubio() { return std::system("command -v aubionotes >/dev/null 2>&1") == 0; }

// aubionotes prints one "midi start end" line per note (seconds).
std::optional<std::vector<Detected>> run_aubio(const fs::path& wav) {
    // The quotes keep a path with spaces together as one argument. A failed command gives none,
    // which the caller treats as no aubio result for this file, unlike an empty list, which scores
    // as every note missed.
    const auto out = quillmere_bench::read_command("aubionotes -i '" + wav.string() + "' 2>/dev/null");
    if (!out) return std::nullopt;
    std::vector<Detected> found;
    size_t pos = 0;
    while (pos < out->size()) {
        // Without a final newline, `end` is npos: the rest of the text becomes the line and `pos`
        // jumps to the end, which stops the loop.
        const size_t end = out->find('\n', pos);
        const std::string line = out->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out->size() : end + 1;
        double midi, start, stop;
        // Lines that do not begin with three numbers are passed over. The pitch is read as a real
        // number and rounded to the nearest MIDI number; the end time is read just to check the
        // line's form.
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &midi, &start, &stop) == 3)
            found.push_back({start, static_cast<int>(std::lround(midi))});
    }
    return found;
}

// A dash instead of 0.0 when there is nothing to divide by, so no data is not mistaken for a score
// of zero.
std::string pct(int n, int of) {
    if (of == 0) return "    -";
    char b[16];
    std::snprintf(b, sizeof b, "%5.1f", 100.0 * n / of);
    return b;
}

// The column widths here must match those in print_row().
void print_header(bool aubio) {
    std::printf("%-28s %5s | %5s %5s %5s %6s %6s %6s %5s %5s %6s", "group", "notes", "F1", "P", "R", "err ms",
                "pitch%", "oct%", "d50ms", "d90ms", "cpu%");
    if (aubio) std::printf(" | aubio %5s %5s %5s %6s %6s", "F1", "P", "R", "pitch%", "oct%");
    std::printf("\n");
}

void print_row(const std::string& name, const Score& s, const std::optional<Score>& a) {
    // The onset error is the mean over notes matched by time, wrong pitches included. The cost is
    // analysis time over playing time: 0.3 s spent on 60 s of audio prints 0.500.
    std::printf("%-28s %5d | %5.2f %5.2f %5.2f %6.1f %6s %6s %5.0f %5.0f %6.3f", name.c_str(), s.truth, s.f1(),
                s.precision(), s.recall(), s.timed ? 1000 * s.abs_err_s / s.timed : 0.0, pct(s.exact, s.timed).c_str(),
                pct(s.octave, s.timed).c_str(), s.delay_ms(0.5), s.delay_ms(0.9),
                s.audio_s > 0 ? 100 * s.spent_s / s.audio_s : 0.0);
    if (a)
        std::printf(" |       %5.2f %5.2f %5.2f %6s %6s", a->f1(), a->precision(), a->recall(),
                    pct(a->exact, a->timed).c_str(), pct(a->octave, a->timed).c_str());
    std::printf("\n");
}

// Every known note, detection and rejected attack of one phrase in time order, the misses marked.
void print_detail(const std::string& name, const std::vector<Truth>& truth, const std::vector<Detected>& found,
                  const std::vector<Detected>& rejected) {
    struct Line {
        double t;
        std::string text;
    };
    std::vector<Line> lines;
    for (const auto& t : truth) {
        bool hit = false;
        // A hit here does not use up the detection, unlike in score(). Two detections of the right
        // pitch within the window both go unmarked, though score() counts one as found, so the
        // marks explain the figures but need not add up to them.
        for (const auto& d : found) hit = hit || (std::fabs(d.t - t.t) <= TOLERANCE_S && d.midi == t.midi);
        char b[96];
        std::snprintf(b, sizeof b, "%8.3f truth %3d%s", t.t, t.midi, hit ? "" : "   <-- MISSED");
        lines.push_back({t.t, b});
    }
    for (const auto& d : found) {
        bool hit = false;
        for (const auto& t : truth) hit = hit || (std::fabs(d.t - t.t) <= TOLERANCE_S && d.midi == t.midi);
        char b[128];
        // -1 stands for a detection without a pitch.
        std::snprintf(b, sizeof b, "%8.3f   note %3d  %s%s", d.t, d.midi ? *d.midi : -1, d.why.c_str(),
                      hit ? "" : "   <-- EXTRA");
        lines.push_back({d.t, b});
    }
    for (const auto& d : rejected) {
        char b[128];
        std::snprintf(b, sizeof b, "%8.3f     rej %3d  %s", d.t, d.midi ? *d.midi : -1, d.why.c_str());
        lines.push_back({d.t, b});
    }
    // Stable, so lines with equal times keep the order of insertion: known note, detection,
    // rejected attack.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.t < b.t; });
    std::printf("== %s\n", name.c_str());
    for (const auto& l : lines) std::printf("%s\n", l.text.c_str());
}

// The real recording's one known note starts where the signal first reaches a tenth of its peak.
std::vector<Truth> single_note_truth(const quillmere_bench::Audio& audio, int midi) {
    float peak = 0;
    for (float x : audio.samples) peak = std::max(peak, std::fabs(x));
    // With a peak of 0.5 the onset is the first sample at or beyond 0.05 in either direction. A
    // wholly silent file has a threshold of 0, so its first sample qualifies and the note lands at
    // 0 s.
    for (size_t i = 0; i < audio.samples.size(); ++i)
        if (std::fabs(audio.samples[i]) >= 0.1f * peak) return {{i / double(audio.rate), midi}};
    return {};
}

}  // namespace

int main() {
    // Two levels up from this source file, as the compiler was given its path.
    const fs::path source_dir = fs::path(__FILE__).parent_path().parent_path();
    const char* no_aubio = std::getenv("QUILLMERE_BENCH_NO_AUBIO");
    // Unset, empty and "0" all keep aubio in. The search for the program is skipped when it is
    // left out.
    const bool aubio = !(no_aubio && *no_aubio && std::string(no_aubio) != "0") && have_aubio();
    const char* verbose_env = std::getenv("QUILLMERE_BENCH_VERBOSE");
    const bool verbose = verbose_env && *verbose_env && std::string(verbose_env) != "0";
    const bool detail = verbose && std::string(verbose_env) == "2";
    if (!aubio)
        std::printf(no_aubio && *no_aubio && std::string(no_aubio) != "0"
                        ? "aubionotes left out (QUILLMERE_BENCH_NO_AUBIO)\n"
                        : "aubionotes not installed (Debian aubio-tools): its column is left out\n");

    // One file to score. For a single_note input `truth` starts empty and is filled from the audio
    // once that has been read.
    struct Input {
        std::string name, group;
        fs::path wav;
        std::vector<Truth> truth;
        Settings settings;
        bool single_note = false;
        int single_midi = 0;
    };
    std::vector<Input> inputs;

    const fs::path egfx = quillmere_bench::corpus_dir(source_dir) / "guitar-audio" / "egfxset-clean-middle-6-22.wav";
    if (fs::exists(egfx))
        inputs.push_back({"egfxset-6-22 (real, D4)", "real recording", egfx, {}, settings_for(40, 88), true, 62});
    else
        std::printf("skipped the real recording: %s not found (set QUILLMERE_CORPUS)\n", egfx.c_str());

    const char* kept_env = std::getenv("QUILLMERE_BENCH_RENDERS");
    const bool keep = kept_env && *kept_env;
    // The process id gives each run its own temporary folder, so runs side by side neither
    // overwrite nor delete each other's renders.
    const fs::path folder = keep ? fs::path(kept_env)
                                 : fs::temp_directory_path() / ("quillmere-bench-" + std::to_string(::getpid()));
    const char* only_group = std::getenv("QUILLMERE_BENCH_GROUP");
    std::vector<std::string> fonts;
    if (const std::string why = quillmere_bench::render_unavailable(); !why.empty()) {
        std::printf("skipped the rendered phrases: %s\n", why.c_str());
    } else {
        const char* only_font = std::getenv("QUILLMERE_BENCH_FONT");  // a part of the SoundFont's name
        for (const auto& font : quillmere_bench::soundfonts()) {
            const std::string font_name = font.stem().string();
            if (only_font && *only_font && font_name.find(only_font) == std::string::npos) continue;
            // Listed before anything is rendered, so a font whose phrases all fail still gets its
            // row in the totals, with zeros.
            fonts.push_back(font_name);
            std::printf("phrases rendered with %s, peaks at -6 dBFS\n", fs::canonical(font).c_str());
            for (const auto& p : quillmere_bench::phrases()) {
                if (only_group && *only_group && p.group.find(only_group) == std::string::npos) continue;
                std::optional<fs::path> wav = quillmere_bench::rendered_path(p, folder, font);
                // A kept render is reused on its file name alone, which holds the font, the phrase
                // name and the loud mark. After changing a phrase's notes or the way it is
                // rendered, empty the folder, or the old sound is scored against the new notes.
                if (!keep || !fs::exists(*wav)) wav = quillmere_bench::render(p, folder, font);
                if (!wav) {
                    std::printf("skipped %s with %s: FluidSynth failed\n", p.name.c_str(), font_name.c_str());
                    continue;
                }
                // Beats become seconds by the phrase's tempo: beat 1 at 120 bpm is 0.5 s. A power
                // chord adds one known note, its root.
                std::vector<Truth> truth;
                for (const auto& n : p.notes) truth.push_back({quillmere_bench::note_seconds(p, n), n.midi});
                inputs.push_back({font_name + " " + p.name, p.group, *wav, truth, settings_for(p.low_midi, p.high_midi)});
            }
        }
    }

    // First-seen order of the groups, since the maps would list them alphabetically.
    std::vector<std::string> group_order;
    std::map<std::string, Score> groups, groups_aubio, by_font, by_font_aubio, by_font_group;
    Score total, total_aubio;
    if (verbose) print_header(aubio);
    for (auto& in : inputs) {
        const auto audio = quillmere_bench::read_wav(in.wav);
        // Skipped before scoring, so the known notes of an unreadable file do not count as missed.
        if (!audio || audio->samples.empty()) {
            std::printf("%-28s could not be read\n", in.name.c_str());
            continue;
        }
        if (in.single_note) in.truth = single_note_truth(*audio, in.single_midi);
        std::vector<Detected> rejected;
        const auto ours = run_ours(*audio, in.settings, &rejected);
        Score s = score(in.truth, ours);
        if (detail) print_detail(in.name, in.truth, ours, rejected);
        s.audio_s = audio->samples.size() / double(audio->rate);
        s.spent_s = time_ours(*audio, in.settings);
        std::optional<Score> a;
        // When aubionotes fails on a file, `a` stays empty and the file is left out of aubio's
        // totals, which then cover fewer notes than ours.
        if (aubio)
            if (const auto found = run_aubio(in.wav)) a = score(in.truth, *found);
        if (verbose) print_row(in.name, s, a);
        // Has to come before the next line, where operator[] creates the key and would make every
        // group look already seen.
        if (!groups.count(in.group)) group_order.push_back(in.group);
        groups[in.group].add(s);
        if (a) groups_aubio[in.group].add(*a);
        // Cuts the font off the front of the input's name, which relies on the font's name holding
        // no space. The real recording has no font and so counts in its group and the overall
        // total alone.
        const std::string font = in.single_note ? "" : in.name.substr(0, in.name.find(' '));
        if (!font.empty()) {
            by_font[font].add(s);
            // The newline separates font and group within the key; the last table below builds the
            // same key.
            by_font_group[font + "\n" + in.group].add(s);
            if (a) by_font_aubio[font].add(*a);
        }
        total.add(s);
        if (a) total_aubio.add(*a);
    }
    if (!inputs.empty()) {
        std::printf("\nPer group (all SoundFonts; delays fed in 64-sample blocks, cost in 256-sample blocks):\n");
        print_header(aubio);
        // Checks for the key first, because operator[] would insert an empty Score and print zeros
        // where aubio has no result.
        auto aubio_of = [&](std::map<std::string, Score>& m, const std::string& k) {
            return aubio && m.count(k) ? std::optional<Score>(m[k]) : std::nullopt;
        };
        for (const auto& g : group_order) print_row(g, groups[g], aubio_of(groups_aubio, g));
        for (const auto& f : fonts) print_row("all, " + f, by_font[f], aubio_of(by_font_aubio, f));
        print_row("all", total, aubio ? std::optional<Score>(total_aubio) : std::nullopt);
        // The counts behind the F1 figures, which two decimals round too coarsely to compare runs.
        std::printf("\nNotes found of known, detections, note F1:\n");
        for (const auto& f : fonts)
            std::printf("%-28s %5d of %5d, %5d detections, F1 %.4f\n", ("all, " + f).c_str(), by_font[f].found,
                        by_font[f].truth, by_font[f].detected, by_font[f].f1());
        std::printf("%-28s %5d of %5d, %5d detections, F1 %.4f\n", "all", total.found, total.truth, total.detected,
                    total.f1());
        if (!fonts.empty()) {
            std::printf("\nNote F1 per group and SoundFont (exact pitch %%, octave errors %%):\n%-16s", "group");
            for (const auto& f : fonts) std::printf(" | %-22s", f.c_str());
            std::printf("\n");
            for (const auto& g : group_order) {
                // Must stay the same text as the group given to the real recording above, which
                // has no per-font figures.
                if (g == "real recording") continue;
                std::printf("%-16s", g.c_str());
                for (const auto& f : fonts) {
                    // A font without results in this group gets a fresh Score, shown as 0.000 and
                    // two dashes.
                    const Score& fs_ = by_font_group[f + "\n" + g];
                    std::printf(" | %5.3f %6s %6s   ", fs_.f1(), pct(fs_.exact, fs_.timed).c_str(),
                                pct(fs_.octave, fs_.timed).c_str());
                }
                std::printf("\n");
            }
        }
    }
    std::error_code ec;
    // The error_code form does not throw for file system errors, so a failed cleanup does not
    // spoil a finished run. A folder that was not created is no error.
    if (!keep) fs::remove_all(folder, ec);
    return 0;
}
