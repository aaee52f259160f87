// Pitch of one window of guitar samples: YIN period detection, a zero-padded spectrum and a
// harmonic check against the octave-below error on power chords and weak fundamentals.
// Everything here runs on the analysis thread; only plan making is shared between threads.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "settings.h"

namespace quillmere_lib::guitar_in {

// Seconds (or any float count) to samples: the fraction dropped, negative or NaN gives 0,
// beyond the range the largest count.
uint64_t whole(float x);
// Frequency of a (possibly fractional) MIDI note number.
float midi_hz(float midi);
// 12 x log2(hz / 440) + 69.
float hz_midi(float hz);

// Complex single-precision samples in memory aligned for the FFT's vector code.
class FftBuffer {
public:
    FftBuffer() = default;
    explicit FftBuffer(size_t n);
    std::complex<float>* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(std::complex<float>* p) const;
    };
    std::unique_ptr<std::complex<float>[], Free> data_;
    size_t size_ = 0;
};

// One planned transform of a fixed length and direction, run in place, not normalised.
class FftPlan {
public:
    FftPlan(size_t n, int sign);
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    size_t size() const { return n_; }
    // `data` holds size() values and comes from an FftBuffer.
    void run(std::complex<float>* data) const;

private:
    size_t n_;
    void* plan_;
};

// Transform plans of one analyzer, made once per length and direction and kept.
class FftEngine {
public:
    const FftPlan& forward(size_t n);
    const FftPlan& inverse(size_t n);
    // Makes the plans of every power of two up to max_n now, so the audio path never plans.
    void prepare(size_t max_n);

private:
    std::map<size_t, std::unique_ptr<FftPlan>> forward_plans_, inverse_plans_;
};

struct PitchEstimate {
    float period = 0;  // samples, with a fraction
    float cmnd = 1;    // cumulative-mean-normalised difference at the chosen lag: 0 periodic, 1 noise
    float deepest = 0; // the deepest dip's lag when the period was taken at a whole fraction of it, else period
};

// A view into the scratch that computed it: valid until the scratch is used again.
struct Spectrum {
    std::span<const float> magnitudes;  // bins 0 .. n/2 - 1
    float bin_hz = 0;
};

struct PitchReading {
    float freq = 0;  // Hz
    float clarity = 0;
    bool power = false;
};

// Working memory of the measurements; grows to the longest window seen, so sizing it for the
// longest window up front keeps every later call free of allocation.
struct PitchScratch {
    void reserve(size_t max_samples);
    FftBuffer a, b, spectrum;
    std::vector<double> energy;
    std::vector<float> diff, cmnd, magnitudes, before, residual, smoothed;
    // Lags of `diff` and `cmnd` the last difference computed.
    size_t lags = 0;
};

std::optional<PitchEstimate> yin_detect(FftEngine& fft, PitchScratch& scratch, std::span<const float> x,
                                        uint64_t min_lag, uint64_t max_lag, float threshold);
// Zero-padded (at least 4x, at least 4096 points) Hann-windowed magnitude spectrum.
Spectrum magnitude_spectrum(FftEngine& fft, PitchScratch& scratch, std::span<const float> x, float sample_rate);
// (power chord, corrected frequency) for a detected frequency f and the lowest expected note.
std::pair<bool, float> power_chord_check(const Spectrum& spectrum, float f, float f_low);
// The frequency among f and its multiples (and 3f/2) whose harmonics hold what rose in the spectrum
// since `before`: a note still ringing under a new one makes YIN find a period common to both.
float rising_partials_check(const Spectrum& now, std::span<const float> before, float f, float f_low, float f_high);
// None when no period was found. `before`, when given, is a window of the same length just before
// the note's onset: the pitch is then taken from what is new in the spectrum, or from what is left
// when the note still ringing from before is cancelled.
std::optional<PitchReading> measure_pitch(FftEngine& fft, PitchScratch& scratch, const Settings& settings,
                                          float sample_rate, std::span<const float> window,
                                          std::span<const float> before = {});

}  // namespace quillmere_lib::guitar_in
