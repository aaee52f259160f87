/*
 * Turns a named JSON request into a call to the MIDI, guitar input, log or shell functions and
 * wraps the outcome in a CommandReply. dispatch_command looks the name up in the command table,
 * builds an Args over the request and runs the entry's body. The body fetches its state and reads
 * its arguments before it acts. A failed read throws ArgError and an unregistered state throws
 * StateMissing, which leaves the body at once; dispatch_command turns both into error replies.
 */
#include "dispatch.h"

#include <functional>
#include <string_view>

#include "diag.h"
#include "guitar_in/mod.h"
#include "guitar_in/monitor.h"
#include "lib.h"
#include "midi_out.h"

namespace quillmere_lib {
namespace {

using guitar_in::GuitarIn;
using midi_out::MidiOut;

// The first argument that cannot be read ends the call with this.
struct ArgError {
    // The reply reads "invalid args `key` for command `name`: detail", so detail holds only the
    // part after the colon.
    std::string key;
    std::string detail;
};

// Carries no data, because dispatch_command knows the command name when it catches this.
struct StateMissing {};

// Typed readers over one request: each returns the converted value or throws ArgError. It keeps a
// reference to the request and a view of the command name, so both must outlive it.
class Args {
public:
    Args(const CommandRequest& req, std::string_view cmd) : req_(req), cmd_(cmd) {}

    bool flag(const char* key) {
        const json& v = required(key);
        if (!v.is_boolean()) fail(key, invalid_type(v, "a boolean"));
        return v.get<bool>();
    }
    // A missing key and a JSON null both give none, but a value of another type is still an error.
    std::optional<bool> optional_flag(const char* key) {
        const json* v = optional(key);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) fail(key, invalid_type(*v, "a boolean"));
        return v->get<bool>();
    }
    // Takes integers as well as fractions, and narrows from double to float.
    float number(const char* key) {
        const json& v = required(key);
        if (!v.is_number()) fail(key, invalid_type(v, "f32"));
        return static_cast<float>(v.get<double>());
    }
    uint16_t channel_number(const char* key) {
        const json& v = required(key);
        // The JSON library stores signed and unsigned integers as different kinds, so a 3 can
        // arrive as either. Both are accepted here once known not to be negative; 65536 then fails
        // the range check.
        if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
            const uint64_t n = v.get<uint64_t>();
            if (n <= 65535) return static_cast<uint16_t>(n);
            fail(key, "invalid value: integer `" + std::to_string(n) + "`, expected u16");
        }
        // Only negative integers get this far. They are printed as signed, so -1 shows as -1 and
        // not as a huge unsigned number.
        if (v.is_number_integer())
            fail(key, "invalid value: integer `" + std::to_string(v.get<int64_t>()) + "`, expected u16");
        // Fractional numbers end here too, even 1.0, because the library does not class it as an
        // integer.
        fail(key, invalid_type(v, "u16"));
    }
    std::string text(const char* key) {
        const json& v = required(key);
        if (!v.is_string()) fail(key, invalid_type(v, "a string"));
        return v.get<std::string>();
    }
    std::optional<std::string> optional_text(const char* key) {
        const json* v = optional(key);
        if (!v) return std::nullopt;
        if (!v->is_string()) fail(key, invalid_type(*v, "a string"));
        return v->get<std::string>();
    }
    std::vector<std::string> text_list(const char* key) {
        const json& v = required(key);
        if (!v.is_array()) fail(key, invalid_type(v, "a sequence"));
        std::vector<std::string> out;
        // One element that is not a string rejects the whole list, so diag_log writes either all
        // the lines or none.
        for (const auto& e : v) {
            if (!e.is_string()) fail(key, invalid_type(e, "a string"));
            out.push_back(e.get<std::string>());
        }
        return out;
    }
    // Each event is a pair of offset and byte list: [12.5, [144, 60, 100]] becomes offset_ms 12.5
    // with three bytes. An empty byte list is accepted. Any bad element throws, so a partly read
    // batch never reaches midi_send.
    std::vector<midi_out::MidiEvent> midi_events(const char* key) {
        const json& v = required(key);
        if (!v.is_array()) fail(key, invalid_type(v, "a sequence"));
        std::vector<midi_out::MidiEvent> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            if (!e.is_array()) fail(key, invalid_type(e, "a tuple of size 2"));
            if (e.size() != 2)
                fail(key, "invalid length " + std::to_string(e.size()) + ", expected a tuple of size 2");
            if (!e[0].is_number()) fail(key, invalid_type(e[0], "f64"));
            if (!e[1].is_array()) fail(key, invalid_type(e[1], "a sequence"));
            midi_out::MidiEvent ev;
            ev.offset_ms = e[0].get<double>();
            for (const auto& b : e[1]) {
                // Same integer rule as in channel_number with a limit of 255: 255 is stored, while
                // 256 and -1 are reported as invalid values and 1.5 as an invalid type.
                if (b.is_number_unsigned() || (b.is_number_integer() && b.get<int64_t>() >= 0)) {
                    const uint64_t n = b.get<uint64_t>();
                    if (n <= 255) {
                        ev.bytes.push_back(static_cast<uint8_t>(n));
                        continue;
                    }
                    fail(key, "invalid value: integer `" + std::to_string(n) + "`, expected u8");
                }
                if (b.is_number_integer())
                    fail(key, "invalid value: integer `" + std::to_string(b.get<int64_t>()) + "`, expected u8");
                fail(key, invalid_type(b, "u8"));
            }
            out.push_back(std::move(ev));
        }
        return out;
    }
    // read_settings returns either the settings or an error text, and the text becomes the detail
    // of the ArgError. tone works the same way.
    guitar_in::Settings settings(const char* key) {
        auto r = guitar_in::read_settings(required(key));
        if (auto* err = std::get_if<std::string>(&r)) fail(key, *err);
        return std::get<guitar_in::Settings>(r);
    }
    guitar_in::Tone tone(const char* key) {
        auto r = guitar_in::read_tone(required(key));
        if (auto* err = std::get_if<std::string>(&r)) fail(key, *err);
        return std::get<guitar_in::Tone>(r);
    }
    // Opens the channel for the window that sent the request. The bodies read this argument last,
    // so a bad device, channel number or setting ends the call before a channel is opened.
    std::shared_ptr<guitar_in::EventSender> channel(const char* key, ShellHost& shell) {
        auto r = shell.open_channel(req_.window, required(key));
        if (auto* err = std::get_if<std::string>(&r)) fail(key, *err);
        return std::get<std::shared_ptr<guitar_in::EventSender>>(r);
    }

private:
    // Marked noreturn so that readers which return a value can end in a call to it.
    [[noreturn]] void fail(const char* key, std::string detail) { throw ArgError{key, std::move(detail)}; }

    // A null value counts as present here and is left to the caller's type check. The returned
    // reference points into the request.
    const json& required(const char* key) {
        if (!req_.args) bytes_payload(key);
        auto it = req_.args->find(key);
        // On a value that is not an object, find returns end, so such arguments are reported as a
        // missing key.
        if (!req_.args->is_object() || it == req_.args->end())
            fail(key, "command " + std::string(cmd_) + " missing required key " + key);
        return *it;
    }
    // Arguments that are not an object count as an absent key, but a raw bytes payload is an error
    // even for an optional one. The pointer is valid as long as the request.
    const json* optional(const char* key) {
        if (!req_.args) bytes_payload(key);
        if (!req_.args->is_object()) return nullptr;
        auto it = req_.args->find(key);
        if (it == req_.args->end() || it->is_null()) return nullptr;
        return &*it;
    }
    [[noreturn]] void bytes_payload(const char* key) {
        fail(key, "command " + std::string(cmd_) + " expected a value for key " + key +
                      " but the IPC call used a bytes payload");
    }

    const CommandRequest& req_;
    std::string_view cmd_;
};

// Bodies that need both call this before reading arguments, so a missing state is reported ahead
// of a bad argument.
template <typename T>
T& state_of(StateRegistry& states) {
    T* s = states.try_state<T>();
    if (!s) throw StateMissing{};
    return *s;
}

CommandReply ok(json v = nullptr) { return {true, std::move(v), {}}; }
CommandReply err(std::string text) { return {false, nullptr, std::move(text)}; }
// Fits calls that return none on success and an error text on failure.
CommandReply from(const std::optional<std::string>& error) { return error ? err(*error) : ok(); }

CommandReply stop_input_command(StateRegistry& states) {
    guitar_in::input_stop(state_of<GuitarIn>(states));
    return ok();
}

// A device list as a JSON array, or the audio layer's text.
template <typename Device>
CommandReply device_list(const std::variant<std::vector<Device>, std::string>& listed) {
    if (auto* e = std::get_if<std::string>(&listed)) return err(*e);
    json list = json::array();
    for (const auto& d : std::get<0>(listed)) list.push_back(guitar_in::to_json(d));
    return ok(std::move(list));
}

CommandReply list_audio_inputs_command() { return device_list(guitar_in::audio_inputs()); }

CommandReply monitor_latency_command() {
    // A stopped monitor reports 0 whatever figure is still stored. The two relaxed loads are
    // independent, so the figure may have changed since the flag was read.
    if (!guitar_in::MONITOR_RUNNING.load(std::memory_order_relaxed)) return ok(float_json(0.0f));
    return ok(float_json(guitar_in::MONITOR_LATENCY_MS.load(std::memory_order_relaxed)));
}

using Body = std::function<CommandReply(StateRegistry&, ShellHost&, const CommandRequest&, Args&)>;

struct CommandEntry {
    // A view is enough because the table's names are string literals, which live as long as the
    // program.
    std::string_view name;
    Body body;
};

// Built on the first call, which the language makes safe across threads, and constant afterwards.
// A new name must also fit the length limits in dispatch_command, or it will never be found.
const std::vector<CommandEntry>& command_table() {
    static const std::vector<CommandEntry> table = {
        {"startup_file",
         [](StateRegistry& st, ShellHost&, const CommandRequest&, Args&) {
             auto path = startup_file(state_of<StartupFile>(st));
             // No file is still a successful reply, with null as its value. diag_dir answers the
             // same way when no log is open.
             return ok(path ? json(*path) : json(nullptr));
         }},
        {"print_page",
         [](StateRegistry&, ShellHost& sh, const CommandRequest& req, Args&) { return from(sh.print_page(req.window)); }},
        {"quit_app",
         [](StateRegistry& st, ShellHost& sh, const CommandRequest&, Args&) {
             quit_app(st, sh);
             return ok();
         }},
        {"diag_dir",
         [](StateRegistry&, ShellHost&, const CommandRequest&, Args&) {
             auto dir = diag::diag_dir();
             return ok(dir ? json(*dir) : json(nullptr));
         }},
        {"diag_log",
         [](StateRegistry&, ShellHost&, const CommandRequest&, Args& a) {
             diag::diag_log(a.text_list("lines"));
             return ok();
         }},
        {"midi_outputs",
         [](StateRegistry&, ShellHost&, const CommandRequest&, Args&) {
             auto outs = midi_out::midi_outputs();
             // The nested braces make a JSON object with the keys system and ports, not an array
             // of pairs.
             return ok(json{{"system", outs.system}, {"ports", outs.ports}});
         }},
        {"midi_select",
         [](StateRegistry& st, ShellHost&, const CommandRequest&, Args& a) {
             auto& s = state_of<MidiOut>(st);
             return from(midi_out::midi_select(s, a.text("name")));
         }},
        {"midi_send",
         [](StateRegistry& st, ShellHost&, const CommandRequest&, Args& a) {
             auto& s = state_of<MidiOut>(st);
             midi_out::midi_send(s, a.midi_events("events"));
             return ok();
         }},
        {"midi_panic",
         [](StateRegistry& st, ShellHost&, const CommandRequest&, Args&) {
             midi_out::midi_panic(state_of<MidiOut>(st));
             return ok();
         }},
        {"audio_inputs", [](StateRegistry&, ShellHost&, const CommandRequest&, Args&) { return list_audio_inputs_command(); }},
        {"audio_outputs",
         [](StateRegistry&, ShellHost&, const CommandRequest&, Args&) { return device_list(guitar_in::audio_outputs()); }},
        {"input_start",
         [](StateRegistry& st, ShellHost& sh, const CommandRequest&, Args& a) {
             // Each argument is read in its own statement because C++ does not fix the order in
             // which call arguments are evaluated. If device and channel are both bad, the reply
             // names device every time.
             auto& s = state_of<GuitarIn>(st);
             auto device = a.optional_text("device");
             auto channel = a.channel_number("channel");
             auto low_latency = a.optional_flag("lowLatency");
             auto settings = a.settings("settings");
             auto on_event = a.channel("onEvent", sh);
             return from(guitar_in::input_start(s, device, channel, low_latency, settings, on_event));
         }},
        {"input_start_file",
         [](StateRegistry& st, ShellHost& sh, const CommandRequest&, Args& a) {
             auto& s = state_of<GuitarIn>(st);
             auto path = a.text("path");
             auto channel = a.channel_number("channel");
             auto settings = a.settings("settings");
             auto on_event = a.channel("onEvent", sh);
             return from(guitar_in::input_start_file(s, path, channel, settings, on_event));
         }},
        {"input_settings",
         [](StateRegistry& st, ShellHost&, const CommandRequest&, Args& a) {
             auto& s = state_of<GuitarIn>(st);
             guitar_in::input_settings(s, a.settings("settings"));
             return ok();
         }},
        {"input_stop", [](StateRegistry& st, ShellHost&, const CommandRequest&, Args&) { return stop_input_command(st); }},
        {"monitor_set",
         [](StateRegistry&, ShellHost&, const CommandRequest&, Args& a) {
             // Needs no registered state, so this command cannot end in StateMissing. The reads
             // keep a fixed order, as in input_start.
             auto enabled = a.flag("enabled");
             auto output = a.optional_text("output");
             auto volume = a.number("volumeDb");
             auto tone = a.tone("tone");
             return from(guitar_in::monitor_set(enabled, output, volume, tone));
         }},
        {"monitor_latency", [](StateRegistry&, ShellHost&, const CommandRequest&, Args&) { return monitor_latency_command(); }},
    };
    return table;
}

}  // namespace

std::optional<CommandReply> dispatch_command(StateRegistry& states, ShellHost& shell, const CommandRequest& request) {
    const size_t len = request.name.size();
    // The shortest names, such as diag_dir, have 8 characters and the longest, input_start_file,
    // has 16. Other lengths are turned away without a search.
    if (len < 8 || len > 16) return std::nullopt;
    for (const auto& entry : command_table()) {
        if (entry.name != request.name) continue;
        Args args(request, entry.name);
        try {
            return entry.body(states, shell, request, args);
        } catch (const ArgError& e) {
            return err("invalid args `" + e.key + "` for command `" + std::string(entry.name) + "`: " + e.detail);
        } catch (const StateMissing&) {
            return err("state `state` for command `" + std::string(entry.name) + "` is not registered");
        }
    }
    // None means the name is unknown. A known command that failed returns a reply with ok set to
    // false instead.
    return std::nullopt;
}

// Gives a reply for unknown names too, so the caller has no empty case to handle.
CommandReply answer_command(StateRegistry& states, ShellHost& shell, const CommandRequest& request) {
    if (auto reply = dispatch_command(states, shell, request)) return *std::move(reply);
    return err("Command " + echo_text(request.name) + " not found");
}

}  // namespace quillmere_lib
