#include "guitar_in/analyzer.h"
#include "guitar_in/pitch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "support/guitar_in_support.h"
#include "support/tones.h"

using namespace quillmere_lib::guitar_in;
using quillmere_test::add_noise;
using quillmere_test::add_pluck;
using quillmere_test::add_sine;
using quillmere_test::corpus_file;
using quillmere_test::midi_freq;
using quillmere_test::pad_to;

// Counts heap allocations while armed, to show the per-block path makes none.
static std::atomic<bool> count_allocations{false};
static std::atomic<int> allocations{0};
__attribute__((noinline)) void* operator new(std::size_t n) {
    if (count_allocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// out of line, so the compiler does not pair this free with the new of each call site
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr float RATE = 48000;
constexpr size_t START = 4800;  // 0.1 s of silence before the first note

Settings guitar(Power power = Power::Auto, Dead dead = Dead::Write) {
    Settings s;
    s.low_midi = 40;
    s.high_midi = 88;
    s.gate_db = -50;
    s.power = power;
    s.dead = dead;
    return s;
}

Settings bass() {
    Settings s = guitar();
    s.low_midi = 28;
    s.high_midi = 67;
    return s;
}

// Every event of a whole session: the samples in blocks of `block`, then the end of input.
std::vector<AnalysisEvent> analyse(const std::vector<float>& x, const Settings& s, size_t block = 256,
                                   float rate = RATE) {
    Analyzer analyzer(s, rate);
    std::vector<AnalysisEvent> events;
    const std::span<const float> all(x);
    for (size_t i = 0; i < all.size(); i += block)
        analyzer.process(all.subspan(i, std::min(block, all.size() - i)), events);
    analyzer.end_note(analyzer.processed(), events);
    EXPECT_FALSE(analyzer.sounding());
    return events;
}

template <class T>
std::vector<T> only(const std::vector<AnalysisEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events)
        if (const T* v = std::get_if<T>(&e)) out.push_back(*v);
    return out;
}

// Rejections other than weak attacks: weak ones come and go with the ringing of any string.
std::vector<Rejected> decided_rejections(const std::vector<AnalysisEvent>& events) {
    std::vector<Rejected> out;
    for (const auto& r : only<Rejected>(events))
        if (r.reason != RejectReason::Weak) out.push_back(r);
    return out;
}

std::string describe(const AnalysisEvent& e) {
    char b[200];
    auto midi = [](const std::optional<int32_t>& m) { return m ? *m : -1; };
    if (const auto* n = std::get_if<NoteStart>(&e))
        std::snprintf(b, sizeof b, "note %u @%llu midi %d %a %d %a %a %a", n->id, (unsigned long long)n->onset,
                      midi(n->midi), n->cents, n->power, n->clarity, n->strength, n->level);
    else if (const auto* o = std::get_if<NoteOff>(&e))
        std::snprintf(b, sizeof b, "off %u @%llu", o->id, (unsigned long long)o->at);
    else if (const auto* r = std::get_if<Rejected>(&e))
        std::snprintf(b, sizeof b, "rejected @%llu %d midi %d %a %a %a", (unsigned long long)r->at, int(r->reason),
                      midi(r->midi), r->clarity, r->strength, r->level);
    else if (const auto* l = std::get_if<Level>(&e))
        std::snprintf(b, sizeof b, "level @%llu %a %a", (unsigned long long)l->at, l->db, l->hz);
    return b;
}

std::vector<std::string> describe_all(const std::vector<AnalysisEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
}

// Notes, repetitions, a chord, a muted hit, a cut note and silence: every path of the tracker.
std::vector<float> phrase() {
    std::vector<float> x(START, 0.0f);
    add_pluck(x, RATE, START, midi_freq(40), 0.5, 0.3);
    add_pluck(x, RATE, 28800, midi_freq(45), 0.3, 0.3);
    add_pluck(x, RATE, 43200, midi_freq(45), 0.4, 0.1);
    for (int m : {45, 52, 57}) add_pluck(x, RATE, 67200, midi_freq(m), 0.4, 0.15);
    add_noise(x, RATE, 91200, 0.03, 0.3, 0.008);
    add_pluck(x, RATE, 105600, midi_freq(64), 0.05, 0.3);
    add_pluck(x, RATE, 120000, midi_freq(67), 0.3, 0.3);
    pad_to(x, RATE, 3.0);
    return x;
}

}  // namespace

TEST(Analyzer, SameEventsWhateverTheBlockSize) {
    std::vector<std::pair<std::string, std::vector<float>>> inputs = {{"synthetic phrase", phrase()}};
    if (auto real = quillmere_bench::read_wav(corpus_file("egfxset-clean-middle-6-22.wav")))
        inputs.emplace_back("real recording", real->samples);
    for (const auto& [name, x] : inputs) {
        const auto at_once = analyse(x, guitar(), x.size());
        ASSERT_FALSE(only<NoteStart>(at_once).empty()) << name;
        const auto whole = describe_all(at_once);
        for (size_t block : {1, 64, 256, 1000, 4096}) EXPECT_EQ(describe_all(analyse(x, guitar(), block)), whole)
            << name << ", blocks of " << block;
    }
}

TEST(Analyzer, ProcessingMakesNoAllocation) {
    const auto x = phrase();
    for (const Settings& s : {guitar(), bass()}) {
        Analyzer analyzer(s, RATE);
        std::vector<AnalysisEvent> events;
        events.reserve(10000);
        allocations = 0;
        count_allocations = true;
        for (size_t i = 0; i < x.size(); i += 256)
            analyzer.process(std::span<const float>(x).subspan(i, std::min<size_t>(256, x.size() - i)), events);
        analyzer.end_note(analyzer.processed(), events);
        count_allocations = false;
        EXPECT_EQ(allocations, 0);
        EXPECT_GE(only<NoteStart>(events).size(), 5u);
    }
}

TEST(Analyzer, OneNotePerPluckedString) {
    struct Case {
        const char* name;
        int midi;
        bool bass;
        float cents = 0;
    };
    const std::vector<Case> cases = {
        {"guitar E2", 40, false}, {"guitar A2", 45, false}, {"guitar D3", 50, false}, {"guitar G3", 55, false},
        {"guitar B3", 59, false}, {"guitar E4", 64, false}, {"bass E1", 28, true},    {"bass A1", 33, true},
        {"bass D2", 38, true},    {"bass G2", 43, true},
        {"450 Hz: A4 and 38.9 cents", 69, false, 38.9f},
    };
    for (const auto& c : cases) {
        std::vector<float> x(START, 0.0f);
        add_pluck(x, RATE, START, midi_freq(c.midi + c.cents / 100.0), 1.0, 0.3);
        const auto events = analyse(x, c.bass ? bass() : guitar());
        const auto notes = only<NoteStart>(events);
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_EQ(notes[0].midi, c.midi) << c.name;
        EXPECT_NEAR(notes[0].cents, c.cents, 3.0f) << c.name;
        EXPECT_NEAR(double(notes[0].onset), double(START), 0.002 * RATE) << c.name;
        EXPECT_FALSE(notes[0].power) << c.name;
        const auto offs = only<NoteOff>(events);
        ASSERT_EQ(offs.size(), 1u) << c.name;
        EXPECT_EQ(offs[0].id, notes[0].id) << c.name;
    }
}

TEST(Analyzer, PowerChordIsOneNoteWithTheFlag) {
    std::vector<float> x(START, 0.0f);
    for (int m : {45, 52, 57}) add_pluck(x, RATE, START, midi_freq(m), 1.0, 0.15);
    const auto notes = only<NoteStart>(analyse(x, guitar()));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].midi, 45);
    EXPECT_TRUE(notes[0].power);
}

TEST(Analyzer, MutedHitIsADeadNoteOrUnclear) {
    std::vector<float> x(START, 0.0f);
    add_noise(x, RATE, START, 0.03, 0.3, 0.008);
    pad_to(x, RATE, 0.5);
    struct Case {
        const char* name;
        Settings settings;
        bool dead_note;
        bool power;
    };
    const std::vector<Case> cases = {
        {"write", guitar(Power::Auto, Dead::Write), true, false},
        {"write, power always", guitar(Power::Always, Dead::Write), true, true},
        {"ignore", guitar(Power::Auto, Dead::Ignore), false, false},
    };
    for (const auto& c : cases) {
        const auto events = analyse(x, c.settings);
        const auto notes = only<NoteStart>(events);
        const auto rejected = decided_rejections(events);
        if (c.dead_note) {
            ASSERT_EQ(notes.size(), 1u) << c.name;
            EXPECT_EQ(notes[0].midi, std::nullopt) << c.name;
            EXPECT_EQ(notes[0].cents, 0.0f) << c.name;
            EXPECT_EQ(notes[0].power, c.power) << c.name;
            EXPECT_LT(notes[0].clarity, 0.7f) << c.name;
            EXPECT_TRUE(rejected.empty()) << c.name;
        } else {
            EXPECT_TRUE(notes.empty()) << c.name;
            ASSERT_EQ(rejected.size(), 1u) << c.name;
            EXPECT_EQ(rejected[0].reason, RejectReason::Unclear) << c.name;
            EXPECT_NEAR(double(rejected[0].at), double(START), 0.002 * RATE) << c.name;
        }
    }
}

TEST(Analyzer, NoNoteFromSilenceHumOrQuietNoise) {
    const double amp_70db = std::sqrt(2.0) * std::pow(10.0, -70.0 / 20);  // a sine of -70 dBFS mean square
    struct Case {
        const char* name;
        std::vector<float> x;
    };
    std::vector<Case> cases = {{"silence", std::vector<float>(RATE * 2, 0.0f)},
                               {"50 Hz hum", {}},
                               {"60 Hz hum", {}},
                               {"noise", {}}};
    add_sine(cases[1].x, RATE, 0, 50, 2.0, amp_70db);
    add_sine(cases[2].x, RATE, 0, 60, 2.0, amp_70db);
    add_noise(cases[3].x, RATE, 0, 2.0, std::pow(10.0, -70.0 / 20), 0);
    for (const auto& c : cases) {
        const auto events = analyse(c.x, guitar());
        EXPECT_TRUE(only<NoteStart>(events).empty()) << c.name;
        EXPECT_TRUE(only<Rejected>(events).empty()) << c.name;
        const auto levels = only<Level>(events);
        ASSERT_FALSE(levels.empty()) << c.name;
        EXPECT_EQ(levels[0].at, 1024u) << c.name;  // the first hop, after a full frame
        for (const auto& l : levels) {
            EXPECT_LT(l.db, -65.0f) << c.name;
            EXPECT_EQ(l.hz, 0.0f) << c.name;  // under the gate: no tuner
        }
    }
    for (const auto& l : only<Level>(analyse(cases[0].x, guitar()))) EXPECT_EQ(l.db, -120.0f);
}

TEST(Analyzer, LevelReportsCarryTheTuner) {
    std::vector<float> x;
    add_sine(x, RATE, 0, 196.0, 1.0, 0.3);
    const auto levels = only<Level>(analyse(x, guitar()));
    ASSERT_GT(levels.size(), 25u);  // about thirty a second
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_GE(levels[i].at - levels[i - 1].at, 1584u);
    EXPECT_NEAR(levels.back().hz, 196.0f, 0.5f);
    EXPECT_NEAR(levels.back().db, -13.5f, 0.5f);
}

TEST(Analyzer, SoftAttackAfterALoudNoteIsWeak) {
    std::vector<float> x(START, 0.0f);
    add_pluck(x, RATE, START, midi_freq(52), 0.3, 0.4);
    add_pluck(x, RATE, 48000, midi_freq(55), 0.5, 0.008);  // some 30 dB under the first note
    pad_to(x, RATE, 1.5);
    const auto events = analyse(x, guitar());
    const auto notes = only<NoteStart>(events);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].midi, 52);
    bool weak_at_second = false;
    for (const auto& r : only<Rejected>(events))
        weak_at_second |= r.reason == RejectReason::Weak && std::abs(double(r.at) - 48000.0) < 0.005 * RATE;
    EXPECT_TRUE(weak_at_second);
}

TEST(Analyzer, RepeatedNoteNeedsTheRetriggerStrength) {
    // The A3 string picked again while it rings: every harmonic restarts `gain_db` louder than it
    // rang, in phase (0.5 s is a whole number of periods).
    auto repeat = [](double gain_db) {
        std::vector<float> x(START, 0.0f);
        add_pluck(x, RATE, START, midi_freq(57), 0.5, 0.3);
        std::vector<double> ringing;
        for (int h = 1; h <= 12; ++h) ringing.push_back(std::exp(-0.5 * (1.5 + 0.5 * h)) / h);
        const size_t again = x.size();
        add_pluck(x, RATE, again, midi_freq(57), 0.6, 0.3 * std::pow(10.0, gain_db / 20), ringing);
        add_noise(x, RATE, again, 0.004, 0.15, 0);  // the pick's scrape
        pad_to(x, RATE, 1.5);
        return analyse(x, guitar());
    };
    const auto soft = repeat(2.0);
    const auto soft_notes = only<NoteStart>(soft);
    ASSERT_EQ(soft_notes.size(), 1u);
    const auto same = decided_rejections(soft);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].reason, RejectReason::SameNote);
    EXPECT_EQ(same[0].midi, 57);
    EXPECT_LT(same[0].strength, 6.0f);
    const auto soft_offs = only<NoteOff>(soft);
    ASSERT_EQ(soft_offs.size(), 1u);
    EXPECT_EQ(soft_offs[0].id, soft_notes[0].id);  // the first note rang on

    const auto hard = repeat(10.0);
    const auto hard_notes = only<NoteStart>(hard);
    ASSERT_EQ(hard_notes.size(), 2u);
    EXPECT_EQ(hard_notes[1].midi, 57);
    EXPECT_GE(hard_notes[1].strength, 6.0f);
    EXPECT_EQ(hard_notes[1].id, hard_notes[0].id + 1);
    const auto hard_offs = only<NoteOff>(hard);
    ASSERT_EQ(hard_offs.size(), 1u);  // the replaced note gets no off
    EXPECT_EQ(hard_offs[0].id, hard_notes[1].id);
}

TEST(Analyzer, AttacksWithin70MsAreOneNote) {
    std::vector<float> x(START, 0.0f);
    add_pluck(x, RATE, START, midi_freq(50), 0.06, 0.1);
    add_pluck(x, RATE, START + 2880, midi_freq(50), 0.8, 0.4);  // 60 ms later, louder
    const auto events = analyse(x, guitar());
    const auto notes = only<NoteStart>(events);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, 1u);
    EXPECT_NEAR(double(notes[0].onset), double(START), 0.002 * RATE);
    EXPECT_EQ(notes[0].midi, 50);
    EXPECT_GT(notes[0].strength, 20.0f);
    EXPECT_TRUE(decided_rejections(events).empty());
}

TEST(Analyzer, AnAttackWithin70MsOfADecidedNoteIsANoteOnlyAtAnotherPitch) {
    // The first note is decided from its first window, before the second attack 69 ms on: the
    // same pitch picked again that soon (a chorus swell, a double pick) stays one note.
    for (const auto& [second, want] : std::vector<std::pair<int, size_t>>{{50, 1}, {55, 2}}) {
        std::vector<float> x(START, 0.0f);
        add_pluck(x, RATE, START, midi_freq(50), 0.8, 0.2);
        add_pluck(x, RATE, START + 3312, midi_freq(second), 0.8, 0.6);
        const auto notes = only<NoteStart>(analyse(x, guitar()));
        ASSERT_EQ(notes.size(), want) << "second attack " << second;
        EXPECT_EQ(notes[0].midi, 50);
        if (want == 2) EXPECT_EQ(notes[1].midi, second);
    }
}

TEST(Analyzer, NoteEndsWhenItsLevelFalls) {
    struct Case {
        const char* name;
        double seconds;  // the tone, then silence
        bool decided_before_off;
    };
    const std::vector<Case> cases = {
        {"cut after 0.5 s", 0.5, true},
        {"cut after 40 ms, before its pitch is decided", 0.04, false},
    };
    for (const auto& c : cases) {
        std::vector<float> x(START, 0.0f);
        add_pluck(x, RATE, START, midi_freq(59), c.seconds, 0.3);
        pad_to(x, RATE, 1.0);
        Analyzer analyzer(guitar(), RATE);
        std::vector<AnalysisEvent> events;
        analyzer.process(x, events);
        const auto offs = only<NoteOff>(events);
        ASSERT_EQ(offs.size(), 1u) << c.name;
        const double cut = START + c.seconds * RATE;
        EXPECT_GE(double(offs[0].at), cut) << c.name;
        EXPECT_LE(double(offs[0].at), cut + 0.03 * RATE) << c.name;
        // the off comes after the note it ends, even when the off had to decide it
        const auto all = describe_all(events);
        const auto note_at = std::find_if(all.begin(), all.end(), [](auto& s) { return s.rfind("note", 0) == 0; });
        const auto off_at = std::find_if(all.begin(), all.end(), [](auto& s) { return s.rfind("off", 0) == 0; });
        ASSERT_NE(note_at, all.end()) << c.name;
        EXPECT_EQ(off_at - note_at == 1, !c.decided_before_off) << c.name;
        const auto notes = only<NoteStart>(events);
        EXPECT_EQ(notes[0].id, offs[0].id) << c.name;
        EXPECT_EQ(notes[0].midi, 59) << c.name;
        EXPECT_FALSE(analyzer.sounding()) << c.name;
    }
}

TEST(Analyzer, EndOfInputDecidesAndEndsTheNote) {
    std::vector<float> x(START, 0.0f);
    add_pluck(x, RATE, START, midi_freq(64), 0.07, 0.3);  // input stops 70 ms into the note
    Analyzer analyzer(guitar(), RATE);
    std::vector<AnalysisEvent> events;
    analyzer.process(x, events);
    EXPECT_TRUE(only<NoteStart>(events).empty());
    ASSERT_EQ(analyzer.sounding(), 1u);
    events.clear();
    analyzer.end_note(analyzer.processed(), events);
    ASSERT_EQ(events.size(), 2u);
    const auto* note = std::get_if<NoteStart>(&events[0]);
    const auto* off = std::get_if<NoteOff>(&events[1]);
    ASSERT_TRUE(note && off);
    EXPECT_EQ(note->midi, 64);
    EXPECT_EQ(off->id, note->id);
    EXPECT_EQ(off->at, analyzer.processed());
    EXPECT_FALSE(analyzer.sounding());
}

TEST(Analyzer, RealRecordingIsOneNote) {
    const auto path = corpus_file("egfxset-clean-middle-6-22.wav");
    const auto audio = quillmere_bench::read_wav(path);
    if (!audio) GTEST_SKIP() << "no corpus recording at " << path << " (set QUILLMERE_CORPUS)";
    ASSERT_EQ(audio->rate, 48000.0f);
    const auto events = analyse(audio->samples, guitar(), 256, audio->rate);
    const auto notes = only<NoteStart>(events);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].midi, 62);
    EXPECT_GT(notes[0].cents, 15.0f);  // the string sounds about 30 cents sharp
    EXPECT_LT(notes[0].cents, 45.0f);
    EXPECT_TRUE(decided_rejections(events).empty());
}

namespace {

// A scratch folder of this test process alone: ctest runs the tests side by side, and each one
// removes its folder when done.
std::filesystem::path own_folder(const std::string& name) {
    return std::filesystem::path(testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
}

}  // namespace

TEST(Analyzer, RenderedGuitarPhraseGivesItsNotes) {
    if (const std::string why = quillmere_bench::render_unavailable(); !why.empty()) GTEST_SKIP() << why;
    quillmere_bench::Phrase phrase{"scale", 27, 90, quillmere_bench::run_of({40, 45, 50, 55, 59, 64, 69}, 1, 0.9),
                                   40, 88};
    const auto folder = own_folder("quillmere-analyzer-test");
    const auto wav = quillmere_bench::render(phrase, folder);
    ASSERT_TRUE(wav) << "FluidSynth failed to render";
    const auto audio = quillmere_bench::read_wav(*wav);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(audio);
    std::vector<int> heard;
    for (const auto& n : only<NoteStart>(analyse(audio->samples, guitar(), 256, audio->rate)))
        heard.push_back(n.midi.value_or(-1));
    EXPECT_EQ(heard, (std::vector<int>{40, 45, 50, 55, 59, 64, 69}));
}

namespace {

// The notes the analyzer reports for a phrase rendered with the TimGM6mb SoundFont (installed by
// set-up), or a reason to skip.
struct Heard {
    std::string skip;
    std::vector<NoteStart> notes;
};

// The phrase rendered, or a reason to skip (empty with no audio when rendering failed).
std::pair<std::string, std::optional<quillmere_bench::Audio>> render_phrase(const quillmere_bench::Phrase& phrase,
                                                                            const std::filesystem::path& font) {
    if (const std::string why = quillmere_bench::render_unavailable(); !why.empty()) return {why, std::nullopt};
    if (!std::filesystem::exists(font)) return {"no SoundFont at " + font.string(), std::nullopt};
    const auto folder = own_folder("quillmere-analyzer-phrases");
    const auto wav = quillmere_bench::render(phrase, folder, font);
    std::optional<quillmere_bench::Audio> audio;
    if (wav) audio = quillmere_bench::read_wav(*wav, phrase.loud);
    std::filesystem::remove_all(folder);
    if (!audio) ADD_FAILURE() << "FluidSynth failed to render " << phrase.name;
    return {"", audio};
}

Heard hear(const quillmere_bench::Phrase& phrase, const Settings& settings,
           const std::filesystem::path& font = "/usr/share/sounds/sf2/TimGM6mb.sf2") {
    const auto [skip, audio] = render_phrase(phrase, font);
    if (!audio) return {skip, {}};
    return {"", only<NoteStart>(analyse(audio->samples, settings, 256, audio->rate))};
}

// One note per played note, each at its onset (within 50 ms) with its exact MIDI number.
void expect_notes(const quillmere_bench::Phrase& phrase, const std::vector<NoteStart>& heard) {
    std::string want, got;
    for (const auto& n : phrase.notes)
        want += " " + std::to_string(n.midi) + "@" + std::to_string(std::lround(quillmere_bench::note_seconds(phrase, n) * 1000));
    for (const auto& n : heard)
        got += " " + std::to_string(n.midi.value_or(-1)) + "@" + std::to_string(std::lround(n.onset / RATE * 1000));
    ASSERT_EQ(heard.size(), phrase.notes.size()) << phrase.name << "\nplayed (MIDI@ms):" << want << "\nheard:" << got;
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].midi, phrase.notes[i].midi) << phrase.name << ", note " << i << "\nheard:" << got;
        EXPECT_NEAR(heard[i].onset / RATE, quillmere_bench::note_seconds(phrase, phrase.notes[i]), 0.05)
            << phrase.name << ", note " << i;
    }
}

// The desktop tests' phrase: clean guitar rendered loud enough to clip, each note over the last
// one's ringing.
quillmere_bench::Phrase loud_phrase() {
    quillmere_bench::Phrase phrase{"loud", 28, 120,
                                   {{1, 0.75, 45, 110}, {2, 0.75, 52, 110}, {3, 0.375, 57, 110},
                                    {3.5, 0.375, 60, 110}, {4, 0.75, 64, 110}, {7, 0.75, 55, 110}},
                                   40, 88};
    phrase.loud = true;
    return phrase;
}

// Checks the notes heard from the phrase rendered with FluidR3 and with MuseScore_General, each
// that is installed; skips when neither is.
template <class Check>
void in_both_fonts(const quillmere_bench::Phrase& phrase, Check check) {
    bool heard_any = false;
    for (const char* font :
         {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/MuseScore_General.sf3"}) {
        const auto heard = hear(phrase, guitar(), font);
        if (!heard.skip.empty()) continue;
        heard_any = true;
        SCOPED_TRACE(font);
        check(heard.notes);
    }
    if (!heard_any) GTEST_SKIP() << "neither FluidR3 nor MuseScore_General is installed, or FluidSynth is missing";
}

// The benchmark's riff: sixteenths at 100 bpm, low notes left ringing.
quillmere_bench::Phrase riff_phrase(const std::string& name, int program) {
    const std::vector<int> riff = {40, 40, 43, 40, 45, 40, 47, 45, 40, 40, 43, 40, 48, 47, 45, 43};
    return {name, program, 100, quillmere_bench::run_of(riff, 0.25, 0.9), 40, 88};
}

// Exactly one note heard from 50 ms before the played note's onset to 50 ms before the next one's:
// the played note, at its onset.
void expect_one_note_over(const quillmere_bench::Phrase& phrase, size_t i, const std::vector<NoteStart>& heard) {
    const double from = quillmere_bench::note_seconds(phrase, phrase.notes[i]);
    const double to = quillmere_bench::note_seconds(phrase, phrase.notes[i + 1]);
    std::vector<NoteStart> over;
    std::string got;
    for (const auto& n : heard)
        if (n.onset / RATE > from - 0.05 && n.onset / RATE < to - 0.05) {
            over.push_back(n);
            got += " " + std::to_string(n.midi.value_or(-1)) + "@" + std::to_string(std::lround(n.onset / RATE * 1000));
        }
    ASSERT_EQ(over.size(), 1u) << "heard from note " << i << " on (MIDI@ms):" << got;
    EXPECT_EQ(over[0].midi, phrase.notes[i].midi);
    EXPECT_NEAR(over[0].onset / RATE, from, 0.05);
}

// The note heard within 50 ms of the played note's onset, if any.
std::optional<NoteStart> note_at(const quillmere_bench::Phrase& phrase, size_t i, const std::vector<NoteStart>& heard) {
    const double at = quillmere_bench::note_seconds(phrase, phrase.notes[i]);
    std::optional<NoteStart> found;
    for (const auto& n : heard)
        if (std::fabs(n.onset / RATE - at) <= 0.05) found = n;
    return found;
}

}  // namespace

TEST(Analyzer, RepeatedNoteGivesOneNotePerAttack) {
    // Eighths of one pitch at 120 bpm on steel-string, jazz and overdriven guitar: each re-attack
    // of the still-ringing string is a note, also where the level hardly rises.
    for (int program : {26, 27, 30}) {
        const quillmere_bench::Phrase phrase{"repeated-p" + std::to_string(program), program, 120,
                                             quillmere_bench::run_of(std::vector<int>(8, 57), 0.5, 0.9), 40, 88};
        const auto heard = hear(phrase, guitar());
        if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
        expect_notes(phrase, heard.notes);
    }
}

TEST(Analyzer, SoftlyRepickedNylonStringGivesOneNotePerAttack) {
    // Hard-picked low notes on nylon-string guitar, each on the last one's ringing: a re-pick
    // raises the level only 4-6 dB and its spectral flux stays under the onset threshold; only the
    // first note was heard.
    const quillmere_bench::Phrase phrase{"nylon-low", 25, 110, quillmere_bench::run_of({40, 40, 42}, 0.5, 0.95, 127),
                                         40, 88};
    const auto heard = hear(phrase, guitar());
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, NoteOverARingingOneIsReadAtItsOwnPitch) {
    // Legato eighths (each note rings into the next) on steel-string and jazz guitar, and a B3 on
    // steel-string guitar, whose weak partials under its fundamental once read as an E3 power chord.
    const std::vector<int> legato = {64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 59, 57};
    const std::vector<quillmere_bench::Phrase> phrases = {
        {"legato-p26", 26, 100, quillmere_bench::run_of(legato, 0.5, 1.1), 40, 88},
        {"legato-p27", 27, 100, quillmere_bench::run_of(legato, 0.5, 1.1), 40, 88},
        {"b3-p26", 26, 80, quillmere_bench::run_of({59, 59, 59, 59}, 0.5, 0.9), 40, 88},
    };
    for (const auto& phrase : phrases) {
        const auto heard = hear(phrase, guitar());
        if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
        expect_notes(phrase, heard.notes);
    }
}

TEST(Analyzer, LegatoNoteOverTheLastOnesRingingIsReadAtItsOwnPitch) {
    // Clean electric legato down a scale, each note over the last one's ringing: YIN dips at a
    // period the two share only in part, five periods of the new note (a G4 over an A4 read as a
    // D#3 power chord, an F4 over a G4 as F5).
    const quillmere_bench::Phrase phrase{"legato-down", 28, 100, quillmere_bench::run_of({71, 69, 67, 65}, 0.5, 1.1),
                                         40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, LegatoNoteWhosePeriodIsSharedWithTheRingingOneIsNoLowChord) {
    // Nylon-string legato up and down the scale: over the ringing G4, YIN dips deepest at the
    // period the G4 and F4 share (eight of the F4's, 43.6 Hz, under the range), where no partial
    // of a chord sounds; the F4 read as an F2 power chord.
    const std::vector<int> legato = {64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 59, 57};
    const quillmere_bench::Phrase phrase{"nylon-legato", 25, 100,
                                         quillmere_bench::run_of(legato, 0.5, 1.1), 40, 88};
    const auto heard = hear(phrase, guitar());
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, DistortedLegatoASemitoneDownIsReadAtItsOwnPitch) {
    // Distortion guitar legato, each note over the last one's ringing: with the ringing C4
    // cancelled the B3 reads clearly, but only a note more than 1.5 semitones from the ringing one
    // was taken, and the period common to both read as a G2 power chord.
    const quillmere_bench::Phrase phrase{"distortion-legato", 31, 100,
                                         quillmere_bench::run_of({64, 62, 60, 59}, 0.5, 1.1), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf3/MuseScore_General.sf3");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, NoteOverARingingOneIsNotPulledOffItsPitch) {
    // Steel-string eighths, the A3s picked over the E3 still ringing: the E3's partials pull YIN's
    // dip to 229 Hz, which rounds to A#3.
    const std::vector<int> repeated = {52, 52, 52, 52, 57, 57, 57, 57, 64, 64, 64, 64, 59, 59, 59, 59};
    const quillmere_bench::Phrase phrase{"steel-repeat", 26, 120, quillmere_bench::run_of(repeated, 0.5, 0.9), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf3/MuseScore_General.sf3");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    for (size_t i = 4; i < 8; ++i) {
        const auto a3 = note_at(phrase, i, heard.notes);
        ASSERT_TRUE(a3) << "no note at note " << i;
        EXPECT_EQ(a3->midi, 57) << "at note " << i;
    }
}

TEST(Analyzer, NoteWithAStringRingingInSympathyIsNoPowerChord) {
    // This steel-string E3 carries the A string's A2 and A3 some 14 dB under it: the period common
    // to them lies under the range, and the E3 once read as an A2 power chord.
    const quillmere_bench::Phrase phrase{"steel-e3", 26, 120, quillmere_bench::run_of({52}, 0.5, 0.95), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, ReleaseTailThatBeatsGivesNoNotes) {
    // This steel-string guitar's low notes ring on for seconds after they are released; a riff's
    // released notes beat together by a few dB, and each beat rose like a soft pick: some forty
    // notes after the last one played.
    const quillmere_bench::Phrase phrase = riff_phrase("steel-tail", 26);
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    const double last = quillmere_bench::note_seconds(phrase, phrase.notes.back());
    std::string got;
    for (const auto& n : heard.notes)
        got += " " + std::to_string(n.midi.value_or(-1)) + "@" + std::to_string(std::lround(n.onset / RATE * 1000));
    for (const auto& n : heard.notes)
        EXPECT_LT(n.onset / RATE, last + 0.5) << "a note in the release tail; heard (MIDI@ms):" << got;
}

TEST(Analyzer, LoudPhraseOverRingingNotesKeepsItsPitches) {
    // Clean guitar rendered loud enough to clip, each note over the last one's ringing: an E3 after
    // an A2 shares its second and fourth harmonics and must not read as its third (B4).
    const quillmere_bench::Phrase phrase = loud_phrase();
    const auto heard = hear(phrase, guitar());
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, LoudLowNoteLedByItsThirdHarmonicKeepsItsPitch) {
    // Fourths on clean guitar rendered loud enough to clip: the G2 after a D3 sounds mostly at its
    // third harmonic, where YIN's first dip lies, and read as D4 (FluidR3 and MuseScore_General).
    quillmere_bench::Phrase phrase{"loud-fourths", 28, 120,
                                   quillmere_bench::run_of({45, 52, 45, 50, 43, 48, 40, 47}, 0.5, 0.75), 40, 88};
    phrase.loud = true;
    in_both_fonts(phrase, [&](const std::vector<NoteStart>& heard) { expect_notes(phrase, heard); });
}

TEST(Analyzer, DistortedPowerChordsUpTheNeckKeepTheirRoots) {
    // Each chord over the last one's ringing: the distortion's difference tone an octave under the
    // root rises with the chord and must not read as a plain note.
    const auto chords = quillmere_bench::run_of({45, 47, 50, 52, 55, 57, 55, 52}, 0.5, 0.95, 110, true);
    const quillmere_bench::Phrase phrase{"power-up-the-neck", 31, 120, chords, 40, 88};
    const auto heard = hear(phrase, guitar());
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
    for (const auto& n : heard.notes) EXPECT_TRUE(n.power) << "at " << n.onset / RATE;
}

TEST(Analyzer, StaccatoOverdrivenPowerChordsAreNotDead) {
    // Short hard-picked chords whose hiss keeps their plain reading just under the clarity setting:
    // each reads as its root, none as a dead note.
    const auto chords = quillmere_bench::run_of({40, 40, 43, 40, 47, 42, 42, 47}, 0.5, 0.5, 127, true);
    const quillmere_bench::Phrase phrase{"staccato-power", 30, 140, chords, 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, DistortedGuitarPhraseIsFound) {
    const quillmere_bench::Phrase phrase{"distortion", 31, 100,
                                         quillmere_bench::run_of({40, 45, 47, 50, 52, 52, 55, 57, 59, 59, 64, 57}, 0.5, 0.9),
                                         40, 88};
    const auto heard = hear(phrase, guitar());
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, DistortedAttackAfterAReleaseThumpIsFound) {
    // Each released note of this distortion guitar thumps some 20 ms before the next attack: the
    // steepest jump of the peak level lies there, before the level rises, and the attack was lost.
    const quillmere_bench::Phrase phrase{"distortion-thump", 31, 120,
                                         quillmere_bench::run_of({57, 64, 59, 64, 57}, 0.5, 0.95), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, SustainedDistortedNotePickedAgainGivesOneNotePerAttack) {
    // Eighths of one pitch at 120 bpm on a distortion guitar: the E4 and B3 picked again while they
    // sustain rise only 1.6-2.9 dB over the dip before each attack, but the string restarts with new
    // phases and the level is back at the note's peak. Such re-picks were taken for the note that
    // still sounds.
    const std::vector<int> repeated = {52, 52, 52, 52, 57, 57, 57, 57, 64, 64, 64, 64, 59, 59, 59, 59};
    const quillmere_bench::Phrase phrase{"distortion-repeat", 31, 120, quillmere_bench::run_of(repeated, 0.5, 0.95),
                                         40, 88};
    in_both_fonts(phrase, [&](const std::vector<NoteStart>& heard) { expect_notes(phrase, heard); });
}

TEST(Analyzer, StringPickedAgainInPhaseGivesOneNotePerAttack) {
    // Eighths of one pitch at 120 bpm on nylon-string guitar: picked again in phase with its
    // ringing, the string rises only 4.6-5.9 dB over the dip before the attack, under the retrigger
    // strength, but its high partials come back far louder than they rang.
    const quillmere_bench::Phrase phrase{"nylon-repeat", 25, 120,
                                         quillmere_bench::run_of({52, 52, 52, 52, 57, 57, 57, 57}, 0.5, 0.95), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, StringStruckAgainWithHardlyARiseGivesOneNotePerAttack) {
    // Eighths of one pitch at 80 bpm on steel-string guitar (the benchmark's phrase): struck again
    // while it rings, the E3 raises the level only 2-3 dB and the spectral flux stays under its
    // threshold, but its upper partials come back 11-15 dB over their ringing. Judged on the four
    // E3s: the A3 repeated later rises 5 dB in phase with its ringing, which the retrigger rule keeps
    // one note.
    const std::vector<int> repeated = {52, 52, 52, 52, 57, 57, 57, 57, 64, 64, 64, 64, 59, 59, 59, 59};
    quillmere_bench::Phrase phrase{"steel-repeat", 26, 80, quillmere_bench::run_of(repeated, 0.5, 0.9), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    phrase.notes.resize(4);
    std::vector<NoteStart> first;
    for (const auto& n : heard.notes)
        if (n.onset / RATE < quillmere_bench::note_seconds(phrase, phrase.notes.back()) + 0.2) first.push_back(n);
    expect_notes(phrase, first);
}

TEST(Analyzer, PowerChordChangedWithHardlyAnAttackIsFound) {
    // Eighth-note power chords on a distortion guitar, each held nearly into the next: the B5 after
    // the A5 raises the level about 1 dB and the spectral flux stays under its threshold, but its
    // upper partials rise 8.4 dB.
    const std::vector<int> chords = {40, 40, 43, 45, 40, 40, 47, 45, 42, 42, 45, 47, 40, 43, 45, 40};
    const quillmere_bench::Phrase phrase{"chords-e120", 31, 120, quillmere_bench::run_of(chords, 0.5, 0.95, 110, true),
                                         40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, NoteOverALowStringThatRingsUnclearlyIsReadAtItsOwnPitch) {
    // A steel-string scale: before the D3, the B2 still ringing dips YIN's difference only to 0.27,
    // so the B2 was not cancelled and the D3 read as a G2 power chord.
    const std::vector<int> scale = {40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 72};
    const quillmere_bench::Phrase phrase{"steel-scale", 26, 90, quillmere_bench::run_of(scale, 1, 0.9), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    const auto at_d3 = note_at(phrase, 4, heard.notes);
    ASSERT_TRUE(at_d3) << "no note at the D3";
    EXPECT_EQ(at_d3->midi, 50);
    EXPECT_FALSE(at_d3->power);
}

TEST(Analyzer, ChorusSwellOnALoudNoteIsNoNewNote) {
    // A scale on clean guitar rendered loud enough to clip: 120 ms after the D4's attack a chorus
    // swell raises its high partials 8.5 dB, but the whole level 4.7 dB with them; a string struck
    // again raises the high partials 10 dB or more over what the level gained.
    const std::vector<int> scale = {40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 72};
    quillmere_bench::Phrase phrase{"loud-scale", 28, 90, quillmere_bench::run_of(scale, 1, 0.9), 40, 88};
    phrase.loud = true;
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf3/MuseScore_General.sf3");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_one_note_over(phrase, 9, heard.notes);
}

TEST(Analyzer, SwellWhoseHighPartialsStayUnderTheAttackIsNoNewNote) {
    // The same loud scale: 125 ms after the A4's attack a chorus swell rises 6.5 dB out of its dip,
    // over the retrigger strength, but its high partials stay 5.8 dB under those the pick brought.
    const std::vector<int> scale = {40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64, 67, 69, 72};
    quillmere_bench::Phrase phrase{"loud-scale", 28, 90, quillmere_bench::run_of(scale, 1, 0.9), 40, 88};
    phrase.loud = true;
    in_both_fonts(phrase, [&](const std::vector<NoteStart>& heard) { expect_one_note_over(phrase, 12, heard); });
}

TEST(Analyzer, SwellThatContinuesTheRingingNoteIsNoNewNote) {
    // The loud phrase of the desktop tests: 190 ms after the E4's attack (before a rest) a chorus
    // swell rose 4.6 dB and broke the note's periodicity (0.82), yet continued it better than the
    // chorused note continued itself 50 ms before (0.33): it was reported as the E4 picked again.
    const quillmere_bench::Phrase phrase = loud_phrase();
    in_both_fonts(phrase, [&](const std::vector<NoteStart>& heard) { expect_one_note_over(phrase, 4, heard); });
}

TEST(Analyzer, SwellThatContinuesTheNoteAsWellAsItDidBeforeIsNoNewNote) {
    // Legato eighths on clean guitar rendered loud: a chorus swell 180 ms after the E4's pick (and,
    // on MuseScore_General, 150 ms after the C5's) broke the note's periodicity and continued it
    // better than the note continued itself 50 ms before, but no better than 100 ms before.
    const std::vector<int> legato = {64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 59, 57};
    quillmere_bench::Phrase phrase{"loud-legato", 28, 100, quillmere_bench::run_of(legato, 0.5, 1.1), 40, 88};
    phrase.loud = true;
    in_both_fonts(phrase, [&](const std::vector<NoteStart>& heard) {
        for (const size_t i : {5, 10}) expect_one_note_over(phrase, i, heard);
    });
}

TEST(Analyzer, DistortedStringPickedAgainSoonAfterItsPickIsFound) {
    // The riff on distorted guitar: the E2 picked again 150 ms after its last pick continues the
    // ringing E2 0.89, better than the stretch 100 ms before did (0.67), but that stretch is the
    // last pick's own attack, which says nothing of how the ringing note continues itself.
    const quillmere_bench::Phrase phrase = riff_phrase("distorted-riff", 31);
    in_both_fonts(phrase, [&](const std::vector<NoteStart>& heard) {
        const auto found = note_at(phrase, 9, heard);
        ASSERT_TRUE(found) << "no note at the E2 picked again";
        EXPECT_EQ(found->midi, 40);
    });
}

TEST(Analyzer, LowStringAfterAHigherNoteInAFastRiffIsFound) {
    // Sixteenths at 100 bpm on a jazz guitar: each E2 after a G2 starts some 6 dB under the G2's
    // peak, though it rises 7-8 dB out of its dip, and was dropped as weak.
    const quillmere_bench::Phrase phrase = riff_phrase("jazz-riff", 27);
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    expect_notes(phrase, heard.notes);
}

TEST(Analyzer, NoteThatShowsThroughALoudClippedOneLateIsFound) {
    // The riff on clean guitar rendered loud enough to clip: the A2 and the G2 picked over the
    // ringing E2 raise the level 1-2 dB and continue its period (0.91) over their first 10 ms; only
    // the next 10 ms break it (0.55-0.60). Both were dropped as weak.
    quillmere_bench::Phrase phrase = riff_phrase("loud-riff", 28);
    phrase.loud = true;
    in_both_fonts(phrase, [&](const std::vector<NoteStart>& heard) {
        for (const size_t i : {4, 10}) {
            const auto found = note_at(phrase, i, heard);
            ASSERT_TRUE(found) << "no note at note " << i;
            EXPECT_EQ(found->midi, phrase.notes[i].midi) << "note " << i;
        }
    });
}

TEST(Analyzer, LowBassNoteIsOneNote) {
    for (int program : {34, 35}) {
        const quillmere_bench::Phrase phrase{"low-e-p" + std::to_string(program), program, 100,
                                             quillmere_bench::run_of({28}, 1, 0.9), 28, 67};
        const auto heard = hear(phrase, bass());
        if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
        expect_notes(phrase, heard.notes);
    }
}

TEST(Analyzer, LowNoteOverTwoRingingOnesIsReadFromWhatRose) {
    // Hard-picked low notes on steel-string guitar, each left ringing: at the A2 the G2's 2nd
    // harmonic leads, the A2's own 2nd lies 3 dB under it and YIN's dip falls between them (G#3).
    // The harmonics of what rose since the attack are the A2's.
    const quillmere_bench::Phrase phrase{"steel-low-ringing", 26, 110,
                                         quillmere_bench::run_of({40, 40, 40, 40, 42, 42, 43, 43, 45}, 0.5, 0.95, 127),
                                         40, 88};
    const auto [skip, audio] = render_phrase(phrase, "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!audio) GTEST_SKIP() << skip;
    const Settings s = guitar();
    const size_t window = 2 * static_cast<size_t>(std::ceil(audio->rate / midi_freq(s.low_midi - 13))) + 64;
    const size_t onset = static_cast<size_t>(quillmere_bench::note_seconds(phrase, phrase.notes.back()) * audio->rate);
    const size_t from = onset + static_cast<size_t>(0.015 * audio->rate);
    ASSERT_LE(from + window, audio->samples.size());
    FftEngine fft;
    PitchScratch scratch;
    const std::span<const float> x(audio->samples);
    const auto reading = measure_pitch(fft, scratch, s, static_cast<float>(audio->rate), x.subspan(from, window),
                                       x.subspan(onset - window, window));
    ASSERT_TRUE(reading);
    EXPECT_NEAR(hz_midi(reading->freq), 45.0f, 0.5f);
    EXPECT_GE(reading->clarity, s.clarity);
}

TEST(Analyzer, LowNotePickedAgainOverItsOwnRingingKeepsItsOctave) {
    // Hard-picked steel-string E2s, each left ringing: picked again, the E2 sounds its fundamental
    // 30 dB under its second harmonic and YIN's first dip lies at E3.
    const quillmere_bench::Phrase phrase{"steel-e2-again", 26, 110,
                                         quillmere_bench::run_of({40, 40, 40, 40}, 0.5, 0.95, 127), 40, 88};
    const auto [skip, audio] = render_phrase(phrase, "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!audio) GTEST_SKIP() << skip;
    const Settings s = guitar();
    const size_t window = 2 * static_cast<size_t>(std::ceil(audio->rate / midi_freq(s.low_midi - 13))) + 64;
    FftEngine fft;
    PitchScratch scratch;
    const std::span<const float> x(audio->samples);
    for (size_t n = 1; n < phrase.notes.size(); ++n) {
        const size_t truth = static_cast<size_t>(quillmere_bench::note_seconds(phrase, phrase.notes[n]) * audio->rate);
        // The onset as found, up to 10 ms late, and the first windows measured from it.
        for (const size_t late : {size_t{0}, static_cast<size_t>(0.01 * audio->rate)})
            for (size_t k = 0; k < 3; ++k) {
                const size_t onset = truth + late;
                const size_t from = onset + static_cast<size_t>(0.015 * audio->rate) + k * (window / 4);
                ASSERT_LE(from + window, audio->samples.size());
                const auto reading = measure_pitch(fft, scratch, s, static_cast<float>(audio->rate),
                                                   x.subspan(from, window), x.subspan(onset - window, window));
                ASSERT_TRUE(reading) << "note " << n << " late " << late << " window " << k;
                EXPECT_NEAR(hz_midi(reading->freq), 40.0f, 0.5f) << "note " << n << " late " << late << " window " << k;
            }
    }
}

TEST(Analyzer, LowNoteWhoseFundamentalBlursOverARingingOneKeepsItsOctave) {
    // Hard-picked nylon-string E2 after a B2 left ringing: with the B2 cancelled, YIN finds the E2's
    // second harmonic, and the E2's fundamental shows no peak of its own in the window (the skirts
    // of its neighbours cover it): read as E3. Its 5th and 7th partials, on none of the B2's
    // harmonics, rose with it.
    const quillmere_bench::Phrase phrase{"nylon-e2-over-b2", 25, 110,
                                         quillmere_bench::run_of({47, 47, 40}, 0.5, 0.95, 127), 40, 88};
    const auto [skip, audio] = render_phrase(phrase, "/usr/share/sounds/sf3/MuseScore_General.sf3");
    if (!audio) GTEST_SKIP() << skip;
    const Settings s = guitar();
    const size_t window = 2 * static_cast<size_t>(std::ceil(audio->rate / midi_freq(s.low_midi - 13))) + 64;
    const size_t onset = static_cast<size_t>(quillmere_bench::note_seconds(phrase, phrase.notes.back()) * audio->rate);
    FftEngine fft;
    PitchScratch scratch;
    const std::span<const float> x(audio->samples);
    // The first windows the analyzer measures after the onset, 15 ms on and a quarter window apart.
    for (size_t k = 0; k < 3; ++k) {
        const size_t from = onset + static_cast<size_t>(0.015 * audio->rate) + k * (window / 4);
        ASSERT_LE(from + window, audio->samples.size());
        const auto reading = measure_pitch(fft, scratch, s, static_cast<float>(audio->rate), x.subspan(from, window),
                                           x.subspan(onset - window, window));
        ASSERT_TRUE(reading) << "window " << k;
        EXPECT_NEAR(hz_midi(reading->freq), 40.0f, 0.5f) << "window " << k;
    }
}

TEST(Analyzer, LowNotePickedHardAgainOverItsOwnRingingIsFound) {
    // Hard-picked steel-string E2s, each left ringing (the benchmark's phrase): picked again, the
    // level rises 2 dB out of its dip, like a soft swell, and the attack hardly breaks the ringing
    // note's period; but its high partials rise 26 dB. They were dropped as weak.
    const std::vector<int> low = {40, 40, 40, 40, 42, 42, 43, 43, 45, 45, 45, 45, 47, 47, 40, 40};
    const quillmere_bench::Phrase phrase{"steel-low", 26, 110, quillmere_bench::run_of(low, 0.5, 0.95, 127), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    for (const size_t n : {2, 3}) {
        const auto at = note_at(phrase, n, heard.notes);
        ASSERT_TRUE(at) << "no note at E2 number " << n;
        EXPECT_EQ(at->midi, 40) << "E2 number " << n;
    }
}

TEST(Analyzer, LowNotePickedOnARingingOneUnderThePhrasePeakIsFound) {
    // Hard-picked low notes on nylon-string guitar (the benchmark's phrase): the E2 picked on the
    // B2 left ringing raises the level 4 dB, 5 dB under the phrase's peak, like two released notes
    // beating; but its high partials rose 10 dB and it broke the B2's periodicity. It was dropped
    // as weak.
    const std::vector<int> low = {40, 40, 40, 40, 42, 42, 43, 43, 45, 45, 45, 45, 47, 47, 40, 40};
    const quillmere_bench::Phrase phrase{"nylon-low", 25, 110, quillmere_bench::run_of(low, 0.5, 0.95, 127), 40, 88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    const auto at_e2 = note_at(phrase, 14, heard.notes);
    ASSERT_TRUE(at_e2) << "no note at the E2 after the B2";
    EXPECT_EQ(at_e2->midi, 40);
}

TEST(Analyzer, NoteOverALoudRingingOneIsReadFromItsFirstWindow) {
    // A riff on clean guitar rendered loud enough to clip: the B2 picked as the E2 before it rings
    // on reads as an E2 power chord until the E2 is cancelled, and what is left holds the B2, whose
    // fundamental lies 21 dB under the E2's peak. Taken only from -20 dB, the B2 was read as the E2
    // sounding on, one window too early to see it.
    quillmere_bench::Phrase phrase = riff_phrase("loud-riff", 28);
    phrase.loud = true;
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    const auto b2 = note_at(phrase, 6, heard.notes);
    ASSERT_TRUE(b2) << "no note at the B2";
    EXPECT_EQ(b2->midi, 47);
}

TEST(Analyzer, NoteOverBeatingLowStringsIsNoDeadNote) {
    // Sixteenths at 100 bpm on steel-string guitar: the C3 is picked over low strings left ringing,
    // which beat and dip YIN's difference only to 0.3-0.6 before it. Without them cancelled the
    // window reads unclear, and the C3 was written as a dead note.
    const quillmere_bench::Phrase phrase = riff_phrase("steel-riff", 26);
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    const auto c3 = note_at(phrase, 12, heard.notes);
    ASSERT_TRUE(c3) << "no note at the C3";
    EXPECT_EQ(c3->midi, 48);
}

TEST(Analyzer, StringStruckAgainThatOnlyItsHighPartialsShowIsANote) {
    // Eighths of one pitch at 120 bpm on steel-string guitar: the fourth E3 rises 1.3 dB, under the
    // pick strength, and only the rise of its high partials finds it; it restarts the string's
    // vibration and its high partials come back 15 dB louder, but it was kept as the E3 ringing on.
    const std::vector<int> repeated = {52, 52, 52, 52, 57, 57, 57, 57, 64, 64, 64, 64, 59, 59, 59, 59};
    const quillmere_bench::Phrase phrase{"steel-repeat", 26, 120, quillmere_bench::run_of(repeated, 0.5, 0.95), 40,
                                         88};
    const auto heard = hear(phrase, guitar(), "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!heard.skip.empty()) GTEST_SKIP() << heard.skip;
    const auto e3 = note_at(phrase, 3, heard.notes);
    ASSERT_TRUE(e3) << "no note at the fourth E3";
    EXPECT_EQ(e3->midi, 52);
}
