/*
 * Finds audio devices and their stream settings through an exchangeable AudioLayer, and implements
 * that layer on PortAudio. The lookup functions turn an optional device id into a device and its
 * default configuration, with failures returned as text. Below them, PortAudioLayer translates ids
 * to PortAudio indexes and opens streams, sharing one process-wide state and lock. An open stream
 * blocks the refresh of the device list until it is destroyed. The audio callbacks only pass
 * buffers on and set flags, which a later poll turns into error reports.
 */
#include "devices.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace quillmere_lib::guitar_in {

namespace {

struct FormatNames {
    const char* name;
    const char* title;
};
// Indexed by the numeric value of SampleFormat, so the rows must stay in the order of the
// enumerators.
constexpr FormatNames FORMAT_NAMES[] = {
    {"i8", "I8"},   {"i16", "I16"}, {"i24", "I24"}, {"i32", "I32"},     {"i64", "I64"},
    {"u8", "U8"},   {"u16", "U16"}, {"u24", "U24"}, {"u32", "U32"},     {"u64", "U64"},
    {"f32", "F32"}, {"f64", "F64"}, {"dsdu8", "DsdU8"}, {"dsdu16", "DsdU16"}, {"dsdu32", "DsdU32"},
};

}  // namespace

const char* format_name(SampleFormat f) { return FORMAT_NAMES[static_cast<size_t>(f)].name; }
const char* format_title(SampleFormat f) { return FORMAT_NAMES[static_cast<size_t>(f)].title; }
bool accepted_format(SampleFormat f) {
    return f == SampleFormat::I8 || f == SampleFormat::I16 || f == SampleFormat::I32 || f == SampleFormat::U16 ||
           f == SampleFormat::F32;
}

// Brings 128 frames into the range: 32 to 4096 gives 128, 256 to 1024 gives 256, and 16 to 64
// gives 64. A missing or inverted range gives none, which leaves the size to the layer.
std::optional<uint32_t> fixed_buffer(const std::optional<BufferRange>& range) {
    if (!range || range->min_frames > range->max_frames) return std::nullopt;
    return std::max(range->min_frames, std::min<uint32_t>(128, range->max_frames));
}

std::variant<AudioDevice, std::string> find_audio_device(AudioLayer& layer, Direction direction,
                                                         const std::optional<std::string>& id) {
    const bool input = direction == Direction::Input;
    const std::string not_connected = input ? "The audio input is not connected" : "The sound output is not connected";
    std::optional<std::string> wanted = id;
    if (!wanted) {
        wanted = layer.default_device(direction);
        if (!wanted) return not_connected;
    } else if (auto error = layer.id_error(*wanted)) {
        // A given id is checked for form and host first, so a mistyped id gets a different message
        // from a device that is merely unplugged.
        return std::string(input ? "Unknown input " : "Unknown output ") + *wanted + ": " + *error;
    }
    auto listed = layer.devices();
    if (listed.index() != 0) return not_connected;
    // `wanted` holds a value here, so a listed device without an id cannot match.
    for (auto& device : std::get<0>(listed))
        if (device.id == wanted) return device;
    return not_connected;
}

std::variant<DeviceConfig, std::string> find_device_config(AudioLayer& layer, Direction direction,
                                                           const std::optional<std::string>& id) {
    auto found = find_audio_device(layer, direction, id);
    if (auto* e = std::get_if<std::string>(&found)) return *e;
    auto& device = std::get<AudioDevice>(found);
    // The id holds a value because the lookup matched on it. This call must come before the device
    // is moved into the result.
    auto config = layer.default_config(*device.id, direction);
    if (auto* e = std::get_if<std::string>(&config)) return *e;
    return DeviceConfig{std::move(device), std::get<StreamConfig>(config)};
}

std::variant<std::vector<InputDevice>, std::string> audio_inputs() {
    auto layer = audio_layer();
    const auto default_id = layer->default_device(Direction::Input);
    auto listed = layer->devices();
    if (auto* error = std::get_if<std::string>(&listed)) return *error;
    std::vector<InputDevice> out;
    for (const auto& d : std::get<0>(listed)) {
        // A device without an id could not be selected later, so it is left out.
        if (!d.input || !d.id) continue;
        auto config = layer->default_config(*d.id, Direction::Input);
        // A device whose configuration cannot be read stays in the list and counts as one channel.
        const uint16_t channels = config.index() == 0 ? std::get<0>(config).channels : 1;
        out.push_back({*d.id, d.name.value_or(*d.id), channels, default_id && *default_id == *d.id});
    }
    return out;
}

std::variant<std::vector<OutputDevice>, std::string> audio_outputs() {
    auto layer = audio_layer();
    const auto default_id = layer->default_device(Direction::Output);
    auto listed = layer->devices();
    if (auto* error = std::get_if<std::string>(&listed)) return *error;
    std::vector<OutputDevice> out;
    for (const auto& d : std::get<0>(listed))
        if (d.output && d.id) out.push_back({*d.id, d.name.value_or(*d.id), default_id && *default_id == *d.id});
    return out;
}

// ---- PortAudio ----

namespace {

// PortAudio's device list is fixed between Pa_Initialize and Pa_Terminate, and terminating closes
// every open stream: the list is refreshed only while no stream is open. One lock serialises all
// calls into PortAudio except the stream callbacks.
struct PortAudioState {
    std::mutex mutex;
    bool initialized = false;
    // Goes up after a successful open and down in the stream's destructor, so a stream that is
    // open but not yet playing counts too.
    int open_streams = 0;
    // Text of the latest failed start; meaningful right after `ready` returned false, while the
    // lock is still held.
    std::string init_error;
};
PortAudioState& pa() {
    static PortAudioState s;
    return s;
}

std::string pa_error_text(PaError error) {
    // The generic text for this code says nothing about the cause, so the host's own message is
    // used when it has one. Call this straight after the failing call and under the lock, before
    // another call replaces that message.
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText) return info->errorText;
    }
    return Pa_GetErrorText(error);
}

// Host names as ids carry them: short and without colons.
std::string host_name(const PaHostApiInfo* host) {
    switch (host->type) {
        case paALSA: return "ALSA";
        case paJACK: return "JACK";
        case paOSS: return "OSS";
        default: break;
    }
    std::string name = host->name ? host->name : "host";
    // `id_error` splits an id at its first colon, so a colon in the host part would cut the name
    // short: "A:B" becomes "A_B". The device part may keep its colons.
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

// True when PortAudio holds a JACK client. Debian's PortAudio asserts (or crashes inside libjack)
// when it closes a client whose server has gone, so such a list is never refreshed.
bool holds_jack_client() {
    for (PaHostApiIndex h = 0; h < Pa_GetHostApiCount(); ++h)
        if (const PaHostApiInfo* info = Pa_GetHostApiInfo(h); info && info->type == paJACK) return true;
    return false;
}

// Requires the lock. False when PortAudio cannot start.
bool ready(bool refresh) {
    auto& s = pa();
    // `initialized` is tested first because the JACK check queries PortAudio and needs it started.
    // A refresh ends the life of all PortAudio info pointers and may renumber devices, so neither
    // may be kept once the lock is released.
    if (s.initialized && refresh && s.open_streams == 0 && !holds_jack_client()) {
        Pa_Terminate();
        s.initialized = false;
    }
    // After a failed start the flag stays false, so the next call tries again.
    if (!s.initialized) {
        const PaError e = Pa_Initialize();
        if (e != paNoError) {
            s.init_error = pa_error_text(e);
            return false;
        }
        s.initialized = true;
    }
    return true;
}

// Requires the lock and PortAudio started. Ids by index: the device name within its host, made
// unique with " #2", " #3"... in the host's order.
std::vector<std::string> device_ids() {
    std::vector<std::string> ids;
    std::map<std::string, int> seen;
    // PortAudio reports an error as a negative count, which is treated as an empty list.
    const int count = std::max(Pa_GetDeviceCount(), 0);
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
        if (!host) {
            // The empty entry holds the place, so that positions in the list remain PortAudio
            // device indexes.
            ids.emplace_back();
            continue;
        }
        std::string id = host_name(host) + ":" + (info->name ? info->name : "");
        // Counted on the id before its suffix: three devices named "USB" on ALSA become
        // "ALSA:USB", "ALSA:USB #2" and "ALSA:USB #3".
        const int n = ++seen[id];
        if (n > 1) id += " #" + std::to_string(n);
        ids.push_back(id);
    }
    return ids;
}

// Requires the lock and PortAudio started. The id is looked up afresh for each use because an
// index may mean another device after a refresh; -1 when the id is not listed.
int index_of(const std::string& id) {
    const auto ids = device_ids();
    auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

PaSampleFormat pa_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8: return paInt8;
        case SampleFormat::I16: return paInt16;
        case SampleFormat::I32: return paInt32;
        case SampleFormat::F32: return paFloat32;
        // Zero stands for a format this layer does not open; `open` turns it into an error before
        // PortAudio sees it.
        default: return 0;
    }
}

// Owns one open PortAudio stream and the callbacks it uses. The audio side writes the two atomic
// flags, and `poll` reports them on the thread that calls it, so error handlers may do work that
// an audio callback must not.
class PortAudioStream : public AudioStream {
public:
    // PortAudio holds the raw address of this block, so it lives on the heap and stays put while
    // its ownership passes from `open` to the stream.
    struct Callbacks {
        InputCallback input;
        OutputCallback output;
        ErrorCallback error;
        size_t channels = 1;
        std::atomic<bool> xrun{false};
        std::atomic<bool> finished{false};
    };

    PortAudioStream(PaStream* stream, std::unique_ptr<Callbacks> callbacks)
        : stream_(stream), callbacks_(std::move(callbacks)) {}
    ~PortAudioStream() override {
        // The mutex is not recursive, so a stream must not be destroyed by a thread that already
        // holds it.
        std::lock_guard lock(pa().mutex);
        // Aborting waits until the callback no longer runs, and the callbacks are freed only after
        // this body. For a stream that never started the call returns an error, which is ignored,
        // and closing goes ahead.
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        --pa().open_streams;
    }
    std::optional<std::string> play() override {
        std::lock_guard lock(pa().mutex);
        const PaError e = Pa_StartStream(stream_);
        if (e != paNoError) return pa_error_text(e);
        // Set only after a successful start, since `poll` takes a finished stream for a lost
        // device only while this is true.
        playing_ = true;
        return std::nullopt;
    }
    void poll() override {
        if (!callbacks_->error) return;
        // The exchange clears the flag while reading it, so several xruns between two polls give
        // one report.
        if (callbacks_->xrun.exchange(false)) callbacks_->error({StreamErrorKind::Xrun, "A buffer underrun or overrun occurred."});
        // `on_audio` never ends the stream itself and nothing but the destructor stops it, so a
        // finish seen here means the stream ended on its own. `finished` is never cleared; the
        // second flag keeps the report from repeating.
        if (playing_ && !gone_reported_ && callbacks_->finished.load()) {
            gone_reported_ = true;
            callbacks_->error({StreamErrorKind::DeviceNotAvailable, "The audio device is no longer available"});
        }
    }

    // audio callback: lock-free, no allocation, no logging
    static int on_audio(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags flags, void* user) {
        auto* c = static_cast<Callbacks*>(user);
        if (flags & (paInputOverflow | paInputUnderflow | paOutputUnderflow | paOutputOverflow))
            c->xrun.store(true, std::memory_order_relaxed);
        // Handlers receive a count of samples, not frames: 256 frames of 2 channels give 512. A
        // stream opened here has one direction, so one of the two handlers is empty.
        if (c->input && in) c->input(in, frames * c->channels, InputTimes{time->currentTime, time->inputBufferAdcTime});
        if (c->output && out) c->output(out, frames * c->channels);
        return paContinue;
    }
    static void on_finished(void* user) { static_cast<Callbacks*>(user)->finished.store(true); }

private:
    PaStream* stream_;
    std::unique_ptr<Callbacks> callbacks_;
    // Plain flags, so `play` and `poll` must not run at the same time on different threads.
    bool playing_ = false;
    bool gone_reported_ = false;
};

// Has no data of its own: all instances work on the state behind `pa()`. Its methods take the lock
// themselves, while the free helpers above that query devices expect it to be held.
class PortAudioLayer : public AudioLayer {
public:
    std::optional<std::string> default_device(Direction direction) override {
        std::lock_guard lock(pa().mutex);
        if (!ready(false)) return std::nullopt;
        const PaDeviceIndex i = direction == Direction::Input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        // PortAudio answers with a negative index when there is no default device.
        if (i < 0) return std::nullopt;
        const auto ids = device_ids();
        if (static_cast<size_t>(i) >= ids.size() || ids[static_cast<size_t>(i)].empty()) return std::nullopt;
        return ids[static_cast<size_t>(i)];
    }

    std::variant<std::vector<AudioDevice>, std::string> devices() override {
        std::lock_guard lock(pa().mutex);
        // The one place that asks for a refresh, so newly connected devices show up through this
        // call. While a stream is open it returns the list as it was.
        if (!ready(true)) return pa().init_error;
        std::vector<AudioDevice> out;
        const auto ids = device_ids();
        for (size_t i = 0; i < ids.size(); ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(i));
            AudioDevice d;
            // An entry without PortAudio info is still listed, but without an id.
            if (!ids[i].empty()) d.id = ids[i];
            if (info && info->name) d.name = info->name;
            d.input = info && info->maxInputChannels > 0;
            d.output = info && info->maxOutputChannels > 0;
            out.push_back(std::move(d));
        }
        return out;
    }

    std::optional<std::string> id_error(const std::string& id) override {
        // Checks the form and the host, not the device: "USB" fails for lack of a colon, while
        // "ALSA:USB" passes with no such device connected as long as the ALSA host exists.
        const auto colon = id.find(':');
        if (colon == std::string::npos) return "a device id is a host name, a colon and the host's own id";
        const std::string host = id.substr(0, colon);
        std::lock_guard lock(pa().mutex);
        if (!ready(false)) return pa().init_error;
        for (PaHostApiIndex h = 0; h < Pa_GetHostApiCount(); ++h)
            if (const PaHostApiInfo* info = Pa_GetHostApiInfo(h); info && host_name(info) == host) return std::nullopt;
        return "no audio host named \"" + host + "\"";
    }

    std::variant<StreamConfig, std::string> default_config(const std::string& id, Direction direction) override {
        std::lock_guard lock(pa().mutex);
        if (!ready(false)) return pa().init_error;
        const int i = index_of(id);
        if (i < 0) return std::string("The requested device is no longer available");
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        const bool input = direction == Direction::Input;
        const int channels = input ? info->maxInputChannels : info->maxOutputChannels;
        if (channels <= 0) return std::string(input ? "Device does not support input" : "Device does not support output");
        StreamConfig config;
        // Virtual ALSA devices offer up to 128 channels; no real interface a guitar is plugged into has more than 32.
        config.channels = static_cast<uint16_t>(std::min(channels, 32));
        // PortAudio gives the rate as a double; rounding rather than cutting keeps 44099.9 at
        // 44100. A negative rate becomes 0.
        config.sample_rate = static_cast<uint32_t>(std::lround(std::max(info->defaultSampleRate, 0.0)));
        config.format = SampleFormat::F32;  // PortAudio converts from whatever the driver delivers
        // JACK fixes the period for every client; elsewhere PortAudio adapts any buffer size.
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        // With this range `fixed_buffer` picks 128 frames. Without one it picks none, and `open`
        // then leaves the buffer size to PortAudio.
        if (!host || host->type != paJACK) config.buffer_range = BufferRange{32, 4096};
        return config;
    }

    StreamResult open_input(const std::string& id, const StreamConfig& config, std::optional<uint32_t> fixed_frames,
                            InputCallback data, ErrorCallback error) override {
        auto callbacks = std::make_unique<PortAudioStream::Callbacks>();
        // The output handler stays empty, which is how `on_audio` knows to skip that side.
        callbacks->input = std::move(data);
        callbacks->error = std::move(error);
        return open(id, config, fixed_frames, std::move(callbacks), true);
    }

    StreamResult open_output(const std::string& id, const StreamConfig& config, std::optional<uint32_t> fixed_frames,
                             OutputCallback data, ErrorCallback error) override {
        auto callbacks = std::make_unique<PortAudioStream::Callbacks>();
        callbacks->output = std::move(data);
        callbacks->error = std::move(error);
        return open(id, config, fixed_frames, std::move(callbacks), false);
    }

private:
    StreamResult open(const std::string& id, const StreamConfig& config, std::optional<uint32_t> fixed_frames,
                      std::unique_ptr<PortAudioStream::Callbacks> callbacks, bool input) {
        // The lock is held from the id lookup to the open, so no refresh can renumber the devices
        // in between.
        std::lock_guard lock(pa().mutex);
        if (!ready(false)) return pa().init_error;
        const int i = index_of(id);
        if (i < 0) return std::string("The requested device is no longer available");
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        const PaSampleFormat format = pa_format(config.format);
        if (!format) return std::string("Unsupported sample format ") + format_name(config.format);
        PaStreamParameters params{};
        params.device = i;
        // A configuration with no channels opens as one, and the callbacks get the same figure, so
        // the sample count agrees with the buffer.
        params.channelCount = std::max<int>(config.channels, 1);
        params.sampleFormat = format;
        params.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        callbacks->channels = static_cast<size_t>(params.channelCount);
        PaStream* stream = nullptr;
        const PaError e =
            Pa_OpenStream(&stream, input ? &params : nullptr, input ? nullptr : &params, config.sample_rate,
                          fixed_frames ? *fixed_frames : paFramesPerBufferUnspecified, paNoFlag,
                          &PortAudioStream::on_audio, callbacks.get());
        // No stream exists after a failed open, so the callbacks can be freed on return and the
        // count stays as it was.
        if (e != paNoError) return pa_error_text(e);
        // Set between opening and starting, as PortAudio accepts this callback only while the
        // stream is stopped.
        Pa_SetStreamFinishedCallback(stream, &PortAudioStream::on_finished);
        ++pa().open_streams;
        // The stream is returned stopped; no audio flows until `play`.
        return std::unique_ptr<AudioStream>(new PortAudioStream(stream, std::move(callbacks)));
    }
};

std::mutex& layer_mutex() {
    static std::mutex m;
    return m;
}
// Requires `layer_mutex`, because it hands out a reference to the shared slot itself.
std::shared_ptr<AudioLayer>& current_layer() {
    static std::shared_ptr<AudioLayer> layer;
    return layer;
}

}  // namespace

std::shared_ptr<AudioLayer> audio_layer() {
    std::lock_guard lock(layer_mutex());
    // The PortAudio layer is built on first use, unless another layer was set before. Callers get
    // shared ownership, so a layer in use outlives its replacement.
    if (!current_layer()) current_layer() = std::make_shared<PortAudioLayer>();
    return current_layer();
}

void use_audio_layer(std::shared_ptr<AudioLayer> layer) {
    std::lock_guard lock(layer_mutex());
    // A null layer empties the slot, and the next `audio_layer` call builds a new PortAudio layer.
    // Callers that already hold the old one go on using it.
    current_layer() = std::move(layer);
}

}  // namespace quillmere_lib::guitar_in
