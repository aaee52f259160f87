// Live input and monitoring through PortAudio on a private JACK dummy server.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "guitar_in/monitor.h"
#include "guitar_in/session.h"
#include "support/guitar_in_support.h"
#include "support/jack_server.h"

using namespace quillmere_lib;
using namespace quillmere_lib::guitar_in;
using namespace std::chrono_literals;

namespace {

// Gives the first listed input whose id starts with "JACK:". A failed listing, where the variant
// holds the error text, and a list without a JACK device both give nullopt, so the caller's
// comparison with "JACK:system" fails either way.
std::optional<std::string> jack_input_id() {
    auto listed = audio_inputs();
    if (listed.index() == 0)
        for (const auto& d : std::get<0>(listed))
            if (d.id.rfind("JACK:", 0) == 0) return d.id;
    return std::nullopt;
}

// A JACK client that plays a 440 Hz sine of amplitude 0.5 into every PortAudio input port and
// records what the PortAudio output ports play.
class Probe {
public:
    // JackNoStartServer keeps the library from launching a server of its own, so the probe joins
    // the one that is running or fails. On failure client_ stays null, nothing else is set up and
    // ok() is false.
    Probe() {
        jack_status_t status;
        client_ = jack_client_open("guitar-probe", JackNoStartServer, &status);
        if (!client_) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // Four seconds at 48000 Hz, sized before activation because process() runs on JACK's
        // real-time thread, which must not allocate.
        recorded_.resize(48000 * 4);
        jack_set_process_callback(client_, &Probe::process, this);
        // The client has to be active before its ports are connected: JACK refuses connections to
        // ports of an inactive client.
        jack_activate(client_);
        connect(JackPortIsInput, true);
        connect(JackPortIsOutput, false);
    }
    // Closing the client ends the callbacks before recorded_ and the other members they use are
    // destroyed.
    ~Probe() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    // RMS of the last `n` recorded samples.
    double recent_rms(size_t n) const {
        // The acquire load pairs with the release store in process(): the samples below this count
        // are completely written.
        const size_t end = count_.load(std::memory_order_acquire);
        // Too few samples yet reads as silence, which keeps the polling loop in the test waiting.
        if (end < n) return 0;
        double sum = 0;
        for (size_t i = end - n; i < end; ++i) sum += static_cast<double>(recorded_[i]) * recorded_[i];
        return std::sqrt(sum / static_cast<double>(n));
    }

private:
    // The flags describe PortAudio's side: its input ports receive the probe's output, and its
    // output ports feed the probe's input. JACK adds up several sources connected to one input
    // port.
    void connect(unsigned long flags, bool from_probe) {
        const char** ports = jack_get_ports(client_, "PortAudio", JACK_DEFAULT_AUDIO_TYPE, flags);
        for (size_t i = 0; ports && ports[i]; ++i)
            from_probe ? jack_connect(client_, jack_port_name(out_), ports[i])
                       : jack_connect(client_, ports[i], jack_port_name(in_));
        jack_free(ports);
    }
    // Advances the sine by 2 pi x 440 / 48000, about 0.0576 radians, per frame and stores the
    // input beside it. Once recorded_ is full the tone goes on but the recording stands still.
    static int process(jack_nframes_t n, void* self) {
        auto* p = static_cast<Probe*>(self);
        auto* out = static_cast<float*>(jack_port_get_buffer(p->out_, n));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(p->in_, n));
        size_t count = p->count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < n; ++i) {
            out[i] = 0.5f * std::sin(p->phase_);
            p->phase_ += 2.0 * M_PI * 440.0 / 48000.0;
            if (count < p->recorded_.size()) p->recorded_[count++] = in[i];
        }
        p->count_.store(count, std::memory_order_release);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t *out_ = nullptr, *in_ = nullptr;
    double phase_ = 0;
    std::vector<float> recorded_;
    std::atomic<size_t> count_{0};
};

}  // namespace

TEST(LiveJack, ListsStartsMonitorsAndStops) {
    // The server must run before PortAudio starts, which happens at the first device call.
    auto server = std::make_unique<quillmere_test::JackServer>();
    if (!server->ready()) GTEST_SKIP() << "jackd could not be started";
    quillmere_test::TempLog log;

    const auto id = jack_input_id();
    ASSERT_EQ(id, "JACK:system");
    const auto inputs = std::get<0>(audio_inputs());
    const auto jack = std::find_if(inputs.begin(), inputs.end(), [](const InputDevice& d) { return d.id == "JACK:system"; });
    EXPECT_EQ(jack->name, "system");
    EXPECT_EQ(jack->channels, 2);
    const auto outputs = std::get<0>(audio_outputs());
    EXPECT_NE(std::find_if(outputs.begin(), outputs.end(), [](const OutputDevice& d) { return d.id == "JACK:system"; }),
              outputs.end());

    GuitarIn state;
    auto sender = std::make_shared<quillmere_test::CollectingSender>();
    // This failed start uses the same state and sender as the good one below. It must send no
    // event, since the first text is later expected to be "started".
    EXPECT_EQ(input_start(state, "JACK:nothing", 0, std::nullopt, quillmere_test::test_settings(), sender),
              "The audio input is not connected");
    // Channel 7 lies beyond the device's two; the stream line checked at the end shows that
    // channel 1 is taken.
    ASSERT_EQ(input_start(state, id, 7, true, quillmere_test::test_settings(), sender), std::nullopt);
    ASSERT_EQ(sender->texts().front(), R"({"kind":"started","device":"system","sampleRate":48000.0,"channels":2})");

    ASSERT_EQ(monitor_set(true, "JACK:system", -6.0f, Tone::Dry), std::nullopt);
    EXPECT_TRUE(MONITOR_RUNNING.load());
    {
        // The monitor plays what reaches the input, 6 dB down, on both output channels (which the
        // probe's one input port sums).
        Probe probe;
        ASSERT_TRUE(probe.ok());
        // A sine of amplitude 0.5 has an RMS of 0.354; two summed channels make 0.707, and -6 dB,
        // a factor of 0.501, leaves about 0.354.
        const double expected = 2 * 0.5 / std::sqrt(2.0) * std::pow(10.0, -6.0 / 20.0);
        std::this_thread::sleep_for(800ms);
        // A loaded machine may take longer to fill the path: give it a few more seconds.
        for (int i = 0; i < 50 && std::abs(probe.recent_rms(9600) - expected) > 0.02; ++i)
            std::this_thread::sleep_for(100ms);
        // 9600 samples are 0.2 s, exactly 88 periods of 440 Hz, so no partial period skews the
        // RMS.
        EXPECT_NEAR(probe.recent_rms(9600), expected, 0.02);
        EXPECT_GT(MONITOR_LATENCY_MS.load(), 0.0f);
    }

    input_stop(state);  // stops the monitor too
    ASSERT_TRUE(sender->wait_for("ended"));
    // The flag may clear some time after input_stop returns, so it is polled for up to one second.
    for (int i = 0; i < 100 && MONITOR_RUNNING.load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(MONITOR_RUNNING.load());
    const auto lines = log.lines("input");
    // Low latency was asked for, yet the buffer stays Default because the driver reports no range
    // to choose a fixed size from.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "stream F32 48000 buffer Default (driver allows Unknown), channel 1"),
              lines.end());
    // The log and the server are destroyed when the test returns, so analysis threads and streams
    // have to be finished by then.
    ASSERT_TRUE(wait_for_analysis_threads(5s));
    ASSERT_TRUE(wait_for_streams_closed(5s));
}
