/*
 * Runs live input and monitoring against a fake audio layer whose devices, formats, delays and
 * failures are set by each test. FakeLayer keeps the callbacks it is handed: deliver() plays the
 * audio thread, and queued errors reach the session when its stream is polled. FakeAudio installs
 * the layer and takes it away after the threads have stopped. The remaining tests call channel
 * extraction, the monitor ring, the resampler and output conversion directly. Ring, counters and
 * monitor settings are process-wide, so each of those tests first sets the ones it depends on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <thread>

#include "guitar_in/devices.h"
#include "guitar_in/monitor.h"
#include "guitar_in/session.h"
#include "support/guitar_in_support.h"

using namespace quillmere_lib;
using namespace quillmere_lib::guitar_in;
using quillmere_test::CollectingSender;
using quillmere_test::TempLog;
using namespace std::chrono_literals;

namespace {

// Declared ahead because the stream only points to the layer here; its method bodies come after
// FakeLayer, where the full type is known.
class FakeLayer;

// A stream without audio. It does not own the layer, which therefore has to outlive it, and its
// destruction is what the tests count as a release.
class FakeStream : public AudioStream {
public:
    FakeStream(FakeLayer* layer, ErrorCallback error) : layer_(layer), error_(std::move(error)) {}
    ~FakeStream() override;
    std::optional<std::string> play() override;
    void poll() override;

private:
    FakeLayer* layer_;
    ErrorCallback error_;
};

// Devices, configurations and streams on demand, with errors and delays injected by the test.
class FakeLayer : public AudioLayer {
public:
    std::vector<AudioDevice> list;
    std::optional<std::string> default_in, default_out, list_error;
    // A missing entry means that the device does not support that direction.
    std::map<std::string, StreamConfig> configs;  // by "in:" or "out:" and the id
    int refuse_builds = 0;                        // this many builds fail first
    std::optional<std::string> play_error;
    // Delays open_input only. A value above START_WAIT makes the stream thread answer after the
    // caller has given up.
    std::chrono::milliseconds open_delay{0};

    // Stream threads and the test both reach the callbacks, the build record, the queued errors
    // and the release count, so this lock is taken where they may meet.
    std::mutex mutex;
    InputCallback input;
    OutputCallback output;
    // The buffer size asked for in each build, input and output alike, in call order; nullopt
    // stands for the driver's default. Refused input builds are listed too.
    std::vector<std::optional<uint32_t>> builds;
    // Errors waiting for the next poll. Whichever stream polls first takes them all.
    std::vector<StreamError> pending;
    int released = 0;

    std::optional<std::string> default_device(Direction d) override {
        return d == Direction::Input ? default_in : default_out;
    }
    std::variant<std::vector<AudioDevice>, std::string> devices() override {
        if (list_error) return *list_error;
        return list;
    }
    // Checks only the form and the host. "FAKE:unplugged" passes here and fails later in the
    // device lookup, which gives it a different error text.
    std::optional<std::string> id_error(const std::string& id) override {
        if (id.find(':') == std::string::npos) return std::string("no host in the id");
        if (id.rfind("FAKE:", 0) != 0) return std::string("no such host");
        return std::nullopt;
    }
    std::variant<StreamConfig, std::string> default_config(const std::string& id, Direction d) override {
        auto it = configs.find((d == Direction::Input ? "in:" : "out:") + id);
        if (it == configs.end()) return std::string(d == Direction::Input ? "Device does not support input"
                                                                          : "Device does not support output");
        return it->second;
    }
    StreamResult open_input(const std::string&, const StreamConfig&, std::optional<uint32_t> frames, InputCallback data,
                            ErrorCallback error) override {
        // Sleeps before taking the lock, so the test can use the layer during the delay.
        std::this_thread::sleep_for(open_delay);
        std::lock_guard lock(mutex);
        builds.push_back(frames);
        // Counts down one refusal per build: with 1, this build fails and the count drops to 0, so
        // the retry succeeds. The attempt is already recorded above.
        if (refuse_builds > 0 && refuse_builds--) return std::string("build refused");
        // Replaced by each successful build, so deliver() reaches the newest input stream.
        input = std::move(data);
        return std::unique_ptr<AudioStream>(new FakeStream(this, std::move(error)));
    }
    StreamResult open_output(const std::string&, const StreamConfig&, std::optional<uint32_t> frames,
                             OutputCallback data, ErrorCallback error) override {
        std::lock_guard lock(mutex);
        builds.push_back(frames);
        output = std::move(data);
        return std::unique_ptr<AudioStream>(new FakeStream(this, std::move(error)));
    }
    int released_count() {
        std::lock_guard lock(mutex);
        return released;
    }
    // Runs the input callback as the audio thread would.
    void deliver(const void* data, size_t samples, InputTimes times = {}) {
        // The lock stays held during the callback, so the callback must not call back into the
        // layer. The sample count covers all channels: three stereo frames are 6.
        std::lock_guard lock(mutex);
        input(data, samples, times);
    }
};

FakeStream::~FakeStream() {
    // Stream threads destroy their streams while the test polls released_count(), hence the lock.
    std::lock_guard lock(layer_->mutex);
    ++layer_->released;
}
std::optional<std::string> FakeStream::play() { return layer_->play_error; }
void FakeStream::poll() {
    std::vector<StreamError> errors;
    {
        // The errors are taken out under the lock and reported after it is released, so an error
        // callback that leads back into the layer cannot deadlock on the non-recursive mutex.
        std::lock_guard lock(layer_->mutex);
        errors.swap(layer_->pending);
    }
    for (const auto& e : errors) error_(e);
}

// The rate is always 48000. Passing nullopt as the range models a driver that does not report its
// buffer limits.
StreamConfig config(uint16_t channels, SampleFormat format, std::optional<BufferRange> range = BufferRange{64, 4096}) {
    return StreamConfig{channels, 48000, format, range};
}

// Sets up one usable input, one usable output, a device without an id and an input without a name,
// with the first two as defaults.
struct FakeAudio : ::testing::Test {
    TempLog log;
    std::shared_ptr<FakeLayer> layer = std::make_shared<FakeLayer>();
    GuitarIn state;
    std::shared_ptr<CollectingSender> sender = std::make_shared<CollectingSender>();

    FakeAudio() {
        layer->list = {{"FAKE:in", "Guitar In", true, false},
                       {"FAKE:out", "Speakers", false, true},
                       {std::nullopt, "No id", true, true},
                       {"FAKE:nameless", std::nullopt, true, false}};
        layer->default_in = "FAKE:in";
        layer->default_out = "FAKE:out";
        layer->configs["in:FAKE:in"] = config(2, SampleFormat::I16);
        layer->configs["in:FAKE:nameless"] = config(1, SampleFormat::F32);
        layer->configs["out:FAKE:out"] = config(2, SampleFormat::F32);
        // Installed only once the list and the configurations are filled in, so no lookup sees a
        // half-built layer.
        use_audio_layer(layer);
        // Some tests wait for a start that never answers; half a second keeps them short. The
        // destructor sets 10 s again.
        START_WAIT.store(500ms);
    }
    // The order matters: both sides are told to stop, their threads get time to finish, and only
    // then is the layer withdrawn, since a running stream still points to it.
    ~FakeAudio() override {
        input_stop(state);
        monitor_stop();
        wait_for_analysis_threads(5s);
        for (int i = 0; i < 200 && MONITOR_RUNNING.load(); ++i) std::this_thread::sleep_for(10ms);
        use_audio_layer(nullptr);
        START_WAIT.store(10s);
    }
    // Uses whatever sender the fixture holds at the moment, so a test can swap in a new one to
    // keep a later session's events apart.
    std::optional<std::string> start(std::optional<std::string> device, uint16_t channel = 0,
                                     std::optional<bool> low_latency = std::nullopt) {
        return input_start(state, device, channel, low_latency, quillmere_test::test_settings(), sender);
    }
};

}  // namespace

TEST_F(FakeAudio, DeviceListsAndLookupTexts) {
    layer->configs.erase("in:FAKE:nameless");  // unreadable configuration: listed with one channel
    auto inputs = std::get<0>(audio_inputs());
    // Two inputs and one output remain: the device without an id claims both directions but
    // appears in neither list.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(to_json(inputs[0]), json::parse(R"({"id":"FAKE:in","name":"Guitar In","channels":2,"isDefault":true})"));
    EXPECT_EQ(inputs[1].channels, 1);
    EXPECT_FALSE(inputs[1].is_default);
    auto outputs = std::get<0>(audio_outputs());
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(to_json(outputs[0]), json::parse(R"({"id":"FAKE:out","name":"Speakers","isDefault":true})"));

    struct Case {
        Direction direction;
        std::optional<std::string> id;
        std::string error;
    };
    // The first two ids fail the id check and have its text appended; the last two are well formed
    // but match no listed device.
    const std::vector<Case> cases = {
        {Direction::Input, "nocolon", "Unknown input nocolon: no host in the id"},
        {Direction::Output, "WASAPI:x", "Unknown output WASAPI:x: no such host"},
        {Direction::Input, "FAKE:unplugged", "The audio input is not connected"},
        {Direction::Output, "FAKE:unplugged", "The sound output is not connected"},
    };
    for (const auto& c : cases) {
        auto r = find_audio_device(*layer, c.direction, c.id);
        EXPECT_EQ(r.index() == 1 ? std::get<1>(r) : "<found>", c.error) << c.error;
    }
    // With no id given the default is looked up, and having no default reads the same as an
    // unplugged device.
    layer->default_in.reset();
    EXPECT_EQ(std::get<1>(find_audio_device(*layer, Direction::Input, std::nullopt)), "The audio input is not connected");
    layer->list_error = "host gone";
    EXPECT_EQ(std::get<1>(audio_inputs()), "host gone");
}

TEST_F(FakeAudio, InputStartErrorTexts) {
    // Makes the default input fail on its sample format, the case without a device id below.
    layer->configs["in:FAKE:in"] = config(2, SampleFormat::I24);
    struct Case {
        std::optional<std::string> device;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"FAKE:gone", "The audio input is not connected"},
        {"bad", "Unknown input bad: no host in the id"},
        {"FAKE:out", "Device does not support input"},
        {std::nullopt, "Unsupported sample format i24"},
        {"FAKE:nameless", "The audio input did not start"},  // the thread ends without a reply
    };
    for (const auto& c : cases) {
        EXPECT_EQ(start(c.device).value_or("<started>"), c.error);
        // A failed start must leave no handle behind, or the state would look as if a session were
        // running.
        EXPECT_EQ(state.handle, nullptr);
    }
    EXPECT_EQ(log.lines("input").back(), "start failed: The audio input did not start");
    // Start errors are returned to the caller only; none of them is also sent as an event.
    EXPECT_TRUE(sender->texts().empty());

    layer->configs["in:FAKE:in"] = config(2, SampleFormat::F32);
    // 800 ms against the fixture's 500 ms wait: the caller gives up first, and the stream that
    // opens afterwards must be released by its own thread.
    layer->open_delay = 800ms;  // replies after the wait has given up
    EXPECT_EQ(start(std::nullopt), "The audio input did not start");
    for (int i = 0; i < 200 && layer->released_count() == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(layer->released_count(), 1);  // built, played, found nobody listening, released
}

TEST_F(FakeAudio, LiveSessionBuffersBlocksAndErrors) {
    using Builds = std::vector<std::optional<uint32_t>>;
    struct BufferCase {
        std::optional<bool> low_latency;
        std::optional<BufferRange> range;
        int refuse;
        Builds builds;
        std::string line;
    };
    // A low-latency start asks for 128 frames, moved into the driver's range: a minimum of 256
    // gives 256, a maximum of 96 gives 96. Without a reported range, or with low latency off, the
    // default is used. A refused fixed size is tried once more with the default, hence two builds
    // in the last case.
    const std::vector<BufferCase> cases = {
        {true, BufferRange{64, 4096}, 0, {128}, "stream I16 48000 buffer Fixed(128) (driver allows Range { min: 64, max: 4096 }), channel 1"},
        {true, BufferRange{256, 1024}, 0, {256}, "stream I16 48000 buffer Fixed(256) (driver allows Range { min: 256, max: 1024 }), channel 1"},
        {true, BufferRange{32, 96}, 0, {96}, "stream I16 48000 buffer Fixed(96) (driver allows Range { min: 32, max: 96 }), channel 1"},
        {true, std::nullopt, 0, {std::nullopt}, "stream I16 48000 buffer Default (driver allows Unknown), channel 1"},
        {false, BufferRange{64, 4096}, 0, {std::nullopt}, "stream I16 48000 buffer Default (driver allows Range { min: 64, max: 4096 }), channel 1"},
        {true, BufferRange{64, 4096}, 1, {128, std::nullopt}, "stream I16 48000 buffer Default (driver allows Range { min: 64, max: 4096 }), channel 1"},
    };
    for (const auto& c : cases) {
        layer->configs["in:FAKE:in"] = config(2, SampleFormat::I16, c.range);
        layer->refuse_builds = c.refuse;
        layer->builds.clear();
        // No stop comes between the cases, so each start after the first also replaces a running
        // session.
        ASSERT_EQ(start("FAKE:in", 5, c.low_latency), std::nullopt) << c.line;
        EXPECT_EQ(layer->builds, c.builds) << c.line;
        // This start's own lines: the analysis threads of this and the previous session log beside them.
        const auto all = log.lines("input");
        // Searches backwards for the newest start line, since the log still holds those of the
        // earlier cases.
        auto from = std::find_if(all.rbegin(), all.rend(), [](const std::string& l) { return l.starts_with("start device="); });
        ASSERT_NE(from, all.rend()) << c.line;
        std::vector<std::string> lines;
        // base() of a reverse iterator points one past its element, so stepping back by one lands
        // on the start line itself.
        for (auto it = from.base() - 1; it != all.end(); ++it)
            if (!it->starts_with("recording to ") && *it != "analysis ended") lines.push_back(*it);
        EXPECT_EQ(lines.back(), "started 'Guitar In' 48000 Hz, 2 channels");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
    }
    // Two refusals use up the fixed size and the default, leaving nothing further to try.
    layer->refuse_builds = 2;  // the default build fails too: its text is the reply
    EXPECT_EQ(start("FAKE:in", 0, true), "build refused");
    // A fresh sender, so that its first text is this session's "started" and not one from the
    // cases above.
    sender = std::make_shared<CollectingSender>();
    ASSERT_EQ(start("FAKE:in", 5, true), std::nullopt);

    // Stereo 16-bit frames: channel 5 takes the right one.
    const int16_t frames[] = {0, 16384, 0, -16384, 0, 8192};
    // Called back at 10.0 s with sound captured at 9.9875 s, a delay of 12.5 ms.
    layer->deliver(frames, 6, InputTimes{10.0, 9.9875});
    layer->deliver(frames, 6, InputTimes{10.0, 10.5});  // captured "after" the callback: no delay
    {
        std::lock_guard lock(layer->mutex);
        // An overrun is only logged; the session goes on, as the later checks on the same sender
        // show.
        layer->pending.push_back({StreamErrorKind::Xrun, "A buffer underrun or overrun occurred."});
    }
    // The stream thread picks errors up on its own beat: wait for it, generously on a busy machine.
    auto logged_xrun = [&] {
        const auto lines = log.lines("input");
        return std::find(lines.begin(), lines.end(), "A buffer underrun or overrun occurred.") != lines.end();
    };
    for (int i = 0; i < 100 && !logged_xrun(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(logged_xrun());
    EXPECT_EQ(INPUT_RATE.load(), 48000.0f);
    // Six interleaved samples on two channels are three frames; the block size counts frames.
    EXPECT_EQ(INPUT_BLOCK.load(), 3u);
    {
        std::lock_guard lock(layer->mutex);
        // Unlike the overrun, a lost device ends the session: an error event with this text, then
        // "ended" as the very last.
        layer->pending.push_back({StreamErrorKind::DeviceNotAvailable, "The device was unplugged"});
    }
    ASSERT_TRUE(sender->wait_for("ended"));
    const auto texts = sender->texts();
    EXPECT_EQ(texts.front(), R"({"kind":"started","device":"Guitar In","sampleRate":48000.0,"channels":2})");
    EXPECT_EQ(texts[texts.size() - 2], R"({"kind":"error","message":"The device was unplugged"})");
    EXPECT_EQ(sender->kinds().back(), "ended");
    input_stop(state);
}

TEST(ExtractChannel, EachFormatsRule) {
    // Unpacks one channel into a new vector; frame_size is the number of channels in a frame, not
    // a byte count.
    auto one = [](SampleFormat f, const void* data, size_t frame_size, size_t channel, size_t frames) {
        std::vector<float> out(frames);
        extract_channel(f, data, frames, frame_size, channel, out.data());
        return out;
    };
    const int8_t i8[] = {-128, 127, 64};
    const int16_t i16[] = {-32768, 32767, 16384};
    const int32_t i32[] = {2147483647, 2147483584, -2147483647 - 1};
    const uint16_t u16[] = {0, 32768, 65535};
    const float f32[] = {1.5f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
    // Signed formats are divided by the size of their negative limit, here 128, so -128 becomes
    // exactly -1 while 127 stays just below 1.
    EXPECT_EQ(one(SampleFormat::I8, i8, 1, 0, 3), (std::vector<float>{-1.0f, 127.0f / 128, 0.5f}));
    EXPECT_EQ(one(SampleFormat::I16, i16, 1, 0, 3), (std::vector<float>{-1.0f, 32767.0f / 32768, 0.5f}));
    // 2147483584 is 2^31 - 64, halfway between two neighbouring floats, and rounds up to 2^31;
    // that is why it gives a full 1.0 like the largest value.
    EXPECT_EQ(one(SampleFormat::I32, i32, 1, 0, 3), (std::vector<float>{1.0f, 1.0f, -1.0f}));
    // Unsigned samples are centred on 32768, which is subtracted before the division.
    EXPECT_EQ(one(SampleFormat::U16, u16, 1, 0, 3), (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768}));
    // Finite floats pass unchanged even above full scale, as 1.5 does; only NaN and infinity are
    // replaced.
    EXPECT_EQ(one(SampleFormat::F32, f32, 1, 0, 3), (std::vector<float>{1.5f, 0.0f, 0.0f}));  // not finite: 0

    std::vector<int16_t> four(4 * 256);
    for (size_t i = 0; i < four.size(); ++i) four[i] = static_cast<int16_t>(i);
    auto third = one(SampleFormat::I16, four.data(), 4, 2, 256);
    ASSERT_EQ(third.size(), 256u);
    // Frame 10 of channel 2 sits at index 10 x 4 + 2 = 42, and each sample holds its own index.
    EXPECT_EQ(third[10], static_cast<float>(10 * 4 + 2) / 32768);

    for (auto f : {SampleFormat::I24, SampleFormat::U8, SampleFormat::U32, SampleFormat::F64, SampleFormat::DsdU8})
        EXPECT_FALSE(accepted_format(f)) << format_name(f);
}

TEST(MonitorRing, CopiesOnlyWhileRunningAndNeverPastFull) {
    auto [tx, rx] = Channel<AnalysisMessage>::make();
    InputCapture capture(SampleFormat::F32, 1, 0, 44100.0f);
    // Only the capture that claimed the ring may write to it; the second capture further down
    // shows the refusal.
    capture.claim_ring();
    const float block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    MONITOR_RUNNING.store(false);
    // The counters only need to be consistent with each other, so the test works from wherever
    // earlier tests left them.
    const uint64_t w0 = MONITOR_WRITE.load();
    capture.on_block(block, 10, {});
    // With the monitor off nothing enters the ring, but the rate and the block size are published
    // all the same.
    EXPECT_EQ(MONITOR_WRITE.load(), w0);
    EXPECT_EQ(INPUT_RATE.load(), 44100.0f);
    EXPECT_EQ(INPUT_BLOCK.load(), 10u);

    MONITOR_RUNNING.store(true);
    MONITOR_READ.store(w0 + 100);
    // Pretends that 16380 of the 16384 slots are filled. Of the next ten samples only four fit, so
    // the last one stored is 4.0.
    MONITOR_WRITE.store(w0 + 100 + 16380);
    capture.on_block(block, 10, {});
    EXPECT_EQ(MONITOR_WRITE.load() - MONITOR_READ.load(), 16384u);
    // The counters keep growing and the mask turns them into a slot, which works because the
    // ring's size is a power of two.
    EXPECT_EQ(MONITOR_RING[(w0 + 100 + 16383) & 16383], 4.0f);
    capture.on_block(block, 10, {});  // full: nothing copied
    EXPECT_EQ(MONITOR_WRITE.load() - MONITOR_READ.load(), 16384u);

    InputCapture other(SampleFormat::F32, 1, 0, 44100.0f);  // a stream that never claimed the ring
    // Empties the ring, so an unmoved write counter can only mean that the capture has no claim,
    // not that there was no room.
    MONITOR_READ.store(MONITOR_WRITE.load());
    other.on_block(block, 10, {});
    EXPECT_EQ(MONITOR_WRITE.load(), MONITOR_READ.load());
    MONITOR_RUNNING.store(false);

    capture.on_block(block, 0, {});  // an empty block still goes to the analysis
    bool overflowed = false;
    // on_block only sets samples aside; this call passes them to the channel.
    capture.forward(tx, overflowed);
    tx.reset();
    std::vector<std::pair<uint64_t, size_t>> blocks;
    while (auto m = rx.recv()) {
        auto& b = std::get<Block>(*m);
        blocks.emplace_back(b.position, b.samples.size());
    }
    // The four blocks given to the claiming capture arrive whole, including those the ring cut
    // short or refused. Positions count samples, so the empty block stands at 30.
    EXPECT_EQ(blocks, (std::vector<std::pair<uint64_t, size_t>>{{0, 10}, {10, 10}, {20, 10}, {30, 0}}));
}

TEST(MonitorResampler, DriftCorrectionHoldsTheBacklogNearItsTarget) {
    // Input at 48000, output at 44100 in blocks of 441, but the input clock runs 1/480 fast: 481
    // samples arrive for every 480 the output expects.
    MONITOR_GAIN.store(1.0f);
    MONITOR_TONE.store(0);
    // These two values are normally published by the input capture; the resampler takes its step
    // and its target from them.
    INPUT_RATE.store(48000.0f);
    INPUT_BLOCK.store(480);
    MONITOR_READ.store(MONITOR_WRITE.load());
    MonitorOutputState out(44100.0f, 2);
    // The backlog aimed for, m: one output block in input samples, 441 x 48000 / 44100 = 480, plus
    // one input block of 480, so 960.
    const double target = 441.0 * 48000.0 / 44100.0 + 480.0;
    double phase = 0;
    uint64_t write = MONITOR_WRITE.load();
    // Each cycle is 10 ms of output, so the clocks drift against each other for 30 s.
    for (int cycle = 0; cycle < 3000; ++cycle) {
        for (int i = 0; i < 481; ++i) {
            MONITOR_RING[write++ & 16383] = static_cast<float>(std::sin(phase));
            phase += 2 * M_PI * 440.0 / 48000.0;
        }
        // Published only after the samples are in the ring, as the reader takes everything below
        // this counter as written.
        MONITOR_WRITE.store(write);
        auto& samples = fill_monitor_output(out, 441);
        ASSERT_EQ(samples.size(), 441u);
        for (float s : samples) ASSERT_LE(std::fabs(s), 1.0f);
    }
    // Uncorrected, the backlog would grow by one sample per block and jump every few seconds; the
    // correction settles where the step is 1/480 faster: backlog m x 1.2083 before a block is read.
    const double backlog = static_cast<double>(MONITOR_WRITE.load() - MONITOR_READ.load());
    // The expected value is 960 x 1.2083 = 1160 before a block is read, less the 481 samples that
    // block uses up, about 679.
    EXPECT_NEAR(backlog, target * (1.0 + 1.0 / 480 / 0.01) - 481.0, 20.0);
    // 10 ms for the output block plus 960 / 48000 s = 20 ms of backlog, 30 ms in all. The figure
    // uses the target, not the momentary backlog.
    EXPECT_NEAR(MONITOR_LATENCY_MS.load(), (441.0 / 44100.0 + target / 48000.0) * 1000.0, 1e-3);

    // A backlog far above 3m + 256 jumps to m behind the writer.
    MONITOR_WRITE.store(MONITOR_READ.load() + 10000);
    fill_monitor_output(out, 441);
    // The limit is 3 x 960 + 256 = 3136 and the backlog 10000. The jump leaves 960, and the block
    // just filled takes about 480 of them.
    EXPECT_NEAR(static_cast<double>(MONITOR_WRITE.load() - MONITOR_READ.load()), target - 480.0, 2.0);

    INPUT_RATE.store(0.0f);  // no input ever: silence
    for (float s : fill_monitor_output(out, 64)) EXPECT_EQ(s, 0.0f);
}

TEST(MonitorOutput, FormatsGetTheSameValueOnEveryChannel) {
    const std::vector<float> samples = {1.0f, -1.0f, 0.5f};
    int16_t i16[6];
    write_output(SampleFormat::I16, samples, 3, 2, i16);
    // Full scale is 32768, so 1.0 would overflow and is held at 32767, while -1.0 fits exactly.
    // Both channels of a frame get the same value.
    EXPECT_EQ(std::vector<int16_t>(i16, i16 + 6), (std::vector<int16_t>{32767, 32767, -32768, -32768, 16384, 16384}));
    int32_t i32[3];
    write_output(SampleFormat::I32, samples, 3, 1, i32);
    EXPECT_EQ(std::vector<int32_t>(i32, i32 + 3), (std::vector<int32_t>{2147483647, -2147483647 - 1, 1073741824}));
    uint16_t u16[3];
    write_output(SampleFormat::U16, samples, 3, 1, u16);
    // The signed result is shifted up by 32768: 0.5 gives 16384 + 32768 = 49152, and 1.0 is held
    // at 65535.
    EXPECT_EQ(std::vector<uint16_t>(u16, u16 + 3), (std::vector<uint16_t>{65535, 0, 49152}));
    int8_t i8[3];
    write_output(SampleFormat::I8, samples, 3, 1, i8);
    EXPECT_EQ(std::vector<int8_t>(i8, i8 + 3), (std::vector<int8_t>{127, -128, 64}));
}

TEST_F(FakeAudio, MonitorStartsReplacesAndStops) {
    // An unsupported format at first, so that the device is found but refused; it is made usable
    // further down.
    layer->configs["out:FAKE:other"] = config(1, SampleFormat::F64);
    layer->list.push_back({"FAKE:other", "Other", false, true});
    EXPECT_EQ(monitor_set(true, "FAKE:gone", -6.0f, Tone::Clean), "The sound output is not connected");
    EXPECT_EQ(monitor_set(true, "FAKE:in", -6.0f, Tone::Clean), "Device does not support output");
    EXPECT_EQ(monitor_set(true, "FAKE:other", -6.0f, Tone::Clean), "Unsupported sample format f64");
    // None of the three failures may leave the monitor marked as running.
    EXPECT_FALSE(MONITOR_RUNNING.load());

    EXPECT_EQ(monitor_set(true, std::nullopt, -100.0f, Tone::Drive), std::nullopt);
    EXPECT_TRUE(MONITOR_RUNNING.load());
    // The volume has a floor of -60 dB: -100 is raised to it, and 10^(-60/20) is 0.001.
    EXPECT_FLOAT_EQ(MONITOR_GAIN.load(), 0.001f);
    // The monitor asks for a small buffer without being told to, unlike the input, where low
    // latency is an argument.
    EXPECT_EQ(layer->builds.back(), 128u);
    EXPECT_EQ(monitor_set(true, std::nullopt, 20.0f, Tone::Dry), std::nullopt);  // same output: no restart
    // With the same output only gain and tone change. A restart would have released the first
    // stream and interrupted the sound.
    EXPECT_EQ(layer->released, 0);
    // The upper limit is +12 dB, so 20 becomes a gain of about 3.98.
    EXPECT_FLOAT_EQ(MONITOR_GAIN.load(), std::pow(10.0f, 12.0f / 20.0f));

    layer->configs["out:FAKE:other"] = config(2, SampleFormat::F32);
    EXPECT_EQ(monitor_set(true, "FAKE:other", 0.0f, Tone::Dry), std::nullopt);  // replaces the first
    // The old thread settles the flag before it releases its stream: once released, it is done with both.
    for (int i = 0; i < 200 && layer->released_count() == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(layer->released_count(), 1);
    EXPECT_TRUE(MONITOR_RUNNING.load());  // the old thread did not clear the new one's flag

    EXPECT_EQ(monitor_set(false, std::nullopt, 0.0f, Tone::Dry), std::nullopt);
    for (int i = 0; i < 100 && MONITOR_RUNNING.load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(MONITOR_RUNNING.load());
    const auto lines = log.lines("monitor");
    // The request is logged as it was made, before the device is looked up, so a failing one
    // leaves its line too.
    EXPECT_EQ(lines[0], R"(set enabled=true output=Some("FAKE:gone") volume=-6 dB tone=Clean)");
    EXPECT_EQ(lines[1], "start failed: The sound output is not connected");
    // The stop request is the last line: the monitor thread adds nothing to this log when it ends.
    EXPECT_EQ(lines.back(), "set enabled=false output=None volume=0 dB tone=Dry");
}
