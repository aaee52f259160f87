// Timing error of the "midi-out" thread over a burst of 10,000 messages sent in one batch: once as the
// thread hands each message to its output, once as a JACK MIDI input in this process receives it.
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "../tests/support/jack_server.h"
#include "midi_out.h"

using namespace quillmere_lib::midi_out;
using namespace std::chrono_literals;

namespace {

constexpr int MESSAGES = 10000;
constexpr double LEAD_MS = 50;      // time for the batch to reach the thread
constexpr double SPACING_MS = 0.2;  // 10,000 messages over two seconds

// Control change B0 with the message number in its two data bytes.
std::vector<MidiEvent> burst() {
    std::vector<MidiEvent> events;
    for (int i = 0; i < MESSAGES; ++i)
        events.push_back({LEAD_MS + i * SPACING_MS, {0xB0, uint8_t(i >> 7), uint8_t(i & 0x7F)}});
    return events;
}

int number_of(std::span<const uint8_t> m) { return m.size() == 3 ? (m[1] << 7) | m[2] : -1; }

// Arrival instants by message number; unset for a message that never arrived.
struct Arrivals {
    std::mutex mutex;
    std::vector<TimePoint> at = std::vector<TimePoint>(MESSAGES);
    int count = 0;
    void note(std::span<const uint8_t> m) {
        const TimePoint now = MidiClock::now();
        const int i = number_of(m);
        std::lock_guard lock(mutex);
        if (i < 0 || i >= MESSAGES) return;
        at[i] = now;
        ++count;
    }
};

class TimingSink : public MidiSink {
public:
    explicit TimingSink(Arrivals& arrivals) : arrivals_(arrivals) {}
    void send(std::span<const uint8_t> m) override { arrivals_.note(m); }

private:
    Arrivals& arrivals_;
};

void report(const char* what, Arrivals& arrivals, TimePoint start) {
    std::lock_guard lock(arrivals.mutex);
    std::vector<double> late_ms;
    for (int i = 0; i < MESSAGES; ++i) {
        if (arrivals.at[i] == TimePoint{}) continue;
        const TimePoint due = start + std::chrono::nanoseconds(std::llround((LEAD_MS + i * SPACING_MS) * 1e6));
        late_ms.push_back(std::chrono::duration<double, std::milli>(arrivals.at[i] - due).count());
    }
    if (late_ms.empty()) {
        std::printf("%-26s nothing arrived\n", what);
        return;
    }
    std::sort(late_ms.begin(), late_ms.end());
    auto at = [&](double q) { return late_ms[std::min(late_ms.size() - 1, size_t(q * late_ms.size()))]; };
    std::printf("%-26s %5zu of %d  late by: median %.3f ms, p99 %.3f ms, max %.3f ms (earliest %.3f ms)\n", what,
                late_ms.size(), MESSAGES, at(0.5), at(0.99), late_ms.back(), late_ms.front());
}

// Sends the burst and waits until it has arrived or plainly will not.
void run(const char* what, MidiOut& out, Arrivals& arrivals) {
    auto events = burst();
    const TimePoint start = MidiClock::now();
    midi_send(out, std::move(events));
    const auto end = start + std::chrono::milliseconds(int(LEAD_MS + MESSAGES * SPACING_MS)) + 2s;
    while (MidiClock::now() < end) {
        {
            std::lock_guard lock(arrivals.mutex);
            if (arrivals.count == MESSAGES) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    report(what, arrivals, start);
}

}  // namespace

int main() {
    Arrivals handed;
    auto direct = midi_out_start([&](const std::string&) -> Connection { return std::make_unique<TimingSink>(handed); });
    midi_select(*direct, "timing");
    run("handed to the output", *direct, handed);

    quillmere_test::JackServer jack(48000, 256);
    if (!jack.ready()) {
        std::printf("no JACK server: the port figure is left out\n");
        return 0;
    }
    // Caught here so that the server above is stopped on the way out.
    try {
        Arrivals received;
        RtMidiIn in(RtMidi::UNIX_JACK, "midi-bench");
        in.setCallback([](double, std::vector<unsigned char>* m, void* a) { static_cast<Arrivals*>(a)->note(*m); },
                       &received);
        in.openVirtualPort("input");
        auto out = midi_out_start();
        if (auto error = midi_select(*out, "midi-bench:input")) {
            std::printf("cannot open the JACK port: %s\n", error->c_str());
            return 1;
        }
        run("received on JACK (256/48k)", *out, received);
    } catch (const std::exception& e) {
        std::printf("the JACK input failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
