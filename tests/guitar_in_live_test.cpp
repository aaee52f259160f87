// Live input and monitoring through PortAudio on a private JACK dummy server.
#include <gtest/gtest.h>

#include <thread>

#include "guitar_in/monitor.h"
#include "guitar_in/session.h"
#include "support/guitar_in_support.h"
#include "support/jack_server.h"

using namespace quillmere_lib;
using namespace quillmere_lib::guitar_in;
using namespace std::chrono_literals;

namespace {

std::optional<std::string> jack_input_id() {
    auto listed = audio_inputs();
    if (listed.index() == 0)
        for (const auto& d : std::get<0>(listed))
            if (d.id.rfind("JACK:", 0) == 0) return d.id;
    return std::nullopt;
}

}  // namespace

TEST(LiveJack, ListsStartsMonitorsAndStops) {
    // The server must run before PortAudio starts, which happens at the first device call.
    auto server = std::make_unique<quillmere_test::JackServer>();
    if (!server->ready()) GTEST_SKIP() << "jackd could not be started";
    quillmere_test::TempLog log;

    const auto id = jack_input_id();
    ASSERT_EQ(id, "JACK:system");
    const auto inputs = std::get<0>(audio_inputs());
    const auto jack = std::find_if(inputs.begin(), inputs.end(), [](const InputDevice& d) { return d.id == "JACK:system"; });
    EXPECT_EQ(jack->name, "system");
    EXPECT_EQ(jack->channels, 2);
    const auto outputs = std::get<0>(audio_outputs());
    EXPECT_NE(std::find_if(outputs.begin(), outputs.end(), [](const OutputDevice& d) { return d.id == "JACK:system"; }),
              outputs.end());

    GuitarIn state;
    auto sender = std::make_shared<quillmere_test::CollectingSender>();
    EXPECT_EQ(input_start(state, "JACK:nothing", 0, std::nullopt, quillmere_test::test_settings(), sender),
              "The audio input is not connected");
    ASSERT_EQ(input_start(state, id, 7, true, quillmere_test::test_settings(), sender), std::nullopt);
    ASSERT_EQ(sender->texts().front(), R"({"kind":"started","device":"system","sampleRate":48000.0,"channels":2})");

    ASSERT_EQ(monitor_set(true, "JACK:system", -6.0f, Tone::Clean), std::nullopt);
    EXPECT_TRUE(MONITOR_RUNNING.load());
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(MONITOR_LATENCY_MS.load(), 0.0f);
    EXPECT_GT(MONITOR_WRITE.load(), 0u);  // the input fed the ring
    EXPECT_GT(MONITOR_READ.load(), 0u);   // and the output read it

    input_stop(state);  // stops the monitor too
    ASSERT_TRUE(sender->wait_for("ended"));
    for (int i = 0; i < 100 && MONITOR_RUNNING.load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(MONITOR_RUNNING.load());
    const auto lines = log.lines("input");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "stream F32 48000 buffer Default (driver allows Unknown), channel 1"),
              lines.end());
    ASSERT_TRUE(wait_for_analysis_threads(5s));
    ASSERT_TRUE(wait_for_streams_closed(5s));
}
