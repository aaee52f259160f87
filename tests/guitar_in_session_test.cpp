/*
 * Checks the parts of an input session that need no audio device: events turned into JSON and log
 * lines, a file cut into timed blocks, the limit of the block queue, and the analysis thread's
 * recording, warnings and end. Blocks travel as AnalysisMessage values through a channel, put in
 * by the file feeder or by hand through LiveAnalysis, and End closes the sequence. Results are
 * read back from a CollectingSender, a TempLog and the recorded WAV. A test that runs the analysis
 * thread must see "ended" before it reads the recording or the last log line.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>

#include "guitar_in/session.h"
#include "guitar_in/wav.h"
#include "support/guitar_in_support.h"

using namespace quillmere_lib;
using namespace quillmere_lib::guitar_in;
using quillmere_test::CollectingSender;
using quillmere_test::TempLog;
namespace fs = std::filesystem;

namespace {

// JSON has no form for NaN or infinity; the cases below expect null in their place.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Collects messages up to and including End. Each wait is limited to five seconds, so a sender
// that forgets End leads to a short list and a failed check instead of a hang.
std::vector<AnalysisMessage> drain(BlockReceiver& rx) {
    std::vector<AnalysisMessage> out;
    while (auto m = rx.recv_for(std::chrono::seconds(5))) {
        // Read before the message is moved into the list, so that the loop never inspects a
        // moved-from value.
        const bool end = std::holds_alternative<End>(*m);
        out.push_back(std::move(*m));
        if (end) break;
    }
    return out;
}

long count_kind(const std::vector<std::string>& kinds, const std::string& kind) {
    return std::count(kinds.begin(), kinds.end(), kind);
}

}  // namespace

// Whole texts are compared, which fixes the key order as well as the number format: 0.7f has to
// appear as 0.7 and not as its longer double expansion, and 48000 keeps its ".0".
TEST(InputEventJson, KeysInOrderShortestNumbersAndNull) {
    struct Case {
        InputEvent event;
        const char* json;
    };
    const std::vector<Case> cases = {
        {input_event::Started{"system", 48000.0f, 2}, R"({"kind":"started","device":"system","sampleRate":48000.0,"channels":2})"},
        {input_event::Note{7, 1700000000123.25, 64, -3.5f, true, 0.7f, 12.0f, -20.1f},
         R"({"kind":"note","id":7,"t":1700000000123.25,"midi":64,"cents":-3.5,"power":true,"clarity":0.7,"strength":12.0,"level":-20.1})"},
        {input_event::Note{1, 5.0, std::nullopt, 0, false, NaN, Inf, -Inf},  // dead note, nothing finite
         R"({"kind":"note","id":1,"t":5.0,"midi":null,"cents":0.0,"power":false,"clarity":null,"strength":null,"level":null})"},
        {input_event::Rejected{2.5, RejectReason::SameNote, 52, 0.9f, 4.0f, -30.0f},
         R"({"kind":"rejected","t":2.5,"reason":"sameNote","midi":52,"clarity":0.9,"strength":4.0,"level":-30.0})"},
        {input_event::Rejected{std::numeric_limits<double>::quiet_NaN(), RejectReason::Unclear, std::nullopt, 0, 0, 0},
         R"({"kind":"rejected","t":null,"reason":"unclear","midi":null,"clarity":0.0,"strength":0.0,"level":0.0})"},
        {input_event::Off{7, 1000.125}, R"({"kind":"off","id":7,"t":1000.125})"},
        {input_event::Level{-42.3f, 110.0f}, R"({"kind":"level","db":-42.3,"hz":110.0})"},
        {input_event::Error{"bad \"device\"\n"}, R"({"kind":"error","message":"bad \"device\"\n"})"},
        {input_event::Ended{}, R"({"kind":"ended"})"},
    };
    // The fallback text turns a failed serialization into an ordinary mismatch that prints the
    // expected JSON.
    for (const auto& c : cases) EXPECT_EQ(serialize_input_event(c.event).value_or("<error>"), c.json) << c.json;

    std::string error;
    // The byte 0xff cannot occur in UTF-8, so this message has no valid JSON form. The result is
    // empty and the reason goes to the optional error argument.
    EXPECT_FALSE(serialize_input_event(input_event::Error{"\xff"}, &error));
    EXPECT_FALSE(error.empty());
}

// An event's time is the block's time plus its distance from the block's position. With position
// 1000 at 2000 ms and 48 samples per millisecond, onset 1048 gives 2001 ms. Position 952 gives
// 1999 ms, so the distance has to be signed although positions are unsigned.
TEST(EmitAnalysisEvents, TimesFollowTheBlockAndLinesAreLogged) {
    TempLog log;
    auto sender = std::make_shared<CollectingSender>();
    EmitContext context{std::chrono::steady_clock::now() - std::chrono::seconds(1), 48000.0f, sender};
    std::vector<AnalysisEvent> events = {
        NoteStart{3, 1048, 64, 1.5f, false, 0.95f, 9.0f, -18.0f},
        Rejected{952, RejectReason::Weak, std::nullopt, 0.2f, 1.0f, -40.0f},  // before the block
        Level{1100, -18.26f, 329.6f},
        Level{1200, -19.0f, 0.0f},  // sent, not logged
        NoteOff{3, 1096},
    };
    ASSERT_TRUE(emit_analysis_events(context, events, 1000, 2000.0));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sender->texts(),
              (std::vector<std::string>{
                  R"({"kind":"note","id":3,"t":2001.0,"midi":64,"cents":1.5,"power":false,"clarity":0.95,"strength":9.0,"level":-18.0})",
                  R"({"kind":"rejected","t":1999.0,"reason":"weak","midi":null,"clarity":0.2,"strength":1.0,"level":-40.0})",
                  R"({"kind":"level","db":-18.26,"hz":329.6})",
                  R"({"kind":"level","db":-19.0,"hz":0.0})",
                  R"({"kind":"off","id":3,"t":2002.0})",
              }));
    EXPECT_EQ(log.lines("heard"),
              (std::vector<std::string>{
                  "t=2001.0 Note { id: 3, onset: 1048, midi: Some(64), cents: 1.5, power: false, clarity: 0.95, "
                  "strength: 9.0, level: -18.0 }",
                  "t=1999.0 Rejected { at: 952, reason: Weak, midi: None, clarity: 0.2, strength: 1.0, level: -40.0 }",
                  "t=2002.0 Off { id: 3, at: 1096 }",
              }));
    // The log rounds to one decimal, while the text sent above keeps -18.26.
    EXPECT_EQ(log.lines("level"), std::vector<std::string>{"-18.3 dB 329.6 Hz"});

    // A refused send stops the list there, and the list is emptied all the same.
    sender->accept_only(6);
    // Five texts were accepted above and the limit is six in total, so the first of these three
    // gets through and the second is refused.
    events = {NoteOff{1, 0}, NoteOff{2, 0}, NoteOff{3, 0}};
    EXPECT_FALSE(emit_analysis_events(context, events, 0, 0.0));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sender->texts().size(), 6u);
}

// The feeder runs on the test's own thread and returns after its last message, so the channel has
// to hold everything before drain reads it. 600 samples make blocks of 256, 256 and 88.
TEST(FileFeeder, BlocksOf256AtAbsoluteDueTimesThenEnd) {
    auto [tx, rx] = Channel<AnalysisMessage>::make();
    auto [stop_tx, stop_rx] = Channel<Unit>::make();
    std::vector<float> samples(600);
    // Each sample holds its own index, so a block's first value shows where in the file it was
    // cut.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
    const double before = wall_clock_ms();
    wav_feeder_thread(std::move(stop_rx), std::move(tx), samples, 48000.0f);
    auto messages = drain(rx);
    ASSERT_EQ(messages.size(), 4u);
    const auto& first = std::get<Block>(messages[0]);
    EXPECT_GE(first.time_ms, before);
    const size_t lengths[] = {256, 256, 88};
    for (size_t i = 0; i < 3; ++i) {
        const auto& b = std::get<Block>(messages[i]);
        EXPECT_EQ(b.position, i * 256);
        EXPECT_EQ(b.samples.size(), lengths[i]);
        EXPECT_EQ(b.samples.front(), static_cast<float>(i * 256));
        // Times are derived from the position, not from when the thread woke: block 2 is due 512 /
        // 48000 s, or 10.667 ms, after the first. Doubles of this size are about 0.00024 ms apart,
        // hence the tolerance.
        EXPECT_NEAR(b.time_ms - first.time_ms, i * 256 * 1000.0 / 48000.0, 1e-3);  // ms near 1.7e12
    }
    EXPECT_TRUE(std::holds_alternative<End>(messages[3]));
    // It sleeps until each due time: the last block leaves no earlier than 10.67 ms after the first.
    EXPECT_GE(wall_clock_ms() - before, 10.6);
}

TEST(FileFeeder, StopsAtTheStopUnitAndAlwaysEnds) {
    auto [tx, rx] = Channel<AnalysisMessage>::make();
    auto [stop_tx, stop_rx] = Channel<Unit>::make();
    // Queued before the feeder starts, so the stop is found before the first block is sent. End
    // must follow even then, because the receiving side waits for it.
    stop_tx.send(Unit{});
    wav_feeder_thread(std::move(stop_rx), std::move(tx), std::vector<float>(1000, 0.5f), 48000.0f);
    auto messages = drain(rx);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<End>(messages[0]));
}

TEST(BlockQueue, RefusesPastTenSecondsWithOneFailure) {
    auto [tx, rx] = Channel<AnalysisMessage>::make();
    // Belongs to the caller and is passed to each call for the same queue; it is how the second
    // refusal knows that the failure has already been reported.
    bool overflowed = false;
    const float rate = 1000.0f;  // 10 s = 10000 samples
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(send_block(tx, Block{std::vector<float>(1000), 0, 0}, rate, overflowed));
    // The tenth block brings the queue to exactly 10000 samples, which is still accepted; one
    // sample more is refused.
    EXPECT_TRUE(send_block(tx, Block{std::vector<float>(1000), 0, 0}, rate, overflowed));
    EXPECT_FALSE(send_block(tx, Block{std::vector<float>(1), 0, 0}, rate, overflowed));
    EXPECT_FALSE(send_block(tx, Block{std::vector<float>(1), 0, 0}, rate, overflowed));
    // Closes the sending end. Without this, recv() would wait forever once the queued messages are
    // read.
    tx.reset();
    std::vector<std::string> failures;
    while (auto m = rx.recv())
        if (auto* f = std::get_if<StreamFailure>(&*m)) failures.push_back(f->text);
    EXPECT_EQ(failures, std::vector<std::string>{"The analysis fell more than 10 s behind the input"});
}

// A live session fed by hand: its recording, its silence watch and its end.
struct LiveAnalysis {
    // Declared first, so the log exists before the constructor starts the thread and is destroyed
    // after the other members.
    TempLog log;
    std::shared_ptr<CollectingSender> sender = std::make_shared<CollectingSender>();
    BlockSender tx;

    // The receiver moves into the analysis thread and only the sending end stays here, so a test
    // steers the session entirely by what it sends.
    explicit LiveAnalysis(float rate) {
        auto [t, r] = Channel<AnalysisMessage>::make();
        tx = std::move(t);
        spawn_analysis_thread(std::move(r), quillmere_test::test_settings(), rate, sender, true);
    }
    // The position is the number of samples sent before this block. The time is fixed at zero
    // because these tests compare no event times.
    void block(std::vector<float> samples, uint64_t position) { tx.send(Block{std::move(samples), position, 0.0}); }
    // ASSERT_TRUE leaves only this function when it fails; the calling test carries on with its
    // own checks.
    void end() {
        tx.send(End{});
        ASSERT_TRUE(sender->wait_for("ended"));
    }
};

TEST(LiveAnalysisThread, RecordsEverySampleAsMonoFloatWav) {
    LiveAnalysis live(8000.0f);
    std::vector<float> expected;
    for (uint64_t b = 0; b < 50; ++b) {
        std::vector<float> s(480);
        for (size_t i = 0; i < s.size(); ++i) s[i] = std::sin(0.01f * static_cast<float>(b * 480 + i));
        expected.insert(expected.end(), s.begin(), s.end());
        live.block(s, b * 480);
    }
    live.tx.send(NewSettings{quillmere_test::test_settings()});  // the recording goes on across it
    // 50 blocks of 480 samples end at 24000, so this short block continues without a gap and the
    // file should hold 24002 samples.
    live.block({0.25f, -0.25f}, 24000);
    expected.insert(expected.end(), {0.25f, -0.25f});
    live.end();
    EXPECT_EQ(count_kind(live.sender->kinds(), "error"), 0);

    const auto files = live.log.recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("input-", 0), 0u);
    EXPECT_EQ(live.log.lines("input").front(), "recording to " + files[0].string());
    SF_INFO info{};
    SNDFILE* f = sf_open(files[0].c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 8000);
    std::vector<float> got(static_cast<size_t>(info.frames));
    sf_read_float(f, got.data(), info.frames);
    sf_close(f);
    // Exact equality is right here: a float WAV stores the samples without conversion.
    EXPECT_EQ(got, expected);
    // Read directly after "ended" arrived, so the test depends on this line being logged before
    // that event is sent.
    EXPECT_EQ(live.log.lines("input").back(), "analysis ended");
}

TEST(LiveAnalysisThread, WarnsOnceAfterThreeSecondsOfExactZeros) {
    {
        LiveAnalysis live(1000.0f);
        // Eight blocks of 500 at 1000 Hz. Six make 3000 zeros, which is not yet enough; the
        // seventh triggers the warning and the eighth must not repeat it. Every second block holds
        // -0.0, which has to count as zero too.
        for (uint64_t b = 0; b < 8; ++b) live.block(std::vector<float>(500, b % 2 ? -0.0f : 0.0f), b * 500);
        live.end();
        // 3500 zeros is the first count above 3000.
        const auto kinds = live.sender->kinds();
        ASSERT_EQ(count_kind(kinds, "error"), 1);
        EXPECT_EQ(kinds.back(), "ended");
        const auto texts = live.sender->texts();
        // Kinds and texts are in the same order, so the position found in one list picks the
        // message in the other.
        const auto error = json::parse(texts[std::find(kinds.begin(), kinds.end(), "error") - kinds.begin()])["message"]
                               .get<std::string>();
        EXPECT_EQ(error.rfind("The input sends pure silence.", 0), 0u);
        EXPECT_EQ(error.find("macOS"), std::string::npos);
        auto lines = live.log.lines("input");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "3 s of exact zeros: microphone blocked or nothing plugged in"),
                  1);
    }
    {
        LiveAnalysis live(1000.0f);
        std::vector<float> first(500, 0.0f);
        // A single tiny sample is enough to prove the input alive. 249 + 4500 = 4749 zeros follow
        // it, well over 3000, and still no warning may come: the sample ends the watch instead of
        // restarting the count.
        first[250] = 1e-9f;
        live.block(first, 0);
        for (uint64_t b = 1; b < 10; ++b) live.block(std::vector<float>(500, 0.0f), b * 500);
        live.end();
        EXPECT_EQ(count_kind(live.sender->kinds(), "error"), 0);
    }
}

TEST(LiveAnalysisThread, StreamFailureIsReportedThenEnds) {
    LiveAnalysis live(48000.0f);
    live.tx.send(StreamFailure{"The device is gone"});
    // No End is sent here; the failure message alone must bring the thread to its end.
    ASSERT_TRUE(live.sender->wait_for("ended"));
    EXPECT_EQ(live.sender->texts(), (std::vector<std::string>{R"({"kind":"error","message":"The device is gone"})",
                                                               R"({"kind":"ended"})"}));
    EXPECT_EQ(live.log.lines("input")[1], "failed: The device is gone");
}

TEST(WavRecordingFile, SurvivesAKilledProcessLessTheLastSeconds) {
    TempLog log;
    const fs::path path = log.dir / "killed.wav";
    // The recording is written in a child process so that it can be killed without any cleanup
    // while the test survives to read the file.
    const pid_t child = fork();
    if (child == 0) {
        auto rec = WavRecording::create(path, 8000);
        std::vector<float> second(8000, 0.5f);
        for (int s = 0; s < 7; ++s) rec->append(second);
        ::kill(::getpid(), SIGKILL);  // no finish, no destructor
        // Reached only if the kill fails. It leaves without running the test program's own exit
        // code, and the WIFSIGNALED check then fails.
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    // Seven seconds were appended. The header on disk must already account for at least four of
    // them, so at most the last three may be lost.
    EXPECT_GE(info.frames, 4 * 8000);
    EXPECT_LE(info.frames, 7 * 8000);
}
