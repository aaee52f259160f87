/*
 * Keeps one append-only text log per session and hands out unused WAV names in the same folder.
 * init_log goes through the candidate folders and stores the first one that gives an open file in
 * LOG. Logging, diag_dir and recording_path then read LOG under LOG_MUTEX, and do nothing or
 * return none while it is empty. The mutex is not recursive, so a function holding it must not
 * call another that locks it.
 */
#include "diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace quillmere_lib::diag {
namespace fs = std::filesystem;

namespace {

struct LogState {
    fs::path dir;
    std::chrono::steady_clock::time_point start;
    int fd = -1;
};

// Always the last lock taken anywhere in the program: nothing else is locked while it is held.
std::mutex LOG_MUTEX;
// Guarded by LOG_MUTEX. While it holds a value, fd is an open descriptor that belongs to it.
std::optional<LogState> LOG;

// write may accept only part of the text, so the loop continues from where it stopped. log_line
// calls this with LOG_MUTEX held, which keeps the pieces of two lines from mixing.
void write_all(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // best effort: the line is lost
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian), after H. Hinnant's algorithm.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Moves day zero to 0000-03-01, so a leap day is the last day of its counted year. Day 0
    // becomes 719468, which gives era 4, year of era 369, day of year 306 and month index 10,
    // hence 1970-01-01.
    z += 719468;
    // An era is 400 years, or 146097 days. The subtraction makes the division round down for
    // negative days too.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Indexes 10 and 11 are January and February, which belong to
    // the next civil year, hence the correction of y at the end.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += (m <= 2);
}

bool has_app_extension(const fs::path& p) {
    // A name whose only dot is its first character has no extension.
    return p.has_extension() && p.extension() == ".app";
}

}  // namespace

LogEnvironment current_environment() {
    LogEnvironment env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) env.executable = exe;
    if (const char* home = std::getenv("HOME")) env.home = std::string(home);
    env.temp_dir = fs::temp_directory_path(ec);
    if (ec) env.temp_dir = "/tmp";
    return env;
}

std::vector<fs::path> log_candidates(const LogEnvironment& env) {
    std::vector<fs::path> out;
    if (env.executable && env.executable->has_parent_path()) {
        const fs::path& exe = *env.executable;
        std::optional<fs::path> chosen;
        // Climbs from the executable to the nearest ".app" folder and places the logs beside it:
        // /opt/Q.app/Contents/MacOS/q gives /opt/quillmere-logs. Without such a folder, /opt/bin/q
        // gives /opt/bin/quillmere-logs.
        for (fs::path p = exe;; p = p.parent_path()) {
            if (has_app_extension(p)) {
                if (p.has_parent_path() && p.parent_path() != p) chosen = p.parent_path() / "quillmere-logs";
                break;
            }
            // The parent of the root is the root itself, so the climb has to stop here.
            if (!p.has_parent_path() || p.parent_path() == p) break;
        }
        out.push_back(chosen ? *chosen : exe.parent_path() / "quillmere-logs");
    }
    if (env.home) out.push_back(fs::path(*env.home) / "Library/Logs/Quillmere");
    out.push_back(env.temp_dir / "quillmere-logs");
    return out;
}

std::string utc_timestamp(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    auto since = duration_cast<milliseconds>(now.time_since_epoch()).count();
    if (since < 0) since = 0;
    const int64_t secs = since / 1000;
    const int ms = static_cast<int>(since % 1000);
    int64_t y;
    unsigned mo, d;
    civil_from_days(secs / 86400, y, mo, d);
    const int64_t sod = secs % 86400;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d.%03d", static_cast<long long>(y), mo, d,
                  static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60), ms);
    return buf;
}

std::string utc_timestamp() { return utc_timestamp(std::chrono::system_clock::now()); }

// Dropping the milliseconds leaves one-second resolution, so two calls within a second return the
// same stamp. recording_path adds a number for that case.
std::string session_stamp(std::chrono::system_clock::time_point now) {
    std::string s = utc_timestamp(now);
    for (char& c : s)
        if (c == ' ' || c == ':') c = '-';
    return s.substr(0, s.find('.'));
}

std::string session_stamp() { return session_stamp(std::chrono::system_clock::now()); }

void init_log() { init_log(current_environment()); }

void init_log(const LogEnvironment& env) {
    for (const fs::path& dir : log_candidates(env)) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) continue;
        const fs::path file = dir / ("session-" + session_stamp() + ".log");
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const auto start = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(LOG_MUTEX);
            // A repeated call replaces the earlier log. Closing under the lock keeps log_line from
            // writing to a closed descriptor.
            if (LOG) ::close(LOG->fd);
            LOG = LogState{dir, start, fd};
        }
        // log_line takes LOG_MUTEX itself, so this call has to come after the block above has
        // released it.
        log_line("app", "Quillmere 0.3.0 log " + file.string());
        return;
    }
}

void log_line(std::string_view tag, std::string_view message) {
    std::lock_guard lock(LOG_MUTEX);
    if (!LOG) return;
    // Elapsed time comes from the steady clock, so changes to the system time do not affect it.
    const auto elapsed = std::chrono::steady_clock::now() - LOG->start;
    const double secs = std::chrono::duration<double>(elapsed).count();
    char elapsed_text[32];
    std::snprintf(elapsed_text, sizeof elapsed_text, "%.3f", secs);
    std::string line;
    line.reserve(40 + tag.size() + message.size());
    line += utc_timestamp();
    line += " +";
    line += elapsed_text;
    line += " [";
    line += tag;
    line += "] ";
    line += message;
    line += '\n';
    write_all(LOG->fd, line);
}

std::optional<std::string> diag_dir() {
    std::lock_guard lock(LOG_MUTEX);
    if (!LOG) return std::nullopt;
    return LOG->dir.string();
}

void diag_log(const std::vector<std::string>& lines) {
    for (const auto& l : lines) log_line("page", l);
}

std::optional<fs::path> recording_path(std::string_view prefix) {
    fs::path dir;
    {
        std::lock_guard lock(LOG_MUTEX);
        if (!LOG) return std::nullopt;
        dir = LOG->dir;
    }
    const std::string base = std::string(prefix) + "-" + session_stamp();
    for (int n = 1; n < 1000; ++n) {
        fs::path p = dir / (n == 1 ? base + ".wav" : base + "-" + std::to_string(n) + ".wav");
        // O_EXCL checks for the name and claims it in one step, even against another process.
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return p;
        }
        // Only a taken name is worth another number; any other error ends the search.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void reset_log_for_tests() {
    std::lock_guard lock(LOG_MUTEX);
    if (LOG) ::close(LOG->fd);
    LOG.reset();
}

}  // namespace quillmere_lib::diag
