// Session log: one plain-text file per run, written line by line from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere_lib::diag {

// Where the process stands, as far as choosing a log folder goes.
struct LogEnvironment {
    std::optional<std::filesystem::path> executable;  // none when it cannot be determined
    std::optional<std::string> home;                   // the HOME variable, none when unset
    std::filesystem::path temp_dir;
};

// The environment of this process: /proc/self/exe, HOME, the temporary folder.
LogEnvironment current_environment();

// The folder candidates, in the order they are tried.
std::vector<std::filesystem::path> log_candidates(const LogEnvironment& env);

// Opens the log in the first usable candidate. Never fails visibly.
void init_log();
void init_log(const LogEnvironment& env);

// Appends one whole line; safe from any thread; does nothing without a log.
void log_line(std::string_view tag, std::string_view message);

// YYYY-MM-DD HH:MM:SS.mmm in UTC; instants before 1970 read as the epoch.
std::string utc_timestamp(std::chrono::system_clock::time_point now);
std::string utc_timestamp();
// YYYY-MM-DD-HH-MM-SS
std::string session_stamp(std::chrono::system_clock::time_point now);
std::string session_stamp();

// The log folder, none without a log.
std::optional<std::string> diag_dir();
// Writes each text as a "page" line.
void diag_log(const std::vector<std::string>& lines);

// A fresh WAV path beside the log: "<prefix>-<stamp>.wav", or "<prefix>-<stamp>-N.wav" when that
// name is taken. The file is created empty and exclusively, so two takes never share a file.
// None when no log is open or no file could be created.
std::optional<std::filesystem::path> recording_path(std::string_view prefix);

// Tests only: forget the open log (the file is closed).
void reset_log_for_tests();

}  // namespace quillmere_lib::diag
