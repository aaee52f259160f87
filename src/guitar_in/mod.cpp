/*
 * Runs guitar input sessions from a live device or a WAV file: a producer thread puts sample
 * blocks on a channel, and an analysis thread turns them into events and sends those as JSON text.
 * A start stops the previous session, spawns the producer, sends Started, spawns the analysis and
 * stores the handle last. Stop and settings calls reach the threads just by posting messages
 * through that handle, under the state's mutex. A process-wide count of analysis threads lets
 * shutdown wait until they have closed their recordings.
 */
#include "mod.h"

#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "../diag.h"
#include "monitor.h"
#include "session.h"
#include "wav.h"

namespace quillmere_lib::guitar_in {

namespace {

// Samples in one fed block; at 48000 Hz that is about 5.3 ms of sound.
constexpr size_t FEED_BLOCK = 256;
constexpr const char* SILENCE_TEXT =
    "The input sends pure silence. Most likely the system keeps Quillmere from the input device: check that "
    "your user may use audio devices (the \"audio\" group) and that the input's capture level is up and not "
    "muted in the mixer (alsamixer or the desktop's sound settings). Otherwise nothing is plugged into this "
    "input.";

// Analysis threads still running, so a quit can let them close their recordings.
struct ActiveThreads {
    // Guards `count`; `idle` is signalled when a thread takes itself off the count.
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
};
// A function-local static is built on first use, and C++ makes that first use thread-safe.
ActiveThreads& active_threads() {
    static ActiveThreads a;
    return a;
}

// Text forms of the log lines: a quoted optional, a bool optional, a fixed one-decimal number.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // Bytes are read as unsigned so that those from 0x80 up, such as UTF-8 sequences, do not turn
    // negative and get escaped as control characters; they pass through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}
std::string optional_flag(std::optional<bool> b) {
    return b ? std::string("Some(") + (*b ? "true" : "false") + ")" : "None";
}
std::string optional_midi(const std::optional<int32_t>& m) {
    return m ? "Some(" + std::to_string(*m) + ")" : "None";
}
// NaN and the infinities get fixed spellings here, since printf's own can differ between C
// libraries. A finite value too long for the buffer is cut by snprintf, not written past its end.
std::string fixed1(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}
const char* reason_name(RejectReason r) {
    switch (r) {
        case RejectReason::Weak: return "Weak";
        case RejectReason::SameNote: return "SameNote";
        case RejectReason::Unclear: return "Unclear";
    }
    // Reached just by a value outside the enumerators; it gives the function a result on that path
    // too.
    return "Weak";
}
// These spellings go out under the "reason" key of the JSON event, while reason_name serves the
// log, so the two can change independently.
const char* reason_json(RejectReason r) {
    switch (r) {
        case RejectReason::Weak: return "weak";
        case RejectReason::SameNote: return "sameNote";
        case RejectReason::Unclear: return "unclear";
    }
    return "weak";
}

// The "heard" record of an analyzer event.
std::string record_of(const AnalysisEvent& event) {
    // One overload per alternative: std::visit stops compiling if the event variant gains a kind
    // that has no form here.
    struct Form {
        std::string operator()(const NoteStart& n) const {
            return "Note { id: " + std::to_string(n.id) + ", onset: " + std::to_string(n.onset) +
                   ", midi: " + optional_midi(n.midi) + ", cents: " + record_float(n.cents) +
                   ", power: " + (n.power ? "true" : "false") + ", clarity: " + record_float(n.clarity) +
                   ", strength: " + record_float(n.strength) + ", level: " + record_float(n.level) + " }";
        }
        std::string operator()(const NoteOff& o) const {
            return "Off { id: " + std::to_string(o.id) + ", at: " + std::to_string(o.at) + " }";
        }
        std::string operator()(const Rejected& r) const {
            return "Rejected { at: " + std::to_string(r.at) + ", reason: " + reason_name(r.reason) +
                   ", midi: " + optional_midi(r.midi) + ", clarity: " + record_float(r.clarity) +
                   ", strength: " + record_float(r.strength) + ", level: " + record_float(r.level) + " }";
        }
        // Levels have no record; emit_analysis_events logs them in its own throttled line and does
        // not call record_of for them.
        std::string operator()(const Level&) const { return {}; }
    };
    return std::visit(Form{}, event);
}

void send_started(EventSender& on_event, const std::string& device, float rate, uint16_t channels) {
    send_input_event(on_event, input_event::Started{device, rate, channels});
}

void store_handle(GuitarIn& state, BlockSender block_tx, StopSender stop_tx) {
    // The handle is filled before the lock is taken, so the mutex covers just the pointer
    // assignment.
    auto handle = std::make_shared<InputHandle>();
    handle->block_tx = std::move(block_tx);
    handle->stop_tx = std::move(stop_tx);
    std::lock_guard lock(state.mutex);
    state.handle = std::move(handle);
}

}  // namespace

// Atomic, so it can be changed while another thread starts a stream. Both input_start and
// monitor_set read it once per start.
std::atomic<std::chrono::milliseconds> START_WAIT{std::chrono::seconds(10)};

std::string optional_record(const std::optional<std::string>& s) { return s ? "Some(" + quoted(*s) + ")" : "None"; }

double wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double ms = std::chrono::duration<double, std::milli>(since).count();
    // A system clock set before its epoch would give a negative count; that becomes zero.
    return ms > 0 ? ms : 0.0;
}

void name_thread(const char* name) {
    char short_name[16] = {};
    // Linux refuses a thread name longer than 15 characters plus the terminator, so the name is
    // cut first: "guitar-in-analysis" becomes "guitar-in-analy". The zeroed array supplies the
    // terminator.
    std::memcpy(short_name, name, std::min(std::strlen(name), sizeof short_name - 1));
    pthread_setname_np(pthread_self(), short_name);
}

// Queue limit shared by the live stream and the file feeder. `overflowed` belongs to the caller
// and stays set, so the failure is posted once and later blocks are refused.
bool send_block(const BlockSender& tx, Block block, float rate, bool& overflowed) {
    if (overflowed) return false;
    // Taken before the block is moved into the queue; afterwards its sample vector can no longer
    // be asked.
    const size_t n = block.samples.size();
    const double limit = static_cast<double>(MAX_QUEUED_S) * rate;
    // A block's weight is its sample count, so the limit is a duration: 10 s at 48000 Hz would be
    // 480000 waiting samples. A rate of zero or less skips the check, because its limit would
    // refuse the first samples.
    if (rate > 0 && static_cast<double>(tx.queued_weight() + n) > limit) {
        overflowed = true;
        tx.send(StreamFailure{"The analysis fell more than 10 s behind the input"});
        return false;
    }
    return tx.send(std::move(block), n);
}

// ---- events ----

namespace {
using ordered = nlohmann::ordered_json;
ordered f32(float v) { return ordered(float_json(v)); }
// JSON has no NaN or infinity, so non-finite values go out as null.
ordered f64(double v) { return std::isfinite(v) ? ordered(v) : ordered(nullptr); }
ordered midi(const std::optional<int32_t>& m) { return m ? ordered(*m) : ordered(nullptr); }
}  // namespace

// Fails when the JSON library throws, as it does on dumping a string that is not valid UTF-8, for
// example a device name. The result is then empty, and `error` receives the text if the caller
// passed a pointer.
std::optional<std::string> serialize_input_event(const InputEvent& event, std::string* error) {
    struct Build {
        ordered operator()(const input_event::Started& e) const {
            return {{"kind", "started"}, {"device", e.device}, {"sampleRate", f32(e.sample_rate)}, {"channels", e.channels}};
        }
        ordered operator()(const input_event::Note& e) const {
            return {{"kind", "note"},          {"id", e.id},
                    {"t", f64(e.t)},           {"midi", midi(e.midi)},
                    {"cents", f32(e.cents)},   {"power", e.power},
                    {"clarity", f32(e.clarity)}, {"strength", f32(e.strength)},
                    {"level", f32(e.level)}};
        }
        ordered operator()(const input_event::Rejected& e) const {
            return {{"kind", "rejected"},        {"t", f64(e.t)},
                    {"reason", reason_json(e.reason)}, {"midi", midi(e.midi)},
                    {"clarity", f32(e.clarity)}, {"strength", f32(e.strength)},
                    {"level", f32(e.level)}};
        }
        ordered operator()(const input_event::Off& e) const { return {{"kind", "off"}, {"id", e.id}, {"t", f64(e.t)}}; }
        ordered operator()(const input_event::Level& e) const {
            return {{"kind", "level"}, {"db", f32(e.db)}, {"hz", f32(e.hz)}};
        }
        ordered operator()(const input_event::Error& e) const { return {{"kind", "error"}, {"message", e.message}}; }
        ordered operator()(const input_event::Ended&) const { return {{"kind", "ended"}}; }
    };
    try {
        // The ordered JSON type keeps the keys in the order they are written in Build, so that
        // order is part of the text.
        return std::visit(Build{}, event).dump();
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

// False covers both an event that cannot be serialized and a channel that refuses the text.
bool send_input_event(EventSender& on_event, const InputEvent& event) {
    auto text = serialize_input_event(event);
    return text && on_event.send_text(*text);
}

// Turns analyzer events into input events, logs them and sends them in order. The false result
// tells the analysis thread to end.
bool emit_analysis_events(EmitContext& context, std::vector<AnalysisEvent>& events, uint64_t block_offset,
                          double block_time_ms) {
    const double rate = context.rate;
    auto time_of = [&](uint64_t position) {
        // Scales the distance from the block's start to ms: at 48000 Hz, position 4320 in a block
        // with offset 4800 and time 1000 ms gives 990 ms. Both positions are cast before
        // subtracting, because an event may lie before its block and the unsigned difference would
        // wrap.
        return (static_cast<double>(position) - static_cast<double>(block_offset)) * 1000.0 / rate + block_time_ms;
    };
    struct ToInput {
        decltype(time_of)& t;
        InputEvent operator()(const NoteStart& n) const {
            return input_event::Note{n.id, t(n.onset), n.midi, n.cents, n.power, n.clarity, n.strength, n.level};
        }
        InputEvent operator()(const NoteOff& o) const { return input_event::Off{o.id, t(o.at)}; }
        InputEvent operator()(const Rejected& r) const {
            return input_event::Rejected{t(r.at), r.reason, r.midi, r.clarity, r.strength, r.level};
        }
        InputEvent operator()(const Level& l) const { return input_event::Level{l.db, l.hz}; }
    };
    bool all_sent = true;
    for (const auto& event : events) {
        const InputEvent input = std::visit(ToInput{time_of}, event);
        if (const auto* level = std::get_if<Level>(&event)) {
            const auto now = std::chrono::steady_clock::now();
            // Levels are logged at most twice a second but still sent each time. The mark starts
            // at the thread's start, so the log stays quiet for the first 500 ms.
            if (now - context.level_logged >= std::chrono::milliseconds(500)) {
                context.level_logged = now;
                diag::log_line("level", fixed1(level->db) + " dB " + fixed1(level->hz) + " Hz");
            }
        } else {
            const double at = std::visit(
                [](const auto& e) -> double {
                    // The member test is made at compile time, so input event kinds without a time
                    // still compile; those give 0.
                    if constexpr (requires { e.t; }) return e.t;
                    else return 0.0;
                },
                input);
            diag::log_line("heard", "t=" + fixed1(at) + " " + record_of(event));
        }
        // A missing sender counts as a failed delivery. The event has been through the logging
        // above by then, and the rest of the batch is neither logged nor sent.
        if (!context.on_event || !send_input_event(*context.on_event, input)) {
            all_sent = false;
            break;
        }
    }
    // Clears unsent events too, so a batch is not sent twice. The vector keeps its capacity for
    // the next block.
    events.clear();
    return all_sent;
}

// ---- the analysis thread ----

void analysis_thread(BlockReceiver receiver, Settings settings, std::shared_ptr<EventSender> on_event, float rate,
                     bool live) {
    name_thread("guitar-in-analysis");
    Analyzer analyzer(settings, rate);
    std::unique_ptr<WavRecording> recording;
    if (live) {
        // Live input alone is recorded. If the recording cannot be created the pointer stays null
        // and the session goes on without it.
        if (auto path = diag::recording_path("input")) {
            recording = WavRecording::create(*path, header_rate(rate));
            if (recording) diag::log_line("input", "recording to " + path->string());
        }
    }
    EmitContext context{std::chrono::steady_clock::now(), rate, on_event};
    // The silence check is for live input; a file may begin with a long silence without raising an
    // error.
    bool silence_armed = live;
    uint64_t zero_count = 0;
    // False until the current analyzer has taken its first block. That block's stream position
    // becomes the zero from which event positions are measured.
    bool based = false;
    uint64_t base_position = 0, last_offset = 0;
    double last_time_ms = 0.0;
    std::vector<AnalysisEvent> events;
    events.reserve(64);

    auto send = [&](InputEvent e) {
        if (on_event) send_input_event(*on_event, e);
    };
    while (true) {
        auto message = receiver.recv();
        // An empty result ends the session the same way as End does.
        if (!message) break;
        if (auto* change = std::get_if<NewSettings>(&*message)) {
            // The new analyzer takes its positions from its own first block, so clearing `based`
            // makes the next block set a new base. Without that, event times would be shifted by
            // everything that came earlier.
            analyzer = Analyzer(change->settings, rate);
            based = false;
            continue;
        }
        if (auto* failure = std::get_if<StreamFailure>(&*message)) {
            diag::log_line("input", "failed: " + failure->text);
            send(input_event::Error{failure->text});
            // The closing steps after the loop still run, so the receiver gets Error first and
            // Ended after it.
            break;
        }
        if (std::holds_alternative<End>(*message)) break;

        auto& block = std::get<Block>(*message);
        // Recorded before analysis, so a block whose events cannot be delivered is still in the
        // recording.
        if (recording) recording->append(block.samples);
        if (silence_armed) {
            const bool all_zero =
                std::all_of(block.samples.begin(), block.samples.end(), [](float v) { return v == 0.0f; });
            if (!all_zero) {
                // One non-zero sample disarms the check for the rest of the session; a later
                // silence is not reported.
                silence_armed = false;
            } else {
                zero_count += block.samples.size();
                // Strictly more than 3 s: at 48000 Hz with blocks of 256 samples, the 563rd block
                // brings the count to 144128 and passes 144000. The error is sent once and the
                // session goes on, so the input can still come alive.
                if (static_cast<float>(zero_count) > 3.0f * rate) {
                    diag::log_line("input", "3 s of exact zeros: microphone blocked or nothing plugged in");
                    send(input_event::Error{SILENCE_TEXT});
                    silence_armed = false;
                }
            }
        }
        if (!based) base_position = block.position;
        // With a base of 48000, a block at 48480 has offset 480. A position below the base gives
        // 0, since the unsigned difference would wrap.
        last_offset = block.position > base_position ? block.position - base_position : 0;
        last_time_ms = block.time_ms;
        analyzer.process(block.samples, events);
        if (!emit_analysis_events(context, events, last_offset, last_time_ms)) break;
        based = true;
    }

    // Reached from each exit of the loop, so events from closing a note go out before Ended. They
    // are timed against the last block taken.
    analyzer.end_note(analyzer.processed(), events);
    emit_analysis_events(context, events, last_offset, last_time_ms);
    // Must happen before this function returns, because the thread's count drops right afterwards
    // and input_shutdown takes that to mean the recording is closed.
    if (recording) recording->finish();
    diag::log_line("input", "analysis ended");
    send(input_event::Ended{});
}

void spawn_analysis_thread(BlockReceiver receiver, const Settings& settings, float rate,
                           std::shared_ptr<EventSender> on_event, bool live) {
    {
        std::lock_guard lock(active_threads().mutex);
        // Counted before the thread exists; otherwise a shutdown at that moment could see zero and
        // not wait for it.
        ++active_threads().count;
    }
    auto body = [receiver = std::move(receiver), settings, rate, on_event = std::move(on_event), live]() mutable {
        analysis_thread(std::move(receiver), settings, std::move(on_event), rate, live);
        auto& a = active_threads();
        std::lock_guard lock(a.mutex);
        // Lowered once analysis_thread has returned, and under the mutex, so that a waiter cannot
        // miss the change between its test and its sleep.
        --a.count;
        a.idle.notify_all();
    };
    // A non-empty result means the thread was not started and its body will not lower the count,
    // so it is taken back here.
    if (spawn(std::move(body))) {
        std::lock_guard lock(active_threads().mutex);
        --active_threads().count;
    }
}

bool wait_for_analysis_threads(std::chrono::milliseconds timeout) {
    auto& a = active_threads();
    std::unique_lock lock(a.mutex);
    // The count is tested before sleeping, so this returns at once when nothing runs. False means
    // the time ran out.
    return a.idle.wait_for(lock, timeout, [&] { return a.count == 0; });
}

// ---- the file feeder ----

void wav_feeder_thread(StopReceiver stop, BlockSender blocks, std::vector<float> samples, float rate) {
    name_thread("guitar-in-file");
    const double start_ms = wall_clock_ms();
    bool overflowed = false;
    for (size_t f = 0; f * FEED_BLOCK < samples.size(); ++f) {
        // Counted from the start time rather than from the previous block, so that sleep errors do
        // not add up. At 48000 Hz, block 3 is due 16 ms after the start.
        const double due = static_cast<double>(f) * FEED_BLOCK * 1000.0 / rate + start_ms;
        const double wait_ms = due - wall_clock_ms();
        // A feeder that is late skips the sleep and sends blocks back to back until it has caught
        // up.
        if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait_ms));
        // Checked after the sleep, so a stop takes effect before the next block is sent, after at
        // most one block's wait.
        if (stop.try_recv()) break;
        const size_t first = f * FEED_BLOCK;
        // The last block may be shorter: 600 samples go out as 256, 256 and 88.
        const size_t n = std::min(FEED_BLOCK, samples.size() - first);
        // Stamped with the due time, not the actual sending time, so event times do not carry the
        // scheduler's jitter.
        Block block{std::vector<float>(samples.begin() + first, samples.begin() + first + n), first, due};
        if (!send_block(blocks, std::move(block), rate, overflowed)) break;
    }
    // Sent however the loop ended, so the analysis is not left waiting for more blocks.
    blocks.send(End{});
}

// ---- the commands ----

void input_stop(GuitarIn& state) {
    // Done even when no input session exists, and before this state's mutex is taken, so the two
    // locks are not held together.
    monitor_stop();
    std::lock_guard lock(state.mutex);
    // Taking the handle out makes a second stop find nothing and send nothing.
    auto handle = std::exchange(state.handle, nullptr);
    if (!handle) return;
    diag::log_line("input", "stop");
    handle->stop_tx.send(Unit{});
    // End goes straight to the analysis, which therefore need not wait for the producer to notice
    // its own stop message.
    handle->block_tx.send(End{});
}

void input_shutdown(GuitarIn& state, std::chrono::milliseconds timeout) {
    // The stop has to come first; without it a running analysis would use up the whole timeout.
    input_stop(state);
    wait_for_analysis_threads(timeout);
}

std::optional<std::string> input_start(GuitarIn& state, std::optional<std::string> device, uint16_t channel,
                                       std::optional<bool> low_latency, const Settings& settings,
                                       std::shared_ptr<EventSender> on_event) {
    input_stop(state);
    diag::log_line("input", "start device=" + optional_record(device) + " channel=" + std::to_string(channel) +
                                " low_latency=" + optional_flag(low_latency) + " " + settings_record(settings));
    auto [block_tx, block_rx] = Channel<AnalysisMessage>::make();
    auto [stop_tx, stop_rx] = Channel<Unit>::make();
    auto [reply_tx, reply_rx] = Channel<StartReply>::make();
    const bool low = low_latency.value_or(false);
    // The block sender is copied, not moved: the stream thread gets one and the handle keeps the
    // other for settings and End.
    auto spawned = spawn([device, channel, low, blocks = block_tx, stop = std::move(stop_rx),
                          reply = std::move(reply_tx)]() mutable {
        run_input_stream(device, channel, low, std::move(blocks), std::move(stop), std::move(reply));
    });
    if (spawned) return spawned;

    // The wait is bounded because opening a device can hang. On the early returns below, the local
    // `stop_tx` is destroyed, and the stream loop's `closed` test then ends a stream that opens
    // late.
    auto reply = reply_rx.recv_for(START_WAIT.load());
    std::string error = "The audio input did not start";
    // Index 1 of the reply is the stream's own error text. The general text stays when no reply
    // came, which includes a stream thread that gave up without one.
    if (reply && reply->index() == 1) error = std::get<1>(*reply);
    if (!reply || reply->index() == 1) {
        diag::log_line("input", "start failed: " + error);
        return error;
    }
    const auto& info = std::get<StreamInfo>(*reply);
    diag::log_line("input", "started '" + info.device_name + "' " + float_text(info.sample_rate) + " Hz, " +
                                std::to_string(info.channels) + " channels");
    // Sent before the analysis thread exists, so Started precedes its events. Blocks arriving
    // meanwhile wait in the channel.
    if (on_event) send_started(*on_event, info.device_name, info.sample_rate, info.channels);
    spawn_analysis_thread(std::move(block_rx), settings, info.sample_rate, on_event, true);
    store_handle(state, std::move(block_tx), std::move(stop_tx));
    return std::nullopt;
}

std::optional<std::string> input_start_file(GuitarIn& state, const std::string& path, uint16_t channel,
                                            const Settings& settings, std::shared_ptr<EventSender> on_event) {
    // The running session ends before the file is read, so it is gone even if the path turns out
    // to be unreadable.
    input_stop(state);
    auto read = read_wav_channel(path, channel);
    if (auto* error = std::get_if<std::string>(&read)) return *error;
    auto& wav = std::get<WavChannel>(read);
    // Rate and channel count are copied out for use here, while the samples are moved into the
    // feeder thread.
    const float rate = wav.sample_rate;
    const uint16_t channels = wav.channels;

    auto [block_tx, block_rx] = Channel<AnalysisMessage>::make();
    auto [stop_tx, stop_rx] = Channel<Unit>::make();
    auto spawned = spawn([stop = std::move(stop_rx), blocks = block_tx, samples = std::move(wav.samples),
                          rate]() mutable { wav_feeder_thread(std::move(stop), std::move(blocks), std::move(samples), rate); });
    if (spawned) return spawned;
    diag::log_line("input", "start file " + path + " " + float_text(rate) + " Hz " + settings_record(settings));
    if (on_event) send_started(*on_event, path, rate, channels);
    // False turns off both the recording and the silence check. The file's path serves as the
    // device name in Started.
    spawn_analysis_thread(std::move(block_rx), settings, rate, on_event, false);
    store_handle(state, std::move(block_tx), std::move(stop_tx));
    return std::nullopt;
}

void input_settings(GuitarIn& state, const Settings& settings) {
    std::lock_guard lock(state.mutex);
    if (!state.handle) return;
    diag::log_line("input", "settings " + settings_record(settings));
    // Settings share the channel with the blocks, so the analysis thread swaps its analyzer
    // between two blocks and needs no lock for it.
    state.handle->block_tx.send(NewSettings{settings});
}

json to_json(const InputDevice& d) {
    return {{"id", d.id}, {"name", d.name}, {"channels", d.channels}, {"isDefault", d.is_default}};
}
json to_json(const OutputDevice& d) { return {{"id", d.id}, {"name", d.name}, {"isDefault", d.is_default}}; }

}  // namespace quillmere_lib::guitar_in
