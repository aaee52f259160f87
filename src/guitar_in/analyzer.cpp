#include "analyzer.h"

// Placeholder until the onset and pitch analysis lands: counts samples, reports nothing.
namespace quillmere_lib::guitar_in {

struct Analyzer::State {
    Settings settings;
    float sample_rate = 0;
    uint64_t processed = 0;
};

Analyzer::Analyzer(const Settings& settings, float sample_rate) : state_(std::make_unique<State>()) {
    state_->settings = settings;
    state_->sample_rate = sample_rate;
}
Analyzer::~Analyzer() = default;
Analyzer::Analyzer(Analyzer&&) noexcept = default;
Analyzer& Analyzer::operator=(Analyzer&&) noexcept = default;

void Analyzer::process(std::span<const float> samples, std::vector<AnalysisEvent>&) {
    state_->processed += samples.size();
}
void Analyzer::flush(uint64_t, std::vector<AnalysisEvent>&) {}
void Analyzer::end_note(uint64_t, std::vector<AnalysisEvent>&) {}
uint64_t Analyzer::processed() const { return state_->processed; }
std::optional<uint32_t> Analyzer::sounding() const { return std::nullopt; }

}  // namespace quillmere_lib::guitar_in
