#include "analyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pitch.h"

// Onsets come from spectral flux (the summed rise of log magnitudes between hops, after
// Bello et al. 2005, "A Tutorial on Onset Detection in Music Signals") and from a rise of the
// short-term level; an attack's strength is its rise from the dip just before it, and an attack
// that breaks the ringing note's periodicity (a string picked again) counts as a pick however
// soft. Each accepted onset is then measured with YIN over a few windows and decided as a note, a
// repetition, a dead note or an unclear attack. Monophonic: one note sounds.
namespace quillmere_lib::guitar_in {

namespace {

constexpr size_t RING_SIZE = 65536;
constexpr uint64_t RING_MASK = RING_SIZE - 1;
constexpr size_t FRAME = 1024;
// Below this correlation with the ringing note a period earlier, an attack restarted the string.
constexpr float RESTART_CORRELATION = 0.9f;
// Under this correlation, and with the level back at the note's peak, a soft attack picked the string
// again: a sustained distorted note repeated hardly rises, but restarts with new phases where the
// beats of a held chord or a low string keep more of the old ones and stay under the peak.
constexpr float REPICK_CORRELATION = 0.75f;
// A chorused or beating tone changes its waveform from period to period on its own: an attack whose
// first samples continue the ringing note this much better than the note continued itself 50-100 ms
// before restarted nothing (a chorus swell on a loud clean tone correlates 0.8 where the note 50 ms
// earlier did 0.3-0.5; a soft re-pick on a distorted tone 0.1 better at most).
constexpr float SELF_CONTINUITY_MARGIN = 0.15f;
constexpr float REPICK_PEAK_DB = 1.0f;
// A soft attack whose first samples continue the ringing note under this correlation (but over
// RESTART_CORRELATION) is judged again on its next 10 ms: on a loud, clipped E2 an A2 or a G2 picked
// over it continue the E2 0.91-0.92 at first and 0.55-0.60 then; the swells and beats of a ringing
// note continue it 0.95 or more from the start.
constexpr float LATE_CORRELATION = 0.95f;
// A string picked again in phase with its ringing rises little over its low partials, but its high
// partials come back far louder than they rang: a same-pitch attack that rose a pick (or that only
// the high-frequency onset found and that restarted the string's vibration: a steel-string E3
// struck again rises 1.3 dB) and whose high-frequency content, past the pick's scrape, rose this
// much over the retrigger strength is picked again. So raising the retrigger strength still makes one long note of what rings.
// Chorus swells on a loud tone rise under 7 dB there, nylon and steel re-picks 9 dB or more.
constexpr float HIGH_OVER_RETRIGGER_DB = 2.0f;
// A string picked again brings its high partials back about as loud as its last pick did; a swell
// of the ringing note (a chorus on a loud tone, low strings beating) leaves them well under: a
// same-pitch attack that rose under the repick's high-partial rise and whose high partials, 10-20
// ms after the onset, stay this far under those of the note's own attack is that note ringing on,
// however much its level rose. Loud chorus swells stay 5.8 dB under, beating low steel and nylon
// strings 6-9 dB; re-picks on a distorted tone, whose high partials the clipping holds down, come
// within 5 dB.
constexpr float HIGH_UNDER_PICK_DB = 5.5f;
// A string picked hard again over its own loud ringing hardly rises in level (1.8-2.4 dB on a
// steel-string E2) but its high partials, past the pick's scrape, rise this much over the dip
// before the attack (26-27 dB there; no soft attack that was no pick rose over 7 dB): a soft
// attack that does is a pick, taken when it reads as the note that sounds.
constexpr float HIGH_PICK_DB = 12.0f;
// An onset is moved back over rising blocks whose peak is this many times the quietest block's.
constexpr float RISE_OVER_FLOOR = 3.0f;
// A quiet attack is judged again over this many attack lengths.
constexpr uint64_t SWELL_SPANS = 3;
// How fast the phrase's peak level is forgotten.
constexpr float PHRASE_FALL_DB_PER_S = 3.0f;
// A soft attack (a nylon string re-picked with the thumb) peaks in the flux under its threshold and
// raises the level less than a rise onset needs: a flux peak over this share of the threshold with,
// within 20 ms, a level rise of WEAK_RISE_DB is an onset too, when the flux above 2 kHz stayed under
// WEAK_HIGH_FLUX (on a clipped or chorused tone a swell moves the upper partials as much) and no
// onset came in the last 100 ms (the swell after an attack).
constexpr float WEAK_FLUX = 0.5f;
constexpr float WEAK_RISE_DB = 4.5f;
constexpr float WEAK_HIGH_FLUX = 1.0f;
// A string struck again while it rings can raise the level and the flux hardly at all (2-4 dB on a
// hard-picked steel or nylon string), but its upper partials come back at once, 11-15 dB over their
// ringing: a rise of the high-frequency level (the signal's first difference over HIGH_LEN samples)
// by HIGH_RISE_DB over its lowest of the last 35 ms, and HIGH_OVER_LEVEL_DB more than the level rose,
// is an onset too, when no onset came in the last 100 ms and, over the next HIGH_WAIT hops, neither
// a flux or level onset (they place an attack better) nor a level rise that the level test will take
// follows. A chorus swell on a loud tone raises the high partials about as much as the rest.
constexpr float HIGH_RISE_DB = 8.0f;
constexpr float HIGH_OVER_LEVEL_DB = 6.0f;
constexpr uint64_t HIGH_LEN = 256;
constexpr uint64_t HIGH_WAIT = 3;

uint64_t sub0(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// A queue that keeps its storage: pushes reuse freed slots and only grow past the capacity given.
template <class T>
class Queue {
public:
    explicit Queue(size_t capacity) : items_(std::max<size_t>(capacity, 1)) {}
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const T& operator[](size_t i) const { return items_[(head_ + i) % items_.size()]; }
    const T& front() const { return items_[head_]; }
    void pop_front() {
        head_ = (head_ + 1) % items_.size();
        --count_;
    }
    void push_back(const T& v) {
        if (count_ == items_.size()) grow();
        items_[(head_ + count_) % items_.size()] = v;
        ++count_;
    }

private:
    void grow() {
        std::vector<T> bigger(items_.size() * 2);
        for (size_t i = 0; i < count_; ++i) bigger[i] = (*this)[i];
        items_ = std::move(bigger);
        head_ = 0;
    }
    std::vector<T> items_;
    size_t head_ = 0, count_ = 0;
};

struct SoundingNote {
    std::optional<int32_t> midi;  // none until decided, and for a dead note
    uint32_t id = 0;
    float peak = 0;  // dB, the highest level since the note began
    std::optional<float> high;  // dB, its attack's high-frequency level (see high_after)
};

struct NoteCandidate {
    std::optional<SoundingNote> prev;  // the sounding note before this candidate took its place
    uint64_t onset = 0;
    uint64_t measure_from = 0;
    std::optional<PitchReading> best;
    uint32_t id = 0;
    float strength = 0, level = 0;
    uint32_t attempts = 0;
    bool fresh = false;  // an attack restarted the sounding note's vibration
    float before = 0;    // dB, the level the first attack rose from
    bool soon = false;   // within the merge span of the previous candidate's onset
    float continuity = 1.0f;  // the lowest continuity of its attacks with the sounding note
    bool struck = false;  // an attack only the high-frequency rise found restarted the sounding note
    bool scraped = false;  // taken, though soft, for its high partials alone: a pick only on the sounding note's pitch
};

struct LevelEntry {
    uint64_t at = 0;
    float db = 0;
};

int32_t nearest_midi(float v) { return static_cast<int32_t>(std::round(v)); }

}  // namespace

struct Analyzer::State {
    State(const Settings& s, float rate);

    // analysis thread: the per-block path below never allocates once construction is done
    void hop_step(uint64_t c, std::vector<AnalysisEvent>& events);
    float level_db(uint64_t from, uint64_t count) const;
    std::span<const float> read_ring(uint64_t from, uint64_t count, std::vector<float>& into) const;
    void pick_onset(uint64_t c);
    void evaluate_attack(uint64_t c, float level512, std::vector<AnalysisEvent>& events);
    float continuity(uint64_t from, uint64_t len, uint64_t p, float period) const;
    void report_level(uint64_t c, float level512, std::vector<AnalysisEvent>& events);

    // note tracking
    uint64_t window_start(const NoteCandidate& cand, uint32_t k) const;
    void take_reading(NoteCandidate& cand, std::span<const float> window);
    void accept_onset(uint64_t p, float strength, float level, float hop_level, std::vector<AnalysisEvent>& events);
    void measure_candidate(uint64_t c, std::vector<AnalysisEvent>& events);
    void decide_candidate(const NoteCandidate& cand, std::vector<AnalysisEvent>& events);
    float swell(const NoteCandidate& cand) const;
    float high_level(uint64_t from, uint64_t count) const;
    float high_rise(uint64_t p) const;
    std::optional<float> high_after(uint64_t p) const;
    void note_off_test(uint64_t c, float level512, std::vector<AnalysisEvent>& events);
    void flush(uint64_t limit, std::vector<AnalysisEvent>& events);
    void end_note(uint64_t at, std::vector<AnalysisEvent>& events);

    Settings settings;
    float sample_rate;
    uint64_t hop;
    uint64_t processed = 0;
    uint64_t next_hop = FRAME;
    float dc_coeff;
    float dc_prev_in = 0, dc_prev_out = 0;
    std::vector<float> ring;
    std::array<float, FRAME> hann_window{};
    FftEngine fft;
    PitchScratch scratch;
    FftBuffer frame;
    std::vector<float> prev_spectrum;
    Queue<float> flux_history{17};  // one over the kept count: a value is pushed before the oldest goes
    Queue<float> level256_history{14};
    Queue<float> high_history{14};
    Queue<LevelEntry> level_history;
    float flux_prev = 0, flux_prev2 = 0;
    float rise_prev = 0, rise_prev2 = 0;
    float high_prev = 0, high_prev2 = 0;  // rises of the high-frequency level
    uint64_t high_onset_at = 0;  // where a high-frequency rise becomes an onset, unless another came
    float threshold_prev = std::numeric_limits<float>::max();
    std::optional<uint64_t> last_onset, pending_onset, last_detected;
    std::optional<uint64_t> last_note_onset;  // where the last candidate began
    bool pending_swell = false;  // the pending onset is judged again on its first 30 ms
    bool pending_late = false;   // the pending soft onset is judged again on its first 20 ms
    bool pending_scrape = false;  // the pending soft onset waits for its high partials past the pick's scrape
    uint64_t pending_peak = 0;   // where the detection function peaked, at or after the pending onset
    bool pending_moved = false;  // the pending onset was moved up to the attack
    uint64_t weak_flux_until = 0;       // a weaker flux peak counts up to here
    std::array<float, 8> hi_history{};  // the flux above 2 kHz of the last hops
    size_t hi_next = 0;
    bool pending_flux = false;  // the spectral flux peaked for the pending onset, not only the level
    bool pending_high = false;  // the pending onset came from the high-frequency rise alone
    float phrase_peak = -120.0f;  // dB, the highest level lately, falling slowly
    std::optional<SoundingNote> sounding;
    std::optional<NoteCandidate> candidate;
    uint32_t next_id = 1;
    float note_level;
    uint64_t next_level_at = 0;

    // derived sizes, all in samples
    uint64_t flux_bins;
    uint64_t min_onset_gap;   // 40 ms between accepted onsets
    uint64_t attack_len;      // 10 ms of attack
    uint64_t history_len;     // 150 ms of levels
    uint64_t recent_len;      // 100 ms before an onset
    uint64_t level_every;     // 33 ms between level reports
    uint64_t tuner_window, tuner_min_lag, tuner_max_lag;
    uint64_t pitch_window;    // R: two periods 13 semitones under the lowest note, plus 64
    uint64_t window_delay;    // windows begin 15 ms after the onset
    uint64_t merge_len;       // 70 ms: a later attack belongs to the same candidate
    uint64_t deadline;        // 250 ms of windows at most
    uint64_t off_guard;       // no note ends within 30 ms of an onset
    uint64_t low_period;      // one period of the lowest note
    uint64_t rise_len;        // the short level of the rise test
    uint64_t after_len;       // the attack's level, after the onset
    uint64_t before_len;      // the level before the onset
    uint64_t dip_len;         // the short levels of the dip before an onset
    uint64_t dip_span;        // how far before an onset the dip is looked for
    uint64_t weak_span;       // 20 ms from a weaker flux peak to its level rise
    uint64_t weak_gap;        // 100 ms after an onset without weaker ones

    std::vector<float> window_buf, before_buf, peaks;
};

Analyzer::State::State(const Settings& s, float rate)
    : settings(s),
      sample_rate(rate),
      hop(std::clamp<uint64_t>(whole(std::round(0.0027f * rate)), 64, 512)),
      dc_coeff(1.0f - 125.66371f / rate),  // high-pass at 20 Hz: 125.66371 = 2 pi 20
      ring(RING_SIZE, 0.0f),
      frame(FRAME),
      prev_spectrum(FRAME / 2, 0.0f),
      level_history(static_cast<size_t>(std::min<uint64_t>(whole(0.15f * rate) / 64 + 2, 1u << 16))),
      note_level(s.gate_db + 35.0f) {
    for (size_t n = 0; n < FRAME; ++n)
        hann_window[n] = 0.5f - 0.5f * std::cos(static_cast<float>(n) * 6.2831855f / 1023.0f);
    flux_bins = std::min<uint64_t>(whole(5000.0f / rate * 1024.0f), FRAME / 2);
    min_onset_gap = whole(0.04f * rate);
    attack_len = whole(0.01f * rate);
    history_len = whole(0.15f * rate);
    recent_len = whole(0.1f * rate);
    level_every = whole(0.033f * rate);
    tuner_max_lag = whole(std::ceil(rate / midi_hz(s.low_midi - 1.0f)));
    tuner_min_lag = whole(std::fmax(std::floor(rate / midi_hz(s.high_midi + 1.0f)), 2.0f));
    tuner_window = std::min<uint64_t>(2 * std::min<uint64_t>(tuner_max_lag, 8192) + 64, 8192);
    pitch_window = std::min<uint64_t>(
        2 * std::min<uint64_t>(whole(std::ceil(rate / midi_hz(s.low_midi - 13.0f))), 8192) + 64, 8192);
    window_delay = whole(0.015f * rate);
    merge_len = whole(0.07f * rate);
    deadline = whole(0.25f * rate);
    off_guard = whole(0.03f * rate);
    // Levels of less than a period swing with the phase of a low note: a low E on bass read as a
    // new attack every few periods. The rise, the dip before an attack and, under 68 Hz (where
    // 10 ms is less than half a period), the attack's own levels span a period of the lowest note.
    low_period = std::min<uint64_t>(whole(std::ceil(rate / midi_hz(s.low_midi))), 8192);
    rise_len = std::max<uint64_t>(256, low_period);
    const bool low_string = midi_hz(s.low_midi) < 68.0f;
    after_len = low_string ? std::max(attack_len, low_period) : attack_len;
    before_len = low_string ? std::max<uint64_t>(512, low_period) : 512;
    dip_len = std::max<uint64_t>(256, low_period);
    dip_span = std::max<uint64_t>(whole(0.03f * rate), 2 * dip_len);
    weak_span = whole(0.02f * rate);
    weak_gap = whole(0.1f * rate);

    // Everything the hops will need, made now: plans of every length, scratch and window buffers.
    const uint64_t longest = std::max(tuner_window, pitch_window);
    scratch.reserve(longest);
    fft.forward(FRAME);
    fft.prepare(std::max<size_t>(scratch.spectrum.size(), scratch.a.size()));
    window_buf.resize(longest);
    before_buf.resize(longest);
    peaks.resize((2 * 512 + FRAME) / 32 + 1);
}

float Analyzer::State::level_db(uint64_t from, uint64_t count) const {
    float sum = 0.0f;
    for (uint64_t i = 0; i < count; ++i) {
        const float v = ring[(from + i) & RING_MASK];
        sum += v * v;
    }
    const float n = count == 0 ? 1.0f : static_cast<float>(count);
    return 10.0f * std::log10(sum / n + 1e-12f);
}

std::span<const float> Analyzer::State::read_ring(uint64_t from, uint64_t count, std::vector<float>& into) const {
    if (into.size() < count) into.resize(count);
    for (uint64_t i = 0; i < count; ++i) into[i] = ring[(from + i) & RING_MASK];
    return {into.data(), static_cast<size_t>(count)};
}

void Analyzer::State::hop_step(uint64_t c, std::vector<AnalysisEvent>& events) {
    // Spectrum and spectral flux: the summed increase of log-compressed magnitudes up to 5 kHz.
    float flux = 0.0f, flux_hi = 0.0f;
    const uint64_t hi_bin = whole(2000.0f / sample_rate * 1024.0f);
    if (flux_bins >= 2) {
        std::complex<float>* X = frame.data();
        for (size_t i = 0; i < FRAME; ++i) X[i] = {ring[(c - FRAME + i) & RING_MASK] * hann_window[i], 0.0f};
        fft.forward(FRAME).run(X);
        for (uint64_t k = 1; k < flux_bins; ++k) {
            const float v = std::log(1.0f + std::hypot(X[k].real(), X[k].imag()) * 100.0f * (1.0f / 1024.0f));
            flux += std::max(v - prev_spectrum[k], 0.0f);
            if (k >= hi_bin) flux_hi += std::max(v - prev_spectrum[k], 0.0f);
            prev_spectrum[k] = v;
        }
    }

    const float level512 = level_db(c - std::min<uint64_t>(c, 512), std::min<uint64_t>(c, 512));
    float threshold = 3.0f;
    if (!flux_history.empty()) {
        float sum = 0.0f;
        for (size_t i = 0; i < flux_history.size(); ++i) sum += flux_history[i];
        threshold = std::max(1.6f * (sum / static_cast<float>(flux_history.size())), 3.0f);
    }
    flux_history.push_back(flux);
    if (flux_history.size() > 16) flux_history.pop_front();

    level_history.push_back({c, level512});
    while (level_history.front().at + history_len < c) level_history.pop_front();

    const float level256 = level_db(c - std::min<uint64_t>(c, rise_len), std::min<uint64_t>(c, rise_len));
    // How far a level rose over its lowest of the last 13 hops (about 35 ms), then notes it.
    const auto rise_over = [](Queue<float>& history, float now) {
        float rise = 0.0f;
        if (!history.empty()) {
            float m = history[0];
            for (size_t i = 1; i < history.size(); ++i) m = std::fmin(m, history[i]);
            rise = now - m;
        }
        history.push_back(now);
        if (history.size() > 13) history.pop_front();
        return rise;
    };
    const float rise = rise_over(level256_history, level256);

    double high_sum = 0.0;
    for (uint64_t i = c - HIGH_LEN; i < c; ++i) {
        const float d = ring[i & RING_MASK] - ring[(i - 1) & RING_MASK];
        high_sum += static_cast<double>(d) * d;
    }
    const float high_db = 10.0f * std::log10(static_cast<float>(high_sum / HIGH_LEN) + 1e-12f);
    const float high_rise = rise_over(high_history, high_db);

    // The peak tests look at the previous hop, so onsets are found one hop late.
    const bool flux_peak = flux_prev > threshold_prev && flux_prev > flux_prev2 && flux_prev >= flux;
    const bool rise_peak = rise_prev >= 6.0f && rise_prev > rise_prev2 && rise_prev >= rise;
    if (!flux_peak && flux_prev > WEAK_FLUX * threshold_prev && flux_prev > flux_prev2 && flux_prev >= flux)
        weak_flux_until = c + weak_span;
    hi_history[hi_next++ % hi_history.size()] = flux_hi;
    float hi_recent = 0.0f;
    for (const float v : hi_history) hi_recent = std::fmax(hi_recent, v);
    const bool weak_peak = !flux_peak && !rise_peak && c <= weak_flux_until && rise_prev >= WEAK_RISE_DB &&
                           rise_prev > rise_prev2 && rise_prev >= rise && hi_recent <= WEAK_HIGH_FLUX &&
                           !(last_onset && c < *last_onset + weak_gap);
    if (flux_peak || rise_peak || weak_peak || rise_prev >= 6.0f) {
        high_onset_at = 0;
    } else if (high_onset_at == 0 && high_prev >= HIGH_RISE_DB &&
               high_prev - rise_prev >= HIGH_OVER_LEVEL_DB && high_prev > high_prev2 && high_prev >= high_rise &&
               !pending_onset && !(last_onset && c < *last_onset + weak_gap) &&
               !(last_detected && c < *last_detected + weak_gap)) {
        high_onset_at = c + HIGH_WAIT * hop;
    }
    const bool high_peak = high_onset_at != 0 && c >= high_onset_at;
    if (high_peak) high_onset_at = 0;
    if (flux_peak || rise_peak || weak_peak || high_peak) {
        const bool was_pending = pending_onset.has_value();
        pick_onset(c);
        if (pending_onset && !was_pending) {
            pending_flux = false;
            pending_high = !flux_peak && !rise_peak && !weak_peak;
        }
    }
    if (flux_peak && pending_onset) pending_flux = true;
    phrase_peak = std::fmax(level512, phrase_peak - PHRASE_FALL_DB_PER_S * static_cast<float>(hop) / sample_rate);

    evaluate_attack(c, level512, events);

    flux_prev2 = flux_prev;
    flux_prev = flux;
    rise_prev2 = rise_prev;
    rise_prev = rise;
    high_prev2 = high_prev;
    high_prev = high_rise;
    threshold_prev = threshold;

    measure_candidate(c, events);
    note_off_test(c, level512, events);
    report_level(c, level512, events);
}

void Analyzer::State::pick_onset(uint64_t c) {
    const uint64_t p0 = c - hop;
    if (last_onset && !(sub0(p0, *last_onset) > min_onset_gap)) return;
    // While an onset waits for its attack evaluation, later peaks are dropped, not queued.
    if (pending_onset) return;

    // Refine to the 32-sample block where the peak amplitude jumps most, searching from two hops back.
    uint64_t p = p0;
    const uint64_t s = std::max(sub0(c - hop, hop + FRAME), sub0(c, 65535));
    const uint64_t searched = c - s;
    if (searched >= 64) {
        const uint64_t blocks = searched / 32;
        if (peaks.size() < blocks) peaks.resize(blocks);
        for (uint64_t k = 0; k < blocks; ++k) {
            float peak = 0.0f;
            for (uint64_t i = 0; i < 32; ++i) peak = std::fmax(peak, std::fabs(ring[(s + 32 * k + i) & RING_MASK]));
            peaks[k] = peak;
        }
        uint64_t best_k = 1;
        float best_jump = -std::numeric_limits<float>::infinity();
        for (uint64_t k = 1; k < blocks; ++k) {
            const float before = k == 1 ? peaks[0] : std::fmax(peaks[k - 1], peaks[k - 2]);
            const float jump = peaks[k] - before;
            if (jump > best_jump) {
                best_jump = jump;
                best_k = k;
            }
        }
        // Back to where the rise began: a slow attack's steepest block comes well after its start.
        // Earlier blocks count while they still rise and stand well above the quietest one before.
        float floor_peak = peaks[0];
        for (uint64_t k = 1; k < best_k; ++k) floor_peak = std::fmin(floor_peak, peaks[k]);
        while (best_k > 1 && peaks[best_k - 1] < peaks[best_k] && peaks[best_k - 1] > RISE_OVER_FLOOR * floor_peak)
            --best_k;
        p = s + 32 * best_k;
    }

    if (pending_onset && pending_scrape) return;
    if (last_onset && p <= *last_onset + min_onset_gap) return;
    if (last_detected && p <= *last_detected + min_onset_gap / 4) return;
    pending_onset = p;
    pending_peak = p0;
    last_detected = p;
}

void Analyzer::State::evaluate_attack(uint64_t c, float level512, std::vector<AnalysisEvent>& events) {
    if (!pending_onset ||
        c < *pending_onset + (pending_swell ? SWELL_SPANS * after_len : pending_late ? 2 * after_len : after_len))
        return;
    const uint64_t p = *pending_onset;

    // The strength is measured from the dip just before the attack: a released or damped string
    // leaves a short gap that a level over the 512 samples before hides, and without it a picked
    // note repeated on a ringing string, or any attack on a compressed distorted tone, reads as weak.
    float after = level_db(p, after_len);
    if (pending_swell)
        for (uint64_t at = p + after_len / 2; at + after_len <= p + SWELL_SPANS * after_len; at += after_len / 2)
            after = std::fmax(after, level_db(at, after_len));
    const uint64_t before_count = std::min<uint64_t>(p, before_len);
    float before = level_db(p - before_count, before_count);
    for (uint64_t at = sub0(p, dip_span); at + dip_len <= p; at += dip_len / 2)
        before = std::fmin(before, level_db(at, dip_len));
    const float strength = after - before;
    float recent = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < level_history.size(); ++i) {
        const LevelEntry& e = level_history[i];
        if (e.at + recent_len > p && e.at <= p) recent = std::fmax(recent, e.db);
    }

    if (!(strength > 0.5f && after > settings.gate_db)) {
        // The steepest peak jump can lie before the attack (a released note's thump on a distorted
        // tone): then the attack is where the level rises most up to the detection's peak.
        if (!pending_swell && pending_peak > p) {
            uint64_t best = p;
            float best_rise = 0.0f;
            for (uint64_t at = std::max(p + 32, attack_len); at <= pending_peak; at += 32) {
                const float rise = level_db(at, attack_len) - level_db(at - attack_len, attack_len);
                if (rise > best_rise) {
                    best_rise = rise;
                    best = at;
                }
            }
            pending_peak = 0;
            if (best > p) {
                pending_moved = true;
                pending_onset = best;
                last_detected = best;
                return;
            }
        }
        pending_onset.reset();
        pending_swell = false;
        pending_late = false;
        pending_scrape = false;
        pending_moved = false;
        return;
    }
    // A soft attack that restarted the ringing note's vibration is a pick all the same: on a
    // compressed distorted tone or a long-ringing string the level hardly rises. Judged again, a
    // soft attack that nearly broke the periodicity counts its next 10 ms too: a note picked on a
    // loud clipped one (an A2 on a ringing E2) takes that long to show through.
    const float period =
        sounding && sounding->midi ? sample_rate / midi_hz(static_cast<float>(*sounding->midi)) : 0.0f;
    const float first = period > 0.0f ? continuity(p + after_len / 2, after_len - after_len / 2, p, period) : 1.0f;
    const float carried = pending_late ? std::fmin(first, continuity(p + after_len, after_len, p, period)) : first;
    const bool fresh = carried < RESTART_CORRELATION;
    // How well the note continued itself before the attack, at its worst over the same stretch 50,
    // 75 and 100 ms earlier; measured only for an attack that broke its periodicity. A chorus
    // drifts in and out of phase: a loud E4 swelling 180 ms after its pick continues it 0.65, as
    // the note continued itself 100 ms before (0.45), though better than 50 ms before (0.56). The
    // earlier stretches count only past the note's own attack, which continues nothing (a distorted
    // E2 picked again 100 ms after its last pick would read as a swell).
    float self = 1.0f;
    if (fresh)
        for (const float seconds : {0.05f, 0.075f, 0.1f}) {
            const uint64_t back = whole(seconds * sample_rate);
            if (p <= back || (seconds > 0.05f && last_note_onset && p - back < *last_note_onset + 3 * after_len))
                continue;
            self = std::fmin(self,
                             continuity(p - back + after_len / 2, after_len - after_len / 2, p - back, period));
        }
    const bool restarted = fresh && !(carried > self + SELF_CONTINUITY_MARGIN);
    const bool soft = strength < settings.pick_db && !fresh;
    // Released notes ringing together beat by a few dB, and a beat rises like a soft pick: an onset
    // the level alone found, well under the phrase's recent peak and no louder than what just
    // sounded, is taken for one. Not one the high-frequency rise found that broke the ringing note's
    // periodicity as a string picked again does (a nylon-string E2 hard-picked on a ringing B2, 5 dB
    // under the phrase's peak): a beat raises the high partials no more than the rest.
    const bool under_recent = after < recent - 5.0f;
    const bool beat_like = !pending_flux && !(pending_high && carried < REPICK_CORRELATION);
    const bool quiet_else = after < note_level - 24.0f ||
                            (strength < settings.pick_db + 6.0f && after < note_level - 5.0f) ||
                            (beat_like && after < phrase_peak - 4.0f && after < recent + 2.0f);
    const bool quiet = under_recent || quiet_else;
    // A pick that is still quiet 10 ms on may be a distorted or slow attack swelling out of the
    // dip: judged again on its loudest 10 ms of the first 30. Not a moved onset: on a chorused tone
    // the swells that follow an attack would pass as picks.
    if (!soft && quiet && !pending_swell && !pending_moved) {
        pending_swell = true;
        return;
    }
    if (soft && first < LATE_CORRELATION && !pending_late && !pending_swell) {
        pending_late = true;
        return;
    }
    // A soft attack is judged once its high partials past the pick's scrape begin to come in.
    if (soft && !high_after(p)) {
        pending_scrape = true;
        return;
    }
    const bool struck = pending_high && fresh;
    pending_onset.reset();
    pending_swell = false;
    pending_late = false;
    pending_scrape = false;
    pending_moved = false;
    // Judged again, an attack that is quiet only for lying 5 dB under what sounded in the last 100
    // ms is a pick when it rose a pick and 3 dB out of its dip: a low string picked in a fast riff
    // starts that far under the peak of the higher note before it, but rises 7-8 dB.
    const bool scraped = soft && high_rise(p) >= HIGH_PICK_DB;
    if ((soft && !scraped) || quiet_else || (under_recent && strength < settings.pick_db + 3.0f)) {
        events.push_back(Rejected{p, RejectReason::Weak, std::nullopt, 0.0f, strength, after});
        return;
    }
    accept_onset(p, strength, after, level512, events);
    if (candidate) candidate->fresh = candidate->fresh || restarted;
    if (candidate) candidate->struck = candidate->struck || struck || scraped;
    if (candidate && candidate->onset == p) candidate->scraped = scraped;
    if (candidate) candidate->continuity = std::fmin(candidate->continuity, carried);
    if (candidate && candidate->onset == p) candidate->before = before;
    last_onset = p;
}

// How well the attack's first samples continue the note that sounds: the highest normalised
// correlation of the stretch after the onset with the same stretch a whole number of the note's
// periods earlier (within 3 %, for tuning and vibrato). Near 1 when the string only got louder in
// phase; lower when it was picked again, which restarts its vibration with new phases.
float Analyzer::State::continuity(uint64_t from, uint64_t len, uint64_t p, float period) const {
    // An even number of periods too: a power chord's fifth repeats only every second period.
    const float k = std::ceil(static_cast<float>(from + len - p + 64) / period);
    const float k_even = 2.0f * std::ceil(k / 2.0f);
    const uint64_t lo = whole(std::floor(k * period * 0.97f)), hi = whole(std::ceil(k_even * period * 1.03f));
    if (hi > from || hi + RING_SIZE / 2 < processed - from) return 1.0f;
    const uint64_t gap_lo = whole(std::ceil(k * period * 1.03f)), gap_hi = whole(std::floor(k_even * period * 0.97f));
    double ss = 0.0;
    for (uint64_t i = 0; i < len; ++i) {
        const float v = ring[(from + i) & RING_MASK];
        ss += static_cast<double>(v) * v;
    }
    float best = -1.0f;
    for (uint64_t lag = lo; lag <= hi; ++lag) {
        if (lag > gap_lo && lag < gap_hi) lag = gap_hi;
        double sr = 0.0, rr = 0.0;
        for (uint64_t i = 0; i < len; ++i) {
            const float a = ring[(from + i) & RING_MASK], b = ring[(from + i - lag) & RING_MASK];
            sr += static_cast<double>(a) * b;
            rr += static_cast<double>(b) * b;
        }
        if (ss > 0.0 && rr > 0.0) best = std::fmax(best, static_cast<float>(sr / std::sqrt(ss * rr)));
    }
    return best;
}

void Analyzer::State::report_level(uint64_t c, float level512, std::vector<AnalysisEvent>& events) {
    if (c < next_level_at) return;
    next_level_at = c + level_every;
    float hz = 0.0f;
    if (level512 > settings.gate_db && c >= tuner_window) {
        const auto window = read_ring(c - tuner_window, tuner_window, window_buf);
        const auto estimate = yin_detect(fft, scratch, window, tuner_min_lag, tuner_max_lag, 0.12f);
        if (estimate && estimate->cmnd < 0.3f) hz = sample_rate / estimate->period;
    }
    events.push_back(Level{c, level512, hz});
}

// Windows a quarter of a window apart: a short note (a staccato power chord) is periodic only for a
// few tens of milliseconds between its attack and its release, which half-window steps straddle.
uint64_t Analyzer::State::window_start(const NoteCandidate& cand, uint32_t k) const {
    return cand.measure_from + window_delay + (pitch_window / 4) * k;
}

void Analyzer::State::take_reading(NoteCandidate& cand, std::span<const float> window) {
    std::span<const float> before;
    // The window just before the onset: what still rings from the previous note.
    if (cand.onset >= window.size() && processed - (cand.onset - window.size()) <= RING_SIZE)
        before = read_ring(cand.onset - window.size(), window.size(), before_buf);
    const auto reading = measure_pitch(fft, scratch, settings, sample_rate, window, before);
    if (reading && (!cand.best || reading->clarity > cand.best->clarity)) cand.best = reading;
}

void Analyzer::State::accept_onset(uint64_t p, float strength, float level, float hop_level,
                                   std::vector<AnalysisEvent>& events) {
    // A second attack soon after the first (a pick scrape, a slide's start) belongs to the same
    // note: measure again from it.
    if (candidate && p < candidate->onset + merge_len) {
        candidate->measure_from = p;
        candidate->attempts = 0;
        candidate->best.reset();
        candidate->strength = std::fmax(candidate->strength, strength);
        candidate->level = std::fmax(candidate->level, level);
        return;
    }
    flush(p, events);
    const uint32_t id = next_id++;
    candidate = NoteCandidate{sounding, p, p, std::nullopt, id, strength, level, 0, false, 0.0f};
    // The same holds for a note already decided from its first windows: an attack this soon
    // after it is a new note only at another pitch.
    candidate->soon = last_note_onset && p < *last_note_onset + merge_len;
    last_note_onset = p;
    sounding = SoundingNote{std::nullopt, id, hop_level, std::nullopt};
}

void Analyzer::State::measure_candidate(uint64_t c, std::vector<AnalysisEvent>& events) {
    while (candidate) {
        const uint64_t ws = window_start(*candidate, candidate->attempts);
        if (ws + pitch_window > c) return;
        take_reading(*candidate, read_ring(ws, pitch_window, window_buf));
        ++candidate->attempts;
        const bool clear = candidate->best && candidate->best->clarity >= settings.clarity;
        const bool too_late = window_start(*candidate, candidate->attempts) + pitch_window >
                              candidate->measure_from + deadline;
        if (clear || too_late) {
            const NoteCandidate cand = *candidate;
            candidate.reset();
            decide_candidate(cand, events);
        }
    }
}

void Analyzer::State::flush(uint64_t limit, std::vector<AnalysisEvent>& events) {
    if (!candidate) return;
    NoteCandidate cand = *candidate;
    candidate.reset();
    const uint64_t ws = window_start(cand, cand.attempts);
    const uint64_t end = std::min({ws + pitch_window, limit, processed});
    if ((!cand.best || cand.best->clarity < settings.clarity) && end > ws + 256) {
        const uint64_t from = std::max(ws, sub0(processed, RING_SIZE));
        if (from < end) take_reading(cand, read_ring(from, end - from, window_buf));
    }
    decide_candidate(cand, events);
}

// The attack's rise over its first 30 ms: a distorted tone picked again may dip and swell back
// more slowly than the 10 ms of the attack evaluation.
float Analyzer::State::swell(const NoteCandidate& cand) const {
    float rise = cand.strength;
    for (uint64_t at = cand.onset; at <= cand.onset + 3 * attack_len && at + attack_len <= processed;
         at += attack_len / 2)
        rise = std::fmax(rise, level_db(at, attack_len) - cand.before);
    return rise;
}

// The level of the signal's second difference over a stretch (see high_rise).
float Analyzer::State::high_level(uint64_t from, uint64_t count) const {
    double sum = 0.0;
    for (uint64_t i = 0; i < count; ++i) {
        const float d = ring[(from + i) & RING_MASK] - 2.0f * ring[(from + i - 1) & RING_MASK] +
                        ring[(from + i - 2) & RING_MASK];
        sum += static_cast<double>(d) * d;
    }
    return 10.0f * std::log10(static_cast<float>(sum / static_cast<double>(std::max<uint64_t>(count, 1))) + 1e-12f);
}

// The rise of the attack's high-frequency content from the dip before it to its loudest 10 ms
// between 10 and 30 ms after the onset (a pick's scrape lasts a few milliseconds; the restarted
// string's upper partials ring on): the level of the signal's second difference, which weights
// each partial by the fourth power of its frequency (a steeper form of Masri's high-frequency
// content).
float Analyzer::State::high_rise(uint64_t p) const {
    float before = std::numeric_limits<float>::max();
    for (uint64_t at = std::max<uint64_t>(sub0(p, dip_span), 2); at + dip_len <= p; at += dip_len / 2)
        before = std::fmin(before, high_level(at, dip_len));
    return high_after(p).value_or(std::numeric_limits<float>::lowest()) - before;
}

// The attack's loudest 10 ms of high-frequency content between 10 and 30 ms after the onset; none
// before those samples came.
std::optional<float> Analyzer::State::high_after(uint64_t p) const {
    std::optional<float> after;
    for (uint64_t at = p + attack_len; at <= p + 2 * attack_len && at + attack_len <= processed; at += attack_len / 2)
        after = std::fmax(after.value_or(std::numeric_limits<float>::lowest()), high_level(at, attack_len));
    return after;
}

void Analyzer::State::decide_candidate(const NoteCandidate& cand, std::vector<AnalysisEvent>& events) {
    const bool own_sounding = sounding && sounding->id == cand.id;
    const float strength = cand.strength, level = cand.level;
    if (cand.best && cand.best->clarity >= settings.clarity) {
        const float v = hz_midi(cand.best->freq);
        const int32_t m = nearest_midi(v);
        const bool repicked =
            (cand.continuity < REPICK_CORRELATION && cand.prev && level >= cand.prev->peak - REPICK_PEAK_DB) ||
            (cand.prev && cand.prev->midi == m && !cand.soon && (strength >= settings.pick_db || cand.struck) &&
             strength < settings.retrigger_db &&
             high_rise(cand.onset) >= settings.retrigger_db + HIGH_OVER_RETRIGGER_DB);
        const std::optional<float> high = high_after(cand.onset);
        const bool swelled = cand.prev && cand.prev->midi == m && cand.prev->high && high &&
                             *high < *cand.prev->high - HIGH_UNDER_PICK_DB &&
                             high_rise(cand.onset) < settings.retrigger_db + HIGH_OVER_RETRIGGER_DB;
        // Taken for its high partials alone, an attack at another pitch is no pick.
        if (cand.scraped && !(cand.prev && cand.prev->midi == m)) {
            if (own_sounding) sounding = cand.prev;
            events.push_back(Rejected{cand.onset, RejectReason::Weak, m, cand.best->clarity, strength, level});
            return;
        }
        if (cand.prev && cand.prev->midi == m &&
            (cand.soon || swelled || (strength < settings.retrigger_db && !(cand.fresh && swell(cand) >= settings.pick_db) &&
                           !repicked))) {
            // the same note, louder but in phase with its ringing (not picked again), or restarted
            // by an attack that never rose as much as a pick: it sounds on
            if (own_sounding) sounding = cand.prev;
            events.push_back(Rejected{cand.onset, RejectReason::SameNote, m, cand.best->clarity, strength, level});
            return;
        }
        if (own_sounding) sounding->midi = m;
        if (own_sounding) sounding->high = high;
        note_level = 0.7f * note_level + 0.3f * level;
        events.push_back(NoteStart{cand.id, cand.onset, m, (v - static_cast<float>(m)) * 100.0f, cand.best->power,
                                   cand.best->clarity, strength, level});
        return;
    }
    const float clarity = cand.best ? cand.best->clarity : 0.0f;
    if (settings.dead == Dead::Write && level >= note_level - settings.dead_db) {
        events.push_back(
            NoteStart{cand.id, cand.onset, std::nullopt, 0.0f, settings.power == Power::Always, clarity, strength, level});
        return;
    }
    if (own_sounding) sounding = cand.prev;
    std::optional<int32_t> midi;
    if (cand.best) midi = nearest_midi(hz_midi(cand.best->freq));
    events.push_back(Rejected{cand.onset, RejectReason::Unclear, midi, clarity, strength, level});
}

void Analyzer::State::note_off_test(uint64_t c, float level512, std::vector<AnalysisEvent>& events) {
    if (!sounding) return;
    sounding->peak = std::fmax(sounding->peak, level512);
    if (last_onset && c < *last_onset + off_guard) return;
    if (sounding->peak - 30.0f > level512 || settings.gate_db - 3.0f > level512) end_note(c, events);
}

void Analyzer::State::end_note(uint64_t at, std::vector<AnalysisEvent>& events) {
    flush(at, events);
    if (!sounding) return;
    events.push_back(NoteOff{sounding->id, at});
    sounding.reset();
}

Analyzer::Analyzer(const Settings& settings, float sample_rate)
    : state_(std::make_unique<State>(settings, sample_rate)) {}
Analyzer::~Analyzer() = default;
Analyzer::Analyzer(Analyzer&&) noexcept = default;
Analyzer& Analyzer::operator=(Analyzer&&) noexcept = default;

void Analyzer::process(std::span<const float> samples, std::vector<AnalysisEvent>& events) {
    State& s = *state_;
    for (const float x : samples) {
        const float y = s.dc_coeff * s.dc_prev_out + (x - s.dc_prev_in);
        s.dc_prev_in = x;
        s.dc_prev_out = y;
        s.ring[s.processed & RING_MASK] = y;
        ++s.processed;
        if (s.processed >= s.next_hop) {
            s.hop_step(s.processed, events);
            s.next_hop += s.hop;
        }
    }
}

void Analyzer::flush(uint64_t limit, std::vector<AnalysisEvent>& events) { state_->flush(limit, events); }
void Analyzer::end_note(uint64_t at, std::vector<AnalysisEvent>& events) { state_->end_note(at, events); }
uint64_t Analyzer::processed() const { return state_->processed; }
std::optional<uint32_t> Analyzer::sounding() const {
    if (!state_->sounding) return std::nullopt;
    return state_->sounding->id;
}

}  // namespace quillmere_lib::guitar_in
