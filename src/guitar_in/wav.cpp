/*
 * Reads one channel of a WAVE file into memory and writes a mono float recording, both through
 * libsndfile. Reading is one call that returns either the samples or an error text. In a
 * recording, append gathers samples in a buffer, flush hands them to the file and counts them, and
 * the count decides when the header is refreshed. A null file_ marks a finished recording, on
 * which append and finish do nothing.
 */
#include "wav.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quillmere_lib::guitar_in {

namespace {
constexpr size_t BUFFER_SAMPLES = 4096;
constexpr float HEADER_EVERY_S = 2.0f;
// A recording stops short of 4 GiB; RF64 files may go a little beyond.
constexpr uint64_t MAX_WAV_BYTES = 4ull << 30;

bool is_wave(int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
}
}  // namespace

std::variant<WavChannel, std::string> read_wav_channel(const std::filesystem::path& path, uint16_t channel) {
    // libsndfile words a missing file as a format problem; say what the system says. Opened without
    // blocking, so a FIFO with no writer is refused at once instead of holding the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st{};
    // st starts zeroed, so a failed fstat is not taken for a directory and gets the general text.
    // A directory needs its own case because opening one read-only succeeds.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : 0;
        ::close(fd);
        return err ? std::string(std::strerror(err)) : std::string("Ill-formed WAVE file: not a regular file");
    }
    // Checked before any decoding, so an oversized file costs no memory. The shift by 20 turns
    // bytes into units of 1048576: 5 GiB is shown as 5120 MB.
    if (static_cast<uint64_t>(st.st_size) > MAX_WAV_BYTES) {
        ::close(fd);
        return std::string("Ill-formed WAVE file: larger than any recording (") + std::to_string(st.st_size >> 20) +
               " MB)";
    }

    SF_INFO info{};
    // SF_TRUE passes ownership of fd to libsndfile, so sf_close closes it and the paths below have
    // no close of their own.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) return "Ill-formed WAVE file: " + std::string(sf_strerror(nullptr));
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
    if (!is_wave(info.format)) return std::string("Ill-formed WAVE file: not a WAVE file");
    if (info.samplerate <= 0) return std::string("Ill-formed WAVE file: the sample rate is 0");

    WavChannel out;
    // At least 1 keeps the subtraction below from going negative, and at most 65535 fits the
    // field. Asking for channel 5 of a stereo file then gives index 1.
    out.channels = static_cast<uint16_t>(std::clamp(info.channels, 1, 65535));
    out.sample_rate = static_cast<float>(info.samplerate);
    const size_t chosen = std::min<size_t>(channel, out.channels - 1);
    // libsndfile counts whole frames only, so an incomplete last frame never shifts the channels.
    std::vector<float> frames(4096 * static_cast<size_t>(out.channels));
    // The header's frame count only sizes the reservation; the loop reads until no frames come
    // back.
    out.samples.reserve(static_cast<size_t>(std::max<sf_count_t>(info.frames, 0)));
    while (true) {
        const sf_count_t n = sf_readf_float(file, frames.data(), 4096);
        if (n <= 0) break;
        for (sf_count_t f = 0; f < n; ++f) {
            // Frames are interleaved: in stereo, channel 1 of frame 2 is at 2 * 2 + 1 = 5.
            const float v = frames[static_cast<size_t>(f) * out.channels + chosen];
            out.samples.push_back(std::isfinite(v) ? v : 0.0f);
        }
    }
    return out;
}

uint32_t header_rate(float rate) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(rate > 0)) return 0;
    // The limit is 2^32, which a float holds exactly; converting a value that large to uint32_t
    // would be undefined.
    if (rate >= 4294967296.0f) return 4294967295u;
    return static_cast<uint32_t>(rate);
}

// Writes the header before returning, so the file can be opened as a WAVE file even before the
// first sample arrives.
std::unique_ptr<WavRecording> WavRecording::create(const std::filesystem::path& path, uint32_t sample_rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::min<uint32_t>(sample_rate, 0x7FFFFFFF));
    info.channels = 1;
    // The extensible format is needed for the channel mask set below, which a plain WAV header has
    // no field for.
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return nullptr;
    // Must come before any samples are written; libsndfile otherwise adds a PEAK chunk to float
    // files.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    int map[1] = {SF_CHANNEL_MAP_LEFT};  // channel mask 1
    sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map);
    sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return std::unique_ptr<WavRecording>(new WavRecording(file, sample_rate));
}

// At 48000 Hz the header is due every 96000 samples. The minimum of 1 covers a rate of 0.
WavRecording::WavRecording(void* file, uint32_t sample_rate)
    : file_(file), header_every_(std::max<uint32_t>(static_cast<uint32_t>(sample_rate * HEADER_EVERY_S), 1)) {
    buffer_.reserve(BUFFER_SAMPLES);
}

WavRecording::~WavRecording() { finish(); }

void WavRecording::append(std::span<const float> samples) {
    if (!file_) return;
    for (float v : samples) {
        // Buffered samples count towards the limit too, so a later flush cannot go past it.
        // Samples beyond it are dropped.
        if (written_ + buffer_.size() >= MAX_SAMPLES) break;
        buffer_.push_back(v);
        if (buffer_.size() == BUFFER_SAMPLES) flush();
    }
    // since_header_ grows only in flush, so with small appends at 48000 Hz this is first true
    // after the 24th full buffer, at 98304 samples. The extra flush lets the new header cover the
    // samples still buffered.
    if (since_header_ >= header_every_) {
        flush();
        sf_command(static_cast<SNDFILE*>(file_), SFC_UPDATE_HEADER_NOW, nullptr, 0);
        since_header_ = 0;
    }
}

// The counters advance by what libsndfile accepted, while the buffer is emptied whatever the
// result, so it cannot grow past BUFFER_SAMPLES.
void WavRecording::flush() {
    if (buffer_.empty()) return;
    const sf_count_t n = sf_write_float(static_cast<SNDFILE*>(file_), buffer_.data(), static_cast<sf_count_t>(buffer_.size()));
    if (n > 0) {
        written_ += static_cast<uint64_t>(n);
        since_header_ += static_cast<uint64_t>(n);
    }
    buffer_.clear();
}

// The buffer must be flushed before sf_close, which completes the header. Clearing file_ makes the
// destructor's call harmless after an explicit one; written() stays readable.
void WavRecording::finish() {
    if (!file_) return;
    flush();
    sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
}

}  // namespace quillmere_lib::guitar_in
