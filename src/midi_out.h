// MIDI output: the "midi-out" thread that sends timed messages to one open output, and the MIDI commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillmere_lib::midi_out {

// Every due time is a point of the monotonic clock.
using MidiClock = std::chrono::steady_clock;
using TimePoint = MidiClock::time_point;

// One event of `midi_send`: an offset from now in milliseconds and the bytes of one message.
struct MidiEvent {
    double offset_ms = 0;
    std::vector<uint8_t> bytes;
};

struct MidiOutputs {
    bool system = false;              // the system General MIDI synthesizer can be opened
    std::vector<std::string> ports;  // readable output port names, in the port layer's order
};

// One message of a `Send`, with the instant it is due.
struct SendItem {
    TimePoint due;
    std::vector<uint8_t> bytes;
};

// None for success, else the error text.
using SelectResult = std::optional<std::string>;

struct Select {
    std::string name;  // "builtin" or "" for none, "system", or an exact port name
    std::promise<SelectResult> reply;
};
struct Send {
    std::vector<SendItem> events;
};
struct Panic {};
using MidiCommand = std::variant<Select, Send, Panic>;

// The unbounded command queue between the main thread and "midi-out". Closing it ends the thread once
// the commands already in it are handled.
class CommandQueue {
public:
    // False (and the command dropped) once the queue is closed.
    bool push(MidiCommand command);
    void close();

    struct TimedOut {};
    struct Closed {};
    // Waits until a command arrives or `deadline` passes.
    std::variant<MidiCommand, TimedOut, Closed> receive_until(TimePoint deadline);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<MidiCommand> commands_;
    bool closed_ = false;
};

// Managed state: the sending end of the command queue. Dropping it closes the queue.
struct MidiOut {
    explicit MidiOut(std::shared_ptr<CommandQueue> queue) : queue(std::move(queue)) {}
    ~MidiOut() { queue->close(); }
    MidiOut(const MidiOut&) = delete;
    MidiOut& operator=(const MidiOut&) = delete;

    std::mutex mutex;  // held for one enqueue only, never while anyone waits
    std::shared_ptr<CommandQueue> queue;
};

// An open output. Destroying it closes the output.
class MidiSink {
public:
    virtual ~MidiSink() = default;
    // Gets whole messages only (see `is_whole_midi_message`); failures are the sink's to swallow.
    virtual void send(std::span<const uint8_t> message) = 0;
};

using Connection = std::variant<std::unique_ptr<MidiSink>, std::string>;
// Opens "system" or a port by its exact name; the thread uses it for every `Select` of a real output.
using Connector = std::function<Connection(const std::string& name)>;

// True when the bytes make exactly one message as its status byte says: the right number of data
// bytes, none with the top bit set, or a system exclusive message closed by F7.
bool is_whole_midi_message(std::span<const uint8_t> bytes);

struct ScheduledMidi {
    TimePoint due;
    uint64_t seq = 0;  // arrival number
    std::vector<uint8_t> bytes;
    auto operator<=>(const ScheduledMidi&) const = default;
};

// Pending messages, by due time and then by arrival. The arrival counter is never reset.
class MidiSchedule {
public:
    void push(TimePoint due, std::vector<uint8_t> bytes);
    // Removes every message due at or before `now`, earliest first, passing each to `sent`.
    void drain(TimePoint now, const std::function<void(std::vector<uint8_t>&&)>& sent);
    void clear() { heap_.clear(); }
    bool empty() const { return heap_.empty(); }
    std::optional<TimePoint> next_due() const;
    uint64_t arrivals() const { return seq_; }

private:
    std::vector<ScheduledMidi> heap_;  // a min-heap under the order of ScheduledMidi
    uint64_t seq_ = 0;
};

// What the "midi-out" thread owns: the schedule and the open output. It runs on that thread alone.
class MidiScheduler {
public:
    explicit MidiScheduler(Connector connect) : connect_(std::move(connect)) {}
    // A command never sends from the schedule itself; only `drain` does (and `Panic` its own messages).
    void handle(MidiCommand command);
    void drain(TimePoint now);
    std::optional<TimePoint> next_due() const { return schedule_.next_due(); }
    bool connected() const { return sink_ != nullptr; }
    uint64_t arrivals() const { return schedule_.arrivals(); }

private:
    void send(std::span<const uint8_t> message);
    SelectResult select(const std::string& name);

    MidiSchedule schedule_;
    std::unique_ptr<MidiSink> sink_;
    Connector connect_;
};

// The idle wait of the thread when nothing is queued.
inline constexpr std::chrono::seconds IDLE_WAIT{3600};
// Offsets beyond this are clamped, so the due time cannot overflow.
inline constexpr double MAX_OFFSET_MS = 3600.0 * 1000.0;
inline constexpr std::chrono::seconds SELECT_WAIT{20};

// Starts the "midi-out" thread; called once at start-up. Stops the process when the thread cannot start.
std::shared_ptr<MidiOut> midi_out_start();
// The same with another way of opening outputs (tests).
std::shared_ptr<MidiOut> midi_out_start(Connector connect);
// The thread body: runs until the queue is closed and empty.
void midi_scheduler_thread(std::shared_ptr<CommandQueue> queue, Connector connect);

// Puts one command into the queue; dropped silently when the thread has ended.
void midi_out_send(MidiOut& state, MidiCommand command);

// The due times of a batch, all from one clock reading.
std::vector<SendItem> schedule_midi_events(std::vector<MidiEvent> events, TimePoint now);

MidiOutputs midi_outputs();
// None on success, else the error text.
std::optional<std::string> midi_select(MidiOut& state, const std::string& name,
                                       std::chrono::milliseconds wait = SELECT_WAIT);
void midi_send(MidiOut& state, std::vector<MidiEvent> events);
void midi_panic(MidiOut& state);

// The port layer (RtMidi, on the ALSA sequencer where it opens, else on a running JACK server).
std::vector<std::string> list_midi_output_names();
Connection connect_midi_output(const std::string& name);
// Whether a JACK server runs; never starts one.
bool jack_server_running();

// The system General MIDI synthesizer: FluidSynth in this process, playing a General MIDI SoundFont
// through the first audio output that opens.
struct SystemSynthSetup {
    std::vector<std::string> soundfonts = {"/usr/share/sounds/sf2/default-GM.sf2",
                                           "/usr/share/soundfonts/default.sf2"};
};
// True when the synthesizer can be opened: a SoundFont is there and an audio output opens (or the
// synthesizer is open already).
bool system_synth_available(const SystemSynthSetup& setup = {});
Connection connect_system_synth(const SystemSynthSetup& setup = {});

}  // namespace quillmere_lib::midi_out
