/*
 * Tests the WAV reader and the input sessions, from a file on disk to the events a listener gets.
 * The reader tests write small files and compare samples or error texts. The file session tests
 * call input_start_file, wait for the ended event on a CollectingSender, since playback goes on
 * after the call returns, and then examine the collected JSON texts and, in some tests, the log. A
 * GuitarIn holds the current session, so stopping or replacing it goes through the same object.
 * One test starts live input instead and expects a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "guitar_in/session.h"
#include "guitar_in/wav.h"
#include "support/guitar_in_support.h"

using namespace quillmere_lib;
using namespace quillmere_lib::guitar_in;
using quillmere_test::CollectingSender;
using quillmere_test::TempLog;
using quillmere_test::write_wav;
namespace fs = std::filesystem;

namespace {

// On an error this records a test failure and returns an empty vector. That vector would equal the
// expected value of an empty file, so the recorded failure is what tells the two apart.
std::vector<float> read_channel(const fs::path& p, uint16_t channel) {
    auto r = read_wav_channel(p, channel);
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
    return r.index() == 0 ? std::get<WavChannel>(r).samples : std::vector<float>{};
}

// A successful read gives "<read>", a text no expected error has, so a file wrongly accepted shows
// up in the comparison.
std::string read_error(const fs::path& p) {
    auto r = read_wav_channel(p, 0);
    return r.index() == 1 ? std::get<std::string>(r) : "<read>";
}

// A canonical 16-bit PCM WAV written byte by byte, so a header can lie.
void write_raw_wav(const fs::path& p, uint32_t rate, uint16_t channels, const std::vector<int16_t>& data,
                   size_t extra_bytes = 0) {
    std::ofstream out(p, std::ios::binary);
    // The integers go out in the host's byte order, while WAV wants little-endian, so the helper
    // relies on a little-endian machine.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(data.size() * 2 + extra_bytes);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 8 + 16 for the fmt chunk and 8
    // for the data header make 36, plus the data.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
    for (size_t i = 0; i < extra_bytes; ++i) out.put('\x7f');
}

struct Folder {
    fs::path dir;
    Folder() {
        char tmpl[] = "/tmp/quillmere-wav-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Folder() { fs::remove_all(dir); }
};

}  // namespace

TEST(WavReader, ScalesIntegersAndPicksTheChannel) {
    Folder f;
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int subtype, channels;
        std::vector<double> interleaved;  // raw values: integers as stored, floats as they are
        uint16_t channel;
        std::vector<float> expected;
    };
    // Integers are divided by half their range: 16384 / 32768, 4194304 / 8388608 and 1073741824 /
    // 2147483648 each give 0.5, and the lowest value gives -1. Floats pass unscaled and unclipped,
    // with 0 in place of NaN and infinity. A channel past the end reads the last one, so 5 in a
    // stereo file means the right. The expected values are exact in a float, so the comparison
    // needs no tolerance.
    const std::vector<Case> cases = {
        {"16-bit", SF_FORMAT_PCM_16, 1, {16384, -32768, 32767}, 0, {0.5f, -1.0f, 32767.0f / 32768}},
        {"24-bit", SF_FORMAT_PCM_24, 1, {4194304, -8388608}, 0, {0.5f, -1.0f}},
        {"32-bit", SF_FORMAT_PCM_32, 1, {1073741824.0}, 0, {0.5f}},
        {"float, not finite", SF_FORMAT_FLOAT, 1, {0.25, NaN, 1.5, -INFINITY}, 0, {0.25f, 0.0f, 1.5f, 0.0f}},
        {"stereo right", SF_FORMAT_PCM_16, 2, {16384, -16384, 0, 8192}, 1, {-0.5f, 0.25f}},
        {"beyond the last channel", SF_FORMAT_PCM_16, 2, {16384, -16384, 0, 8192}, 5, {-0.5f, 0.25f}},
        {"empty", SF_FORMAT_PCM_16, 1, {}, 0, {}},
    };
    for (const auto& c : cases) {
        const fs::path p = f.dir / (std::string(c.name) + ".wav");
        write_wav(p, 44100, c.channels, c.subtype, c.interleaved);
        EXPECT_EQ(read_channel(p, c.channel), c.expected) << c.name;
    }
}

TEST(WavReader, BrokenFilesGiveClearErrorsAndTornFramesNeverShift) {
    Folder f;
    // Three 16-bit samples in a stereo file: the torn second frame is dropped whole.
    write_raw_wav(f.dir / "torn.wav", 48000, 2, {16384, 8192, -16384});
    // Frame one is 16384 left and 8192 right; -16384 is half of frame two, and neither channel may
    // show it.
    EXPECT_EQ(read_channel(f.dir / "torn.wav", 0), std::vector<float>{0.5f});
    EXPECT_EQ(read_channel(f.dir / "torn.wav", 1), std::vector<float>{0.25f});

    write_raw_wav(f.dir / "rate0.wav", 0, 1, {1, 2, 3});
    // rfind at position 0 is a prefix test; the detail after the colon is left open.
    EXPECT_EQ(read_error(f.dir / "rate0.wav").rfind("Ill-formed WAVE file: ", 0), 0u) << read_error(f.dir / "rate0.wav");
    std::ofstream(f.dir / "junk.wav") << "RIFF....WAVEjunk";
    EXPECT_EQ(read_error(f.dir / "junk.wav").rfind("Ill-formed WAVE file: ", 0), 0u);
    EXPECT_EQ(read_error(f.dir / "missing.wav"), "No such file or directory");
    // Neither blocks: a FIFO with no writer, a device that never ends.
    ASSERT_EQ(::mkfifo((f.dir / "fifo.wav").c_str(), 0600), 0);
    EXPECT_EQ(read_error(f.dir / "fifo.wav"), "Ill-formed WAVE file: not a regular file");
    EXPECT_EQ(read_error("/dev/zero"), "Ill-formed WAVE file: not a regular file");
    EXPECT_EQ(read_error(f.dir), "Is a directory");
}

TEST(FileSession, StartedThenEndedInRealTimeWithTheChosenChannel) {
    TempLog log;
    Folder f;
    std::vector<double> stereo;
    // 4800 frames at 48000 Hz last 100 ms, so the 95 ms bound below leaves 5 ms of slack.
    for (int i = 0; i < 4800; ++i) stereo.insert(stereo.end(), {0.0, 0.5});  // 0.1 s
    const fs::path wav = f.dir / "phrase.wav";
    write_wav(wav, 48000, 2, SF_FORMAT_FLOAT, stereo);

    GuitarIn state;
    auto sender = std::make_shared<CollectingSender>();
    const double before = wall_clock_ms();
    ASSERT_EQ(input_start_file(state, wav.string(), 5, quillmere_test::test_settings(), sender), std::nullopt);
    ASSERT_TRUE(sender->wait_for("ended"));
    EXPECT_GE(wall_clock_ms() - before, 95.0);  // paced, not dumped
    const auto texts = sender->texts();
    EXPECT_EQ(texts.front(),
              R"({"kind":"started","device":")" + wav.string() + R"(","sampleRate":48000.0,"channels":2})");
    EXPECT_EQ(texts.back(), R"({"kind":"ended"})");
    // The right channel is a constant 0.5, the left silence: the level shows which one was read.
    EXPECT_NE(std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
                  auto j = json::parse(t);
                  return j["kind"] == "level" && j["db"].is_number() && j["db"].get<double>() > -30.0;
              }),
              texts.end());
    EXPECT_EQ(log.lines("input").front(),
              "start file " + wav.string() +
                  " 48000 Hz Settings { low_midi: 40.0, high_midi: 88.0, gate_db: -50.0, power: Auto, pick_db: 3.0, "
                  "retrigger_db: 6.0, clarity: 0.7, dead: Write, dead_db: 12.0 }");
    EXPECT_TRUE(log.recordings().empty());  // only live input is recorded
    input_stop(state);
}

TEST(FileSession, CommandsAroundASession) {
    TempLog log;
    Folder f;
    const fs::path wav = f.dir / "long.wav";
    // 80000 samples at 8000 Hz keep the session playing when the next start arrives, so its ended
    // event comes from the stop and not from the end of the file.
    write_wav(wav, 8000, 1, SF_FORMAT_PCM_16, std::vector<double>(80000, 100.0));  // 10 s

    GuitarIn state;
    input_settings(state, quillmere_test::test_settings());  // no session: nothing at all
    input_stop(state);
    EXPECT_TRUE(log.lines("input").empty());

    auto first = std::make_shared<CollectingSender>();
    ASSERT_EQ(input_start_file(state, wav.string(), 0, quillmere_test::test_settings(), first), std::nullopt);
    auto changed = quillmere_test::test_settings();
    changed.clarity = 1e-5f;
    input_settings(state, changed);

    // A new start stops the old session first; a failing start leaves nothing running.
    auto second = std::make_shared<CollectingSender>();
    // The order shows in what is left: the first session has ended although the new file can't be
    // opened, the second sender hears nothing and the handle is null.
    EXPECT_EQ(input_start_file(state, (f.dir / "none.wav").string(), 0, changed, second), "No such file or directory");
    ASSERT_TRUE(first->wait_for("ended"));
    EXPECT_EQ(first->kinds().front(), "started");
    EXPECT_EQ(first->kinds().back(), "ended");
    EXPECT_TRUE(second->texts().empty());
    EXPECT_EQ(state.handle, nullptr);

    const auto lines = log.lines("input");
    // Index 0 is the start, 1 the changed settings and 2 the stop. What the failed start adds
    // after them is left open, so the count is only a minimum.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1],
              "settings Settings { low_midi: 40.0, high_midi: 88.0, gate_db: -50.0, power: Auto, pick_db: 3.0, "
              "retrigger_db: 6.0, clarity: 1e-5, dead: Write, dead_db: 12.0 }");
    EXPECT_EQ(lines[2], "stop");
}

TEST(LiveStart, FailsWithTheStreamsTextAndKeepsNoSession) {
    TempLog log;
    GuitarIn state;
    auto sender = std::make_shared<CollectingSender>();
    // The quote in the device name must appear escaped in the log, and the returned text must be
    // the one logged after "start failed: ".
    auto error = input_start(state, "x\"y", 0, true, quillmere_test::test_settings(), sender);
    ASSERT_TRUE(error);
    EXPECT_EQ(state.handle, nullptr);
    EXPECT_TRUE(sender->texts().empty());
    const auto lines = log.lines("input");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(R"(start device=Some("x\"y") channel=0 low_latency=Some(true) Settings {)", 0), 0u);
    EXPECT_EQ(lines[1], "start failed: " + *error);
}

TEST(FileSession, ARealGuitarNoteIsHeard) {
    const fs::path wav = quillmere_test::corpus_file("egfxset-clean-middle-6-22.wav");
    if (!fs::exists(wav)) GTEST_SKIP() << "corpus not found: " << wav;
    GuitarIn state;
    auto sender = std::make_shared<CollectingSender>();
    const double before = wall_clock_ms();
    ASSERT_EQ(input_start_file(state, wav.string(), 0, quillmere_test::test_settings(), sender), std::nullopt);
    ASSERT_TRUE(sender->wait_for("ended"));
    std::vector<json> notes;
    for (const auto& t : sender->texts())
        if (auto j = json::parse(t); j["kind"] == "note") notes.push_back(j);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0]["midi"], 62);
    // t is compared with wall_clock_ms, so note times are wall-clock milliseconds, and the first
    // note must be stamped within a second of the start.
    EXPECT_GE(notes[0]["t"].get<double>(), before);
    EXPECT_LT(notes[0]["t"].get<double>(), before + 1000.0);
    input_stop(state);
}

// Calibration's hits as the file session reports them: plucks of a low A, one every 500 ms after a
// reference pluck, all `delay` ms later than the grid. The file's events are stamped by the file's
// own sample clock, so the delay shows within 5 ms whatever the machine's load.
TEST(FileSession, AClickTrackWithAnAddedDelayIsHeardThatMuchLater) {
    constexpr int RATE = 48000;
    constexpr int HITS = 12;
    const auto track = [&](double delay_ms) {
        // The length is 1.0 + 0.6 + 12 * 0.5 + 0.5 = 8.1 s. With a delay of 80 the last pluck
        // starts at 1600 + 5500 + 80 = 7180 ms and rings for 200 ms, so it is not cut off.
        std::vector<double> out(static_cast<size_t>((1.0 + 0.6 + HITS * 0.5 + 0.5) * RATE), 0.0);
        const auto pluck = [&](double at_ms) {
            const size_t at = static_cast<size_t>(std::lround(at_ms / 1000.0 * RATE));
            for (size_t i = 0; i < static_cast<size_t>(0.2 * RATE) && at + i < out.size(); ++i) {
                const double t = static_cast<double>(i) / RATE;
                const double wave = std::sin(2 * M_PI * 110 * t) + 0.5 * std::sin(2 * M_PI * 220 * t) +
                                    0.25 * std::sin(2 * M_PI * 330 * t);
                // Samples are assigned, not added; plucks last 200 ms and start at least 500 ms
                // apart, so none overwrites another.
                out[at + i] = 0.35 * wave * std::exp(-t / 0.06);
            }
        };
        pluck(500.0);  // the reference
        for (int k = 0; k < HITS; ++k) pluck(1600.0 + 500.0 * k + delay_ms);
        return out;
    };
    Folder f;
    for (const double delay : {20.0, 80.0}) {
        const fs::path wav = f.dir / "clicks.wav";
        write_wav(wav, RATE, 1, SF_FORMAT_FLOAT, track(delay));
        GuitarIn state;
        auto sender = std::make_shared<CollectingSender>();
        ASSERT_EQ(input_start_file(state, wav.string(), 0, quillmere_test::test_settings(), sender), std::nullopt);
        // The file plays in real time, 8.1 s, so the wait is set well above that.
        ASSERT_TRUE(sender->wait_for("ended", std::chrono::seconds(30)));
        std::vector<double> times;
        for (const auto& t : sender->texts())
            if (auto j = json::parse(t); j["kind"] == "note") times.push_back(j["t"].get<double>());
        // ASSERT and not EXPECT, because the loop below reads times up to index 12.
        ASSERT_EQ(times.size(), static_cast<size_t>(HITS + 1)) << "delay " << delay;
        // Times are taken from the reference note, which removes the start time and any lag common
        // to the notes. With a delay of 80, hit 0 is due 1600 + 80 - 500 = 1180 ms after it and
        // hit 11 at 6680 ms.
        for (int k = 0; k < HITS; ++k)
            EXPECT_NEAR(times[k + 1] - times[0], 1100.0 + 500.0 * k + delay, 5.0) << "delay " << delay << ", hit " << k;
        // The next round writes over the same file, so this session is stopped first.
        input_stop(state);
    }
}
