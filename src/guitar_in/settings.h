// The analysis settings record sent by the front end with every input command.
#pragma once

#include <string>
#include <variant>

#include "../json_text.h"

namespace quillmere_lib::guitar_in {

enum class Power { Off, Auto, Always };
enum class Dead { Write, Ignore };

struct Settings {
    float low_midi = 0;
    float high_midi = 0;
    float gate_db = 0;
    Power power = Power::Off;
    float pick_db = 3.0f;
    float retrigger_db = 6.0f;
    float clarity = 0.7f;
    Dead dead = Dead::Write;
    float dead_db = 12.0f;
};

// Reads the `settings` argument: object or array form. The error is the reader's detail text.
std::variant<Settings, std::string> read_settings(const json& value);

// Log form: "Settings { low_midi: 40.0, ... }".
std::string settings_record(const Settings& s);

// The number form used by the log record: always with a fraction part, exponent for tiny and huge.
std::string record_float(float value);

}  // namespace quillmere_lib::guitar_in
