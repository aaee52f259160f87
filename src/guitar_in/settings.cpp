/*
 * Turns the JSON settings argument into a Settings record and turns a record back into one line of
 * log text. Both JSON forms, object and array, end in read_field, which takes a position in KEYS
 * and picks the matching reader. The readers report a bad value by throwing ReadError, and
 * read_settings catches it and returns the text, so callers get a variant to test. The log side is
 * separate: settings_record joins fixed labels with numbers from record_float.
 */
#include "settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace quillmere_lib::guitar_in {
namespace {

// Carries the detail text from the readers, through read_field, to the single catch in
// read_settings.
struct ReadError {
    std::string text;
};

// Integers pass as well as fractions, so 40 and 40.0 read the same; a quoted "40" or a null
// throws.
float read_f32(const json& v) {
    if (!v.is_number()) throw ReadError{invalid_type(v, "f32")};
    return static_cast<float>(v.get<double>());
}

// Takes a plain string, "auto", or an object with that one key and a null value, {"auto": null}.
// The key is looked up before the value is checked, so an unknown name is reported even when its
// value is wrong too.
template <typename E, size_t N>
E read_variant(const json& v, const std::array<std::pair<const char*, E>, N>& names) {
    auto listing = [&] {
        std::string s;
        for (size_t i = 0; i < N; ++i) s += (i ? ", `" : "`") + std::string(names[i].first) + "`";
        return s;
    };
    // Names match exactly, case included. The unknown text comes from the caller, so echo_text
    // bounds its length in the message.
    auto lookup = [&](const std::string& text) {
        for (auto& [name, value] : names)
            if (text == name) return value;
        throw ReadError{"unknown variant `" + echo_text(text) + "`, expected one of " + listing()};
    };
    if (v.is_string()) return lookup(v.get<std::string>());
    if (v.is_object()) {
        // This also refuses an empty object, which makes it valid to dereference begin() below.
        if (v.size() != 1) throw ReadError{"invalid value: map, expected map with a single key"};
        auto it = v.begin();
        E e = lookup(it.key());
        if (!it.value().is_null()) throw ReadError{invalid_type(it.value(), "unit variant")};
        return e;
    }
    throw ReadError{invalid_type(v, "string or map")};
}

constexpr std::array<std::pair<const char*, Power>, 3> POWER_NAMES{
    {{"off", Power::Off}, {"auto", Power::Auto}, {"always", Power::Always}}};
constexpr std::array<std::pair<const char*, Dead>, 2> DEAD_NAMES{{{"write", Dead::Write}, {"ignore", Dead::Ignore}}};

// Field order of the record, which is also the array form's order.
constexpr std::array<const char*, 9> KEYS{"lowMidi", "highMidi", "gateDb",  "power", "pickDb",
                                          "retriggerDb", "clarity", "dead", "deadDb"};

// The case numbers are positions in KEYS, so a field added or moved there needs the same change
// here. A null is not treated as an absent field: the float cases throw on it.
void read_field(Settings& s, size_t index, const json& v) {
    switch (index) {
        case 0: s.low_midi = read_f32(v); break;
        case 1: s.high_midi = read_f32(v); break;
        case 2: s.gate_db = read_f32(v); break;
        case 3: s.power = read_variant(v, POWER_NAMES); break;
        case 4: s.pick_db = read_f32(v); break;
        case 5: s.retrigger_db = read_f32(v); break;
        case 6: s.clarity = read_f32(v); break;
        case 7: s.dead = read_variant(v, DEAD_NAMES); break;
        case 8: s.dead_db = read_f32(v); break;
    }
}

}  // namespace

std::variant<Settings, std::string> read_settings(const json& value) {
    try {
        Settings s;
        if (value.is_object()) {
            // nlohmann keeps object keys sorted by their bytes, which is the reading order.
            std::array<bool, 9> seen{};
            for (auto it = value.begin(); it != value.end(); ++it) {
                auto k = std::find(KEYS.begin(), KEYS.end(), it.key());
                // Unknown keys are skipped without an error and without looking at their values.
                if (k == KEYS.end()) continue;
                const size_t index = static_cast<size_t>(k - KEYS.begin());
                read_field(s, index, it.value());
                seen[index] = true;
            }
            // Only the first four keys are required; the other five keep the defaults of Settings,
            // such as 3.0 for pickDb. Since this runs after the loop, a value of the wrong type is
            // reported before a missing field.
            for (size_t i = 0; i < 4; ++i)
                if (!seen[i]) return "missing field `" + std::string(KEYS[i]) + "`";
            return s;
        }
        if (value.is_array()) {
            // Elements are read before the length is judged, so a bad element wins over a wrong
            // length. Those past the ninth are not read, and lengths 4 to 9 are accepted.
            for (size_t i = 0; i < std::min<size_t>(value.size(), 9); ++i) read_field(s, i, value[i]);
            if (value.size() > 9) return "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array";
            if (value.size() < 4)
                return "invalid length " + std::to_string(value.size()) + ", expected struct Settings with 9 elements";
            return s;
        }
        return invalid_type(value, "struct Settings");
    } catch (const ReadError& e) {
        return e.text;
    }
}

// Takes the shortest digits and their exponent from to_chars, then places the decimal point
// itself, because the wanted layout has its own limits for switching to an exponent and keeps ".0"
// on whole numbers.
std::string record_float(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Zero leaves early because it is below the 1e-4 limit and would come out as "0e0". The sign
    // needs signbit, as -0.0 == 0 holds.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    // The shortest round-trip digits, in scientific form: d[.ddd]e[+-]x.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const auto e = sci.find('e');
    std::string mant = sci.substr(0, e);
    // The exponent text looks like "+01" or "-05"; stoi accepts the plus sign and the leading
    // zero.
    const int exp10 = std::stoi(sci.substr(e + 1));
    const bool neg = mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    const float mag = std::fabs(v);
    std::string out;
    if (mag >= 1e16f || mag < 1e-4f) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(exp10);
    } else if (exp10 < 0) {
        // Here exp10 is -4 to -1. For 0.05 the digits are "5" and exp10 is -2, so one zero goes
        // between "0." and the 5.
        out = "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
    } else {
        // 40 has digits "4" and exp10 1, so int_len is 2 and a zero is padded to give "40.0".
        // 123.5 has digits "1235" and int_len 3, which splits them into "123" and "5".
        const size_t int_len = static_cast<size_t>(exp10) + 1;
        if (digits.size() <= int_len) out = digits + std::string(int_len - digits.size(), '0') + ".0";
        else out = digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
    return neg ? "-" + out : out;
}

std::string settings_record(const Settings& s) {
    // Both tables are indexed by the enum's numeric value, so their order must follow the
    // declarations of Power and Dead.
    static constexpr const char* POWER[] = {"Off", "Auto", "Always"};
    static constexpr const char* DEAD[] = {"Write", "Ignore"};
    std::string out = "Settings { low_midi: " + record_float(s.low_midi);
    out += ", high_midi: " + record_float(s.high_midi);
    out += ", gate_db: " + record_float(s.gate_db);
    out += ", power: " + std::string(POWER[static_cast<int>(s.power)]);
    out += ", pick_db: " + record_float(s.pick_db);
    out += ", retrigger_db: " + record_float(s.retrigger_db);
    out += ", clarity: " + record_float(s.clarity);
    out += ", dead: " + std::string(DEAD[static_cast<int>(s.dead)]);
    out += ", dead_db: " + record_float(s.dead_db);
    out += " }";
    return out;
}

}  // namespace quillmere_lib::guitar_in
