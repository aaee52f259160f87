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
    int midi;
};

struct Phrase {
    std::string name;
    int program;  // General MIDI program, 1-based (25 nylon guitar .. 30 overdriven, 33-34 bass)
    double bpm;
    std::vector<PhraseNote> notes;
    float low_midi, high_midi;  // the instrument's range, as the front end would send it
};

inline double note_seconds(const Phrase& p, const PhraseNote& n) { return n.beat * 60.0 / p.bpm; }

// Evenly spaced notes: one every `step` beats, each `length` steps long (above 1 overlaps: legato).
inline std::vector<PhraseNote> run_of(const std::vector<int>& midis, double step, double length) {
    std::vector<PhraseNote> out;
    for (size_t i = 0; i < midis.size(); ++i) out.push_back({1.0 + step * i, step * length, midis[i]});
    return out;
}

// The phrases of the benchmark: several tempos, repeated notes, legato, guitar and bass programs.
inline std::vector<Phrase> phrases() {
    const std::vector<int> scale = {40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 72};
    const std::vector<int> repeated = {52, 52, 52, 52, 57, 57, 57, 57, 64, 64, 64, 64, 59, 59, 59, 59};
    const std::vector<int> legato = {64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 59, 57};
    const std::vector<int> riff = {40, 40, 43, 40, 45, 40, 47, 45, 40, 40, 43, 40, 48, 47, 45, 43};
    const std::vector<int> bass_line = {28, 31, 33, 35, 38, 40, 43, 45, 43, 40, 38, 33};
    const std::vector<int> bass_repeated = {33, 33, 33, 33, 38, 38, 38, 38, 40, 40, 40, 40, 28, 28, 28, 28};
    std::vector<Phrase> out;
    for (int program : {25, 26, 27, 28, 29, 30})
        out.push_back({"scale-q90-p" + std::to_string(program), program, 90, run_of(scale, 1, 0.9), 40, 88});
    for (int program : {25, 28, 30})
        out.push_back({"repeat-e140-p" + std::to_string(program), program, 140, run_of(repeated, 0.5, 0.9), 40, 88});
    for (int program : {26, 27})
        out.push_back({"legato-e100-p" + std::to_string(program), program, 100, run_of(legato, 0.5, 1.1), 40, 88});
    for (int program : {28, 30})
        out.push_back({"riff-s120-p" + std::to_string(program), program, 120, run_of(riff, 0.25, 0.9), 40, 88});
    for (int program : {33, 34}) {
        out.push_back({"bass-q100-p" + std::to_string(program), program, 100, run_of(bass_line, 1, 0.9), 28, 67});
        out.push_back(
            {"bass-e120-p" + std::to_string(program), program, 120, run_of(bass_repeated, 0.5, 0.9), 28, 67});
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
        events.push_back({std::lround(n.beat * PPQ), 1, 0x90, static_cast<uint8_t>(n.midi), 100});
        events.push_back({std::lround((n.beat + n.beats) * PPQ), 0, 0x80, static_cast<uint8_t>(n.midi), 0});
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

inline std::optional<Audio> read_wav(const std::filesystem::path& path) {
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
        for (int c = 0; c < info.channels; ++c) sum += frames[i * info.channels + c];
        a.samples[i] = sum / info.channels;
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

// Renders the phrase at 48 kHz without reverb and chorus, as one channel whose peak is -6 dBFS
// (a guitar input with its gain set; FluidSynth's own output is some 30 dB quieter).
// Returns the WAV's path, or none.
inline std::optional<std::filesystem::path> render(const Phrase& p, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto mid = folder / (p.name + ".mid");
    const auto raw = folder / (p.name + ".raw.wav");
    const auto wav = folder / (p.name + ".wav");
    const auto bytes = midi_file(p);
    std::ofstream(mid, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string cmd = "fluidsynth -ni -q -R 0 -C 0 -F '" + raw.string() + "' -r 48000 '" + soundfont_path() +
                            "' '" + mid.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    auto audio = read_wav(raw);
    std::filesystem::remove(raw);
    if (!audio) return std::nullopt;
    float peak = 0;
    for (float x : audio->samples) peak = std::max(peak, std::fabs(x));
    if (peak > 0)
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
