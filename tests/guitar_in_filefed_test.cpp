// Live input from a known signal, and device ids across JACK server restarts. ALSA's `file` PCM over
// its `jack` PCM, defined in an .asoundrc under a temporary HOME, plays raw samples into an input
// device at JACK's pace. PortAudio reads ALSA's configuration and the device list once, so HOME and
// the server are set up before its first use.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "guitar_in/devices.h"
#include "guitar_in/monitor.h"
#include "guitar_in/session.h"
#include "support/guitar_in_support.h"
#include "support/jack_server.h"

using namespace quillmere_lib;
using namespace quillmere_lib::guitar_in;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int RATE = 48000;
// Set in a copy of this program that answers one device question and exits (see DeviceProbe).
constexpr const char* PROBE_ENV = "QUILLMERE_DEVICE_PROBE";
constexpr const char* PROBE_MARK = "probe: ";

std::vector<float> read_mono(const fs::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> out;
    for (size_t i = 0; i < all.size(); i += static_cast<size_t>(info.channels)) out.push_back(all[i]);
    return out;
}

std::vector<int> note_midis(quillmere_test::CollectingSender& sender) {
    std::vector<int> out;
    for (const auto& t : sender.texts())
        if (auto j = json::parse(t); j["kind"] == "note" && !j["midi"].is_null()) out.push_back(j["midi"]);
    return out;
}

// The first sample louder than `floor`, or the length when none is.
size_t first_above(const std::vector<float>& v, float floor) {
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs(v[i]) > floor) return i;
    return v.size();
}

// Answers one question in a fresh process, where PortAudio starts against the server as it is now:
// "list" prints the input ids, "start:<id>" finds the id, starts a session on it and prints what
// came back. Runs before any test of that copy, which then exits.
class DeviceProbe : public testing::Environment {
public:
    void SetUp() override {
        const char* question = std::getenv(PROBE_ENV);
        if (!question) return;
        const std::string q = question;
        if (q == "list") {
            if (auto listed = audio_inputs(); listed.index() == 0)
                for (const auto& d : std::get<0>(listed)) answer(d.id);
        } else if (q.rfind("start:", 0) == 0) {
            const std::string id = q.substr(6);
            auto found = find_audio_device(*audio_layer(), Direction::Input, id);
            answer(found.index() == 0 ? "found " + std::get<0>(found).name.value_or("?") : std::get<1>(found));
            GuitarIn state;
            auto sender = std::make_shared<quillmere_test::CollectingSender>();
            const auto error = input_start(state, id, 0, std::nullopt, quillmere_test::test_settings(), sender);
            answer(error ? *error : sender->texts().front());
            if (!error) {
                input_stop(state);
                sender->wait_for("ended");
                wait_for_analysis_threads(5s);
                wait_for_streams_closed(5s);
            }
        }
        std::fflush(stdout);
        std::_Exit(0);
    }

private:
    static void answer(const std::string& line) { std::printf("%s%s\n", PROBE_MARK, line.c_str()); }
};
[[maybe_unused]] testing::Environment* const PROBE = testing::AddGlobalTestEnvironment(new DeviceProbe);

// Asks a fresh copy of this program; its answer lines.
std::vector<std::string> ask_probe(const std::string& question) {
    ::setenv(PROBE_ENV, question.c_str(), 1);
    const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' 2>/dev/null";
    FILE* child = ::popen(command.c_str(), "r");
    ::unsetenv(PROBE_ENV);
    std::vector<std::string> lines;
    if (!child) return lines;
    char buffer[4096];
    const std::string mark = PROBE_MARK;
    while (std::fgets(buffer, sizeof buffer, child)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.rfind(mark, 0) == 0) lines.push_back(line.substr(mark.size()));
    }
    EXPECT_EQ(::pclose(child), 0) << question;
    return lines;
}

// A temporary HOME whose .asoundrc offers "filefed": the raw float samples of `infile` on one
// channel at JACK's pace, then the dummy driver's silence.
struct FileFedHome {
    fs::path dir;
    std::string old_home;
    explicit FileFedHome(const std::vector<float>& samples) {
        char tmpl[] = "/tmp/quillmere-filefed-XXXXXX";
        dir = mkdtemp(tmpl);
        const fs::path raw = dir / "fed.raw";
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
        std::ofstream(dir / ".asoundrc") << "pcm.filefed {\n"
                                            "  type file\n"
                                            "  slave.pcm \"jackfed\"\n"
                                            "  file \"/dev/null\"\n"
                                            "  infile \""
                                         << raw.string()
                                         << "\"\n"
                                            "  format \"raw\"\n"
                                            "}\n"
                                            "pcm.jackfed {\n"
                                            "  type jack\n"
                                            "  capture_ports { 0 system:capture_1 }\n"
                                            "  playback_ports { 0 system:playback_1 }\n"
                                            "}\n";
        if (const char* h = std::getenv("HOME")) old_home = h;
        ::setenv("HOME", dir.c_str(), 1);
    }
    ~FileFedHome() {
        ::setenv("HOME", old_home.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

TEST(FileFedInput, LiveSessionHearsTheFileSessionsNotesAndRecordsTheFedSamples) {
    const fs::path wav = quillmere_test::corpus_file("egfxset-clean-middle-6-22.wav");
    if (!fs::exists(wav)) GTEST_SKIP() << "corpus not found: " << wav;
    const std::vector<float> note = read_mono(wav);
    ASSERT_FALSE(note.empty());
    const size_t pad = RATE / 2;
    std::vector<float> fed(pad, 0.0f);
    fed.insert(fed.end(), note.begin(), note.end());
    fed.resize(fed.size() + pad, 0.0f);

    FileFedHome home(fed);
    quillmere_test::JackServer server;
    if (!server.ready()) GTEST_SKIP() << "jackd could not be started";
    quillmere_test::TempLog log;
    const auto settings = quillmere_test::test_settings();

    GuitarIn state;
    auto from_file = std::make_shared<quillmere_test::CollectingSender>();
    ASSERT_EQ(input_start_file(state, wav.string(), 0, settings, from_file), std::nullopt);
    ASSERT_TRUE(from_file->wait_for("ended"));
    const auto expected = note_midis(*from_file);
    ASSERT_FALSE(expected.empty());

    auto live = std::make_shared<quillmere_test::CollectingSender>();
    ASSERT_EQ(input_start(state, "ALSA:filefed", 0, std::nullopt, settings, live), std::nullopt)
        << "the jack PCM comes with libasound2-plugins";
    // The stream runs until the recording holds every fed sample from the note's first on: on a
    // busy machine the server's pace makes that later than the fed length.
    const size_t onset = first_above(fed, 0.0f);
    std::optional<fs::path> recording;
    const auto covered = [&] {
        if (!recording)
            for (const auto& line : log.lines("input"))
                if (line.rfind("recording to ", 0) == 0) recording = line.substr(13);
        if (!recording) return false;
        const std::vector<float> so_far = read_mono(*recording);
        const size_t at = first_above(so_far, 0.0f);
        return at < so_far.size() && so_far.size() - at >= fed.size() - onset;
    };
    for (const auto give_up = std::chrono::steady_clock::now() + 60s; !covered();) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the recording never held the fed samples";
        std::this_thread::sleep_for(100ms);
    }
    input_stop(state);
    ASSERT_TRUE(live->wait_for("ended"));
    ASSERT_TRUE(wait_for_analysis_threads(5s));
    ASSERT_TRUE(wait_for_streams_closed(5s));
    EXPECT_EQ(note_midis(*live), expected);

    const std::vector<float> recorded = read_mono(*recording);
    // The fed samples, exactly, from the note's first sample to the end, wherever the stream began.
    const size_t recorded_onset = first_above(recorded, 0.0f);
    ASSERT_LT(recorded_onset, recorded.size());
    ASSERT_GE(recorded.size() - recorded_onset, fed.size() - onset) << "recording ends early";
    size_t differing = 0;
    for (size_t i = onset; i < fed.size(); ++i) differing += recorded[recorded_onset + i - onset] != fed[i];
    EXPECT_EQ(differing, 0u) << "of " << fed.size() - onset;
}

TEST(FileFedInput, AStoredIdFindsItsDeviceAfterTheServerRestarts) {
    std::string stored;
    {
        quillmere_test::JackServer server;
        if (!server.ready()) GTEST_SKIP() << "jackd could not be started";
        for (const auto& id : ask_probe("list"))
            if (id.rfind("JACK:", 0) == 0) stored = id;
        ASSERT_EQ(stored, "JACK:system");
    }
    quillmere_test::JackServer restarted;
    ASSERT_TRUE(restarted.ready());
    const auto listed = ask_probe("list");
    EXPECT_NE(std::find(listed.begin(), listed.end(), stored), listed.end());
    EXPECT_EQ(ask_probe("start:" + stored),
              (std::vector<std::string>{"found system",
                                        R"({"kind":"started","device":"system","sampleRate":48000.0,"channels":2})"}));

    struct Case {
        std::string id, answer;
    };
    const std::vector<Case> unknown = {
        {"JACK:nothing", "The audio input is not connected"},
        {"Nohost:system", "Unknown input Nohost:system: no audio host named \"Nohost\""},
        {"system", "Unknown input system: a device id is a host name, a colon and the host's own id"},
    };
    for (const auto& c : unknown) {
        const auto answer = ask_probe("start:" + c.id);
        EXPECT_EQ(answer, (std::vector<std::string>{c.answer, c.answer})) << c.id;
    }
}
