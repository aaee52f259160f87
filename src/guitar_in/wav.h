// WAV files of the guitar input: reading a session's samples, writing the live recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillmere_lib::guitar_in {

struct WavChannel {
    std::vector<float> samples;  // the chosen channel, nominally -1..1
    float sample_rate = 0;
    uint16_t channels = 0;  // of the file, at least 1
};

// Reads one channel of a WAV file; a channel beyond the last takes the last. Integer samples are
// scaled by 2^(1 - bits); a non-finite float becomes 0. The error text on failure.
std::variant<WavChannel, std::string> read_wav_channel(const std::filesystem::path& path, uint16_t channel);

// A mono 32-bit float recording that stays readable if the program dies: the header is rewritten
// every couple of seconds, and writing stops short of the format's 4 GiB limit.
class WavRecording {
public:
    // Null when the file cannot be created.
    static std::unique_ptr<WavRecording> create(const std::filesystem::path& path, uint32_t sample_rate);
    ~WavRecording();
    WavRecording(const WavRecording&) = delete;
    WavRecording& operator=(const WavRecording&) = delete;

    void append(std::span<const float> samples);
    // Writes what is buffered and the final lengths; later calls do nothing.
    void finish();
    uint64_t written() const { return written_; }

    // Samples the format can hold, header included, with room to spare.
    static constexpr uint64_t MAX_SAMPLES = (0xFFFFFFFFull - 65536) / 4;

private:
    explicit WavRecording(void* file, uint32_t sample_rate);
    void flush();

    void* file_;  // SNDFILE*
    uint32_t header_every_;
    std::vector<float> buffer_;
    uint64_t written_ = 0;        // samples handed to the file
    uint64_t since_header_ = 0;   // samples since the header last got the lengths
};

// The sample rate a recording header gets: truncated, saturated to 0..4294967295.
uint32_t header_rate(float rate);

}  // namespace quillmere_lib::guitar_in
