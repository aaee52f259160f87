// Synthetic test signals whose pitch and onset are known exactly.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace quillmere_test {

inline double midi_freq(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Adds a plucked-string tone at sample `at`: harmonics of `hz` (amplitude 1/h unless `harmonics`
// gives them, index 0 the fundamental), upper ones dying faster, with a sharp attack.
inline void add_pluck(std::vector<float>& out, double rate, size_t at, double hz, double seconds, double amp,
                      const std::vector<double>& harmonics = {}) {
    const size_t n = static_cast<size_t>(seconds * rate);
    if (out.size() < at + n) out.resize(at + n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const double t = i / rate;
        double v = 0;
        for (int h = 1; h <= 12 && h * hz < rate / 2; ++h) {
            const double a = harmonics.empty() ? 1.0 / h : (h <= int(harmonics.size()) ? harmonics[h - 1] : 0.0);
            v += a * std::exp(-t * (1.5 + 0.5 * h)) * std::sin(2 * M_PI * h * hz * t);
        }
        out[at + i] += static_cast<float>(amp * v);
    }
}

// Adds a sine of constant amplitude over [at, at + seconds).
inline void add_sine(std::vector<float>& out, double rate, size_t at, double hz, double seconds, double amp) {
    const size_t n = static_cast<size_t>(seconds * rate);
    if (out.size() < at + n) out.resize(at + n, 0.0f);
    for (size_t i = 0; i < n; ++i) out[at + i] += static_cast<float>(amp * std::sin(2 * M_PI * hz * i / rate));
}

// Adds Gaussian noise of the given RMS, fading out with the time constant `fade_s` (0: steady).
inline void add_noise(std::vector<float>& out, double rate, size_t at, double seconds, double rms, double fade_s,
                      unsigned seed = 1) {
    const size_t n = static_cast<size_t>(seconds * rate);
    if (out.size() < at + n) out.resize(at + n, 0.0f);
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, rms);
    for (size_t i = 0; i < n; ++i)
        out[at + i] += static_cast<float>(normal(gen) * (fade_s > 0 ? std::exp(-(i / rate) / fade_s) : 1.0));
}

inline void pad_to(std::vector<float>& out, double rate, double seconds) {
    out.resize(std::max(out.size(), static_cast<size_t>(seconds * rate)), 0.0f);
}

}  // namespace quillmere_test
