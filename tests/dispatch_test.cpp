/*
 * Sends commands by name through answer_command and compares replies and error texts word for
 * word. Each fixture test gets its own StateRegistry and FakeShell: the registry supplies the
 * state the command bodies work on, and the shell records prints, exits, events and opened
 * channels for the test to inspect afterwards. State is looked up before arguments are read, and
 * arguments are read before the body runs. parse_message is tested apart from this, on raw text,
 * as the step that yields either a message or an error.
 */
#include "dispatch.h"

#include <gtest/gtest.h>

#include "fake_shell.h"
#include "guitar_in/monitor.h"
#include "lib.h"

using namespace quillmere_lib;
using quillmere_test::FakeShell;

namespace {

struct Dispatcher : ::testing::Test {
    StateRegistry states;
    FakeShell shell;
    // gtest builds a new fixture for each test, so a startup file taken by one test is there again
    // for the next.
    void SetUp() override { register_states(states, "/scores/Song.GP5"); }

    CommandReply call(const std::string& name, const json& args = json::object()) {
        return answer_command(states, shell, CommandRequest{name, args, nullptr});
    }
};

const json SETTINGS = {{"lowMidi", 40}, {"highMidi", 88}, {"gateDb", -50}, {"power", "auto"}};

}  // namespace

TEST_F(Dispatcher, RejectsArgumentsWithTheExactTexts) {
    struct Case {
        const char* note;
        const char* cmd;
        json args;
        std::string error;
    };
    // Arguments that pass reading, so that each input_start case below fails on just the key it
    // spoils.
    const json base = {{"channel", 0}, {"settings", SETTINGS}, {"onEvent", "__CHANNEL__:1"}};
    // Changes go into a copy of base and drop is erased last, so a case can replace, add or remove
    // one key and leave the others alone.
    auto with = [&](std::initializer_list<std::pair<const char*, json>> changes, const char* drop = nullptr) {
        json a = base;
        for (auto& [k, v] : changes) a[k] = v;
        if (drop) a.erase(drop);
        return a;
    };
    // A braced list becomes a JSON object only if each item is a pair led by a string; otherwise
    // it is an array. So {"a", 1} is an array of two, and the second midi event holds three items,
    // which is the length its error reports.
    const std::vector<Case> cases = {
        {"missing key", "input_start", with({}, "settings"),
         "invalid args `settings` for command `input_start`: command input_start missing required key settings"},
        {"negative channel", "input_start", with({{"channel", -1}}),
         "invalid args `channel` for command `input_start`: invalid value: integer `-1`, expected u16"},
        {"channel too large", "input_start", with({{"channel", 70000}}),
         "invalid args `channel` for command `input_start`: invalid value: integer `70000`, expected u16"},
        {"fractional channel", "input_start", with({{"channel", 1.5}}),
         "invalid args `channel` for command `input_start`: invalid type: floating point `1.5`, expected u16"},
        {"device of the wrong type", "input_start", with({{"device", 3}}),
         "invalid args `device` for command `input_start`: invalid type: integer `3`, expected a string"},
        {"lowLatency not a flag", "input_start", with({{"lowLatency", "yes"}}),
         "invalid args `lowLatency` for command `input_start`: invalid type: string \"yes\", expected a boolean"},
        {"settings missing a field", "input_settings", json{{"settings", json::object()}},
         "invalid args `settings` for command `input_settings`: missing field `lowMidi`"},
        {"path null", "input_start_file", with({{"path", nullptr}}),
         "invalid args `path` for command `input_start_file`: invalid type: null, expected a string"},
        {"diag lines not texts", "diag_log", json{{"lines", {"a", 1}}},
         "invalid args `lines` for command `diag_log`: invalid type: integer `1`, expected a string"},
        {"midi name missing", "midi_select", json::object(),
         "invalid args `name` for command `midi_select`: command midi_select missing required key name"},
        {"event of three items", "midi_send", json{{"events", {{0, {144, 60, 100}}, {1, {128, 60, 0}, 5}}}},
         "invalid args `events` for command `midi_send`: invalid length 3, expected a tuple of size 2"},
        {"byte over 255", "midi_send", json{{"events", {{0, {144, 300, 100}}}}},
         "invalid args `events` for command `midi_send`: invalid value: integer `300`, expected u8"},
        {"tone unknown", "monitor_set", json{{"enabled", false}, {"volumeDb", 0}, {"tone", "loud"}},
         "invalid args `tone` for command `monitor_set`: unknown variant `loud`, expected one of `dry`, `clean`, "
         "`drive`"},
        {"enabled null", "monitor_set", json{{"enabled", nullptr}, {"volumeDb", 0}, {"tone", "dry"}},
         "invalid args `enabled` for command `monitor_set`: invalid type: null, expected a boolean"},
        {"volume text", "monitor_set", json{{"enabled", false}, {"volumeDb", "0"}, {"tone", "dry"}},
         "invalid args `volumeDb` for command `monitor_set`: invalid type: string \"0\", expected f32"},
        {"channel object", "input_start", with({{"onEvent", json::object()}}),
         "invalid args `onEvent` for command `input_start`: invalid type: map, expected a channel"},
    };
    // The last case gets its text from FakeShell::open_channel, where describe_json names the
    // value; the command layer puts the argument and command in front.
    for (const auto& c : cases) {
        CommandReply r = call(c.cmd, c.args);
        EXPECT_FALSE(r.ok) << c.note;
        EXPECT_EQ(r.error, c.error) << c.note;
    }
    EXPECT_TRUE(shell.senders.empty()) << "no channel is opened when an earlier argument fails";
}

TEST_F(Dispatcher, UnknownNamesAreNotFound) {
    for (const char* name : {"Quit_App", "quit_ap", "startup_file_", "", "nonexistent_cmd"}) {
        CommandReply r = call(name);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, std::string("Command ") + name + " not found");
    }
}

TEST_F(Dispatcher, ErrorsEchoAValueOnlyUpToAReadableLength) {
    // 10 MiB, of which a reply may repeat ECHO_BYTES bytes; the ellipsis is not counted in that
    // limit.
    const std::string huge(10 << 20, 'x');
    const std::string cut = std::string(ECHO_BYTES, 'x') + "\u2026";
    EXPECT_EQ(call(huge).error, "Command " + cut + " not found");
    EXPECT_EQ(call("monitor_set", {{"enabled", true}, {"volumeDb", 0}, {"tone", huge}}).error,
              "invalid args `tone` for command `monitor_set`: unknown variant `" + cut +
                  "`, expected one of `dry`, `clean`, `drive`");
    EXPECT_EQ(call("diag_log", {{"lines", huge}}).error,
              "invalid args `lines` for command `diag_log`: invalid type: string \"" + cut +
                  "\", expected a sequence");
    // A cut never splits a character: "é" is two bytes.
    std::string e_acute;
    for (int i = 0; i < 100; ++i) e_acute += "\xC3\xA9";
    // The leading "a" puts each é at an odd offset, so a cut at ECHO_BYTES, an even number, would
    // fall between its two bytes. The cut moves back by one: 1 byte for "a" plus ECHO_BYTES - 2
    // for whole characters.
    EXPECT_EQ(echo_text("a" + e_acute), "a" + e_acute.substr(0, ECHO_BYTES - 2) + "\u2026");
    EXPECT_EQ(echo_text("short"), "short");
}

TEST(BridgeMessage, DeepNestingIsRefusedBeforeAnyCopy) {
    // Gives the error text, or an empty string when the message was accepted.
    const auto refused = [](const std::string& text) {
        auto r = parse_message(text);
        return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : std::string();
    };
    // The outer object counts as a level, so depth brackets give depth + 1 levels: 31 passes at
    // 32, and 32 is refused at 33. The midi_send message below needs 5: message, args, event list,
    // event, bytes.
    const auto nested = [](size_t depth) {
        return R"({"cmd":"diag_log","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_EQ(refused(nested(100000)), "the message is nested more than 32 levels deep");
    EXPECT_EQ(refused(nested(31)), "") << "the object and 31 arrays make 32 levels";
    EXPECT_EQ(refused(nested(32)), "the message is nested more than 32 levels deep");
    // Brackets inside texts, escaped quotes included, are not nesting.
    EXPECT_EQ(refused(R"({"cmd":"diag_log","args":{"lines":[")" + std::string(100, '[') + R"(\"[[["]}})"), "");
    // Valid JSON, but not an object; it gets the same text as JSON that does not parse.
    EXPECT_EQ(refused("[1]"), "malformed bridge message");
    EXPECT_EQ(refused("{"), "malformed bridge message");
    // The deepest real command: an event list of midi_send.
    EXPECT_EQ(refused(R"({"cmd":"midi_send","args":{"events":[[0,[144,60,100]]]}})"), "");
}

TEST_F(Dispatcher, BytesPayloadFailsEveryArgument) {
    CommandReply r = answer_command(states, shell, CommandRequest{"diag_log", std::nullopt, nullptr});
    EXPECT_EQ(r.error,
              "invalid args `lines` for command `diag_log`: command diag_log expected a value for key lines but the "
              "IPC call used a bytes payload");
    EXPECT_TRUE(call("diag_dir").ok) << "a command without arguments does not read the payload";
}

TEST_F(Dispatcher, StartupFileIsTakenOnce) {
    EXPECT_EQ(call("startup_file").value, "/scores/Song.GP5");
    // The first call empties the stored path, so a page that asks again does not get the same file
    // twice.
    EXPECT_EQ(call("startup_file").value, nullptr);
}

TEST_F(Dispatcher, OptionalArgumentsAcceptNullAndAbsence) {
    // They get past argument reading and reach the body; the body's own answer comes back unchanged.
    for (const json& args : {json{{"channel", 0}, {"settings", SETTINGS}, {"onEvent", "__CHANNEL__:4"}},
                             json{{"device", nullptr}, {"lowLatency", nullptr}, {"channel", 0}, {"settings", SETTINGS},
                                  {"onEvent", "__CHANNEL__:4"}, {"extra", 1}}}) {
        // The body may still fail for reasons of its own, so only the absence of an argument error
        // is checked. The unknown key extra is ignored, not refused.
        CommandReply r = call("input_start", args);
        EXPECT_EQ(r.error.find("invalid args"), std::string::npos) << r.error;
    }
    EXPECT_TRUE(call("monitor_set", {{"enabled", false}, {"volumeDb", 3}, {"tone", "clean"}, {"output", nullptr}}).ok);
}

TEST_F(Dispatcher, SimpleBodies) {
    EXPECT_TRUE(call("midi_send", {{"events", json::array()}}).ok);
    EXPECT_TRUE(call("midi_panic").ok);
    EXPECT_TRUE(call("input_stop").ok);
    EXPECT_TRUE(call("input_settings", {{"settings", SETTINGS}}).ok);
    const json outputs = call("midi_outputs").value;
    EXPECT_TRUE(outputs["system"].is_boolean());
    EXPECT_TRUE(outputs["ports"].is_array());
    EXPECT_EQ(call("monitor_latency").value.dump(), "0.0");

    // These globals outlive the fixture, so the running flag is put back to false below. 0.7f
    // widened to a double would print as 0.699999988079071; the expected "0.7" holds the reply to
    // the short form.
    guitar_in::MONITOR_LATENCY_MS = 0.7f;
    EXPECT_EQ(call("monitor_latency").value.dump(), "0.0") << "the estimate counts only while the monitor runs";
    guitar_in::MONITOR_RUNNING = true;
    EXPECT_EQ(call("monitor_latency").value.dump(), "0.7");
    guitar_in::MONITOR_RUNNING = false;

    shell.print_error = "no printer";
    EXPECT_EQ(call("print_page").error, "no printer");
    EXPECT_EQ(shell.prints, 1);
}

TEST_F(Dispatcher, QuitAppAllowsTheExitAndAsksForCodeZero) {
    // Until quit_app has run, an exit is held back and turned into a quit-requested event.
    // quit_app lifts that and asks the shell to exit with 0, so the second request passes and adds
    // no event.
    ExitRequest before;
    handle_exit_request(states, shell, before);
    EXPECT_TRUE(before.prevented);
    EXPECT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "quit-requested");

    EXPECT_TRUE(call("quit_app").ok);
    EXPECT_EQ(shell.exits, std::vector<int>{0});
    ExitRequest after;
    handle_exit_request(states, shell, after);
    EXPECT_FALSE(after.prevented);
    EXPECT_EQ(shell.events.size(), 1u);
}

TEST_F(Dispatcher, MissingStateRejectsBeforeArguments) {
    StateRegistry empty;
    // The name is missing too, so the text shows which check comes first: with registered states
    // the same request is refused for its key.
    CommandReply r = answer_command(empty, shell, CommandRequest{"midi_select", json::object(), nullptr});
    EXPECT_EQ(r.error, "state `state` for command `midi_select` is not registered");
}
