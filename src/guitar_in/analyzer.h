// Onset and note analysis of one input session: samples in, note events out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "settings.h"

namespace quillmere_lib::guitar_in {

enum class RejectReason { Weak, SameNote, Unclear };

// Positions count samples since the analyzer was built.
struct NoteStart {
    uint32_t id = 0;
    uint64_t onset = 0;
    std::optional<int32_t> midi;  // none for a dead note
    float cents = 0;
    bool power = false;
    float clarity = 0;
    float strength = 0;  // dB
    float level = 0;     // dB
};
struct NoteOff {
    uint32_t id = 0;
    uint64_t at = 0;
};
struct Rejected {
    uint64_t at = 0;
    RejectReason reason = RejectReason::Weak;
    std::optional<int32_t> midi;
    float clarity = 0, strength = 0, level = 0;
};
struct Level {
    uint64_t at = 0;
    float db = 0;
    float hz = 0;  // tuner pitch, 0 when none
};
using AnalysisEvent = std::variant<NoteStart, NoteOff, Rejected, Level>;

class Analyzer {
public:
    Analyzer(const Settings& settings, float sample_rate);
    ~Analyzer();
    Analyzer(Analyzer&&) noexcept;
    Analyzer& operator=(Analyzer&&) noexcept;

    // Appends the events of this block, in the order they arise; never allocates per sample.
    void process(std::span<const float> samples, std::vector<AnalysisEvent>& events);
    // Decides candidates up to `limit`; see the note tracking.
    void flush(uint64_t limit, std::vector<AnalysisEvent>& events);
    // The end of a session: decides a note still being measured and ends the sounding one.
    void end_note(uint64_t at, std::vector<AnalysisEvent>& events);

    uint64_t processed() const;
    std::optional<uint32_t> sounding() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace quillmere_lib::guitar_in
