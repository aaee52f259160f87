// Monitoring: the guitar's sound routed to an audio output.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <variant>

#include "../json_text.h"
#include "devices.h"
#include "session.h"

namespace quillmere_lib::guitar_in {

enum class Tone { Dry, Clean, Drive };

// Reads the `tone` argument; the error is the reader's detail text.
std::variant<Tone, std::string> read_tone(const json& value);
const char* tone_name(Tone tone);

// The monitor tap: the input callback writes the ring, the monitor's output callback reads it.
// Each value has one writer. The counts are running totals (slot = count & 16383); each side stores
// its count with release after touching the ring and loads the other side's with acquire.
inline constexpr size_t MONITOR_RING_SIZE = 16384;
extern float MONITOR_RING[MONITOR_RING_SIZE];
extern std::atomic<uint64_t> MONITOR_WRITE;
extern std::atomic<uint64_t> MONITOR_READ;
// Relaxed single values, not synchronised with each other.
extern std::atomic<float> INPUT_RATE;
extern std::atomic<uint32_t> INPUT_BLOCK;
extern std::atomic<bool> MONITOR_RUNNING;
extern std::atomic<float> MONITOR_LATENCY_MS;
extern std::atomic<float> MONITOR_GAIN;
extern std::atomic<uint8_t> MONITOR_TONE;

// One sample of each frame, as 32-bit floats (a non-finite float becomes 0). `out` holds a float per frame.
void extract_channel(SampleFormat format, const void* interleaved, size_t frames, size_t frame_size, size_t channel,
                     float* out);

// One input stream's callback state. The callback publishes the rate and block length, feeds the
// monitor ring and hands its blocks over a lock-free queue to the stream thread, which sends them
// on to the analysis.
class InputCapture {
public:
    InputCapture(SampleFormat format, uint16_t channels, size_t channel, float rate);
    // Makes this stream the ring's writer; a stream that lost it never touches the ring again.
    void claim_ring();
    // audio callback: lock-free, no allocation, no logging
    void on_block(const void* interleaved, size_t samples, const InputTimes& times);
    // stream thread: moves the captured blocks into the block channel
    void forward(const BlockSender& blocks, bool& overflowed);
    uint64_t dropped_samples() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Header {
        uint32_t count;
        uint64_t position;
        double time_ms;
    };
    static constexpr size_t SAMPLES = 1 << 19;  // about 10 s at 48 kHz
    static constexpr size_t HEADERS = 4096;
    static constexpr size_t SCRATCH = 4096;
    void push(const float* samples, uint32_t count, double time_ms);
    void copy_to_ring(const float* samples, size_t count);

    SampleFormat format_;
    size_t frame_size_, channel_;
    float rate_;
    uint64_t token_;
    uint64_t position_ = 0;
    std::unique_ptr<float[]> scratch_, samples_;
    std::unique_ptr<Header[]> headers_;
    std::atomic<uint64_t> sample_write_{0}, sample_read_{0}, header_write_{0}, header_read_{0};
    std::atomic<uint64_t> dropped_{0};
};

// One second-order section, transposed direct form II; coefficients divided by a0.
struct Biquad {
    float a1 = 0, a2 = 0, z1 = 0, z2 = 0, b0 = 1, b1 = 0, b2 = 0;
    float process(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The monitor output callback's state.
struct MonitorOutputState {
    MonitorOutputState(float output_rate, uint16_t channels);
    std::vector<float> buffer;
    double position = 0;  // fraction of an input step already passed
    double backlog = 0;   // smoothed; 0 until first measured
    float previous = 0, current = 0;
    Biquad sections[6];  // clean: 0-1, drive: 2-5
    uint8_t tone_used = 0;
    float output_rate;
    size_t channels;
    uint64_t token = 0;  // the ring reader this state may act as
};
// Resamples the ring to the output rate, with tone and gain; returns the filled buffer of n samples.
// audio callback: lock-free; allocates only when n outgrows every earlier n
std::vector<float>& fill_monitor_output(MonitorOutputState& state, size_t n);
// Writes the buffer's samples to every channel of an interleaved block in the given format.
void write_output(SampleFormat format, const std::vector<float>& samples, size_t frames, size_t channels, void* out);

// None on success, else the error text.
std::optional<std::string> monitor_set(bool enabled, std::optional<std::string> output, float volume_db, Tone tone);
void monitor_stop();
// Waits, at most `timeout`, until every input and monitor stream has been released.
bool wait_for_streams_closed(std::chrono::milliseconds timeout);

// The body of "guitar-in-stream": opens the input, replies once on `reply` (what it opened, or why
// not), then feeds `blocks` until a unit arrives on `stop` or its sender is gone.
void run_input_stream(std::optional<std::string> device, uint16_t channel, bool low_latency, BlockSender blocks,
                      StopReceiver stop, ReplySender reply);

}  // namespace quillmere_lib::guitar_in
