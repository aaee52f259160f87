// The audio layer: devices, their default configurations and streams, behind an interface so that
// tests can stand in a fake. The real one is PortAudio.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mod.h"

namespace quillmere_lib::guitar_in {

enum class Direction { Input, Output };

enum class SampleFormat : uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };
const char* format_name(SampleFormat format);   // "i16", as in refusals
const char* format_title(SampleFormat format);  // "I16", as in the "stream" log line
// The five formats the streams convert: i8, i16, i32, u16, f32.
bool accepted_format(SampleFormat format);

struct BufferRange {
    uint32_t min_frames = 0, max_frames = 0;
};

struct StreamConfig {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
    std::optional<BufferRange> buffer_range;  // none when the driver does not say
};

enum class StreamErrorKind { RealtimeDenied, Xrun, DeviceNotAvailable, Other };
struct StreamError {
    StreamErrorKind kind = StreamErrorKind::Other;
    std::string text;
};

// Two instants of the stream clock, in seconds.
struct InputTimes {
    double callback_s = 0;
    double capture_s = 0;
};

// Data callbacks run on the audio layer's thread: lock-free, no allocation, no logging.
using InputCallback = std::function<void(const void* interleaved, size_t samples, const InputTimes& times)>;
using OutputCallback = std::function<void(void* interleaved, size_t samples)>;
// Runs on the thread that owns the stream, from `AudioStream::poll`.
using ErrorCallback = std::function<void(const StreamError& error)>;

// Releasing (destroying) a stream stops its callbacks before it returns.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual std::optional<std::string> play() = 0;
    // Hands errors noticed since the last call to the error callback.
    virtual void poll() {}
};

struct AudioDevice {
    std::optional<std::string> id;    // none when the layer cannot read it
    std::optional<std::string> name;  // none when neither the name nor a display text can be had
    bool input = false, output = false;
};

using StreamResult = std::variant<std::unique_ptr<AudioStream>, std::string>;

class AudioLayer {
public:
    virtual ~AudioLayer() = default;
    // The default device's id, none when there is none or its id cannot be read.
    virtual std::optional<std::string> default_device(Direction direction) = 0;
    // Every device of either direction, in the host's order, or the layer's error text.
    virtual std::variant<std::vector<AudioDevice>, std::string> devices() = 0;
    // None when the text reads as a device id, else why not.
    virtual std::optional<std::string> id_error(const std::string& id) = 0;
    virtual std::variant<StreamConfig, std::string> default_config(const std::string& id, Direction direction) = 0;
    virtual StreamResult open_input(const std::string& id, const StreamConfig& config,
                                    std::optional<uint32_t> fixed_frames, InputCallback data, ErrorCallback error) = 0;
    virtual StreamResult open_output(const std::string& id, const StreamConfig& config,
                                     std::optional<uint32_t> fixed_frames, OutputCallback data, ErrorCallback error) = 0;
};

// The layer in use: PortAudio unless a test put another in place (null puts PortAudio back).
std::shared_ptr<AudioLayer> audio_layer();
void use_audio_layer(std::shared_ptr<AudioLayer> layer);

// The device an optional id names, or the direction's error text.
std::variant<AudioDevice, std::string> find_audio_device(AudioLayer& layer, Direction direction,
                                                         const std::optional<std::string>& id);

// The device an optional id names with its default configuration in the direction, or the error text
// of whichever step failed.
struct DeviceConfig {
    AudioDevice device;
    StreamConfig config;
};
std::variant<DeviceConfig, std::string> find_device_config(AudioLayer& layer, Direction direction,
                                                           const std::optional<std::string>& id);

// The buffer a stream asks for: 128 frames kept inside the driver's range, or the driver's default.
// None also when the range is upside down (see the callers).
std::optional<uint32_t> fixed_buffer(const std::optional<BufferRange>& range);

}  // namespace quillmere_lib::guitar_in
