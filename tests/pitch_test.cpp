#include "guitar_in/pitch.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "support/tones.h"

using namespace quillmere_lib::guitar_in;
using quillmere_test::add_pluck;
using quillmere_test::add_sine;
using quillmere_test::midi_freq;

namespace {

constexpr float RATE = 48000;
constexpr size_t GUITAR_WINDOW = 2534;  // two periods 13 semitones under E2, plus 64
constexpr size_t BASS_WINDOW = 5000;    // the same under E1

Settings range(float low, float high, Power power = Power::Auto) {
    Settings s;
    s.low_midi = low;
    s.high_midi = high;
    s.gate_db = -50;
    s.power = power;
    return s;
}

// A window taken 15 ms into a plucked tone, as the note tracker takes its first one.
std::vector<float> pluck_window(double hz, size_t length, const std::vector<double>& harmonics = {}) {
    std::vector<float> x;
    add_pluck(x, RATE, 0, hz, (720.0 + length) / RATE + 0.01, 0.3, harmonics);
    return {x.begin() + 720, x.begin() + 720 + length};
}

std::vector<float> sines(const std::vector<double>& freqs, size_t length) {
    std::vector<float> x(length, 0.0f);
    for (double f : freqs) add_sine(x, RATE, 0, f, length / RATE, 0.2);
    return x;
}

struct Measured {
    PitchReading reading;
    float midi;
};

Measured measure(const Settings& s, const std::vector<float>& window) {
    FftEngine fft;
    PitchScratch scratch;
    const auto r = measure_pitch(fft, scratch, s, RATE, window);
    EXPECT_TRUE(r.has_value());
    return r ? Measured{*r, hz_midi(r->freq)} : Measured{};
}

}  // namespace

TEST(FftEngine, KeepsOnePlanPerLengthAndComputesTheUnnormalisedDft) {
    FftEngine fft;
    EXPECT_EQ(&fft.forward(8), &fft.forward(8));
    EXPECT_NE(&fft.forward(8), &fft.inverse(8));

    FftBuffer x(8);
    x.data()[1] = 1.0f;  // an impulse at 1: X[k] = e^(-2 pi i k / 8)
    fft.forward(8).run(x.data());
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(x.data()[k].real(), std::cos(2 * M_PI * k / 8), 1e-6) << k;
        EXPECT_NEAR(x.data()[k].imag(), -std::sin(2 * M_PI * k / 8), 1e-6) << k;
    }
    fft.inverse(8).run(x.data());  // back, times n
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(x.data()[k].real(), k == 1 ? 8.0 : 0.0, 1e-5) << k;
}

TEST(FftEngine, EnginesOnManyThreadsPlanSafely) {
    std::vector<std::thread> threads;
    std::vector<float> periods(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            FftEngine fft;
            fft.prepare(1 << 15);
            PitchScratch scratch;
            const auto x = sines({110.0}, GUITAR_WINDOW);
            if (auto e = yin_detect(fft, scratch, x, 34, 1235, 0.15f)) periods[i] = e->period;
        });
    for (auto& t : threads) t.join();
    for (float p : periods) EXPECT_NEAR(p, RATE / 110.0f, 0.1f);
}

TEST(YinDetect, PeriodOrNothing) {
    FftEngine fft;
    PitchScratch scratch;
    const auto sine = sines({110.0}, GUITAR_WINDOW);
    const auto e = yin_detect(fft, scratch, sine, 34, 1235, 0.15f);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->period, 436.36f, 0.05f);
    EXPECT_LT(e->cmnd, 0.01f);

    const std::vector<float> silence(GUITAR_WINDOW, 0.0f);
    const auto quiet = yin_detect(fft, scratch, silence, 34, 1235, 0.15f);
    ASSERT_TRUE(quiet);  // no dip: the flat cmnd of 1 gives the smallest lag, never a clear period
    EXPECT_EQ(quiet->cmnd, 1.0f);

    const std::vector<float> short_window(100, 0.5f);
    EXPECT_FALSE(yin_detect(fft, scratch, short_window, 48, 1000, 0.15f));  // 50 lags, fewer than three searched
    EXPECT_TRUE(yin_detect(fft, scratch, sines({2000.0}, 100), 2, 1000, 0.15f));
}

TEST(YinDetect, AnUnclearWindowKeepsItsPeriodNotAMultiple) {
    // A B2 over a quieter E2 still ringing, in noise: nothing dips under the threshold, and the
    // deepest dip is three B2 periods on, where the E2 lines up too. The B2's own dip is nearly as
    // deep and is the period.
    const double b2 = 123.47, e2 = 82.41;
    std::vector<float> x(GUITAR_WINDOW);
    uint32_t seed = 7;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = i / RATE;
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += (std::sin(2 * M_PI * h * b2 * t + h) + 0.2 * std::sin(2 * M_PI * h * e2 * t + 2 * h)) / h;
        seed = seed * 1664525u + 1013904223u;
        v += 0.8 * ((seed >> 8) / 8388608.0 - 1.0);
        x[i] = static_cast<float>(0.2 * v);
    }
    FftEngine fft;
    PitchScratch scratch;
    const auto e = yin_detect(fft, scratch, x, 34, 1235, 0.15f);
    ASSERT_TRUE(e);
    EXPECT_GT(e->cmnd, 0.15f);
    EXPECT_NEAR(RATE / e->period, b2, 2.0);
    EXPECT_NEAR(e->deepest, 3 * RATE / b2, 6.0);
}

TEST(MagnitudeSpectrum, PadsAtLeastFourTimesAndWindows) {
    FftEngine fft;
    PitchScratch scratch;
    const auto long_window = magnitude_spectrum(fft, scratch, sines({1000.0}, GUITAR_WINDOW), RATE);
    EXPECT_EQ(long_window.magnitudes.size(), 8192u);
    EXPECT_EQ(long_window.bin_hz, 2.9296875f);
    const auto peak = std::max_element(long_window.magnitudes.begin(), long_window.magnitudes.end());
    EXPECT_NEAR((peak - long_window.magnitudes.begin()) * long_window.bin_hz, 1000.0f, long_window.bin_hz);

    const std::vector<float> one = {1.0f};  // a single sample is windowed to 0
    const auto tiny = magnitude_spectrum(fft, scratch, one, RATE);
    EXPECT_EQ(tiny.magnitudes.size(), 2048u);
    EXPECT_EQ(*std::max_element(tiny.magnitudes.begin(), tiny.magnitudes.end()), 0.0f);
}

TEST(PowerChordCheck, OctaveBelowAndFifths) {
    FftEngine fft;
    PitchScratch scratch;
    struct Case {
        const char* name;
        std::vector<double> partials;
        float f, f_low;
        bool power;
        float freq;
    };
    const std::vector<Case> cases = {
        {"A2 power chord: harmonics 2, 3, 4 of 55 Hz", {110, 165, 220}, 55, 82.41f, true, 110},
        {"E4 with its fifth above the lowest note", {330, 495, 660}, 165, 82.41f, true, 330},
        {"a strong fundamental stays", {110, 220, 330, 440, 550}, 110, 82.41f, false, 110},
        {"only octaves: the octave below is corrected", {220, 440, 880}, 110, 82.41f, false, 220},
    };
    for (const auto& c : cases) {
        const auto spectrum = magnitude_spectrum(fft, scratch, sines(c.partials, GUITAR_WINDOW), RATE);
        const auto [power, freq] = power_chord_check(spectrum, c.f, c.f_low);
        EXPECT_EQ(power, c.power) << c.name;
        EXPECT_EQ(freq, c.freq) << c.name;
    }
}

TEST(PowerChordCheck, UnderTheRangeAChordNeedsItsRootOrOctave) {
    // An E3 with the A string's A2 and A3 ringing faintly in sympathy, read at their common 55 Hz:
    // with the A2 and A3 13 dB and more under the E3 it is the E3; with the A2 6 dB under, the A2
    // power chord stays.
    FftEngine fft;
    PitchScratch scratch;
    for (const auto& [a2, want_power, want] : std::vector<std::tuple<double, bool, float>>{{0.15, false, 165.0f}, {0.5, true, 110.0f}}) {
        std::vector<float> x(GUITAR_WINDOW, 0.0f);
        for (const auto& [hz, amp] : std::vector<std::pair<double, double>>{{110, a2}, {165, 1.0}, {220, 0.2}, {330, 0.6}, {495, 0.3}})
            add_sine(x, RATE, 0, hz, GUITAR_WINDOW / RATE, amp);
        const auto spectrum = magnitude_spectrum(fft, scratch, x, RATE);
        const auto [power, freq] = power_chord_check(spectrum, 55.0f, 82.41f);
        EXPECT_EQ(power, want_power) << "A2 at " << a2;
        EXPECT_FLOAT_EQ(freq, want) << "A2 at " << a2;
    }
}

TEST(PowerChordCheck, UnderTheRangeAChordWithNeitherRootNorOddPartialsIsItsOctave) {
    // A steel-string A3 with the E3 string ringing 11 dB under it, read at their common 55 Hz: no
    // A2 and nothing at 5 or 7 times 55 Hz, so no A2 power chord but the A3. A distorted E2 chord
    // with as faint a root keeps its partials there (its difference tones) and stays a chord.
    FftEngine fft;
    PitchScratch scratch;
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> partials;  // Hz and amplitude
        float f;
        bool power;
        float freq;
    };
    const std::vector<Case> cases = {
        {"steel A3 over an E3", {{165, 0.27}, {220, 1.0}, {330, 0.2}, {440, 0.4}, {660, 0.2}}, 55.0f, false, 220.0f},
        {"distorted E2 chord, faint root",
         {{82.4, 0.035}, {123.6, 0.55}, {164.8, 1.0}, {206, 0.2}, {247.2, 0.7}, {288.4, 0.55}, {329.6, 0.9}},
         41.2f, true, 82.4f},
    };
    for (const auto& c : cases) {
        std::vector<float> x(GUITAR_WINDOW, 0.0f);
        for (const auto& [hz, amp] : c.partials) add_sine(x, RATE, 0, hz, GUITAR_WINDOW / RATE, amp);
        const auto spectrum = magnitude_spectrum(fft, scratch, x, RATE);
        const auto [power, freq] = power_chord_check(spectrum, c.f, 82.41f);
        EXPECT_EQ(power, c.power) << c.name;
        EXPECT_FLOAT_EQ(freq, c.freq) << c.name;
    }
}

TEST(PowerChordCheck, ALowNoteWithItsFifthAndSeventhHarmonicsIsNoChordAnOctaveUp) {
    // A steel-string E2 with a faint fundamental and strong second and third harmonics looks like
    // an E3 power chord, but its 5th and 7th harmonics lie on no partial of that chord.
    FftEngine fft;
    PitchScratch scratch;
    std::vector<float> x(GUITAR_WINDOW, 0.0f);
    const double e2 = 82.41;
    for (const auto& [h, amp] : std::vector<std::pair<int, double>>{{1, 0.007}, {2, 0.2}, {3, 0.116}, {4, 0.042}, {5, 0.02}, {7, 0.006}})
        add_sine(x, RATE, 0, h * e2, GUITAR_WINDOW / RATE, amp);
    const auto spectrum = magnitude_spectrum(fft, scratch, x, RATE);
    const auto [power, freq] = power_chord_check(spectrum, static_cast<float>(e2), 82.41f);
    EXPECT_FALSE(power);
    EXPECT_FLOAT_EQ(freq, static_cast<float>(e2));
}

TEST(PowerChordCheck, ANoteWithNothingAtSixTimesItsFrequencyIsNoChordAnOctaveUp) {
    // A nylon-string F#2 whose third harmonic leads, its second 8 dB and its sixth 27 dB under it,
    // read as an F#3 power chord: a chord's root and fifth share 6f, which sounds within 9 dB of
    // the fifth. With the sixth 9 dB under, the same partials read as that chord.
    FftEngine fft;
    PitchScratch scratch;
    const double fs2 = 92.5;
    for (const auto& [sixth, want_power, want] :
         std::vector<std::tuple<double, bool, double>>{{0.047, false, fs2}, {0.35, true, 2 * fs2}}) {
        std::vector<float> x(GUITAR_WINDOW, 0.0f);
        for (const auto& [h, amp] : std::vector<std::pair<int, double>>{
                 {1, 0.059}, {2, 0.39}, {3, 1.0}, {4, 0.21}, {5, 0.067}, {6, sixth}, {7, 0.064}, {8, 0.295}})
            add_sine(x, RATE, 0, h * fs2, GUITAR_WINDOW / RATE, amp);
        const auto spectrum = magnitude_spectrum(fft, scratch, x, RATE);
        const auto [power, freq] = power_chord_check(spectrum, static_cast<float>(fs2), 82.41f);
        EXPECT_EQ(power, want_power) << "sixth at " << sixth;
        EXPECT_FLOAT_EQ(freq, static_cast<float>(want)) << "sixth at " << sixth;
    }
}

TEST(PowerChordCheck, AClippedNoteWithAStrongSeventhHarmonicIsNoChordAnOctaveUp) {
    // A loud, clipped D3 whose third harmonic leads, its fourth 5 dB and its seventh 12 dB under
    // it, read as a D4 power chord: a chord an octave up has no partial at 7f. With the seventh
    // 26 dB under, the same partials still read as that chord.
    FftEngine fft;
    PitchScratch scratch;
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> harmonics;  // of D3, and their amplitudes
        bool power;
        float freq;
    };
    const double d3 = 146.83;
    const std::vector<Case> cases = {
        {"D3 with a strong 7th", {{1, 0.048}, {2, 0.18}, {3, 1.0}, {4, 0.575}, {5, 0.03}, {6, 0.117}, {7, 0.25}, {8, 0.226}},
         false, static_cast<float>(d3)},
        {"D4 chord with a faint 7th", {{1, 0.048}, {2, 0.18}, {3, 1.0}, {4, 0.575}, {5, 0.03}, {6, 0.117}, {7, 0.05}, {8, 0.226}},
         true, static_cast<float>(2 * d3)},
    };
    for (const auto& c : cases) {
        std::vector<float> x(GUITAR_WINDOW, 0.0f);
        for (const auto& [h, amp] : c.harmonics) add_sine(x, RATE, 0, h * d3, GUITAR_WINDOW / RATE, amp);
        const auto spectrum = magnitude_spectrum(fft, scratch, x, RATE);
        const auto [power, freq] = power_chord_check(spectrum, static_cast<float>(d3), 82.41f);
        EXPECT_EQ(power, c.power) << c.name;
        EXPECT_FLOAT_EQ(freq, c.freq) << c.name;
    }
}

TEST(PowerChordCheck, AClippedLowNoteWhoseThirdHarmonicLeadsIsNoNoteAtIt) {
    // A loud, clipped E2 picked again: its third harmonic leads, its fundamental and fourth 17 dB
    // under it, and read as B3. Clipping gives it strong odd harmonics, 5f and 7f, which no note at
    // 3f has; without them the same partials are the note at 3f.
    FftEngine fft;
    PitchScratch scratch;
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> harmonics;  // of E2, and their amplitudes
        float freq;
    };
    const double e2 = 82.41;
    const std::vector<Case> cases = {
        {"clipped E2", {{1, 0.149}, {3, 1.0}, {4, 0.145}, {5, 0.24}, {7, 0.125}, {9, 0.24}}, static_cast<float>(e2)},
        {"B3 over a faint E2", {{1, 0.149}, {3, 1.0}, {4, 0.145}, {6, 0.2}, {9, 0.24}}, static_cast<float>(3 * e2)},
    };
    for (const auto& c : cases) {
        std::vector<float> x(GUITAR_WINDOW, 0.0f);
        for (const auto& [h, amp] : c.harmonics) add_sine(x, RATE, 0, h * e2, GUITAR_WINDOW / RATE, amp);
        const auto spectrum = magnitude_spectrum(fft, scratch, x, RATE);
        const auto [power, freq] = power_chord_check(spectrum, static_cast<float>(e2), 82.41f);
        EXPECT_FALSE(power) << c.name;
        EXPECT_FLOAT_EQ(freq, c.freq) << c.name;
    }
}

TEST(PowerChordCheck, ALowNoteWithItsFundamentalAndThirdHarmonicIsNoOctaveBelow) {
    // A nylon-string A2 whose second harmonic leads, its fundamental 10 dB and its third 20 dB under
    // it, once read as A3; a nylon E2 with a strong third harmonic but hardly a fourth, as an E3
    // power chord. A steel-string E3 with a body resonance 11 dB under it an octave down, and
    // nothing at its 3/2, stays E3.
    FftEngine fft;
    PitchScratch scratch;
    struct Case {
        const char* name;
        double f;
        std::vector<std::pair<int, double>> harmonics;  // of f, and their amplitudes
        float freq;
    };
    const std::vector<Case> cases = {
        {"nylon A2", 110.0, {{1, 0.32}, {2, 1.0}, {3, 0.1}, {4, 0.11}, {5, 0.022}, {7, 0.018}}, 110.0f},
        {"steel E3 over a resonance", 82.41, {{1, 0.28}, {2, 1.0}, {3, 0.01}, {4, 0.28}, {6, 0.1}}, 164.82f},
        {"nylon E2 with a strong 3rd harmonic", 82.41, {{1, 0.34}, {2, 1.0}, {3, 0.68}, {4, 0.06}, {5, 0.013}, {7, 0.05}},
         82.41f},
    };
    for (const auto& c : cases) {
        std::vector<float> x(GUITAR_WINDOW, 0.0f);
        for (const auto& [h, amp] : c.harmonics) add_sine(x, RATE, 0, h * c.f, GUITAR_WINDOW / RATE, amp);
        const auto spectrum = magnitude_spectrum(fft, scratch, x, RATE);
        const auto [power, freq] = power_chord_check(spectrum, static_cast<float>(c.f), 82.41f);
        EXPECT_FALSE(power) << c.name;
        EXPECT_FLOAT_EQ(freq, c.freq) << c.name;
    }
}

TEST(RisingPartialsCheck, TakesTheNewNoteOverOneStillRinging) {
    FftEngine fft;
    PitchScratch scratch;
    const std::vector<double> e3 = {164.81, 329.63, 494.44, 659.26};
    const std::vector<double> a3 = {220, 440, 660, 880};
    struct Case {
        const char* name;
        std::vector<double> before, now;
        float f, freq;
    };
    std::vector<double> both = e3;
    both.insert(both.end(), a3.begin(), a3.end());
    // Each harmonic of a low candidate is counted once: the bands of its upper harmonics overlap.
    const std::vector<double> g4 = {392.0, 784.0, 1176.0, 1568.0, 1960.0, 2352.0};
    std::vector<double> g4_f4 = g4;
    for (double h = 1; h <= 12; ++h) g4_f4.push_back(349.23 * h);
    const std::vector<double> c5 = {523.25, 1046.5, 1569.75, 2093.0};
    std::vector<double> c5_b4 = c5;
    for (double h = 1; h <= 8; ++h) c5_b4.push_back(493.88 * h);
    const std::vector<Case> cases = {
        {"A3 over a ringing E3, read an octave low", e3, both, 110, 220},
        {"A3 over a ringing E3, read right", e3, both, 220, 220},
        {"F4 over a ringing G4, read two octaves low", g4, g4_f4, 349.23f / 4, 349.23f},
        {"B4 over a ringing C5, read at a sixth of it", c5, c5_b4, 493.88f / 6, 493.88f},
        {"E3 picked again: its own partials rise, not a higher note", e3,
         {164.81, 164.81, 329.63, 494.44, 659.26, 659.26}, 164.81f, 164.81f},
    };
    for (const auto& c : cases) {
        const auto prior = magnitude_spectrum(fft, scratch, sines(c.before, GUITAR_WINDOW), RATE);
        const std::vector<float> before(prior.magnitudes.begin(), prior.magnitudes.end());
        const auto now = magnitude_spectrum(fft, scratch, sines(c.now, GUITAR_WINDOW), RATE);
        EXPECT_EQ(rising_partials_check(now, before, c.f, 82.41f, 1400.0f), c.freq) << c.name;
    }
}

TEST(RisingPartialsCheck, AFifthUpMustSoundToBeTaken) {
    // An E4 picked again: its third and sixth harmonics rise most, and what rises at the fifth above
    // (B4) is too faint to be a note there.
    FftEngine fft;
    PitchScratch scratch;
    auto tone = [](const std::vector<std::pair<double, double>>& partials) {
        std::vector<float> x(GUITAR_WINDOW, 0.0f);
        for (const auto& [hz, amp] : partials) add_sine(x, RATE, 0, hz, GUITAR_WINDOW / RATE, amp);
        return x;
    };
    const auto prior =
        magnitude_spectrum(fft, scratch, tone({{329.63, 0.4}, {659.26, 0.6}, {988.88, 0.6}}), RATE);
    const std::vector<float> before(prior.magnitudes.begin(), prior.magnitudes.end());
    const auto now = magnitude_spectrum(
        fft, scratch, tone({{329.63, 0.6}, {494.44, 0.005}, {659.26, 0.6}, {988.88, 1.0}, {1977.8, 0.8}}), RATE);
    EXPECT_EQ(rising_partials_check(now, before, 329.63f, 82.41f, 1400.0f), 329.63f);
}

TEST(MeasurePitch, PluckedNotesAcrossGuitarAndBass) {
    struct Case {
        const char* name;
        int midi;
        bool bass;
        std::vector<double> harmonics;
    };
    const std::vector<double> weak_fundamental = {0.15, 1.0, 0.6, 0.5, 0.3, 0.2};
    const std::vector<double> nylon_low = {0.25, 1.0, 0.08, 0.11, 0.02, 0.0, 0.015};
    const std::vector<Case> cases = {
        {"E2 open low string", 40, false, {}},
        {"A2", 45, false, {}},
        {"D3", 50, false, {}},
        {"G3", 55, false, {}},
        {"B3", 59, false, {}},
        {"E4 open high string", 64, false, {}},
        {"A4 fifth fret", 69, false, {}},
        {"E5 twelfth fret", 76, false, {}},
        {"E6 24th fret", 88, false, {}},
        {"E2 with a weak fundamental", 40, false, weak_fundamental},
        {"A2 with a weak fundamental", 45, false, weak_fundamental},
        {"G3 with a weak fundamental", 55, false, weak_fundamental},
        // a low nylon-string note whose second harmonic leads, the fundamental 12 dB under it
        {"A2 led by its octave", 45, false, nylon_low},
        {"B2 led by its octave", 47, false, nylon_low},
        {"E1 open bass string", 28, true, {}},
        {"A1", 33, true, {}},
        {"D2", 38, true, {}},
        {"G2", 43, true, {}},
        {"G3 twelfth fret", 55, true, {}},
        {"E1 with a weak fundamental", 28, true, weak_fundamental},
    };
    for (const auto& c : cases) {
        const Settings s = c.bass ? range(28, 67) : range(40, 88);
        const auto m = measure(s, pluck_window(midi_freq(c.midi), c.bass ? BASS_WINDOW : GUITAR_WINDOW, c.harmonics));
        EXPECT_EQ(std::lround(m.midi), c.midi) << c.name << ": " << m.reading.freq << " Hz";
        EXPECT_NEAR(m.midi, c.midi, 0.05f) << c.name;
        EXPECT_GE(m.reading.clarity, 0.9f) << c.name;
        EXPECT_FALSE(m.reading.power) << c.name;
    }
}

TEST(MeasurePitch, PowerSettingDecidesTheFlag) {
    struct Case {
        const char* name;
        std::vector<double> partials;
        Power power;
        float freq;
        bool flag;
    };
    const std::vector<Case> cases = {
        {"110 Hz sine, off", {110}, Power::Off, 110, false},
        {"110 Hz sine, auto", {110}, Power::Auto, 110, false},
        {"110 Hz sine, always", {110}, Power::Always, 110, true},
        {"A2 power chord, auto", {110, 165, 220}, Power::Auto, 110, true},
        {"A2 power chord, off", {110, 165, 220}, Power::Off, 110, false},
        // the root would lie 24 semitones over the lowest note: more likely a plain note
        {"E4 + fifth, auto", {330, 495}, Power::Auto, 165, false},
        {"E4 + fifth, always", {330, 495}, Power::Always, 330, true},
        {"E4 + fifth, off", {330, 495}, Power::Off, 330, false},
    };
    for (const auto& c : cases) {
        const auto m = measure(range(40, 88, c.power), sines(c.partials, GUITAR_WINDOW));
        EXPECT_NEAR(m.reading.freq, c.freq, c.freq * 0.003f) << c.name;
        EXPECT_EQ(m.reading.power, c.flag) << c.name;
        EXPECT_GT(m.reading.clarity, 0.9f) << c.name;
    }
}

TEST(MeasurePitch, SynthesizedPowerChordReadsAsItsRoot) {
    // A2, E3 and A3 plucked together, tuned equally tempered as on a guitar
    std::vector<float> x;
    for (int midi : {45, 52, 57}) add_pluck(x, RATE, 0, midi_freq(midi), 0.1, 0.2);
    const std::vector<float> window(x.begin() + 720, x.begin() + 720 + GUITAR_WINDOW);
    const auto m = measure(range(40, 88), window);
    EXPECT_EQ(std::lround(m.midi), 45);
    EXPECT_TRUE(m.reading.power);
}

TEST(MeasurePitch, FoldsUpAndMarksNotesAboveTheRange) {
    // 39 Hz lies under E2: the check doubles it to 78 Hz and folding doubles again
    const auto low = measure(range(40, 88), sines({39.0}, GUITAR_WINDOW));
    EXPECT_NEAR(low.reading.freq, 156.0f, 0.5f);

    const auto high = measure(range(40, 60), pluck_window(midi_freq(70), GUITAR_WINDOW));
    EXPECT_NEAR(high.midi, 70.0f, 0.05f);
    EXPECT_EQ(high.reading.clarity, 0.0f);
}

TEST(MeasurePitch, AWindowBeforeTheOnsetNeedsNoReservedScratch) {
    // An A2 plucked while an E2 rings, measured by a call of its own: the spectrum kept from the
    // window before must fit a scratch that nothing sized for it.
    std::vector<float> x;
    add_pluck(x, RATE, 0, midi_freq(40), 0.4, 0.2);
    const size_t onset = 9600;
    add_pluck(x, RATE, onset, midi_freq(45), 0.2, 0.3);
    FftEngine fft;
    PitchScratch scratch;
    const std::span<const float> all(x);
    const auto r = measure_pitch(fft, scratch, range(40, 88), RATE, all.subspan(onset + 720, GUITAR_WINDOW),
                                 all.subspan(onset - GUITAR_WINDOW, GUITAR_WINDOW));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(std::lround(hz_midi(r->freq)), 45) << r->freq << " Hz";
}
