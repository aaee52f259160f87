// What travels between an input session's threads, and the events it sends to the page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "analyzer.h"
#include "channel.h"
#include "mod.h"
#include "settings.h"

namespace quillmere_lib::guitar_in {

// Messages of the block channel, read by the analysis thread.
struct Block {
    std::vector<float> samples;  // one channel, nominally -1..1
    uint64_t position = 0;       // index of the first sample in the session
    double time_ms = 0;          // wall-clock time of the first sample
};
struct NewSettings {
    Settings settings;
};
struct StreamFailure {
    std::string text;
};
struct End {};
using AnalysisMessage = std::variant<Block, NewSettings, StreamFailure, End>;

using BlockSender = Channel<AnalysisMessage>::Sender;
using BlockReceiver = Channel<AnalysisMessage>::Receiver;
using StopSender = Channel<Unit>::Sender;
using StopReceiver = Channel<Unit>::Receiver;

struct InputHandle {
    BlockSender block_tx;
    StopSender stop_tx;
};

// The stream thread's start reply on success.
struct StreamInfo {
    std::string device_name;
    float sample_rate = 0;
    uint16_t channels = 0;
};
using StartReply = std::variant<StreamInfo, std::string>;
using ReplySender = Channel<StartReply>::Sender;

// Queues a block unless about `max_queued_s` of audio already waits unanalysed; the first refusal
// queues a stream failure instead, so a stalled analysis ends the session rather than eating memory.
// `overflowed` belongs to the sender and remembers that refusal.
bool send_block(const BlockSender& tx, Block block, float rate, bool& overflowed);
inline constexpr float MAX_QUEUED_S = 10.0f;

// How long a start waits for its stream thread (input) or monitor thread (output) to reply.
extern std::atomic<std::chrono::milliseconds> START_WAIT;

// An optional text in log lines: None, or Some("...") with quotes, backslashes and controls escaped.
std::string optional_record(const std::optional<std::string>& text);

// Milliseconds since the Unix epoch, with fraction; 0 before the epoch.
double wall_clock_ms();
// Names the calling thread (the system keeps the first 15 bytes).
void name_thread(const char* name);
// Starts a detached thread; the system's error text when it cannot be created.
template <typename F>
std::optional<std::string> spawn(F body) {
    try {
        std::thread(std::move(body)).detach();
        return std::nullopt;
    } catch (const std::system_error& e) {
        return std::string(e.what());
    }
}

// The events a session sends to the page.
namespace input_event {
struct Started {
    std::string device;
    float sample_rate = 0;
    uint16_t channels = 0;
};
struct Note {
    uint32_t id = 0;
    double t = 0;
    std::optional<int32_t> midi;
    float cents = 0;
    bool power = false;
    float clarity = 0, strength = 0, level = 0;
};
struct Rejected {
    double t = 0;
    RejectReason reason = RejectReason::Weak;
    std::optional<int32_t> midi;
    float clarity = 0, strength = 0, level = 0;
};
struct Off {
    uint32_t id = 0;
    double t = 0;
};
struct Level {
    float db = 0, hz = 0;
};
struct Error {
    std::string message;
};
struct Ended {};
}  // namespace input_event
using InputEvent = std::variant<input_event::Started, input_event::Note, input_event::Rejected, input_event::Off,
                                input_event::Level, input_event::Error, input_event::Ended>;

// Compact JSON with the keys in their fixed order; the error when a string is not valid UTF-8.
std::optional<std::string> serialize_input_event(const InputEvent& event, std::string* error = nullptr);
// Serialises and sends; false when either fails.
bool send_input_event(EventSender& on_event, const InputEvent& event);

// What `emit_analysis_events` needs besides the events.
struct EmitContext {
    std::chrono::steady_clock::time_point level_logged;  // when the last "level" line was written
    float rate = 0;
    std::shared_ptr<EventSender> on_event;
};
// Sends the events in order and empties the list; false as soon as one cannot be sent.
bool emit_analysis_events(EmitContext& context, std::vector<AnalysisEvent>& events, uint64_t block_offset,
                          double block_time_ms);

// The body of "guitar-in-analysis".
void analysis_thread(BlockReceiver receiver, Settings settings, std::shared_ptr<EventSender> on_event, float rate,
                     bool live);
void spawn_analysis_thread(BlockReceiver receiver, const Settings& settings, float rate,
                           std::shared_ptr<EventSender> on_event, bool live);
// The body of "guitar-in-file": paces the samples out in blocks of 256 at absolute due times.
void wav_feeder_thread(StopReceiver stop, BlockSender blocks, std::vector<float> samples, float rate);

// Waits until every analysis thread has ended, at most `timeout`; false when some still run.
bool wait_for_analysis_threads(std::chrono::milliseconds timeout);

}  // namespace quillmere_lib::guitar_in
