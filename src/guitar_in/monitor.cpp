/*
 * Moves sound between the audio callbacks and the rest of the program: input blocks are reduced to
 * one float channel, queued for the analysis and, while a monitor runs, copied to a ring that the
 * output callback resamples, filters and plays. One thread for the input and one for the monitor
 * open, poll and release the streams, and they share data with the callbacks through atomics. Each
 * stream passes its direction's gate, opens, claims its end of the ring with a token and then
 * plays; it is released before it leaves the gate. A stream whose token has been replaced leaves
 * the ring alone.
 */
#include "monitor.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <numbers>

#include "../diag.h"

namespace quillmere_lib::guitar_in {

// Written by the input callback and read by the output callback without a lock; the two counters
// below say which slots each side may touch.
float MONITOR_RING[MONITOR_RING_SIZE] = {};
// The counters run on and are not wrapped to the ring's size: write minus read is the number of
// waiting samples, and the mask is applied on access.
std::atomic<uint64_t> MONITOR_WRITE{0};
std::atomic<uint64_t> MONITOR_READ{0};
// Zero until an input has delivered its first block; the monitor plays silence until then.
std::atomic<float> INPUT_RATE{0.0f};
std::atomic<uint32_t> INPUT_BLOCK{0};
// While false, the input callback skips the copy, so the ring does not fill with sound that nobody
// reads.
std::atomic<bool> MONITOR_RUNNING{false};
std::atomic<float> MONITOR_LATENCY_MS{0.0f};
// A linear factor, already converted from decibels by monitor_set.
std::atomic<float> MONITOR_GAIN{1.0f};
// The numeric value of a Tone. The output callback treats anything but 1 and 2 as 0, which is no
// filtering.
std::atomic<uint8_t> MONITOR_TONE{0};

namespace {

// Masking replaces the modulo, which is correct just for a ring size that is a power of two.
constexpr uint64_t RING_MASK = MONITOR_RING_SIZE - 1;
// How long a new stream waits for the one it replaces to let go of the ring.
constexpr auto RELEASE_WAIT = std::chrono::seconds(2);

// Owner tokens: only the current writer (input stream) and reader (monitor output) touch the ring,
// and only the monitor that set MONITOR_RUNNING clears it.
std::atomic<uint64_t> NEXT_TOKEN{1};
// Zero stands for no holder, as the tokens count up from 1.
std::atomic<uint64_t> RING_WRITER{0};
std::atomic<uint64_t> RING_READER{0};
std::atomic<uint64_t> RUNNING_OWNER{0};

// Counts the open streams of one kind, so a new one can wait for the old one's release.
class ReleaseGate {
public:
    // Waits for the older stream up to RELEASE_WAIT, then counts itself in whether or not that one
    // has gone. Two can therefore overlap after a timeout, and the tokens keep the older one off
    // the ring.
    void enter() {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, RELEASE_WAIT, [&] { return open_ == 0; });
        ++open_;
    }
    bool wait_closed(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return released_.wait_for(lock, timeout, [&] { return open_ == 0; });
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            --open_;
        }
        // Notified after the mutex is released, so that a woken waiter does not at once block on
        // it.
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int open_ = 0;
};
// One gate per direction, so opening an input does not wait for a monitor output or the reverse.
ReleaseGate INPUT_GATE, OUTPUT_GATE;

// The format's rule for one sample.
template <typename T>
float to_float(T v);
// Full scale is 128, so -128 becomes -1.0 and 127 becomes 0.9921875; the wider signed formats
// follow the same rule.
template <>
float to_float(int8_t v) { return static_cast<float>(v) * 0x1p-7f; }
template <>
float to_float(int16_t v) { return static_cast<float>(v) * 0x1p-15f; }
template <>
float to_float(int32_t v) { return static_cast<float>(v) * 0x1p-31f; }
// Unsigned samples rest at 32768, which becomes 0.0, while 0 becomes -1.0. The value is widened
// first so that the subtraction is signed.
template <>
float to_float(uint16_t v) { return static_cast<float>(static_cast<int32_t>(v) - 32768) * 0x1p-15f; }
// NaN and infinity become silence; in a recursive filter a single one would feed back into the
// samples after it.
template <>
float to_float(float v) { return std::isfinite(v) ? v : 0.0f; }

// Steps through the interleaved data by whole frames: in stereo, channel 1 of frame 3 is element
// 7. `channel` must be below `frame_size`.
template <typename T>
void extract(const void* interleaved, size_t frames, size_t frame_size, size_t channel, float* out) {
    const T* in = static_cast<const T*>(interleaved);
    for (size_t f = 0; f < frames; ++f) out[f] = to_float<T>(in[f * frame_size + channel]);
}

// Saturating conversions of an output sample in -1..1.
template <typename T>
T from_float(float v);
template <>
float from_float(float v) { return v; }
// 0.5 becomes 16384, while 1.0 scales to 32768 and is held at 32767. The cast drops the fraction
// towards zero.
template <>
int16_t from_float(float v) { return static_cast<int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)); }
template <>
int8_t from_float(float v) { return static_cast<int8_t>(std::clamp(v * 128.0f, -128.0f, 127.0f)); }
template <>
int32_t from_float(float v) {
    // Computed in double because a float cannot hold 2147483647 exactly; a limit rounded up to
    // 2147483648 would make the cast overflow.
    const double x = static_cast<double>(v) * 2147483648.0;
    // Written as a negated comparison so that NaN also lands here and does not reach the cast.
    if (!(x > -2147483648.0)) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(x);
}
// Shifts the signed result up: -1.0 becomes 0, silence 32768 and 1.0 becomes 65535.
template <>
uint16_t from_float(float v) { return static_cast<uint16_t>(from_float<int16_t>(v) + 32768); }

// Converts each mono sample once and copies it to every channel of its frame. `samples` must hold
// at least `frames` values.
template <typename T>
void write_frames(const std::vector<float>& samples, size_t frames, size_t channels, void* out) {
    T* dst = static_cast<T*>(out);
    for (size_t f = 0; f < frames; ++f) {
        const T v = from_float<T>(samples[f]);
        for (size_t c = 0; c < channels; ++c) dst[f * channels + c] = v;
    }
}

// Audio-EQ-cookbook sections, in single precision.
Biquad high_pass(float sr, float f0, float q) {
    // `q` is twice the usual Q, since the sine is divided by q and not by 2Q; the 1.414 passed
    // below is therefore a Q of about 0.707.
    const float w0 = 2.0f * std::numbers::pi_v<float> * f0 / sr, c = std::cos(w0), alpha = std::sin(w0) / q;
    const float a0 = 1.0f + alpha;
    // Order of the values: the two feedback coefficients, the two delay values at zero, then the
    // three feed-forward coefficients, with the coefficients divided by a0.
    return {-2.0f * c / a0, (1.0f - alpha) / a0, 0, 0, (1.0f + c) / 2.0f / a0, -(1.0f + c) / a0, (1.0f + c) / 2.0f / a0};
}
Biquad low_pass(float sr, float f0, float q) {
    const float w0 = 2.0f * std::numbers::pi_v<float> * f0 / sr, c = std::cos(w0), alpha = std::sin(w0) / q;
    const float a0 = 1.0f + alpha;
    return {-2.0f * c / a0, (1.0f - alpha) / a0, 0, 0, (1.0f - c) / 2.0f / a0, (1.0f - c) / a0, (1.0f - c) / 2.0f / a0};
}
// `alpha_scale` stands for 1/(2Q), and `a` is the square root of the linear gain at the centre:
// 1.1885022 gives a factor of 1.4125, or 3 dB.
Biquad peaking(float sr, float f0, float alpha_scale, float a) {
    const float w0 = 2.0f * std::numbers::pi_v<float> * f0 / sr, c = std::cos(w0), alpha = std::sin(w0) * alpha_scale;
    const float a0 = 1.0f + alpha / a;
    return {-2.0f * c / a0, (1.0f - alpha / a) / a0, 0, 0, (1.0f + alpha * a) / a0, -2.0f * c / a0, (1.0f - alpha * a) / a0};
}

size_t sample_bytes(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        // Right for I32 and F32, the two remaining formats that a stream is opened with.
        default: return 4;
    }
}

void write_silence(SampleFormat format, size_t samples, void* out) {
    // Unsigned silence is the midpoint, not zero; zero bytes there would be full negative
    // deflection. For the signed and float formats zero bytes are silence.
    if (format == SampleFormat::U16) std::fill_n(static_cast<uint16_t*>(out), samples, uint16_t{32768});
    else std::memset(out, 0, samples * sample_bytes(format));
}


}  // namespace

void extract_channel(SampleFormat format, const void* interleaved, size_t frames, size_t frame_size, size_t channel,
                     float* out) {
    switch (format) {
        case SampleFormat::I8: return extract<int8_t>(interleaved, frames, frame_size, channel, out);
        case SampleFormat::I16: return extract<int16_t>(interleaved, frames, frame_size, channel, out);
        case SampleFormat::I32: return extract<int32_t>(interleaved, frames, frame_size, channel, out);
        case SampleFormat::U16: return extract<uint16_t>(interleaved, frames, frame_size, channel, out);
        case SampleFormat::F32: return extract<float>(interleaved, frames, frame_size, channel, out);
        // A format without a conversion gives silence, so the caller's buffer is filled in either
        // case.
        default: std::fill(out, out + frames, 0.0f);
    }
}

void write_output(SampleFormat format, const std::vector<float>& samples, size_t frames, size_t channels, void* out) {
    switch (format) {
        case SampleFormat::I8: return write_frames<int8_t>(samples, frames, channels, out);
        case SampleFormat::I16: return write_frames<int16_t>(samples, frames, channels, out);
        case SampleFormat::I32: return write_frames<int32_t>(samples, frames, channels, out);
        case SampleFormat::U16: return write_frames<uint16_t>(samples, frames, channels, out);
        case SampleFormat::F32: return write_frames<float>(samples, frames, channels, out);
        // For a format without a conversion the output buffer is left as it was.
        default: break;
    }
}

// ---- the input side ----

InputCapture::InputCapture(SampleFormat format, uint16_t channels, size_t channel, float rate)
    : format_(format),
      frame_size_(std::max<size_t>(channels, 1)),
      channel_(channel),
      rate_(rate),
      token_(NEXT_TOKEN.fetch_add(1)),
      scratch_(new float[SCRATCH]),
      samples_(new float[SAMPLES]),
      headers_(new Header[HEADERS]) {}

// Run before the stream plays, so its first callback already owns the ring and the stream it
// replaces stops writing.
void InputCapture::claim_ring() { RING_WRITER.store(token_, std::memory_order_release); }

void InputCapture::on_block(const void* interleaved, size_t samples, const InputTimes& times) {
    const size_t frames = samples / frame_size_;
    // The capture instant, as a delay before the callback; later than the callback or a second and
    // more before it counts as none.
    const double delay_s = times.callback_s - times.capture_s;
    // A callback at 10.020 s with a capture at 10.010 s gives 10 ms. The limits discard stamps
    // that would move event times by an unbelievable amount.
    const double delay_ms = delay_s > 0 && delay_s < 1.0 ? delay_s * 1000.0 : 0.0;
    INPUT_RATE.store(rate_, std::memory_order_relaxed);
    INPUT_BLOCK.store(static_cast<uint32_t>(frames), std::memory_order_relaxed);
    const double now_ms = wall_clock_ms();
    const auto* bytes = static_cast<const unsigned char*>(interleaved);
    const size_t frame_bytes = frame_size_ * sample_bytes(format_);
    size_t done = 0;
    // Works in chunks that fit the scratch buffer, so a large callback needs no allocation. The
    // body runs once even for an empty callback, which then queues a block of zero samples.
    do {
        const size_t n = std::min(frames - done, SCRATCH);
        extract_channel(format_, bytes + done * frame_bytes, n, frame_size_, channel_, scratch_.get());
        // Needs a running monitor and the ring's current token. A replaced stream fails the test
        // but still feeds its own analysis queue below.
        if (MONITOR_RUNNING.load(std::memory_order_relaxed) && RING_WRITER.load(std::memory_order_acquire) == token_)
            copy_to_ring(scratch_.get(), n);
        // The time of the chunk's first sample: the callback's time less the capture delay plus
        // the frames already handled. At 48000 Hz, a chunk starting at frame 4800 is stamped 100
        // ms after the first.
        push(scratch_.get(), static_cast<uint32_t>(n), now_ms - delay_ms + static_cast<double>(done) * 1000.0 / rate_);
        done += n;
    } while (done < frames);
}

void InputCapture::copy_to_ring(const float* samples, size_t count) {
    uint64_t w = MONITOR_WRITE.load(std::memory_order_relaxed);
    // Acquire pairs with the output callback's release store, so the slots it has given up are
    // finished with before they are overwritten.
    const uint64_t r = MONITOR_READ.load(std::memory_order_acquire);
    // When the ring is full the rest of the new samples is dropped; unread ones are not
    // overwritten.
    for (size_t i = 0; i < count && w - r < MONITOR_RING_SIZE; ++i) MONITOR_RING[w++ & RING_MASK] = samples[i];
    // Release makes the samples visible before the new count does.
    MONITOR_WRITE.store(w, std::memory_order_release);
}

void InputCapture::push(const float* samples, uint32_t count, double time_ms) {
    const uint64_t position = position_;
    // Advanced even when the block is dropped, so later blocks keep their true place in the
    // stream.
    position_ += count;
    const uint64_t sw = sample_write_.load(std::memory_order_relaxed);
    const uint64_t hw = header_write_.load(std::memory_order_relaxed);
    // Both rings need room, so a block is queued whole or not at all; a lost block's samples go to
    // the counter that run_input_stream reports.
    if (sw + count - sample_read_.load(std::memory_order_acquire) > SAMPLES ||
        hw - header_read_.load(std::memory_order_acquire) >= HEADERS) {
        dropped_.fetch_add(count, std::memory_order_relaxed);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) samples_[(sw + i) & (SAMPLES - 1)] = samples[i];
    headers_[hw & (HEADERS - 1)] = Header{count, position, time_ms};
    sample_write_.store(sw + count, std::memory_order_release);
    // This store publishes the block: forward() watches the header count alone, so the samples and
    // the header must be written before it.
    header_write_.store(hw + 1, std::memory_order_release);
}

// Runs on the stream's own thread, where allocating and locking are allowed, unlike in the
// callback that fills the rings.
void InputCapture::forward(const BlockSender& blocks, bool& overflowed) {
    uint64_t hr = header_read_.load(std::memory_order_relaxed);
    uint64_t sr = sample_read_.load(std::memory_order_relaxed);
    // Read once, so this call handles what was queued by now; later blocks wait for the next call.
    const uint64_t hw = header_write_.load(std::memory_order_acquire);
    for (; hr < hw; ++hr) {
        const Header h = headers_[hr & (HEADERS - 1)];
        Block block{std::vector<float>(h.count), h.position, h.time_ms};
        for (uint32_t i = 0; i < h.count; ++i) block.samples[i] = samples_[(sr + i) & (SAMPLES - 1)];
        sr += h.count;
        // Given back after the copy, because the callback may overwrite the slots as soon as it
        // sees the new count.
        sample_read_.store(sr, std::memory_order_release);
        header_read_.store(hr + 1, std::memory_order_release);
        // The result is ignored on purpose of draining: after an overflow the rings are still
        // emptied, though the blocks go nowhere.
        send_block(blocks, std::move(block), rate_, overflowed);
    }
}

namespace {

// Steps 1 to 6 of opening the input; the stream, or the reply text, or nothing (end without a reply).
struct OpenedInput {
    std::unique_ptr<AudioStream> stream;
    // Shared with the stream's data callback, so it lives until both the callback and this struct
    // have let go.
    std::shared_ptr<InputCapture> capture;
    StreamInfo info;
    std::string log_line;
};

std::variant<OpenedInput, std::string, std::monostate> open_input(AudioLayer& layer,
                                                                  const std::optional<std::string>& device,
                                                                  uint16_t channel, bool low_latency,
                                                                  const BlockSender& blocks) {
    auto found = find_device_config(layer, Direction::Input, device);
    if (auto* e = std::get_if<std::string>(&found)) return *e;
    const auto& [dev, config] = std::get<DeviceConfig>(found);
    // An out-of-range channel becomes the last one: 5 on a stereo device gives 1. A device
    // reporting zero channels counts as having one, so the result is 0.
    const size_t chosen = std::min<size_t>(channel, std::max<size_t>(config.channels, 1) - 1);
    // Nothing is replied in this case; input_start then reports its general text.
    if (!dev.name) return std::monostate{};
    // Tested here because fixed_buffer answers none for an upside-down range too, which would look
    // like a wish for the driver's default.
    if (config.buffer_range && config.buffer_range->min_frames > config.buffer_range->max_frames)
        return std::monostate{};
    std::optional<uint32_t> fixed = low_latency ? fixed_buffer(config.buffer_range) : std::nullopt;
    if (!accepted_format(config.format)) return std::string("Unsupported sample format ") + format_name(config.format);

    const float rate = static_cast<float>(config.sample_rate);
    auto build = [&](std::optional<uint32_t> frames) -> std::pair<StreamResult, std::shared_ptr<InputCapture>> {
        // Each attempt gets its own capture, so a retry shares no counters or queues with the
        // stream that failed to open.
        auto capture = std::make_shared<InputCapture>(config.format, config.channels, chosen, rate);
        BlockSender errors = blocks;
        auto on_error = [errors](const StreamError& e) {
            // These two kinds are logged and the stream goes on. Any other error is posted as a
            // StreamFailure, on which the analysis thread ends the session.
            if (e.kind == StreamErrorKind::RealtimeDenied || e.kind == StreamErrorKind::Xrun)
                diag::log_line("input", e.text);
            else
                errors.send(StreamFailure{e.text});
        };
        auto on_data = [capture](const void* data, size_t n, const InputTimes& t) { capture->on_block(data, n, t); };
        return {layer.open_input(*dev.id, config, frames, on_data, on_error), capture};
    };
    auto [result, capture] = build(fixed);
    // A driver may refuse the fixed size it seemed to allow, so one more attempt is made with its
    // default. Without a fixed size there is nothing to relax, and the first error stands.
    if (result.index() == 1 && fixed) {
        fixed.reset();
        std::tie(result, capture) = build(fixed);
    }
    if (auto* e = std::get_if<std::string>(&result)) return *e;

    OpenedInput opened;
    opened.stream = std::move(std::get<0>(result));
    opened.capture = capture;
    opened.info = StreamInfo{*dev.name, rate, config.channels};
    // Shows what the stream was finally opened with, as the retry above clears `fixed`.
    const std::string buffer = fixed ? "Fixed(" + std::to_string(*fixed) + ")" : "Default";
    const std::string range = config.buffer_range ? "Range { min: " + std::to_string(config.buffer_range->min_frames) +
                                                        ", max: " + std::to_string(config.buffer_range->max_frames) + " }"
                                                  : "Unknown";
    opened.log_line = std::string("stream ") + format_title(config.format) + " " + std::to_string(config.sample_rate) +
                      " buffer " + buffer + " (driver allows " + range + "), channel " + std::to_string(chosen);
    return opened;
}

}  // namespace

void run_input_stream(std::optional<std::string> device, uint16_t channel, bool low_latency, BlockSender blocks,
                      StopReceiver stop, ReplySender reply) {
    name_thread("guitar-in-stream");
    auto layer = audio_layer();
    // Entered before the device is touched, since some drivers refuse a second stream while the
    // first is open.
    INPUT_GATE.enter();
    auto opened_or = open_input(*layer, device, channel, low_latency, blocks);
    if (!std::holds_alternative<OpenedInput>(opened_or)) {
        if (auto* e = std::get_if<std::string>(&opened_or)) reply.send(*e);
        INPUT_GATE.leave();
        return;
    }
    auto& opened = std::get<OpenedInput>(opened_or);
    opened.capture->claim_ring();
    if (auto e = opened.stream->play()) {
        // Released before leaving the gate, so a waiting start does not open the device while this
        // stream still holds it.
        opened.stream.reset();
        INPUT_GATE.leave();
        reply.send(*e);
        return;
    }
    diag::log_line("input", opened.log_line);
    reply.send(opened.info);
    reply.reset();

    // The callback hands its blocks over without locking; they go on to the analysis from here.
    bool overflowed = false;
    uint64_t dropped_logged = 0;
    while (true) {
        bool closed = false;
        // The wait paces the loop at about 5 ms but ends early on a stop message. `closed` covers
        // a start that was given up, where no message comes.
        const bool stopped = stop.recv_for(std::chrono::milliseconds(5), &closed).has_value();
        // Also runs in the round that saw the stop, so blocks queued up to then are still passed
        // on.
        opened.capture->forward(blocks, overflowed);
        opened.stream->poll();
        // The counter is a running total, so the log shows the sum so far, and just when it has
        // grown.
        if (const uint64_t dropped = opened.capture->dropped_samples(); dropped != dropped_logged) {
            diag::log_line("input", "the stream thread fell behind: " + std::to_string(dropped) + " samples lost");
            dropped_logged = dropped;
        }
        if (stopped || closed) break;
    }
    opened.stream.reset();
    INPUT_GATE.leave();
}

// ---- the monitor output ----

MonitorOutputState::MonitorOutputState(float rate, uint16_t channel_count)
    : output_rate(rate), channels(std::max<size_t>(channel_count, 1)) {
    // Lets the output callback resize the buffer without allocating, up to 4096 frames.
    buffer.reserve(4096);
    // Sections 0 and 1 serve tone 1; sections 2 to 5 serve tone 2, with two equal low-passes in
    // series for a steeper cut.
    sections[0] = high_pass(rate, 70.0f, 1.414f);
    sections[1] = peaking(rate, 2500.0f, 1.0f / 1.6f, 1.1885022f);
    sections[2] = high_pass(rate, 100.0f, 1.414f);
    sections[3] = low_pass(rate, 4500.0f, 1.414f);
    sections[4] = low_pass(rate, 4500.0f, 1.414f);
    sections[5] = peaking(rate, 1800.0f, 0.5f, 1.2589254f);
}

// Called from the output callback. It reads the ring at a slightly variable speed, because the two
// devices run on separate clocks and the backlog would otherwise slowly grow or run dry.
std::vector<float>& fill_monitor_output(MonitorOutputState& s, size_t n) {
    s.buffer.resize(n);
    const float in = INPUT_RATE.load(std::memory_order_relaxed);
    if (!(in > 0.0f)) {
        std::fill(s.buffer.begin(), s.buffer.end(), 0.0f);
        return s.buffer;
    }
    // Input samples used per output sample: 44100 Hz in and 48000 Hz out give 0.91875.
    const double h = static_cast<double>(in) / s.output_rate;
    const double lead = std::max<uint32_t>(INPUT_BLOCK.load(std::memory_order_relaxed), 32);
    // The backlog to aim for: what this call uses plus one input block. At equal rates with n =
    // 128 and an input block of 128, it is 256.
    const double m = static_cast<double>(n) * h + lead;

    uint64_t read = MONITOR_READ.load(std::memory_order_relaxed);
    uint64_t write = MONITOR_WRITE.load(std::memory_order_acquire);
    const double b = static_cast<double>(write - read);
    if (b > 3.0 * m + 256.0) {
        // Far too much is waiting, so the oldest is skipped down to the target: with m = 256 the
        // limit is 1024, and a backlog of 2000 moves the read count by 1744. The minimum keeps it
        // from passing the write count.
        read = std::min(read + static_cast<uint64_t>(b - m), write);
        s.backlog = m;
    } else {
        // Smoothed, because the raw backlog jumps by a whole block at a time. Zero means no value
        // yet, and the first measurement is taken as it is.
        s.backlog = s.backlog == 0.0 ? b : 0.98 * s.backlog + 0.02 * b;
    }
    if (n > 0) {
        // A backlog 10% over target reads 0.1% faster. The correction stops at 0.5%, reached at
        // 50% off target, to keep the pitch change small.
        const double d = std::clamp((s.backlog - m) / m * 0.01, -0.005, 0.005);
        const double step = (1.0 + d) * h;
        for (size_t i = 0; i < n; ++i) {
            // `position` is the fraction of the way from `previous` to `current`; each whole step
            // takes one more input sample.
            while (s.position >= 1.0) {
                s.previous = s.current;
                if (read != write) s.current = MONITOR_RING[read++ & RING_MASK];
                else s.current = s.previous * 0.995f;
                s.position -= 1.0;
            }
            s.buffer[i] = s.previous + (s.current - s.previous) * static_cast<float>(s.position);
            s.position += step;
        }
    }
    // Stored once, after the reading is done; the input callback may reuse the slots from here on.
    MONITOR_READ.store(read, std::memory_order_release);

    const float gain = MONITOR_GAIN.load(std::memory_order_relaxed);
    const uint8_t tone = MONITOR_TONE.load(std::memory_order_relaxed);
    const uint8_t mode = tone == 1 || tone == 2 ? tone : 0;
    for (float& x : s.buffer) {
        if (mode != s.tone_used) {
            // Clears the filters' memory on a tone change, so that leftovers from their last use
            // do not sound. It happens at the first sample after the change.
            for (auto& section : s.sections) section.z1 = section.z2 = 0.0f;
            s.tone_used = mode;
        }
        float y = x;
        if (mode == 1) {
            y = s.sections[1].process(s.sections[0].process(x));
        } else if (mode == 2) {
            // The low end is cut before the distortion. The gain of 20 drives tanh into its curve:
            // 0.05 comes out as about 0.76, and larger inputs flatten towards 1.
            const float shaped = std::tanh(20.0f * s.sections[2].process(x));
            // The low-passes soften the harmonics that tanh adds, and 0.4 brings the level down
            // again.
            y = 0.4f * s.sections[5].process(s.sections[4].process(s.sections[3].process(shaped)));
        }
        // Holds boosted gain within the range that the sample conversions expect.
        x = std::clamp(y * gain, -1.0f, 1.0f);
    }
    // One output buffer plus the target backlog: 128 frames and 256 samples at 48000 Hz give 2.67
    // + 5.33 = 8 ms.
    MONITOR_LATENCY_MS.store(
        static_cast<float>((static_cast<double>(n) / s.output_rate + m / static_cast<double>(in)) * 1000.0),
        std::memory_order_relaxed);
    return s.buffer;
}

namespace {

using MonitorReply = std::optional<std::string>;  // none on success

struct MonitorHandle {
    Channel<Unit>::Sender stop;
    // The id as requested, where none means the default; monitor_set compares it to see whether a
    // restart is needed.
    std::optional<std::string> output;
};
// Guards MONITOR_HANDLE. monitor_set holds it through the whole start, so a monitor_stop issued
// meanwhile waits for the outcome.
std::mutex MONITOR;
std::optional<MonitorHandle> MONITOR_HANDLE;

StreamResult open_monitor_output(AudioLayer& layer, const std::optional<std::string>& output, uint64_t token) {
    auto found = find_device_config(layer, Direction::Output, output);
    if (auto* e = std::get_if<std::string>(&found)) return *e;
    const auto& [dev, config] = std::get<DeviceConfig>(found);
    if (!accepted_format(config.format)) return std::string("Unsupported sample format ") + format_name(config.format);

    auto build = [&](std::optional<uint32_t> frames) {
        // Each attempt gets fresh resampler and filter state, which the data callback owns
        // together with this function.
        auto state = std::make_shared<MonitorOutputState>(static_cast<float>(config.sample_rate), config.channels);
        state->token = token;
        const SampleFormat format = config.format;
        auto on_data = [state, format](void* out, size_t samples) {
            const size_t frames = samples / state->channels;
            // A stream that does not hold the reader token plays silence and leaves the read count
            // alone, so two outputs cannot both consume the ring.
            if (RING_READER.load(std::memory_order_acquire) != state->token) return write_silence(format, samples, out);
            write_output(format, fill_monitor_output(*state, frames), frames, state->channels, out);
        };
        return layer.open_output(*dev.id, config, frames, on_data, [](const StreamError&) {});
    };
    auto fixed = fixed_buffer(config.buffer_range);
    auto result = build(fixed);
    if (result.index() == 1 && fixed) result = build(std::nullopt);
    return result;
}

void monitor_thread(StopReceiver stop, Channel<MonitorReply>::Sender reply, std::optional<std::string> output) {
    name_thread("guitar-monitor");
    auto layer = audio_layer();
    const uint64_t token = NEXT_TOKEN.fetch_add(1);
    OUTPUT_GATE.enter();
    auto opened = open_monitor_output(*layer, output, token);
    if (auto* e = std::get_if<std::string>(&opened)) {
        OUTPUT_GATE.leave();
        reply.send(*e);
        return;
    }
    auto stream = std::move(std::get<0>(opened));
    // Claimed before playing, so the first callback may read. Any older output turns silent from
    // here.
    RING_READER.store(token, std::memory_order_release);
    if (auto e = stream->play()) {
        stream.reset();
        OUTPUT_GATE.leave();
        reply.send(*e);
        return;
    }
    // The owner is stored before the flag is raised, so a monitor that is just ending no longer
    // finds itself as owner and does not clear it.
    RUNNING_OWNER.store(token);
    MONITOR_RUNNING.store(true);
    reply.send(std::nullopt);
    reply.reset();
    while (true) {
        bool closed = false;
        // A stop message ends the wait at once; the 200 ms sets how often stream errors are
        // polled.
        if (stop.recv_for(std::chrono::milliseconds(200), &closed) || closed) break;
        stream->poll();
    }
    // A monitor that replaced this one owns the flag now; leave it alone then.
    uint64_t mine = token;
    // Clears the owner and the flag just if this token is still the owner. On a mismatch the
    // exchange changes nothing but `mine`.
    if (RUNNING_OWNER.compare_exchange_strong(mine, 0)) MONITOR_RUNNING.store(false);
    stream.reset();
    OUTPUT_GATE.leave();
}

// The caller must hold MONITOR. It does not wait for the thread to end; the next monitor waits at
// OUTPUT_GATE instead.
void stop_locked() {
    if (!MONITOR_HANDLE) return;
    MONITOR_HANDLE->stop.send(Unit{});
    MONITOR_HANDLE.reset();
}

}  // namespace

// Accepts the three names exactly as written, in lower case; anything else gives an error text
// that repeats the input through echo_text.
std::variant<Tone, std::string> read_tone(const json& v) {
    if (!v.is_string()) return invalid_type(v, "a tone: `dry`, `clean` or `drive`");
    const auto s = v.get<std::string>();
    if (s == "dry") return Tone::Dry;
    if (s == "clean") return Tone::Clean;
    if (s == "drive") return Tone::Drive;
    return "unknown variant `" + echo_text(s) + "`, expected one of `dry`, `clean`, `drive`";
}

const char* tone_name(Tone t) {
    switch (t) {
        case Tone::Dry: return "Dry";
        case Tone::Clean: return "Clean";
        case Tone::Drive: return "Drive";
    }
    return "Dry";
}

std::optional<std::string> monitor_set(bool enabled, std::optional<std::string> output, float volume_db, Tone tone) {
    // NaN is tested first because std::clamp would let it through. It becomes -60 dB, the quietest
    // setting.
    const float db = std::isnan(volume_db) ? -60.0f : std::clamp(volume_db, -60.0f, 12.0f);
    // Decibels to a linear factor: -6 gives about 0.5 and 12 gives about 3.98. Gain and tone are
    // stored before any restart decision, so a running monitor picks them up at its next buffer.
    MONITOR_GAIN.store(std::pow(10.0f, db / 20.0f));
    MONITOR_TONE.store(static_cast<uint8_t>(tone));
    diag::log_line("monitor", std::string("set enabled=") + (enabled ? "true" : "false") +
                                  " output=" + optional_record(output) + " volume=" + float_text(volume_db) +
                                  " dB tone=" + tone_name(tone));
    std::lock_guard lock(MONITOR);
    // The same output is already set up, so there is no restart and no gap in the sound. Two
    // absent ids count as equal.
    if (enabled && MONITOR_HANDLE && MONITOR_HANDLE->output == output) return std::nullopt;
    stop_locked();
    if (!enabled) return std::nullopt;

    auto [stop_tx, stop_rx] = Channel<Unit>::make();
    auto [reply_tx, reply_rx] = Channel<MonitorReply>::make();
    if (auto spawned = spawn([stop = std::move(stop_rx), reply = std::move(reply_tx), output]() mutable {
            monitor_thread(std::move(stop), std::move(reply), output);
        }))
        return spawned;
    auto reply = reply_rx.recv_for(START_WAIT.load());
    std::string error = "The sound output did not start";
    // Two layers: an empty outer value means no answer came, an empty inner one means success, and
    // a text is the error.
    if (reply && *reply) error = **reply;
    if (!reply || *reply) {
        diag::log_line("monitor", "start failed: " + error);
        return error;
    }
    // Stored after a confirmed start, so a failed one leaves no handle and the next call tries
    // again.
    MONITOR_HANDLE = MonitorHandle{std::move(stop_tx), output};
    return std::nullopt;
}

void monitor_stop() {
    std::lock_guard lock(MONITOR);
    stop_locked();
}

bool wait_for_streams_closed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        // Both waits share one deadline: with 500 ms in total, an input that takes 200 leaves 300
        // for the output. Once time is up, the second wait just tests the count.
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    return INPUT_GATE.wait_closed(left()) && OUTPUT_GATE.wait_closed(left());
}

}  // namespace quillmere_lib::guitar_in
