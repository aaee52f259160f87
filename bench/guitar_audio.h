// Guitar and bass audio with known notes: short phrases written as MIDI files and rendered with
// FluidSynth and a General MIDI SoundFont, plus WAV reading. Used by the analyzer's benchmark and tests.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quillmere_bench {

struct PhraseNote {
    double beat;   // start, in quarter notes from the phrase's start
    double beats;  // length
    int midi;      // for a power chord its root
    int velocity = 100;
    bool power = false;  // root, fifth and octave
};

struct Phrase {
    std::string name;
    int program;  // General MIDI program, 1-based (25 nylon .. 31 distortion guitar, 33-35 bass)
    double bpm;
    std::vector<PhraseNote> notes;
    float low_midi, high_midi;  // the instrument's range, as the front end would send it
    std::string group = "";     // what the benchmark totals it under
    // Rendered as the desktop suite does: FluidSynth's gain 3 with its reverb and chorus, the
    // first channel, not scaled (so the loudest attacks clip).
    bool loud = false;
};

inline double note_seconds(const Phrase& p, const PhraseNote& n) { return n.beat * 60.0 / p.bpm; }

// Evenly spaced notes: one every `step` beats, each `length` steps long (above 1 overlaps: legato).
inline std::vector<PhraseNote> run_of(const std::vector<int>& midis, double step, double length, int velocity = 100,
                                      bool power = false) {
    std::vector<PhraseNote> out;
    for (size_t i = 0; i < midis.size(); ++i)
        out.push_back({1.0 + step * i, step * length, midis[i], velocity, power});
    return out;
}

// The phrases of the benchmark, by group: each group's program(s) play repeated notes of one pitch
// at several tempos, a scale, legato and staccato runs, and soft and hard picking.
inline std::vector<Phrase> phrases() {
    const std::vector<int> scale = {40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 72};
    const std::vector<int> repeated = {52, 52, 52, 52, 57, 57, 57, 57, 64, 64, 64, 64, 59, 59, 59, 59};
    const std::vector<int> legato = {64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 59, 57};
    const std::vector<int> riff = {40, 40, 43, 40, 45, 40, 47, 45, 40, 40, 43, 40, 48, 47, 45, 43};
    const std::vector<int> low = {40, 40, 40, 40, 42, 42, 43, 43, 45, 45, 45, 45, 47, 47, 40, 40};
    const std::vector<int> bass_line = {28, 31, 33, 35, 38, 40, 43, 45, 43, 40, 38, 33};
    const std::vector<int> bass_repeated = {33, 33, 33, 33, 38, 38, 38, 38, 40, 40, 40, 40, 28, 28, 28, 28};
    const std::vector<int> bass_low = {28, 28, 28, 28, 29, 29, 31, 31, 33, 33, 33, 33, 35, 35, 28, 28};
    const std::vector<int> chords = {40, 40, 43, 45, 40, 40, 47, 45, 42, 42, 45, 47, 40, 43, 45, 40};
    std::vector<Phrase> out;
    auto add = [&](const std::string& group, int program, const std::string& name, double bpm,
                   std::vector<PhraseNote> notes, float lo, float hi) {
        out.push_back({group + "/" + name, program, bpm, std::move(notes), lo, hi, group});
    };
    const std::vector<std::pair<std::string, int>> guitars = {{"clean", 28},     {"jazz", 27},       {"steel", 26},
                                                              {"nylon", 25},     {"overdrive", 30},  {"distortion", 31}};
    for (const auto& [group, program] : guitars) {
        add(group, program, "scale-q90", 90, run_of(scale, 1, 0.9), 40, 88);
        add(group, program, "repeat-e80", 80, run_of(repeated, 0.5, 0.9), 40, 88);
        add(group, program, "repeat-e120", 120, run_of(repeated, 0.5, 0.95), 40, 88);
        add(group, program, "repeat-e140-soft", 140, run_of(repeated, 0.5, 0.9, 50), 40, 88);
        add(group, program, "legato-e100", 100, run_of(legato, 0.5, 1.1), 40, 88);
        add(group, program, "staccato-e120", 120, run_of(legato, 0.5, 0.4, 120), 40, 88);
        add(group, program, "riff-s100", 100, run_of(riff, 0.25, 0.9), 40, 88);
        add(group, program, "low-e110-hard", 110, run_of(low, 0.5, 0.95, 127), 40, 88);
    }
    const std::vector<std::pair<std::string, int>> basses = {{"bass finger", 34}, {"bass pick", 35}};
    for (const auto& [group, program] : basses) {
        add(group, program, "line-q100", 100, run_of(bass_line, 1, 0.9), 28, 67);
        add(group, program, "repeat-e80", 80, run_of(bass_repeated, 0.5, 0.9), 28, 67);
        add(group, program, "repeat-e120", 120, run_of(bass_repeated, 0.5, 0.95), 28, 67);
        add(group, program, "repeat-e140-soft", 140, run_of(bass_repeated, 0.5, 0.9, 50), 28, 67);
        add(group, program, "low-e100-hard", 100, run_of(bass_low, 0.5, 0.95, 127), 28, 67);
        add(group, program, "staccato-e120", 120, run_of(bass_line, 0.5, 0.4), 28, 67);
    }
    // The clean guitar rendered loud, as the desktop suite does: the notes a low one leaves ringing
    // must not read as their harmonics.
    const std::vector<PhraseNote> desktop = {{1, 0.75, 45, 110},     {2, 0.75, 52, 110}, {3, 0.375, 57, 110},
                                             {3.5, 0.375, 60, 110}, {4, 0.75, 64, 110}, {7, 0.75, 55, 110}};
    auto add_loud = [&](const std::string& name, double bpm, std::vector<PhraseNote> notes) {
        add("loud", 28, name, bpm, std::move(notes), 40, 88);
        out.back().loud = true;
    };
    add_loud("desktop-q120", 120, desktop);
    add_loud("scale-q90", 90, run_of(scale, 1, 0.9));
    add_loud("legato-e100", 100, run_of(legato, 0.5, 1.1));
    add_loud("riff-s100", 100, run_of(riff, 0.25, 0.9));
    add_loud("fourths-e120", 120, run_of({45, 52, 45, 50, 43, 48, 40, 47, 45, 52, 57, 64}, 0.5, 0.75));
    for (int program : {30, 31}) {
        const std::string p = "-p" + std::to_string(program);
        add("power chords", program, "q90" + p, 90, run_of(chords, 1, 0.9, 100, true), 40, 88);
        add("power chords", program, "e120" + p, 120, run_of(chords, 0.5, 0.95, 110, true), 40, 88);
        add("power chords", program, "e140-staccato" + p, 140, run_of(chords, 0.5, 0.5, 127, true), 40, 88);
    }
    return out;
}

// A format-0 Standard MIDI File of the phrase on channel 1.
inline std::vector<uint8_t> midi_file(const Phrase& p) {
    constexpr int PPQ = 480;
    struct Event {
        long tick;
        int order;  // note-offs before note-ons at the same tick
        uint8_t status, data1, data2;
    };
    std::vector<Event> events;
    for (const auto& n : p.notes) {
        std::vector<int> keys = {n.midi};
        if (n.power) keys = {n.midi, n.midi + 7, n.midi + 12};
        for (int key : keys) {
            events.push_back({std::lround(n.beat * PPQ), 1, 0x90, static_cast<uint8_t>(key),
                              static_cast<uint8_t>(std::clamp(n.velocity, 1, 127))});
            events.push_back({std::lround((n.beat + n.beats) * PPQ), 0, 0x80, static_cast<uint8_t>(key), 0});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

    std::vector<uint8_t> track;
    auto varlen = [&](unsigned long v) {
        uint8_t buf[5];
        int n = 0;
        buf[n++] = v & 0x7f;
        while (v >>= 7) buf[n++] = 0x80 | (v & 0x7f);
        while (n) track.push_back(buf[--n]);
    };
    const unsigned long tempo = std::lround(60000000.0 / p.bpm);
    varlen(0);
    track.insert(track.end(), {0xff, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                               static_cast<uint8_t>(tempo)});
    varlen(0);
    track.insert(track.end(), {0xc0, static_cast<uint8_t>(p.program - 1)});
    long now = 0;
    for (const auto& e : events) {
        varlen(static_cast<unsigned long>(e.tick - now));
        now = e.tick;
        track.insert(track.end(), {e.status, e.data1, e.data2});
    }
    varlen(PPQ);  // a beat of tail so the last note rings out
    track.insert(track.end(), {0xff, 0x2f, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, PPQ >> 8, PPQ & 0xff,
                                 'M', 'T', 'r', 'k'};
    const uint32_t len = static_cast<uint32_t>(track.size());
    file.insert(file.end(), {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                             static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

inline const char* soundfont_path() { return "/usr/share/sounds/sf2/default-GM.sf2"; }

// The General MIDI SoundFonts of this machine among those Debian packages: TimGM6mb, FluidR3 and
// MuseScore General (each a distinct sound set).
inline std::vector<std::filesystem::path> soundfonts() {
    std::vector<std::filesystem::path> out;
    for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                             "/usr/share/sounds/sf3/MuseScore_General.sf3", "/usr/share/sounds/sf2/MuseScore_General.sf2"})
        if (std::filesystem::exists(path)) out.emplace_back(path);
    if (out.empty() && std::filesystem::exists(soundfont_path())) out.emplace_back(soundfont_path());
    return out;
}

// Why rendering cannot run here, or empty when it can.
inline std::string render_unavailable() {
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0) return "fluidsynth is not installed";
    if (!std::filesystem::exists(soundfont_path())) return std::string("no SoundFont at ") + soundfont_path();
    return "";
}

// The standard output of a shell command, or none when it could not run or failed.
inline std::optional<std::string> read_command(const std::string& cmd) {
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

struct Audio {
    std::vector<float> samples;  // mono: the mean of the file's channels
    float rate = 0;
};

// `first_channel`: that channel alone, as the desktop suite feeds it.
inline std::optional<Audio> read_wav(const std::filesystem::path& path, bool first_channel = false) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    Audio a;
    a.rate = static_cast<float>(info.samplerate);
    a.samples.resize(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0;
        const int channels = first_channel ? 1 : info.channels;
        for (int c = 0; c < channels; ++c) sum += frames[i * info.channels + c];
        a.samples[i] = sum / channels;
    }
    return a;
}

inline bool write_wav(const std::filesystem::path& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t n = static_cast<sf_count_t>(audio.samples.size());
    const bool ok = sf_writef_float(f, audio.samples.data(), n) == n;
    sf_close(f);
    return ok;
}

// The rendered WAV's path in `folder`.
inline std::filesystem::path rendered_path(const Phrase& p, const std::filesystem::path& folder,
                                           const std::filesystem::path& soundfont = soundfont_path()) {
    std::string base = soundfont.stem().string() + "-" + p.name + (p.loud ? "-loud" : "");
    std::replace(base.begin(), base.end(), '/', '-');
    std::replace(base.begin(), base.end(), ' ', '-');
    return folder / (base + ".wav");
}

// Renders the phrase at 48 kHz without reverb and chorus, as one channel whose peak is -6 dBFS
// (a guitar input with its gain set; FluidSynth's own output is some 30 dB quieter), or loud.
// Returns the WAV's path, or none.
inline std::optional<std::filesystem::path> render(const Phrase& p, const std::filesystem::path& folder,
                                                   const std::filesystem::path& soundfont = soundfont_path()) {
    std::filesystem::create_directories(folder);
    const auto wav = rendered_path(p, folder, soundfont);
    const std::string base = wav.stem().string();
    const auto mid = folder / (base + ".mid");
    const auto raw = folder / (base + ".raw.wav");
    const auto bytes = midi_file(p);
    std::ofstream(mid, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string how = p.loud ? "-g 3" : "-R 0 -C 0";
    const std::string cmd = "fluidsynth -ni -q " + how + " -F '" + raw.string() + "' -r 48000 '" +
                            soundfont.string() + "' '" + mid.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    auto audio = read_wav(raw, p.loud);
    std::filesystem::remove(raw);
    if (!audio) return std::nullopt;
    float peak = 0;
    for (float x : audio->samples) peak = std::max(peak, std::fabs(x));
    if (peak > 0 && !p.loud)
        for (float& x : audio->samples) x *= 0.5f / peak;
    if (!write_wav(wav, *audio)) return std::nullopt;
    return wav;
}

// The corpus folder: $QUILLMERE_CORPUS, else the shared corpus beside the repository.
inline std::filesystem::path corpus_dir(const std::filesystem::path& source_dir) {
    if (const char* env = std::getenv("QUILLMERE_CORPUS"); env && *env) return env;
    return source_dir.parent_path() / "shared" / "corpus";
}

}  // namespace quillmere_bench
