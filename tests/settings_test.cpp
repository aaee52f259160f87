/*
 * Checks how JSON becomes a Settings and how a Settings is printed back as text. Each input is
 * parsed by json::parse and goes through read_settings, which yields either a Settings or an error
 * string; read_ok and read_error unwrap the side a test expects. Expected texts are compared
 * exactly, so any change of wording or number format fails here.
 */
#include "guitar_in/settings.h"

#include <gtest/gtest.h>

using namespace quillmere_lib;
using namespace quillmere_lib::guitar_in;

namespace {
// Gives "" when the input is accepted, so a case that expects a message fails on the comparison
// instead of throwing.
std::string read_error(const json& v) {
    auto r = read_settings(v);
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
}
Settings read_ok(const json& v) {
    auto r = read_settings(v);
    // The message is evaluated only when the check fails, so std::get<std::string> never meets a
    // Settings. After a failure the return below throws std::bad_variant_access and ends the test.
    EXPECT_TRUE(std::holds_alternative<Settings>(r)) << std::get<std::string>(r);
    return std::get<Settings>(r);
}
}  // namespace

TEST(SettingsReader, DefaultsAndRecordForm) {
    // The unknown key "monitor" is ignored, and the five fields left out take their defaults.
    Settings s = read_ok(json::parse(R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto","monitor":true})"));
    EXPECT_EQ(settings_record(s),
              "Settings { low_midi: 40.0, high_midi: 88.0, gate_db: -50.0, power: Auto, pick_db: 3.0, "
              "retrigger_db: 6.0, clarity: 0.7, dead: Write, dead_db: 12.0 }");
    // A highMidi of 20 under a lowMidi of 40 is accepted: the reader does not compare the two.
    EXPECT_EQ(read_ok(json::parse(R"({"lowMidi":40,"highMidi":20,"gateDb":-50,"power":{"always":null}})")).power,
              Power::Always);
    // The array form goes by position, and its first four elements are enough.
    Settings arr = read_ok(json::parse(R"([40, 88, -50, "off"])"));
    EXPECT_EQ(arr.power, Power::Off);
    EXPECT_EQ(arr.dead_db, 12.0f);
}

TEST(SettingsReader, ErrorsNameWhatWasExpected) {
    struct Case {
        const char* in;
        const char* error;
    };
    // The first missing field in order is named: with lowMidi and power given, that is highMidi,
    // not gateDb. An optional field may be absent but not null.
    const std::vector<Case> cases = {
        {R"({})", "missing field `lowMidi`"},
        {R"({"lowMidi":40,"power":"off"})", "missing field `highMidi`"},
        {R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"Auto"})",
         "unknown variant `Auto`, expected one of `off`, `auto`, `always`"},
        {R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"off","pickDb":null})",
         "invalid type: null, expected f32"},
        {R"({"lowMidi":"40","highMidi":88,"gateDb":-50,"power":"off"})", "invalid type: string \"40\", expected f32"},
        {R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":{}})",
         "invalid value: map, expected map with a single key"},
        {R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":3})", "invalid type: integer `3`, expected string or map"},
        {R"([40, 88, -50])", "invalid length 3, expected struct Settings with 9 elements"},
        {R"([40, 88, -50, "off", 3, 6, 0.7, "write", 12, 1])", "invalid length 10, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct Settings"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(json::parse(c.in)), c.error) << c.in;
}

TEST(SettingsReader, RecordNumbers) {
    struct Case {
        float v;
        const char* text;
    };
    // Plain notation holds at 0.0001 and 1e15, exponents at 1e-5 and 1e16; whole numbers in plain
    // form keep a ".0".
    for (const Case& c : std::vector<Case>{{1e-5f, "1e-5"},
                                           {-50.0f, "-50.0"},
                                           {0.7f, "0.7"},
                                           {1e16f, "1e16"},
                                           {1.5e-5f, "1.5e-5"},
                                           {-0.0f, "-0.0"},
                                           {123456.0f, "123456.0"},
                                           {1e15f, "1000000000000000.0"},
                                           {0.0001f, "0.0001"}})
        EXPECT_EQ(record_float(c.v), c.text) << c.v;
    EXPECT_EQ(record_float(std::numeric_limits<float>::infinity()), "inf");
}
