/*
 * Tests MIDI output from message checks and queue order up to real JACK ports and audible sound.
 * The scheduler tests call it directly with instants built from T0, so no time has to pass; a
 * recording connector stands in for the ports and writes to a shared Wire that the test reads
 * back. The thread test uses the same connector but waits on the real clock. The last two tests
 * send named commands through the dispatcher and listen as JACK clients, which needs the server
 * that the global environment starts before any test runs.
 */
#include "midi_out.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "dispatch.h"
#include "fake_shell.h"
#include "lib.h"
#include "support/guitar_in_support.h"
#include "support/jack_server.h"

using namespace quillmere_lib;
using namespace quillmere_lib::midi_out;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// Every test program gets its own JACK server, started before any MIDI client looks for one.
class JackEnvironment : public ::testing::Environment {
public:
    // The server is ready for clients once constructed.
    void SetUp() override { server_ = std::make_unique<quillmere_test::JackServer>(); }
    // Resetting here stops the server at a fixed point after the last test, not whenever the
    // environment object happens to be deleted.
    void TearDown() override { server_.reset(); }

private:
    std::unique_ptr<quillmere_test::JackServer> server_;
};
// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object; the pointer must not be deleted here.
const auto* JACK_ENV = ::testing::AddGlobalTestEnvironment(new JackEnvironment);

// A made-up instant for tests that pass the time in themselves. It lies well past the clock's
// epoch, so T0 - 1s is still an ordinary earlier time.
const TimePoint T0 = TimePoint{} + 1000s;

// What reached the outputs that a recording connector opened, and which outputs were closed.
struct Wire {
    std::mutex mutex;
    std::vector<std::pair<std::string, Bytes>> sent;
    std::vector<std::string> closed;

    std::vector<std::pair<std::string, Bytes>> sent_now() {
        std::lock_guard lock(mutex);
        return sent;
    }
};

class RecordingSink : public MidiSink {
public:
    RecordingSink(std::shared_ptr<Wire> wire, std::string name) : wire_(std::move(wire)), name_(std::move(name)) {}
    // Closing an output means destroying its sink, so the destructor is where the order of
    // closings is recorded.
    ~RecordingSink() override {
        std::lock_guard lock(wire_->mutex);
        wire_->closed.push_back(name_);
    }
    void send(std::span<const uint8_t> m) override {
        // Throws before anything is recorded, so a failed send leaves no trace in the wire.
        // Reading m[0] relies on empty messages being dropped before they reach a sink.
        if (m[0] == 0xFE) throw std::runtime_error("the device failed");
        std::lock_guard lock(wire_->mutex);
        wire_->sent.emplace_back(name_, Bytes(m.begin(), m.end()));
    }

private:
    std::shared_ptr<Wire> wire_;
    std::string name_;
};

// Opens any name but "gone" (not there) and "boom" (the port layer throws).
Connector recording(std::shared_ptr<Wire> wire) {
    // A Connection holds either an open sink or an error text. The two failing names cover both
    // ways a connector can fail, by returning a text and by throwing; select has to report either
    // one as its answer.
    return [wire](const std::string& name) -> Connection {
        if (name == "gone") return "MIDI output \"gone\" not found";
        if (name == "boom") throw std::runtime_error("could not create the port");
        return std::make_unique<RecordingSink>(wire, name);
    };
}

// Returns nullopt on success, otherwise the error text. The future is taken before the promise is
// moved into the command. Since handle runs on the calling thread, it must answer before it
// returns, or get would block forever.
SelectResult select(MidiScheduler& s, const std::string& name) {
    std::promise<SelectResult> reply;
    auto answer = reply.get_future();
    s.handle(Select{name, std::move(reply)});
    return answer.get();
}

// Builds the command straight from offsets to T0, without schedule_midi_events, so nothing is
// clamped and the items keep the order given.
Send send_at(std::vector<std::pair<std::chrono::milliseconds, Bytes>> items) {
    Send s;
    for (auto& [offset, bytes] : items) s.events.push_back({T0 + offset, bytes});
    return s;
}

// Linux lists each thread of the process under /proc/self/task, with its name in comm. The kernel
// keeps at most 15 characters of a name, so a longer one would never match here.
bool thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) return true;
    }
    return false;
}

// Polls every 5 ms and returns as soon as the condition holds; false means the limit passed first.
// The generous limit costs time only when a test is failing.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

TEST(MidiMessage, LengthMustFitTheStatusByte) {
    struct Case {
        const char* note;
        Bytes bytes;
        bool whole;
    };
    // The status byte fixes the length: 0x90 needs two data bytes and 0xC5 just one, so {0xC5, 24}
    // is whole and {0xC5, 24, 0} is not. Data bytes must stay below 0x80, and a message must bring
    // its own status byte, so {60, 100} fails. System exclusive has no fixed length and is bounded
    // by 0xF0 and 0xF7 instead.
    const std::vector<Case> cases = {
        {"note on", {0x90, 60, 100}, true},
        {"note on cut short", {0x90, 60}, false},
        {"empty", {}, false},
        {"one byte too many", {0x90, 60, 100, 0}, false},
        {"stray data byte", {60, 100}, false},
        {"status byte among the data", {0x90, 0x90, 100}, false},
        {"program change", {0xC5, 24}, true},
        {"program change with a third byte", {0xC5, 24, 0}, false},
        {"channel pressure", {0xD0, 10}, true},
        {"pitch bend", {0xE3, 0, 64}, true},
        {"controller", {0xBF, 123, 0}, true},
        {"system exclusive", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, true},
        {"system exclusive without its end", {0xF0, 0x7E, 0x7F}, false},
        {"system exclusive with a status inside", {0xF0, 0x7E, 0x90, 0xF7}, false},
        {"song position", {0xF2, 0, 0}, true},
        {"time code quarter frame", {0xF1, 0x10}, true},
        {"clock", {0xF8}, true},
        {"clock with a data byte", {0xF8, 0}, false},
        {"undefined system common", {0xF4}, false},
        {"end of exclusive alone", {0xF7}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_whole_midi_message(c.bytes), c.whole) << c.note;
}

TEST(MidiSchedule, OrdersByDueTimeThenArrival) {
    // Pushed out of order on purpose. The late message 5 comes first, then 2 and 4 at 2 ms, then 1
    // and 3 at 5 ms; within a pair the one pushed earlier leads.
    MidiSchedule schedule;
    schedule.push(T0 + 5ms, {1});
    schedule.push(T0 + 2ms, {2});
    schedule.push(T0 + 5ms, {3});
    schedule.push(T0 + 2ms, {4});
    schedule.push(T0 - 1s, {5});  // already late
    std::vector<Bytes> out;
    auto take = [&](Bytes&& b) { out.push_back(std::move(b)); };

    schedule.drain(T0 + 2ms, take);  // due exactly now counts as due
    EXPECT_EQ(out, (std::vector<Bytes>{{5}, {2}, {4}}));
    EXPECT_EQ(schedule.next_due(), T0 + 5ms);
    schedule.drain(T0 + 10ms, take);
    EXPECT_EQ(out, (std::vector<Bytes>{{5}, {2}, {4}, {1}, {3}}));
    EXPECT_TRUE(schedule.empty());
    EXPECT_EQ(schedule.next_due(), std::nullopt);
    // Counts messages ever pushed, so draining the schedule does not lower it.
    EXPECT_EQ(schedule.arrivals(), 5u);
}

TEST(MidiScheduler, PanicSilencesEveryChannelAndDropsTheQueue) {
    auto wire = std::make_shared<Wire>();
    MidiScheduler s(recording(wire));
    ASSERT_EQ(select(s, "synth"), std::nullopt);
    s.handle(send_at({{1ms, {0x90, 60, 100}}, {2ms, {0x80, 60, 0}}}));
    s.handle(Panic{});
    // Draining far past both due times shows that the queue is gone: had the two notes survived,
    // 34 messages would have been sent, not 32.
    s.drain(T0 + 1h);
    const auto sent = wire->sent_now();
    // Two controller messages for each of 16 channels, 0x7B before 0x78. Channel c has its pair at
    // indexes 2c and 2c + 1, so the last channel, 15, ends at index 31.
    ASSERT_EQ(sent.size(), 32u);
    EXPECT_EQ(sent[0].second, (Bytes{0xB0, 0x7B, 0}));
    EXPECT_EQ(sent[1].second, (Bytes{0xB0, 0x78, 0}));
    EXPECT_EQ(sent[2].second, (Bytes{0xB1, 0x7B, 0}));
    EXPECT_EQ(sent[3].second, (Bytes{0xB1, 0x78, 0}));
    EXPECT_EQ(sent[30].second, (Bytes{0xBF, 0x7B, 0}));
    EXPECT_EQ(sent[31].second, (Bytes{0xBF, 0x78, 0}));

    // Without an output a panic only empties the queue.
    ASSERT_EQ(select(s, "builtin"), std::nullopt);
    s.handle(send_at({{1ms, {0x90, 60, 100}}}));
    s.handle(Panic{});
    EXPECT_EQ(s.next_due(), std::nullopt);
    EXPECT_EQ(wire->sent_now().size(), 32u);
}

TEST(MidiScheduler, SelectDropsTheQueueAndArrivalsKeepCounting) {
    auto wire = std::make_shared<Wire>();
    MidiScheduler s(recording(wire));
    ASSERT_EQ(select(s, "a"), std::nullopt);
    s.handle(send_at({{1ms, {0x90, 60, 100}}, {2ms, {0x80, 60, 0}}}));
    ASSERT_EQ(select(s, "b"), std::nullopt);
    s.drain(T0 + 1h);
    EXPECT_TRUE(wire->sent_now().empty()) << "neither the old nor the new output gets what was queued before";
    EXPECT_EQ(wire->closed, std::vector<std::string>{"a"});

    // Reselecting the open output closes and reopens it.
    ASSERT_EQ(select(s, "b"), std::nullopt);
    EXPECT_EQ(wire->closed, (std::vector<std::string>{"a", "b"}));
    s.handle(Panic{});
    s.handle(send_at({{0ms, {0xC0, 5}}}));
    // Two messages dropped by the select plus the one just sent. The panic's own messages are not
    // counted as arrivals.
    EXPECT_EQ(s.arrivals(), 3u);
    s.drain(T0);
    const auto sent = wire->sent_now();
    // The 32 messages of the panic, then the program change. The panic ran first, so it did not
    // drop the message sent after it.
    ASSERT_EQ(sent.size(), 33u);
    EXPECT_EQ(sent.back(), (std::pair<std::string, Bytes>{"b", {0xC0, 5}}));
}

TEST(MidiScheduler, SelectAnswersAndClosesTheEarlierOutput) {
    struct Case {
        std::string name;
        SelectResult result;
        bool connected;
        std::string log;
    };
    // Every case starts with an open output, and that output is closed even when the new one
    // cannot be opened. A failed select therefore leaves no output connected and does not fall
    // back to the earlier one.
    const std::vector<Case> cases = {
        {"builtin", std::nullopt, false, "select 'builtin': ok"},
        {"", std::nullopt, false, "select '': ok"},
        {"port 2", std::nullopt, true, "select 'port 2': ok"},
        {"gone", "MIDI output \"gone\" not found", false, "select 'gone': MIDI output \"gone\" not found"},
        {"boom", "could not create the port", false, "select 'boom': could not create the port"},
    };
    for (const auto& c : cases) {
        // A fresh log for each case, opened before the first select, so that it holds exactly the
        // two lines expected below.
        quillmere_test::TempLog log;
        auto wire = std::make_shared<Wire>();
        MidiScheduler s(recording(wire));
        ASSERT_EQ(select(s, "first"), std::nullopt);
        EXPECT_EQ(select(s, c.name), c.result) << c.name;
        EXPECT_EQ(s.connected(), c.connected) << c.name;
        EXPECT_EQ(wire->closed, std::vector<std::string>{"first"}) << c.name;
        EXPECT_EQ(log.lines("midi"), (std::vector<std::string>{"select 'first': ok", c.log}));
    }
}

TEST(MidiScheduler, MessagesWithoutAnOutputAreDroppedAtTheirDueTime) {
    auto wire = std::make_shared<Wire>();
    MidiScheduler s(recording(wire));
    s.handle(send_at({{0ms, {0x90, 60, 100}}, {5ms, {0x80, 60, 0}}}));
    // The first message falls due with no output open and is lost. The second is still queued and
    // goes when the select empties the queue, so neither reaches the new output.
    s.drain(T0);
    ASSERT_EQ(select(s, "late"), std::nullopt);
    s.drain(T0 + 1h);
    EXPECT_TRUE(wire->sent_now().empty());
}

TEST(MidiScheduler, BadMessagesAndFailedSendsLoseOnlyThemselves) {
    auto wire = std::make_shared<Wire>();
    MidiScheduler s(recording(wire));
    ASSERT_EQ(select(s, "out"), std::nullopt);
    s.handle(send_at({{0ms, {}},
                      {0ms, {0x90}},
                      {0ms, {0x90, 60, 100, 7}},
                      {0ms, {60}},
                      {0ms, {0xFE}},  // the sink throws on this one
                      {0ms, {0x90, 60, 100}},
                      {1ms, {0xC0, 5}}}));
    // Opened after the select, so only the lines from draining are compared. The 0xFE message
    // passes the length check and fails in the sink, which is why it has no malformed line.
    quillmere_test::TempLog log;
    s.drain(T0 + 1ms);
    const auto sent = wire->sent_now();
    EXPECT_EQ(log.lines("midi"),
              (std::vector<std::string>{"dropped malformed message []", "dropped malformed message [90]",
                                        "dropped malformed message [90 3C 64 07]", "dropped malformed message [3C]"}));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].second, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(sent[1].second, (Bytes{0xC0, 5}));
}

TEST(ScheduleMidiEvents, DueTimesFromOneClockReading) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double offset_ms;
        std::chrono::nanoseconds after_now;
    };
    // Offsets are milliseconds with fractions, so 1.25 becomes 1250 us. Values that are not a
    // usable delay count as now, and the upper limit is one hour.
    const std::vector<Case> cases = {
        {0, 0ns},
        {-5, 0ns},                // negative counts as now
        {nan, 0ns},
        {-inf, 0ns},
        {0.5, 500us},
        {1.25, 1250us},
        {110, 110ms},
        {1e30, 3600s},            // clamped, never overflows
        {inf, 3600s},
    };
    std::vector<MidiEvent> events;
    for (const auto& c : cases) events.push_back({c.offset_ms, {0x90, 60, 100}});
    events.push_back({0, {}});  // bytes pass unchecked here
    // The result keeps one item per event in the same order, which lets the loop compare by index.
    const auto items = schedule_midi_events(events, T0);
    ASSERT_EQ(items.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(items[i].due - T0, cases[i].after_now) << cases[i].offset_ms;
        EXPECT_EQ(items[i].bytes, (Bytes{0x90, 60, 100}));
    }
    EXPECT_TRUE(items.back().bytes.empty());
}

// No thread runs here; the queues are used bare. A closed queue and a queue that nobody reads must
// end in different error texts, and neither may hang the caller. The short 50 ms limit keeps the
// second case quick.
TEST(MidiSelect, TextsWhenTheThreadDoesNotAnswer) {
    MidiOut ended(std::make_shared<CommandQueue>());
    ended.queue->close();
    EXPECT_EQ(midi_select(ended, "x"), "channel is empty and sending half is closed");

    MidiOut unread(std::make_shared<CommandQueue>());
    EXPECT_EQ(midi_select(unread, "x", 50ms), "timed out waiting on channel");
}

TEST(MidiOutThread, SendsAtTheDueTimesAndClosesTheOutputWhenItEnds) {
    auto wire = std::make_shared<Wire>();
    auto out = midi_out_start(recording(wire));
    EXPECT_TRUE(thread_named("midi-out"));
    // A failed select must not end the thread: the next one is answered by the same thread and
    // succeeds.
    EXPECT_EQ(midi_select(*out, "gone"), "MIDI output \"gone\" not found");
    ASSERT_EQ(midi_select(*out, "out"), std::nullopt);
    // Read before sending, so the 30 ms measured below cannot come out short because of the time
    // the call itself takes.
    const auto start = std::chrono::steady_clock::now();
    midi_send(*out, {{30, {0x90, 60, 100}}, {0, {0xC0, 5}}, {30, {0x80, 60, 0}}});
    ASSERT_TRUE(wait_for([&] { return wire->sent_now().size() == 3; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    const auto sent = wire->sent_now();
    EXPECT_EQ(sent[0].second, (Bytes{0xC0, 5}));
    EXPECT_EQ(sent[1].second, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(sent[2].second, (Bytes{0x80, 60, 0}));

    out.reset();  // the last sending end: the thread ends and closes its output
    EXPECT_TRUE(wait_for([&] {
        std::lock_guard lock(wire->mutex);
        return wire->closed == std::vector<std::string>{"out"};
    }));
}

TEST(SystemSynth, NotFoundWithoutASoundFont) {
    // Neither path is a SoundFont: the first does not exist, and the second is at best a plain
    // text file, so finding some file there is not enough.
    const SystemSynthSetup none{{"/nonexistent/default-GM.sf2", "/etc/hostname"}};
    EXPECT_FALSE(system_synth_available(none));
    auto r = connect_system_synth(none);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), "No system General MIDI synthesizer found");
}

namespace {

// A JACK MIDI input of this test: what arrives, with the instant it arrived.
class MidiMonitor {
public:
    MidiMonitor() : in_(RtMidi::UNIX_JACK, "midi-monitor") {
        // The callback is set before the port opens, so no message can arrive without being
        // recorded.
        in_.setCallback(&MidiMonitor::receive, this);
        in_.openVirtualPort("input");
    }
    std::vector<std::pair<TimePoint, Bytes>> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    size_t count() { return received().size(); }

private:
    static void receive(double, std::vector<unsigned char>* m, void* self) {
        auto* monitor = static_cast<MidiMonitor*>(self);
        std::lock_guard lock(monitor->mutex_);
        monitor->received_.emplace_back(MidiClock::now(), Bytes(m->begin(), m->end()));
    }
    std::mutex mutex_;
    std::vector<std::pair<TimePoint, Bytes>> received_;
    // Declared last so that it is destroyed first: the callback uses the mutex and the list, and
    // both must outlive the port.
    RtMidiIn in_;
};

// Runs commands by name with JSON arguments, as the dispatcher receives them. The states live as
// long as this object, so an output selected by one call is still open for the next.
struct Commands {
    StateRegistry states;
    quillmere_test::FakeShell shell;
    Commands() { register_states(states, std::nullopt); }
    CommandReply call(const std::string& name, const json& args = json::object()) {
        return answer_command(states, shell, CommandRequest{name, args, nullptr});
    }
};

bool alsa_sequencer_present() { return std::filesystem::exists("/dev/snd/seq"); }

}  // namespace

TEST(MidiPorts, JackPortReceivesEverythingInOrder) {
    if (alsa_sequencer_present()) GTEST_SKIP() << "ports come from the ALSA sequencer on this machine";
    // Must exist before the outputs are listed. JACK names a port client:port, hence
    // midi-monitor:input below. Being declared first, it also outlives the commands that send to
    // it.
    MidiMonitor monitor;
    Commands c;

    const json outputs = c.call("midi_outputs").value;
    EXPECT_NE(std::find(outputs["ports"].begin(), outputs["ports"].end(), "midi-monitor:input"),
              outputs["ports"].end())
        << outputs.dump();

    struct Failure {
        std::string name;
        std::string error;
    };
    for (const auto& f : std::vector<Failure>{
             {"midi-monitor:INPUT", "MIDI output \"midi-monitor:INPUT\" not found"},  // letter case
             {"midi-monitor:input ", "MIDI output \"midi-monitor:input \" not found"},  // trailing blank
         }) {
        const CommandReply r = c.call("midi_select", {{"name", f.name}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, f.error);
    }

    const CommandReply selected = c.call("midi_select", {{"name", "midi-monitor:input"}});
    ASSERT_TRUE(selected.ok) << selected.error;
    EXPECT_EQ(selected.value, nullptr);

    const auto start = MidiClock::now();
    // Each entry is an offset in milliseconds and its bytes. Five of the seven arrive: the empty
    // message and the lone 0x90 are dropped, and the one at -10 counts as due now, so it comes
    // first. The two at 40 keep their order.
    const json events = {{120, {0x80, 60, 0}}, {40, {0xC0, 25}}, {40, {0xB0, 7, 100}}, {80, {0x90, 60, 100}},
                         {0, json::array()},   {0, {0x90}},        {-10, {0xE0, 0, 64}}};
    ASSERT_TRUE(c.call("midi_send", {{"events", events}}).ok);
    ASSERT_TRUE(wait_for([&] { return monitor.count() >= 5; }));
    const auto got = monitor.received();
    const std::vector<std::pair<std::chrono::milliseconds, Bytes>> expected = {
        {0ms, {0xE0, 0, 64}}, {40ms, {0xC0, 25}}, {40ms, {0xB0, 7, 100}}, {80ms, {0x90, 60, 100}}, {120ms, {0x80, 60, 0}}};
    // The last good message is due at 120 ms and the bad ones at 0, so a bad one let through would
    // already be in the list and raise the count above five.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].second, expected[i].second) << i;
        // The lower bound is strict, since a message may never be early. The upper one leaves a
        // full second for a busy machine.
        EXPECT_GE(got[i].first - start, expected[i].first) << "never before its due time: " << i;
        EXPECT_LT(got[i].first - start, expected[i].first + 1s) << i;
    }

    ASSERT_TRUE(c.call("midi_panic").ok);
    // Five messages from before plus 32 from the panic make 37, so index 5 is the first of the
    // panic: controller 123 on channel 0. The last is controller 120 on channel 15.
    ASSERT_TRUE(wait_for([&] { return monitor.count() >= expected.size() + 32; }));
    const auto after_panic = monitor.received();
    EXPECT_EQ(after_panic[expected.size()].second, (Bytes{0xB0, 123, 0}));
    EXPECT_EQ(after_panic.back().second, (Bytes{0xBF, 120, 0}));

    EXPECT_EQ(c.call("midi_select", {{"name", "builtin"}}).value, nullptr);
}

namespace {

// A JACK client that listens to the audio outputs of one client and keeps the loudest sample heard.
class AudioListener {
public:
    AudioListener() {
        // With JackNoStartServer the open fails if no server is running and does not launch one,
        // so the test can only join the server already there.
        client_ = jack_client_open("listener", JackNoStartServer, nullptr);
        if (!client_) return;
        for (int i = 0; i < 2; ++i)
            ports_[i] = jack_port_register(client_, i ? "in_2" : "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // JACK wants the callback set before activation, and the callback reads both ports, so
        // they are registered first. Connecting ports needs an active client, so activation ends
        // the constructor.
        jack_set_process_callback(client_, &AudioListener::process, this);
        jack_activate(client_);
    }
    ~AudioListener() {
        if (client_) jack_client_close(client_);
    }
    // Connects every audio output of the client; the number connected.
    int listen_to(const std::string& client) {
        // The pattern is anchored at the start and ends with the colon, so a client whose name
        // merely contains this one is not matched. The result is null when no port fits, which
        // gives 0.
        const char** outputs = jack_get_ports(client_, ("^" + client + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                              JackPortIsOutput);
        int n = 0;
        // n counts successes and also picks the next free input, so a refused connection does not
        // waste an input. The loop stops once both inputs are taken.
        for (int i = 0; outputs && outputs[i] && n < 2; ++i)
            if (jack_connect(client_, outputs[i], jack_port_name(ports_[n])) == 0) ++n;
        jack_free(outputs);
        return n;
    }
    float peak() const { return peak_.load(std::memory_order_relaxed); }

private:
    // Runs on JACK's real-time thread, where waiting for a lock could cause dropouts, so the
    // result goes through an atomic. A plain load and store suffice with a single writer, and
    // relaxed order is enough because no other data depends on the value. The peak never falls, so
    // silence can be checked only before the first note.
    static int process(jack_nframes_t frames, void* self) {
        auto* l = static_cast<AudioListener*>(self);
        float peak = l->peak_.load(std::memory_order_relaxed);
        for (auto* port : l->ports_) {
            const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
        }
        l->peak_.store(peak, std::memory_order_relaxed);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {};
    std::atomic<float> peak_{0};  // written by the JACK thread only
};

}  // namespace

TEST(SystemSynth, PlaysANoteThroughJack) {
    if (!std::filesystem::exists("/usr/share/sounds/sf2/default-GM.sf2")) GTEST_SKIP() << "no General MIDI SoundFont";
    Commands c;
    EXPECT_EQ(c.call("midi_outputs").value["system"], true);
    const CommandReply selected = c.call("midi_select", {{"name", "system"}});
    ASSERT_TRUE(selected.ok) << selected.error;
    EXPECT_EQ(c.call("midi_outputs").value["system"], true) << "still there while it is open";

    AudioListener listener;
    ASSERT_EQ(listener.listen_to("quillmere-out"), 2);
    // Gives JACK time to run some audio cycles, since without them the peak would be zero whatever
    // the synthesizer plays.
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(listener.peak(), 1e-4f) << "silent before any note";
    ASSERT_TRUE(c.call("midi_send", {{"events", {{0, {0xC0, 25}}, {0, {0x90, 64, 110}}}}}).ok);
    // The threshold is a hundred times the one for silence, so faint noise cannot pass for a note.
    EXPECT_TRUE(wait_for([&] { return listener.peak() > 0.01f; })) << listener.peak();
    // The note was started without a matching note off, so the panic is what ends it.
    c.call("midi_panic");
}
