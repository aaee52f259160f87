#include "pitch.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace quillmere_lib::guitar_in {

namespace {

// FFTW's planner keeps global state: every plan is made and destroyed under this lock.
// Running a made plan needs no lock.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

// A candidate whose harmonics keep this share of the largest rise is taken over a lower one.
constexpr float RISE_SHARE = 0.8f;
// The spectrum before the onset matters from this share of the window's energy (-13 dB).
constexpr float RING_SHARE = 0.05f;
// A candidate above f must be mostly new at its own frequency, not a partial of the same note
// picked again.
constexpr float FRESH = 0.5f;
// The ringing note's period counts when YIN finds it this clearly before the onset: a steel-string B2
// ringing into a D3 dips only to 0.27 (its partials beat), and the D3 read as a G2 power chord. From
// 0.45 on, what rang under distorted power chords is cancelled too and the new chord misread.
constexpr float OLD_CLEAR = 0.3f;
// Up to this dip when the window reads unclear without it: low steel strings left ringing beat and
// dip to 0.3-0.6, and a C3 picked over them read as a dead note.
constexpr float OLD_CLEAR_UNDER_UNCLEAR = 0.6f;
// What is left after cancelling the ringing note must hold this share of the window's energy.
constexpr float RESIDUAL_SHARE = 0.6f;
// Under this share, the window is the ringing note's.
constexpr float RESIDUAL_SAME = 0.2f;
// A partial is heard from this share of the spectrum's peak (-20 dB).
constexpr float HEARD = 0.1f;
// A new note's fundamental under its stronger upper partials counts from this share (-34 dB).
constexpr float FAINT = 0.02f;
// A new note's fundamental under a ringing one: a plain note's root under a note that fills in a
// power chord's fifth, or a note under a loud one that holds the spectrum's peak (-26 dB).
constexpr float ROOT_HEARD = 0.05f;
// A note read an octave down on its 5th partial alone: the difference at twice the period dips
// under this share of the dip at the period (0.017 against 0.133 on a steel E2 picked again).
constexpr float DEEPER_AT_TWICE = 0.25f;
// An unclear window measured again low-passed at this corner, unless what rang before it carries
// more than this share of its energy.
constexpr float LOWPASS_HZ = 1000.0f;
constexpr float LOWPASS_RING_SHARE = 0.5f;

// The harmonic sum of what rose over a ringing note: harmonics summed, each one's weight against the
// one before (Hermes' 0.84), and the share of a lower note's sums under which the reading is taken
// over (0.9 to 1.0 gave the same notes, 0.85 lost a steel-string A2 again).
constexpr int SUM_HARMONICS = 10;
constexpr float SUM_DECAY = 0.84f;
constexpr float SUM_SHARE = 0.95f;

// A whole fraction of a period under the range counts as the note's period up to this dip.
constexpr float SHARED_DIP = 0.3f;

// Without a dip under YIN's threshold, a dip at a whole fraction of the deepest lag is taken when it
// is within this much of it.
constexpr float SUBMULTIPLE_SLACK = 0.08f;

size_t next_pow2(size_t n) {
    size_t p = 1;
    while (p < n) p *= 2;
    return p;
}

void ensure(FftBuffer& buffer, size_t n) {
    if (buffer.size() < n) buffer = FftBuffer(n);
}
template <class T>
void ensure(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}

// The deepest dip of the difference YIN last computed into `scratch` within 3 % of `lag`, when
// it is a dip there (lower than both ends), with its lag interpolated. Only the lags that call
// computed count: the array keeps older, longer results past them.
std::optional<PitchEstimate> dip_near(const PitchScratch& scratch, float lag) {
    const auto& c = scratch.cmnd;
    const size_t lo = static_cast<size_t>(std::floor(lag * 0.97f)), hi = static_cast<size_t>(std::ceil(lag * 1.03f));
    if (lo < 2 || hi + 1 >= std::min(scratch.lags, c.size())) return std::nullopt;
    size_t t = lo;
    for (size_t k = lo + 1; k <= hi; ++k)
        if (c[k] < c[t]) t = k;
    if (t == lo || t == hi) return std::nullopt;
    const float a = c[t - 1], b = c[t], d = c[t + 1];
    const float den = (a - 2.0f * b) + d;
    const float delta = std::fabs(den) > 1e-9f ? std::clamp((a - d) * 0.5f / den, -1.0f, 1.0f) : 0.0f;
    return PitchEstimate{static_cast<float>(t) + delta, b, static_cast<float>(t) + delta};
}

// The largest magnitude within 2.9 % of hz.
float band_peak(const Spectrum& spectrum, float hz) {
    const auto& mags = spectrum.magnitudes;
    if (mags.empty()) return 0.0f;
    const uint64_t lo = whole(std::floor(hz * 0.971f / spectrum.bin_hz));
    const uint64_t hi = std::min<uint64_t>(whole(std::ceil(hz * 1.029f / spectrum.bin_hz)), mags.size() - 1);
    float m = 0.0f;
    for (uint64_t k = lo; k <= hi; ++k) m = std::fmax(m, mags[k]);
    return m;
}

}  // namespace

uint64_t whole(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

float midi_hz(float midi) { return 440.0f * std::exp2((midi - 69.0f) / 12.0f); }

float hz_midi(float hz) { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

FftBuffer::FftBuffer(size_t n)
    : data_(reinterpret_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * std::max<size_t>(n, 1)))),
      size_(n) {
    if (!data_) throw std::bad_alloc();
    std::fill(data_.get(), data_.get() + n, std::complex<float>{});
}

void FftBuffer::Free::operator()(std::complex<float>* p) const { fftwf_free(p); }

FftPlan::FftPlan(size_t n, int sign) : n_(n) {
    // Planned on scratch memory with the same alignment as every FftBuffer, then run on those.
    std::lock_guard lock(planner_mutex());
    auto* tmp = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::max<size_t>(n, 1)));
    plan_ = fftwf_plan_dft_1d(static_cast<int>(n), tmp, tmp, sign, FFTW_ESTIMATE);
    fftwf_free(tmp);
    if (!plan_) throw std::runtime_error("FFT plan failed");
}

FftPlan::~FftPlan() {
    std::lock_guard lock(planner_mutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

void FftPlan::run(std::complex<float>* data) const {
    auto* d = reinterpret_cast<fftwf_complex*>(data);
    fftwf_execute_dft(static_cast<fftwf_plan>(plan_), d, d);
}

const FftPlan& FftEngine::forward(size_t n) {
    auto& plan = forward_plans_[n];
    if (!plan) plan = std::make_unique<FftPlan>(n, FFTW_FORWARD);
    return *plan;
}

const FftPlan& FftEngine::inverse(size_t n) {
    auto& plan = inverse_plans_[n];
    if (!plan) plan = std::make_unique<FftPlan>(n, FFTW_BACKWARD);
    return *plan;
}

void FftEngine::prepare(size_t max_n) {
    for (size_t n = 1; n <= max_n; n *= 2) {
        forward(n);
        inverse(n);
    }
}

void PitchScratch::reserve(size_t max_samples) {
    const size_t n = max_samples;
    ensure(a, next_pow2(2 * n));
    ensure(b, next_pow2(2 * n));
    ensure(spectrum, std::max<size_t>(4096, next_pow2(4 * n)));
    ensure(energy, n + 1);
    ensure(diff, n / 2 + 1);
    ensure(cmnd, n / 2 + 1);
    ensure(magnitudes, std::max<size_t>(4096, next_pow2(4 * n)) / 2);
    ensure(before, std::max<size_t>(4096, next_pow2(4 * n)) / 2);
    ensure(residual, n);
    ensure(smoothed, n);
}

// YIN (de Cheveigné & Kawahara 2002), with the difference function taken from prefix energies
// and an FFT cross-correlation instead of the direct O(N x T) sum.
std::optional<PitchEstimate> yin_detect(FftEngine& fft, PitchScratch& scratch, std::span<const float> x,
                                        uint64_t min_lag, uint64_t max_lag, float threshold) {
    const size_t N = x.size();
    const size_t T = static_cast<size_t>(std::min<uint64_t>(N / 2, max_lag));
    if (T <= min_lag || T - min_lag <= 2) return std::nullopt;
    const size_t W = N - T;
    const size_t n = W + N < 2 ? 1 : next_pow2(W + N);

    ensure(scratch.a, n);
    ensure(scratch.b, n);
    std::complex<float>* A = scratch.a.data();
    std::complex<float>* B = scratch.b.data();
    for (size_t i = 0; i < n; ++i) {
        A[i] = {i < W ? x[i] : 0.0f, 0.0f};
        B[i] = {i < N ? x[i] : 0.0f, 0.0f};
    }
    const FftPlan& fwd = fft.forward(n);
    fwd.run(A);
    fwd.run(B);
    for (size_t k = 0; k < n; ++k) {
        const float ra = A[k].real(), ia = A[k].imag(), rb = B[k].real(), ib = B[k].imag();
        A[k] = {ra * rb + ia * ib, ra * ib - ia * rb};
    }
    fft.inverse(n).run(A);
    const float inv_n = 1.0f / static_cast<float>(n);

    // Difference d(t) = sum over the window of (x[j] - x[j + t])^2, in double to keep the energies exact.
    ensure(scratch.energy, N + 1);
    ensure(scratch.diff, T);
    ensure(scratch.cmnd, T);
    scratch.lags = T;
    double* E = scratch.energy.data();
    float* d = scratch.diff.data();
    float* cmnd = scratch.cmnd.data();
    E[0] = 0.0;
    for (size_t i = 0; i < N; ++i) E[i + 1] = E[i] + static_cast<double>(x[i]) * static_cast<double>(x[i]);
    for (size_t t = 0; t < T; ++t) {
        const double r = static_cast<double>(A[t].real() * inv_n);
        const double v = (E[t + W] - E[t]) + E[W] - 2.0 * r;
        d[t] = static_cast<float>(std::max(v, 0.0));
    }

    cmnd[0] = 1.0f;
    float sum = 0.0f;
    for (size_t t = 1; t < T; ++t) {
        sum += d[t];
        cmnd[t] = sum > 0.0f ? d[t] * static_cast<float>(t) / sum : 1.0f;
    }

    const size_t lo = static_cast<size_t>(std::max<uint64_t>(min_lag, 2));
    const size_t last = T - 2;
    if (lo >= T - 1) return std::nullopt;
    std::optional<size_t> lag;
    size_t deepest = 0;
    for (size_t t = lo; t <= last; ++t) {
        if (cmnd[t] < threshold) {
            // the bottom of the first dip under the threshold, not its edge
            while (t + 1 <= last && cmnd[t + 1] < cmnd[t]) ++t;
            lag = t;
            deepest = t;
            break;
        }
    }
    if (!lag) {
        float best = std::numeric_limits<float>::max();
        for (size_t t = lo; t <= last; ++t)
            if (cmnd[t] < best) {
                best = cmnd[t];
                lag = t;
            }
        if (!lag) return std::nullopt;
        // With no dip under the threshold the deepest one often lies at a multiple of the period
        // (a partial slightly out of tune lines up better two or three periods on): a dip at a
        // whole fraction of it that is nearly as deep is the period.
        deepest = *lag;
        for (size_t t = lo; t < deepest; ++t) {
            if (!(cmnd[t] <= cmnd[t - 1] && cmnd[t] <= cmnd[t + 1] && cmnd[t] <= best + SUBMULTIPLE_SLACK)) continue;
            const float k = std::round(static_cast<float>(deepest) / static_cast<float>(t));
            if (k >= 2.0f && std::fabs(static_cast<float>(deepest) - k * static_cast<float>(t)) <= 0.01f * static_cast<float>(deepest) + 1.0f) {
                lag = t;
                break;
            }
        }
    }

    const size_t t = *lag;
    const float a = cmnd[t - 1], b = cmnd[t], c = cmnd[t + 1];
    const float den = (a - 2.0f * b) + c;
    float delta = std::fabs(den) > 1e-9f ? (a - c) * 0.5f / den : 0.0f;
    delta = std::clamp(delta, -1.0f, 1.0f);
    const float period = static_cast<float>(t) + delta;
    return PitchEstimate{period, b, deepest == t ? period : static_cast<float>(deepest)};
}

Spectrum magnitude_spectrum(FftEngine& fft, PitchScratch& scratch, std::span<const float> x, float sample_rate) {
    const size_t N = x.size();
    const size_t n = N == 0 ? 4096 : std::max<size_t>(4096, next_pow2(4 * N));
    ensure(scratch.spectrum, n);
    ensure(scratch.magnitudes, n / 2);
    std::complex<float>* X = scratch.spectrum.data();
    const float span = static_cast<float>(N > 1 ? N - 1 : 1);
    for (size_t i = 0; i < N; ++i) {
        const float w = 0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f / span);
        X[i] = {x[i] * w, 0.0f};
    }
    std::fill(X + N, X + n, std::complex<float>{});
    fft.forward(n).run(X);
    float* mags = scratch.magnitudes.data();
    for (size_t k = 0; k < n / 2; ++k) mags[k] = std::hypot(X[k].real(), X[k].imag());
    return Spectrum{std::span<const float>(mags, n / 2), sample_rate / static_cast<float>(n)};
}

std::pair<bool, float> power_chord_check(const Spectrum& spectrum, float f, float f_low) {
    const auto& mags = spectrum.magnitudes;
    // Largest magnitude within 2.9 % of harmonic h.
    auto band = [&](float h) {
        if (mags.empty()) return 0.0f;
        const float hf = h * f;
        const uint64_t lo = whole(std::floor(hf * 0.971f / spectrum.bin_hz));
        const uint64_t hi = std::min<uint64_t>(whole(std::ceil(hf * 1.029f / spectrum.bin_hz)), mags.size() - 1);
        if (hi <= lo) return 0.0f;
        float m = mags[lo];
        for (uint64_t k = lo + 1; k <= hi; ++k) m = std::fmax(m, mags[k]);  // skips NaN
        return m;
    };
    const float b1 = band(1), b2 = band(2), b3 = band(3), b4 = band(4), b5 = band(5), b6 = band(6), b7 = band(7);
    const float even = (b2 + b3) + b4;
    const float odd = (b1 + b5) + b7;
    // A strong fifth above 2f (the third harmonic of f) against the octaves marks a power chord.
    const bool power = 0.2f * b2 < b3 && 0.05f * b4 < b3;
    // Only every third harmonic of f: f is a third of the note (no root at 2f, so no power chord).
    // A root with neither its octave (4f) nor much of itself (2f) is no power chord either: the
    // rest of what lies under 3f rang from before or is the body's. Neither holds when f's own
    // upper partials 5f and 7f both sound: a clipped tone's odd harmonics make 3f strong over a
    // real root (a loud E2 picked again read as B3), and a note at 3f has no partial there. Below
    // the range, a chord rooted at 2f needs its root or its octave within 12 dB of its fifth: a
    // note with the next string ringing faintly in sympathy (an E3 with an A3) has neither.
    if ((b1 < 0.15f * b3 && b2 < 0.15f * b3 && b4 < 0.15f * b3 && std::fmin(b5, b7) < 0.04f * b3) ||
        (0.971f * f_low > f && b1 < 0.15f * b3 && b2 < 0.25f * b3 && b4 < 0.25f * b3) ||
        (b4 < 0.05f * b3 && b2 < 0.5f * b3 && b1 < 0.5f * b3 && std::fmin(b5, b7) < 0.04f * b3))
        return {false, 3.0f * f};
    if (0.971f * f_low > f) {
        // Nor is a chord with neither its root (2f) nor f's 5th and 7th harmonics within 26-30 dB
        // of 4f: a distorted chord with a faint root keeps its difference tones there, a plain note
        // at 4f with a string ringing in sympathy a fifth under it (an A3 over an E3) does not.
        if (b2 < 0.05f * b4 && b5 < 0.03f * b4 && b7 < 0.03f * b4) return {false, 4.0f * f};
        return {power, 2.0f * f};
    }
    // f's 5th and 7th harmonics lie on no partial of a chord an octave up: a fair 5th or 7th (a
    // loud, clipped D3 whose 3rd harmonic leads and whose 7th lies 12 dB under it), or a weaker 5th
    // with the 7th under a faint fundamental (a distorted chord's difference tone sounds at f),
    // marks a plain note. So does a fundamental within 14 dB of 2f with a heard 3rd harmonic (-26 dB)
    // and a weaker 4th: a low nylon-string note whose second harmonic leads is no note an octave up,
    // whose own partials would lie at 2f and 4f only; nor, with 4f 20 dB under 2f, a chord whose
    // root would have no octave (a nylon E2 with a strong 3rd harmonic read as an E3 power chord).
    // Nor is a "chord" with f's 5th and 7th harmonics heard (-28 dB) and 6f, where the root's 3rd
    // harmonic meets the fifth's 2nd, more than 20 dB under the fifth: a sounding chord's 6f lies
    // within 9 dB of it, while a low nylon- or steel-string note whose 3rd harmonic leads can have
    // almost none (an F#2 read as an F#3 chord).
    if (odd > 0.3f * even || b5 > 0.06f * even || b7 > 0.12f * even ||
        (b1 < 0.1f * b2 && b5 > 0.03f * even && b5 + b7 > 0.06f * even) ||
        (!power && b1 >= 0.2f * b2 && b3 >= 0.05f * b2 && b4 < 0.5f * b2) ||
        (power && b1 >= 0.2f * b2 && b4 < 0.1f * b2) || (power && b6 < 0.1f * b3 && std::fmin(b5, b7) >= 0.04f * b3))
        return {false, f};
    // Only even harmonics of f: f is the octave below the real root.
    return {power, 2.0f * f};
}

static bool partial_rose(const Spectrum& now, std::span<const float> before, float hz, float heard);

float rising_partials_check(const Spectrum& now, std::span<const float> before, float f, float f_low, float f_high) {
    const auto& mags = now.magnitudes;
    if (mags.empty() || before.size() < mags.size() || !(f > 0.0f)) return f;
    const float ceiling = std::fmin(5000.0f, 0.5f * now.bin_hz * static_cast<float>(mags.size()));
    // Largest rise within 2.9 % of frequency hf, and within a quarter of `spacing` (the candidate's
    // harmonics' spacing: the bands of a low candidate's upper harmonics would overlap and count
    // every rise several times).
    auto rise = [&](float hf, float spacing = std::numeric_limits<float>::infinity()) {
        const float half = std::fmin(0.029f * hf, 0.25f * spacing);
        const uint64_t lo = whole(std::floor((hf - half) / now.bin_hz));
        const uint64_t hi = std::min<uint64_t>(whole(std::ceil((hf + half) / now.bin_hz)), mags.size() - 1);
        float m = 0.0f;
        for (uint64_t k = lo; k <= hi; ++k) m = std::fmax(m, mags[k] - before[k]);
        return m;
    };
    auto harmonic_sum = [&](float c) {
        float sum = 0.0f;
        for (float hf = c; hf < ceiling; hf += c) sum += rise(hf, c);
        return sum;
    };
    constexpr std::array<float, 7> factors = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    std::array<float, factors.size()> sums{};
    float best = 0.0f;
    for (size_t i = 0; i < factors.size(); ++i) {
        const float c = f * factors[i];
        if (c < 0.971f * f_low || c > f_high) continue;
        sums[i] = harmonic_sum(c);
        best = std::fmax(best, sums[i]);
    }
    if (!(best > 0.0f)) return f;
    // The harmonics of a multiple are a subset of f's: the highest candidate that keeps nearly all
    // of the rise is the new note.
    // A candidate above f must also sound at its own frequency, however faintly, with a peak of its
    // own: the rise of what is not there, or of a neighbouring partial's slope (a distorted E4 picked
    // again read as B4), is no new note.
    float chosen = f;
    for (size_t i = 0; i < factors.size(); ++i) {
        const float c = f * factors[i];
        if (sums[i] >= RISE_SHARE * best && (i == 0 || partial_rose(now, before, c, FAINT)))
            chosen = c;
    }
    return chosen;
}

// Subharmonic summation (Hermes 1988) over what rose since `before`: the largest rise within
// 2.9 % of each of c's first SUM_HARMONICS harmonics from `first` on, each weighted SUM_DECAY times
// the one before. With `hz`, also the frequency c's rising partials give (each one's peak over its
// number, weighted as summed).
static float rise_sum(const Spectrum& now, std::span<const float> before, float c, int first = 1, float* hz = nullptr) {
    const auto& mags = now.magnitudes;
    const float ceiling = std::fmin(5000.0f, 0.5f * now.bin_hz * static_cast<float>(mags.size()));
    float sum = 0.0f, w = 1.0f;
    double at = 0.0, weight = 0.0;
    for (int h = 1; h <= SUM_HARMONICS && static_cast<float>(h) * c < ceiling; ++h, w *= SUM_DECAY) {
        if (h < first) continue;
        const float hf = static_cast<float>(h) * c;
        const uint64_t lo = std::max<uint64_t>(whole(std::floor(hf * 0.971f / now.bin_hz)), 1);
        const uint64_t hi = std::min<uint64_t>(whole(std::ceil(hf * 1.029f / now.bin_hz)), mags.size() - 2);
        float m = 0.0f;
        uint64_t top = 0;
        for (uint64_t k = lo; k <= hi; ++k)
            if (mags[k] - before[k] > m) {
                m = mags[k] - before[k];
                top = k;
            }
        if (!(m > 0.0f)) continue;
        sum += w * m;
        if (hz) {
            // The partial's own peak, interpolated, when the largest rise lies on it.
            float k = static_cast<float>(top);
            const float a = mags[top - 1], b = mags[top], d = mags[top + 1];
            const float den = (a - 2.0f * b) + d;
            if (b >= a && b >= d && std::fabs(den) > 1e-12f) k += std::clamp((a - d) * 0.5f / den, -0.5f, 0.5f);
            at += static_cast<double>(w * m) * (k * now.bin_hz / static_cast<float>(h));
            weight += w * m;
        }
    }
    if (hz) *hz = weight > 0.0 ? static_cast<float>(at / weight) : c;
    return sum;
}

// Over a ringing note, YIN's dip can fall between a ringing partial and a new note's partial next to
// it, which the window cannot tell apart (a steel-string A2 over a ringing G2 and E2 read as G#3:
// the G2's 2nd harmonic at 196 Hz leads, the A2's at 220 Hz is 3 dB under, its fundamental 7.5 dB).
// Summed over the harmonics of each note in range, what rose since the onset points at the new note:
// a lower one, no whole fraction of the reading, is taken when the reading keeps under SUM_SHARE of
// its sum, of everything and of the upper harmonics alike, and its own fundamental rose and is heard
// (-20 dB). Without the upper harmonics' test, notes picked again over their own ringing read four
// to six semitones under (an A2 as E2, an E3 as B2); with a faint fundamental, a nylon-string E4
// picked again read as G#2.
static float rise_sum_check(const Spectrum& now, std::span<const float> before, float g, const Settings& settings) {
    if (now.magnitudes.empty() || before.size() < now.magnitudes.size() || !(g > 0.0f)) return g;
    float best = 0.0f, c = 0.0f;
    for (int m = static_cast<int>(std::ceil(settings.low_midi)); m <= static_cast<int>(std::floor(settings.high_midi)); ++m) {
        const float s = rise_sum(now, before, midi_hz(static_cast<float>(m)));
        if (s > best) {
            best = s;
            c = midi_hz(static_cast<float>(m));
        }
    }
    if (!(best > 0.0f) || !(c < g) || std::fabs(hz_midi(g) - hz_midi(c)) < 0.5f) return g;
    const float k = std::round(g / c);
    if (std::fabs(g / c - k) < 0.03f * k) return g;
    if (!(rise_sum(now, before, g) < SUM_SHARE * best) ||
        !(rise_sum(now, before, g, 2) < SUM_SHARE * rise_sum(now, before, c, 2)) ||
        !partial_rose(now, before, c, HEARD))
        return g;
    float hz = c;
    rise_sum(now, before, c, 1, &hz);
    return std::fabs(hz_midi(hz) - hz_midi(c)) < 0.5f ? hz : c;
}

// Whether a partial at hz (within 2.9 %) is heard (`heard` of the spectrum's peak, by default
// -20 dB) and mostly rose since `before`.
static bool partial_rose(const Spectrum& now, std::span<const float> before, float hz, float heard = HEARD) {
    const auto& mags = now.magnitudes;
    if (mags.empty() || before.size() < mags.size()) return false;
    float peak = 0.0f;
    for (const float m : mags) peak = std::fmax(peak, m);
    const uint64_t lo = whole(std::floor(hz * 0.971f / now.bin_hz));
    const uint64_t hi = std::min<uint64_t>(whole(std::ceil(hz * 1.029f / now.bin_hz)), mags.size() - 1);
    // A peak of its own within the band, not the slope of a neighbouring partial's.
    float level = 0.0f, rise = 0.0f;
    for (uint64_t k = std::max<uint64_t>(lo, 1); k <= hi && k + 1 < mags.size(); ++k)
        if (mags[k] >= mags[k - 1] && mags[k] >= mags[k + 1] && mags[k] > level) {
            level = mags[k];
            rise = mags[k] - before[k];
        }
    return level > 0.0f && level >= heard * peak && rise >= FRESH * level;
}

// A note still ringing under the new one makes YIN find the old note or a period common to both.
// Cancelled with a comb at its own period (measured before the onset), it leaves the new note,
// whose period YIN then finds; taken when what is left holds much of the window, lies at least
// three quarters of a semitone from the old note (legato down a semitone) and its fundamental rose
// since the onset. A note picked again on the same pitch, or an octave up, cancels too and is read
// as it is. The ringing note counts when YIN's difference dipped under `old_clear` at its period.
static std::optional<PitchEstimate> new_note_under_ringing(FftEngine& fft, PitchScratch& scratch,
                                                          const Settings& settings, float sample_rate,
                                                          std::span<const float> window,
                                                          std::span<const float> before, const Spectrum& now,
                                                          float& f_old, float& residual, float old_clear) {
    const uint64_t max_lag = whole(std::ceil(sample_rate / midi_hz(settings.low_midi - 13.0f)));
    const uint64_t min_lag = whole(std::fmax(std::floor(sample_rate / midi_hz(settings.high_midi + 1.0f)), 2.0f));
    const auto old = yin_detect(fft, scratch, before, min_lag, max_lag, 0.15f);
    if (!old || !(old->cmnd < old_clear) || !(old->period * 3.0f < static_cast<float>(window.size())))
        return std::nullopt;
    const float period = old->period;
    f_old = sample_rate / period;
    const size_t lag = static_cast<size_t>(std::floor(period));
    const float frac = period - static_cast<float>(lag);
    const size_t from = lag + 1;
    const size_t n = window.size() - from;
    ensure(scratch.residual, n);
    float* r = scratch.residual.data();
    double e_res = 0.0, e_x = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = from + i;
        r[i] = window[j] - ((1.0f - frac) * window[j - lag] + frac * window[j - lag - 1]);
        e_res += static_cast<double>(r[i]) * r[i];
        e_x += static_cast<double>(window[j]) * window[j];
    }
    residual = e_x > 0.0 ? static_cast<float>(e_res / e_x) : 1.0f;
    if (!(e_res > RESIDUAL_SHARE * e_x)) return std::nullopt;
    auto est = yin_detect(fft, scratch, std::span<const float>(r, n), min_lag, max_lag, 0.15f);
    if (!est) return std::nullopt;
    const float clarity = std::clamp(1.0f - est->cmnd, 0.0f, 1.0f);
    const float f_low = midi_hz(settings.low_midi);
    // The comb also cancels the new note's partials that fall on the ringing note's harmonics (an
    // E3 over an A2 loses its even ones); with a weak fundamental, YIN then finds an upper partial
    // of what is left. A third or a half of it that shares its second or third harmonic with the
    // ringing note, and whose own fundamental rose since the onset, however faint, is the note.
    const std::span<const float> prior(scratch.before.data(), now.magnitudes.size());
    auto shares = [&](float h) {
        for (const float m : {2.0f, 3.0f}) {
            const float k = std::round(m * h / f_old);
            if (k >= 1.0f && std::fabs(m * h - k * f_old) < 0.03f * m * h) return true;
        }
        return false;
    };
    // In so short a window a low fundamental can blur into its neighbours' skirts and show no peak of
    // its own (a nylon-string E2 over a ringing B2, read as E3): half the reading is the note as well
    // when an odd partial it adds over the octave, its 5th or 7th, on no harmonic of the ringing
    // note, is heard and rose.
    auto odd_partial_rose = [&](float h) {
        for (const float m : {5.0f, 7.0f}) {
            const float k = std::round(m * h / f_old);
            if (std::fabs(m * h - k * f_old) >= 0.03f * m * h && partial_rose(now, prior, m * h, HEARD)) return true;
        }
        return false;
    };
    bool below = false;
    for (const float k : {3.0f, 2.0f}) {
        const float h = sample_rate / (est->period * k);
        if (h >= 0.971f * f_low && std::fabs(hz_midi(h) - hz_midi(f_old)) >= 1.5f && shares(h) &&
            (partial_rose(now, prior, h, FAINT) || (k == 2.0f && odd_partial_rose(h)))) {
            est->period *= k;
            below = true;
            break;
        }
    }
    float g = sample_rate / est->period;
    while (g > 0.0f && g < 0.971f * f_low) g *= 2.0f;
    if (clarity < settings.clarity || g > midi_hz(settings.high_midi + 0.5f) ||
        std::fabs(hz_midi(g) - hz_midi(sample_rate / period)) < 0.75f)
        return std::nullopt;
    // The new note's fundamental must have risen since the onset and be heard, from -26 dB: in its
    // first window under a loud ringing note that holds the spectrum's peak, a B2 picked on a
    // clipped E2 lies 21 dB under it.
    if (!partial_rose(now, prior, g, below ? FAINT : ROOT_HEARD))
        return std::nullopt;
    return est;
}

std::optional<PitchReading> measure_pitch(FftEngine& fft, PitchScratch& scratch, const Settings& settings,
                                          float sample_rate, std::span<const float> window,
                                          std::span<const float> before) {
    const uint64_t max_lag = whole(std::ceil(sample_rate / midi_hz(settings.low_midi - 13.0f)));
    const uint64_t min_lag = whole(std::fmax(std::floor(sample_rate / midi_hz(settings.high_midi + 1.0f)), 2.0f));
    const auto estimate = yin_detect(fft, scratch, window, min_lag, max_lag, 0.15f);
    if (!estimate) return std::nullopt;

    const float f_low = midi_hz(settings.low_midi);
    // A note still ringing from before the onset: keep its spectrum to compare.
    bool ringing = false;
    if (before.size() == window.size()) {
        const Spectrum prior = magnitude_spectrum(fft, scratch, before, sample_rate);
        ensure(scratch.before, prior.magnitudes.size());  // a scratch not reserved for this window
        std::copy(prior.magnitudes.begin(), prior.magnitudes.end(), scratch.before.begin());
        ringing = true;
    }
    const Spectrum spectrum = magnitude_spectrum(fft, scratch, window, sample_rate);
    float peak = 0.0f;
    for (const float m : spectrum.magnitudes) peak = std::fmax(peak, m);
    // The octave checks on a period found: the frequency and the power-chord flag.
    auto read = [&](const PitchEstimate& e, bool check_rise) {
        float f = sample_rate / e.period;
        // YIN's first dip can lie at half the period of a low note whose second harmonic leads (a
        // nylon-string A2 read as A3): f/2 is the note when it sounds within 14 dB of f with its
        // third harmonic heard (-26 dB) but weaker than a power chord's fifth, neither 2f nor 3f is
        // strong (f's own partials, on a distorted tone or a true note at f), and the difference
        // dips deeper at twice the period. The period and clarity are then read at that dip.
        PitchEstimate est = e;
        if (0.5f * f >= 0.971f * f_low) {
            const float h = 0.5f * f, b1 = band_peak(spectrum, h), b2 = band_peak(spectrum, f);
            const float b3 = band_peak(spectrum, 3.0f * h);
            // A steel-string E2 picked again over its own ringing can sound its fundamental 30 dB
            // under its second harmonic and its third as loud as a power chord's fifth: f/2 is then
            // the note when its 5th partial, which neither a note at f nor a power chord on f has,
            // is heard (-26 dB) and the difference dips far deeper at twice the period.
            const bool root = b1 >= 0.2f * b2 && b3 < 0.2f * b2;
            const bool fifth = !root && band_peak(spectrum, 5.0f * h) >= ROOT_HEARD * peak;
            if ((root || fifth) && b3 >= 0.05f * b2 && band_peak(spectrum, 2.0f * f) < 0.5f * b2 &&
                band_peak(spectrum, 3.0f * f) < 0.25f * b2)
                if (const auto lower = dip_near(scratch, 2.0f * e.period);
                    lower && lower->cmnd < (root ? e.cmnd : DEEPER_AT_TWICE * e.cmnd)) {
                    est = *lower;
                    f = sample_rate / est.period;
                }
        }
        // YIN's first dip can also lie at a third of the period of a low note whose third harmonic
        // leads (a loud, clipped G2 read as D4): f/3 is the note when the partials it adds between
        // f's are heard, 2f/3 and 4f/3 from -20 dB and 5f/3 from -26 dB, and the difference dips
        // deeper at three times the period. A steel-string E4 with the A string ringing in sympathy
        // has the A's 2nd and 4th harmonics there, but not its 5th.
        if (est.period == e.period && f / 3.0f >= 0.971f * f_low &&
            band_peak(spectrum, 2.0f * f / 3.0f) >= HEARD * peak &&
            band_peak(spectrum, 4.0f * f / 3.0f) >= HEARD * peak &&
            band_peak(spectrum, 5.0f * f / 3.0f) >= ROOT_HEARD * peak)
            if (const auto lower = dip_near(scratch, 3.0f * e.period); lower && lower->cmnd < e.cmnd) {
                est = *lower;
                f = sample_rate / est.period;
            }
        // Under the range, YIN's period can be one that a new note shares with the note still
        // ringing (an F4 over a G4 dips at eight periods of the F4, 43.6 Hz): a chord there needs
        // its root, fifth or octave (2f, 3f, 4f) heard. Without them, the period is the whole
        // fraction of it that dips clearest among those whose own frequency sounds.
        if (f < 0.971f * f_low && band_peak(spectrum, 2.0f * f) < HEARD * peak &&
            band_peak(spectrum, 3.0f * f) < HEARD * peak && band_peak(spectrum, 4.0f * f) < HEARD * peak) {
            std::optional<PitchEstimate> best;
            for (float k = 2.0f; est.period / k >= static_cast<float>(min_lag); k += 1.0f) {
                const auto d = dip_near(scratch, est.period / k);
                if (d && d->cmnd < SHARED_DIP && (!best || d->cmnd < best->cmnd) &&
                    band_peak(spectrum, sample_rate / d->period) >= HEARD * peak)
                    best = d;
            }
            if (best) {
                est = *best;
                f = sample_rate / est.period;
            }
        }
        auto [power, g] = power_chord_check(spectrum, f, f_low);
        // The note under a ringing one was taken with its fundamental heard and risen: it is no
        // third of a note, whatever the old note's partials around it say.
        if (!check_rise && g > 2.5f * f) g = f;
        // Over a ringing note, a power chord rooted an octave up is taken only when f itself did
        // not rise (heard from -26 dB): the old note's partials fill in what looks like the chord's
        // fifth (an E2's fourth on an A2's third).
        const std::span<const float> prior(scratch.before.data(), spectrum.magnitudes.size());
        if (ringing && power && g > 1.5f * f && g < 2.5f * f && !(f < 0.971f * f_low) &&
            partial_rose(spectrum, prior, f, ROOT_HEARD)) {
            g = f;
            power = false;
        }
        // Skipped on a power chord: the octave above the root rises with it and would be taken.
        if (check_rise && ringing && !power) {
            float e_before = 0.0f, e_now = 0.0f;
            for (size_t k = 0; k < spectrum.magnitudes.size(); ++k) {
                e_before += scratch.before[k] * scratch.before[k];
                e_now += spectrum.magnitudes[k] * spectrum.magnitudes[k];
            }
            if (e_before > RING_SHARE * e_now) {
                g = rising_partials_check(spectrum, prior, g, f_low, midi_hz(settings.high_midi + 0.5f));
                g = rise_sum_check(spectrum, prior, g, settings);
            }
        }
        // Auto: a "power chord" whose root would lie far up the neck is more likely a plain note.
        if (settings.power == Power::Auto && power && !(f < 0.971f * f_low) && hz_midi(g) > settings.low_midi + 22.5f) {
            power = false;
            g = f;
        }
        while (g > 0.0f && g < 0.971f * f_low) g *= 2.0f;
        const float clarity = g > midi_hz(settings.high_midi + 0.5f) ? 0.0f : std::clamp(1.0f - est.cmnd, 0.0f, 1.0f);
        switch (settings.power) {
            case Power::Off: power = false; break;
            case Power::Auto: break;
            case Power::Always: power = true; break;
        }
        return PitchReading{g, clarity, power};
    };
    PitchReading reading = read(*estimate, true);
    // A distorted tone's hiss and buzz above the harmonics that carry the pitch keep the difference
    // from falling, most on a short staccato chord: an unclear window is measured again with them
    // damped (two one-pole low-passes at LOWPASS_HZ), unless most of it still rang from before (the
    // damped window then favours a low ringing note over a new, higher one). The octave checks still
    // read the full spectrum, and only on the period already found: with its upper harmonics
    // damped, a distorted note's octave below can dip deeper.
    if (reading.clarity < settings.clarity) {
        float e_before = 0.0f, e_now = 0.0f;
        if (ringing)
            for (size_t k = 0; k < spectrum.magnitudes.size(); ++k) {
                e_before += scratch.before[k] * scratch.before[k];
                e_now += spectrum.magnitudes[k] * spectrum.magnitudes[k];
            }
        if (!(e_before > LOWPASS_RING_SHARE * e_now)) {
            ensure(scratch.smoothed, window.size());
            float* y = scratch.smoothed.data();
            const float a = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * LOWPASS_HZ / sample_rate);
            float s1 = 0.0f, s2 = 0.0f;
            for (size_t i = 0; i < window.size(); ++i) {
                s1 += a * (window[i] - s1);
                s2 += a * (s1 - s2);
                y[i] = s2;
            }
            const auto smooth =
                yin_detect(fft, scratch, std::span<const float>(y, window.size()), min_lag, max_lag, 0.15f);
            auto near = [&](float lag) { return std::fabs(smooth->period - lag) < 0.03f * lag; };
            if (smooth && smooth->cmnd < estimate->cmnd && (near(estimate->period) || near(estimate->deepest))) {
                const PitchReading other = read(*smooth, true);
                if (other.clarity > reading.clarity) reading = other;
            }
        }
    }
    if (ringing) {
        float f_old = 0.0f, residual = 1.0f;
        const auto hidden =
            new_note_under_ringing(fft, scratch, settings, sample_rate, window, before, spectrum, f_old, residual,
                                   reading.clarity < settings.clarity ? OLD_CLEAR_UNDER_UNCLEAR : OLD_CLEAR);
        // The ringing note's own period cancels nearly all of the window: the string picked again,
        // whatever the dip YIN found near it (an A3 picked again over a ringing E3 read nearer A#3).
        if (!hidden && residual < RESIDUAL_SAME && !reading.power && reading.clarity >= settings.clarity &&
            std::fabs(hz_midi(reading.freq) - hz_midi(f_old)) < 1.0f)
            reading.freq = f_old;
        if (hidden) {
            // Taken over the plain reading only when that reading looks like the ringing note or a
            // period common to both: the ringing note's frequency a whole multiple of it, or the new
            // one's while its own fundamental did not rise. The same holds for the period YIN found
            // before the octave checks moved it: over a ringing A4 a G4 dips at five of its periods
            // (78 Hz), which the checks read as a D#3 power chord. Or when it lies within a semitone
            // of the plain reading and is clearer: the ringing note's partials pull YIN's dip off
            // the new note's period (an A3 over an E3 read at 229 Hz, nearer A#3).
            const PitchReading other = read(*hidden, false);
            const float f_yin = sample_rate / estimate->period;
            auto multiple = [](float a, float b) {
                const float k = std::round(a / b);
                return k >= 1.0f && std::fabs(a / b - k) < 0.03f * k;
            };
            const std::span<const float> prior(scratch.before.data(), spectrum.magnitudes.size());
            if (other.clarity >= settings.clarity &&
                (multiple(f_old, reading.freq) || (multiple(other.freq, reading.freq) &&
                                                   other.freq > 1.5f * reading.freq &&
                                                   !partial_rose(spectrum, prior, reading.freq, FAINT)) ||
                 (multiple(other.freq, f_yin) && other.freq > 1.5f * f_yin &&
                  !partial_rose(spectrum, prior, f_yin, FAINT)) ||
                 (std::fabs(hz_midi(other.freq) - hz_midi(reading.freq)) < 1.0f && other.clarity > reading.clarity)))
                reading = other;
        }
    }
    return reading;
}

}  // namespace quillmere_lib::guitar_in
