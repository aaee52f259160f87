// Live guitar input on a private JACK dummy server: the round-trip latency from the input device
// to the monitor output (a plucked tone's attack sent into the input and found again at the
// output), and how far the analysis thread's note events lag behind the capture of their onset.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "../tests/support/jack_server.h"
#include "guitar_in/monitor.h"
#include "guitar_in/session.h"

using namespace quillmere_lib;
using namespace quillmere_lib::guitar_in;

namespace {

constexpr int RATE = 48000;
// Half a second, of which the tone fills the first 0.2 s. A round trip has to be shorter than this
// to be measured, since the next pluck restarts the timing.
constexpr int PLUCK_EVERY = RATE / 2;  // frames between plucks
constexpr int PLUCKS = 16;

// Notes when each event arrived, on the wall clock.
class EventClock : public EventSender {
public:
    // The time is taken before the lock, so waiting for the mutex does not add to the lag. The
    // event's "t" is subtracted directly and so must be in milliseconds on the same wall clock.
    // Messages of other kinds are accepted and dropped.
    bool send(const json& m) override {
        const double now = wall_clock_ms();
        std::lock_guard lock(mutex);
        if (m.value("kind", "") == "note" && m["t"].is_number()) lags_ms.push_back(now - m["t"].get<double>());
        return true;
    }
    std::mutex mutex;
    std::vector<double> lags_ms;
};

// Plays a plucked 196 Hz tone into every PortAudio input port and times its return at the output.
class Plucker {
public:
    // Joins the running server and does not start one. If that fails, client_ stays null and ok()
    // tells the caller.
    Plucker() {
        jack_status_t status;
        client_ = jack_client_open("guitar-bench", JackNoStartServer, &status);
        if (!client_) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // Both ports exist before activation, because process() asks for their buffers from its
        // first call. The connections come after it, as JACK refuses to connect the ports of an
        // inactive client.
        jack_set_process_callback(client_, &Plucker::process, this);
        jack_activate(client_);
        const char** ins = jack_get_ports(client_, "PortAudio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        for (size_t i = 0; ins && ins[i]; ++i) jack_connect(client_, jack_port_name(out_), ins[i]);
        jack_free(ins);
        // Listens to the first matching output port alone, so the same signal on several channels
        // is not summed.
        const char** outs = jack_get_ports(client_, "PortAudio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (outs && outs[0]) jack_connect(client_, outs[0], jack_port_name(in_));
        jack_free(outs);
    }
    // Closing the client ends the callbacks before the members they use are destroyed.
    ~Plucker() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    // The second condition is a time limit for plucks that do not come back: 24000 * 18 frames, or
    // 9 s, so the wait in main() ends even with no signal.
    bool done() const { return plucks_heard_.load() >= PLUCKS || frame_.load() > uint64_t{PLUCK_EVERY} * (PLUCKS + 2); }
    std::vector<double> latencies_ms() {
        std::lock_guard lock(mutex_);
        return latencies_ms_;
    }

private:
    // Runs on JACK's thread once per period. The frame count carries over between periods, so
    // plucks keep their spacing whatever the period size.
    static int process(jack_nframes_t n, void* self) {
        auto* p = static_cast<Plucker*>(self);
        auto* out = static_cast<float*>(jack_port_get_buffer(p->out_, n));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(p->in_, n));
        uint64_t frame = p->frame_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < n; ++i, ++frame) {
            const uint64_t since = frame % PLUCK_EVERY;
            const double t = static_cast<double>(since) / RATE;
            // The sine starts at zero and decays to about 0.05 by the cut at 9600 frames, followed
            // by silence until the next pluck.
            out[i] = since < RATE / 5 ? static_cast<float>(0.6 * std::exp(-t * 12) * std::sin(2 * M_PI * 196 * t)) : 0.0f;
            // Overwrites a pluck still waiting for its return, which then yields no latency
            // figure.
            if (since == 0) p->waiting_ = true, p->pluck_frame_ = frame;
            // If the tone returns at full level it passes 0.05 on its fifth sample, so the
            // threshold adds about 0.08 ms to the result.
            if (p->waiting_ && std::fabs(in[i]) > 0.05f) {
                p->waiting_ = false;
                // Not on the real-time path of the program under test; a lock here costs nothing we measure.
                std::lock_guard lock(p->mutex_);
                // Whole frames between sending and hearing: 1024 frames give 21.33 ms.
                p->latencies_ms_.push_back(static_cast<double>(frame - p->pluck_frame_) * 1000.0 / RATE);
                p->plucks_heard_.fetch_add(1);
            }
        }
        p->frame_.store(frame, std::memory_order_relaxed);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t *out_ = nullptr, *in_ = nullptr;
    std::atomic<uint64_t> frame_{0};
    std::atomic<int> plucks_heard_{0};
    // This flag and pluck_frame_ are used by the process callback alone, so they need no lock or
    // atomic.
    bool waiting_ = false;
    uint64_t pluck_frame_ = 0;
    std::mutex mutex_;
    std::vector<double> latencies_ms_;
};

// Takes the values by copy so it can sort them. For an even count the median is the upper middle
// value, index 8 of 16.
void report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-42s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-42s median %7.2f ms  min %7.2f  max %7.2f  (n=%zu)\n", what, v[v.size() / 2], v.front(), v.back(),
                v.size());
}

}  // namespace

int main() {
    quillmere_test::JackServer server(RATE, 256);
    if (!server.ready()) {
        // A machine without a usable jackd counts as skipped and exits with 0; failures after this
        // point exit with 1.
        std::printf("guitar input bench skipped: jackd could not be started\n");
        return 0;
    }
    GuitarIn state;
    auto clock = std::make_shared<EventClock>();
    Settings settings;
    settings.low_midi = 40;
    settings.high_midi = 88;
    settings.gate_db = -50;
    settings.power = Power::Off;
    if (auto e = input_start(state, "JACK:system", 0, true, settings, clock)) {
        std::printf("input_start failed: %s\n", e->c_str());
        return 1;
    }
    if (auto e = monitor_set(true, "JACK:system", 0.0f, Tone::Dry)) {
        std::printf("monitor_set failed: %s\n", e->c_str());
        return 1;
    }
    {
        // The scope closes the plucker's JACK client before the input is stopped.
        Plucker plucker;
        if (!plucker.ok()) {
            std::printf("the bench's JACK client could not connect\n");
            return 1;
        }
        while (!plucker.done()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::printf("JACK dummy server, %d Hz, 256-frame periods\n", RATE);
        report("input to monitor output, round trip", plucker.latencies_ms());
        std::printf("%-42s %7.2f ms\n", "monitor_latency while running", MONITOR_LATENCY_MS.load());
    }
    input_stop(state);
    // Waiting up to 5 s for the analysis to finish lets late note events reach the clock before
    // its lags are read.
    wait_for_analysis_threads(std::chrono::seconds(5));
    wait_for_streams_closed(std::chrono::seconds(5));
    std::lock_guard lock(clock->mutex);
    report("note event after its onset's capture", clock->lags_ms);
    return 0;
}
