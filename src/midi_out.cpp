/*
 * Sends timed MIDI messages from one thread, fed through a command queue. Callers turn offsets
 * into clock instants and enqueue them; the thread moves them into a heap and sleeps until the
 * earliest is due or another command arrives. The schedule and the open output belong to that
 * thread alone and so need no lock, while the queue guards itself. A select is the one command
 * that is answered, through a promise its caller waits on. Closing the queue ends the thread after
 * the commands already queued.
 */
#include "midi_out.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "diag.h"

namespace quillmere_lib::midi_out {

bool CommandQueue::push(MidiCommand command) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that `close` takes, so no command can slip in behind the closing.
        if (closed_) return false;
        commands_.push_back(std::move(command));
    }
    ready_.notify_one();
    return true;
}

void CommandQueue::close() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, or a receiver that has just tested the flag could miss the wake-up
        // and sleep on to its deadline.
        closed_ = true;
    }
    ready_.notify_all();
}

std::variant<MidiCommand, CommandQueue::TimedOut, CommandQueue::Closed> CommandQueue::receive_until(
    TimePoint deadline) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the deadline counts, so a command already waiting is returned
    // even when the deadline has passed.
    if (!ready_.wait_until(lock, deadline, [&] { return closed_ || !commands_.empty(); })) return TimedOut{};
    // Closed is reported on an empty queue only, so commands pushed before the closing still come
    // out first.
    if (commands_.empty()) return Closed{};
    MidiCommand command = std::move(commands_.front());
    commands_.pop_front();
    return command;
}

// Running status is refused, as the first byte must be a status byte: 90 3C 40 passes, 3C 40 does
// not, nor does C0 05 00, which is one byte too long.
bool is_whole_midi_message(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes[0] < 0x80) return false;
    const uint8_t status = bytes[0];
    if (status == 0xF0) {
        if (bytes.size() < 2 || bytes.back() != 0xF7) return false;
        return std::all_of(bytes.begin() + 1, bytes.end() - 1, [](uint8_t b) { return b < 0x80; });
    }
    size_t length = 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        length = 3;
    else if (status < 0xE0)
        length = 2;
    else
        switch (status) {
            case 0xF1: case 0xF3: length = 2; break;  // time code quarter frame, song select
            case 0xF2: length = 3; break;             // song position
            case 0xF4: case 0xF5: case 0xF7: return false;  // undefined, or an end without a start
            default: length = 1;                      // tune request and real-time messages
        }
    return bytes.size() == length && std::all_of(bytes.begin() + 1, bytes.end(), [](uint8_t b) { return b < 0x80; });
}

void MidiSchedule::push(TimePoint due, std::vector<uint8_t> bytes) {
    // The arrival number breaks ties: two messages due at the same instant, numbered 4 and 5,
    // leave in that order.
    heap_.push_back({due, ++seq_, std::move(bytes)});
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
}

void MidiSchedule::drain(TimePoint now, const std::function<void(std::vector<uint8_t>&&)>& sent) {
    while (!heap_.empty() && heap_.front().due <= now) {
        std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
        // `pop_heap` has moved the earliest message to the back; it leaves the heap before the
        // callback runs.
        std::vector<uint8_t> bytes = std::move(heap_.back().bytes);
        heap_.pop_back();
        sent(std::move(bytes));
    }
}

std::optional<TimePoint> MidiSchedule::next_due() const {
    if (heap_.empty()) return std::nullopt;
    return heap_.front().due;
}

namespace {

std::string hex_bytes(std::span<const uint8_t> bytes) {
    std::string out;
    char part[4];
    for (uint8_t b : bytes) {
        std::snprintf(part, sizeof part, out.empty() ? "%02X" : " %02X", b);
        out += part;
    }
    return out;
}

}  // namespace

void MidiScheduler::send(std::span<const uint8_t> message) {
    if (!sink_) return;
    // A port layer may throw on a short message or pass a long one on to the device: neither reaches it.
    if (!is_whole_midi_message(message)) {
        diag::log_line("midi", "dropped malformed message [" + hex_bytes(message) + "]");
        return;
    }
    try {
        sink_->send(message);
    } catch (...) {
        // A failed send loses that message only.
    }
}

SelectResult MidiScheduler::select(const std::string& name) {
    // Nothing is opened here; `handle` has already closed the old output, so the sink stays empty.
    if (name.empty() || name == "builtin") return std::nullopt;
    Connection opened;
    try {
        opened = connect_(name);
    } catch (const std::exception& e) {
        opened = std::string(e.what());
    } catch (...) {
        opened = std::string("the MIDI output failed to open");
    }
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    sink_ = std::move(std::get<std::unique_ptr<MidiSink>>(opened));
    return std::nullopt;
}

void MidiScheduler::handle(MidiCommand command) {
    if (auto* s = std::get_if<Select>(&command)) {
        // Messages timed for the former output must not reach the new one. The old output is also
        // closed before the next opens, so a failed select leaves none connected.
        schedule_.clear();
        sink_.reset();
        SelectResult result = select(s->name);
        diag::log_line("midi", "select '" + s->name + "': " + (result ? *result : "ok"));
        // The waiting command may have given up already; its answer is then simply unread.
        s->reply.set_value(std::move(result));
    } else if (auto* s = std::get_if<Send>(&command)) {
        for (auto& item : s->events) schedule_.push(item.due, std::move(item.bytes));
    } else {
        // Pending messages go first, or a waiting note-on would sound after the panic.
        schedule_.clear();
        if (!sink_) return;
        for (uint8_t channel = 0; channel < 16; ++channel) {
            const uint8_t all_notes_off[] = {uint8_t(0xB0 + channel), 123, 0};
            const uint8_t all_sound_off[] = {uint8_t(0xB0 + channel), 120, 0};
            send(all_notes_off);
            send(all_sound_off);
        }
    }
}

void MidiScheduler::drain(TimePoint now) {
    schedule_.drain(now, [&](std::vector<uint8_t>&& bytes) { send(bytes); });
}

void midi_scheduler_thread(std::shared_ptr<CommandQueue> queue, Connector connect) {
    MidiScheduler scheduler(std::move(connect));
    for (;;) {
        scheduler.drain(MidiClock::now());
        const TimePoint idle_until = MidiClock::now() + IDLE_WAIT;
        // With a message due in 40 ms the wait is at most 40 ms; with an empty schedule it is the
        // idle hour.
        const TimePoint wake = std::min(scheduler.next_due().value_or(idle_until), idle_until);
        auto received = queue->receive_until(wake);
        if (std::holds_alternative<CommandQueue::Closed>(received)) break;
        if (auto* command = std::get_if<MidiCommand>(&received)) scheduler.handle(std::move(*command));
    }
    // The scheduler goes with the thread: the schedule is dropped unsent and the output closed.
}

std::shared_ptr<MidiOut> midi_out_start(Connector connect) {
    auto queue = std::make_shared<CommandQueue>();
    try {
        // The thread holds its own share of the queue, which therefore outlives a `MidiOut`
        // destroyed while the thread still works.
        std::thread thread(midi_scheduler_thread, queue, std::move(connect));
        pthread_setname_np(thread.native_handle(), "midi-out");
        thread.detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "cannot start the MIDI thread: %s\n", e.what());
        std::exit(101);
    }
    return std::make_shared<MidiOut>(std::move(queue));
}

std::shared_ptr<MidiOut> midi_out_start() {
    return midi_out_start([](const std::string& name) {
        return name == "system" ? connect_system_synth() : connect_midi_output(name);
    });
}

void midi_out_send(MidiOut& state, MidiCommand command) {
    std::lock_guard lock(state.mutex);
    state.queue->push(std::move(command));
}

std::vector<SendItem> schedule_midi_events(std::vector<MidiEvent> events, TimePoint now) {
    std::vector<SendItem> items;
    items.reserve(events.size());
    for (auto& event : events) {
        // Zero, negative and NaN offsets are all "now"; the clamp keeps the sum inside the clock's range.
        const double offset_ms = event.offset_ms > 0 ? std::min(event.offset_ms, MAX_OFFSET_MS) : 0.0;
        // An offset of 250 ms becomes 250,000,000 ns after the shared `now`, so the spacing within
        // a batch survives.
        const auto offset = std::chrono::nanoseconds(std::llround(offset_ms / 1000.0 * 1e9));
        items.push_back({now + offset, std::move(event.bytes)});
    }
    return items;
}

MidiOutputs midi_outputs() {
    return {system_synth_available(), list_midi_output_names()};
}

std::optional<std::string> midi_select(MidiOut& state, const std::string& name, std::chrono::milliseconds wait) {
    std::promise<SelectResult> reply;
    std::future<SelectResult> answer = reply.get_future();
    midi_out_send(state, Select{name, std::move(reply)});
    // Giving up withdraws nothing: a Select already queued still takes effect when the thread
    // reaches it.
    if (answer.wait_for(wait) == std::future_status::timeout) return "timed out waiting on channel";
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The thread has ended: the Select, and its reply with it, was dropped unanswered.
        return "channel is empty and sending half is closed";
    }
}

void midi_send(MidiOut& state, std::vector<MidiEvent> events) {
    // The clock is read on the caller's side, so time spent in the queue does not postpone the due
    // times.
    midi_out_send(state, Send{schedule_midi_events(std::move(events), MidiClock::now())});
}

// Takes its turn in the queue: sends queued before it are scheduled and then cleared, later ones
// still play.
void midi_panic(MidiOut& state) { midi_out_send(state, Panic{}); }

}  // namespace quillmere_lib::midi_out
