/*
 * Checks the session log against real folders and files: where the log may go, how its times are
 * printed and what ends up on disk. The log is shared by the whole process, so a test that opens
 * one first makes a TempDir, then calls init_log with a LogEnvironment pointing into it, and the
 * TempDir's destructor resets the log before the next test. Results are read back from disk
 * through only_log_in and read_lines.
 */
#include "diag.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

using namespace quillmere_lib::diag;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/quillmere-diag-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        // The reset comes first, while the folder still exists. Failures below land in ec, since
        // an exception leaving a destructor would end the program.
        reset_log_for_tests();
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

std::vector<std::string> read_lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Returns the first .log file found, or an empty path. Directory order is unspecified, so this
// fits only folders that hold a single log.
fs::path only_log_in(const fs::path& dir) {
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".log") return e.path();
    return {};
}

}  // namespace

TEST(LogCandidates, FollowTheExecutableHomeAndTemporaryFolder) {
    struct Case {
        const char* name;
        std::optional<fs::path> exe;
        std::optional<std::string> home;
        std::vector<fs::path> expected;
    };
    // The lists are compared in order: beside the executable, then home, then the temporary
    // folder. A nullopt home adds no entry. In the bundle walk the folder is the one that holds
    // Studio.app, so /Apps/Studio.app/Contents/MacOS/program gives /Apps/quillmere-logs.
    const std::vector<Case> cases = {
        {"plain install", fs::path("/opt/q/bin/quillmere"), "/home/u",
         {"/opt/q/bin/quillmere-logs", "/home/u/Library/Logs/Quillmere", "/tmp/quillmere-logs"}},
        {"bundle walk", fs::path("/Apps/Studio.app/Contents/MacOS/program"), std::nullopt,
         {"/Apps/quillmere-logs", "/tmp/quillmere-logs"}},
        {"extension compared case-sensitively", fs::path("/Apps/Studio.APP/Contents/MacOS/program"), std::nullopt,
         {"/Apps/Studio.APP/Contents/MacOS/quillmere-logs", "/tmp/quillmere-logs"}},
        {"a name that starts with its only dot has no extension", fs::path("/x/.app/bin/q"), std::nullopt,
         {"/x/.app/bin/quillmere-logs", "/tmp/quillmere-logs"}},
        {"no executable path", std::nullopt, "", {"Library/Logs/Quillmere", "/tmp/quillmere-logs"}},
    };
    for (const auto& c : cases) {
        LogEnvironment env{c.exe, c.home, "/tmp"};
        EXPECT_EQ(log_candidates(env), c.expected) << c.name;
    }
}

TEST(Timestamps, FormatUtcAndClampBeforeTheEpoch) {
    using namespace std::chrono;
    // 412999 microseconds must print as .412: the fraction is cut, not rounded to .413.
    const auto t = sys_days{year{2025} / March / 1} + hours{9} + minutes{30} + seconds{5} + microseconds{412999};
    EXPECT_EQ(utc_timestamp(t), "2025-03-01 09:30:05.412");
    EXPECT_EQ(session_stamp(t), "2025-03-01-09-30-05");
    const auto before = system_clock::time_point{} - hours{24 * 400};
    EXPECT_EQ(utc_timestamp(before), "1970-01-01 00:00:00.000");
    EXPECT_EQ(session_stamp(before), "1970-01-01-00-00-00");
    EXPECT_EQ(utc_timestamp(sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59}),
              "2024-02-29 23:59:59.000");
}

TEST(SessionLog, FallsBackToTheTemporaryFolderAndWritesTheFormat) {
    // Root writes anywhere, so the executable's folder is made unusable with a file where the log folder goes.
    TempDir tmp;
    const fs::path exe_dir = tmp.path / "ro";
    fs::create_directories(exe_dir);
    std::ofstream(exe_dir / "quillmere-logs") << "a file, not a folder";
    fs::create_directories(tmp.path / "tmp");
    LogEnvironment env{exe_dir / "quillmere", std::nullopt, tmp.path / "tmp"};

    init_log(env);
    const fs::path dir = tmp.path / "tmp" / "quillmere-logs";
    ASSERT_EQ(diag_dir(), dir.string());
    log_line("midi", "two\nlines");
    diag_log({"a", "b", "c"});
    diag_log({});

    const fs::path file = only_log_in(dir);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(session-\d{4}(-\d\d){5}\.log)")));
    const auto lines = read_lines(file);
    // One opening line, two from the midi message split at its line feed and three from the page
    // lines; the empty diag_log call adds none: 1 + 2 + 3 = 6.
    ASSERT_EQ(lines.size(), 6u);
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \+(\d+\.\d{3}) \[(\w+)\] (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    EXPECT_EQ(m[3], "app");
    EXPECT_EQ(m[4], "Quillmere 0.3.0 log " + file.string());
    EXPECT_LT(std::stod(m[2]), 0.5);
    ASSERT_TRUE(std::regex_match(lines[1], m, line));
    EXPECT_EQ(m[3], "midi");
    EXPECT_EQ(m[4], "two");
    EXPECT_EQ(lines[2], "lines");  // a line feed in a message continues without a time column
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::regex_match(lines[3 + i], m, line));
        EXPECT_EQ(m[3], "page");
        EXPECT_EQ(m[4], std::string(1, static_cast<char>('a' + i)));
    }
}

TEST(SessionLog, WithoutAnyUsableFolderNothingHappens) {
    TempDir tmp;
    std::ofstream(tmp.path / "blocked") << "x";
    // A regular file is given as the temporary folder, so no log folder can be made below it, and
    // the other two candidates are absent.
    LogEnvironment env{std::nullopt, std::nullopt, tmp.path / "blocked"};
    init_log(env);
    EXPECT_EQ(diag_dir(), std::nullopt);
    EXPECT_EQ(recording_path("input"), std::nullopt);
    log_line("app", "dropped");  // must not crash
}

TEST(SessionLog, ManyThreadsNeverBreakALine) {
    TempDir tmp;
    init_log(LogEnvironment{std::nullopt, std::nullopt, tmp.path});
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string payload(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log_line("input", payload + " " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    const auto lines = read_lines(only_log_in(tmp.path / "quillmere-logs"));
    ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+\d+\.\d{3} \[input\] ([a-h])\1{199} \d+)");
    for (size_t i = 1; i < lines.size(); ++i) ASSERT_TRUE(std::regex_match(lines[i], line)) << lines[i];
}

TEST(RecordingPath, TwoTakesInOneSecondNeverShareAFile) {
    TempDir tmp;
    init_log(LogEnvironment{std::nullopt, std::nullopt, tmp.path});
    std::set<fs::path> seen;
    for (int i = 0; i < 5; ++i) {
        auto p = recording_path("input");
        ASSERT_TRUE(p);
        // The file must exist as soon as its path is handed out. Takes in the same second can
        // differ by the optional number before .wav.
        EXPECT_TRUE(fs::exists(*p));
        EXPECT_EQ(p->parent_path(), tmp.path / "quillmere-logs");
        EXPECT_TRUE(std::regex_match(p->filename().string(), std::regex(R"(input-\d{4}(-\d\d){5}(-\d+)?\.wav)")));
        EXPECT_TRUE(seen.insert(*p).second) << *p;
    }
}
