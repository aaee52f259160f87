#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace quillmere_lib::shell {
namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::strerror(err); }

// Closes the descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Read from the kernel's status of this process: setting the mask to read it back would, for a
// moment, give files that other threads create (recordings, the session log) open permissions.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

std::string not_regular() { return "not a regular file"; }

}  // namespace

std::string too_large(uint64_t size_bytes) {
    return "the file is too large (" + std::to_string(size_bytes >> 20) + " MB); files up to " +
           std::to_string(FILE_SIZE_LIMIT_BYTES >> 20) + " MB can be read or written";
}

FileResult<std::vector<uint8_t>> read_file(const fs::path& path) {
    // Non-blocking, so opening a FIFO with no writer returns at once and is refused below.
    Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return os_error(errno);
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) return os_error(errno);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return not_regular();
    if (static_cast<uint64_t>(st.st_size) > FILE_SIZE_LIMIT_BYTES) return too_large(static_cast<uint64_t>(st.st_size));
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        if (n == 0) break;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<size_t>(n) > FILE_SIZE_LIMIT_BYTES) return too_large(bytes.size() + static_cast<uint64_t>(n));
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

FileResult<bool> write_file_replacing(const fs::path& path, std::string_view bytes) {
    if (bytes.size() > FILE_SIZE_LIMIT_BYTES) return too_large(bytes.size());
    struct stat old{};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? os_error(EISDIR) : not_regular();
    const fs::path folder = path.parent_path();
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd f{::mkostemp(temp.data(), O_CLOEXEC)};
    if (f.fd < 0) return os_error(errno);
    auto fail = [&](int err) -> FileResult<bool> {
        ::unlink(temp.c_str());
        return os_error(err);
    };
    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    const mode_t mode = replacing ? (old.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(f.fd, mode) != 0) return fail(errno);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        done += static_cast<size_t>(n);
    }
    if (::fsync(f.fd) != 0) return fail(errno);
    if (::close(std::exchange(f.fd, -1)) != 0) return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    // The rename itself reaches the disk with the folder.
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
    return true;
}

FileResult<bool> make_folder(const fs::path& path, bool recursive) {
    std::error_code ec;
    if (recursive) {
        fs::create_directories(path, ec);
        if (!ec && !fs::is_directory(path, ec)) return os_error(EEXIST);
    } else {
        if (!fs::create_directory(path, ec) && !ec) return os_error(EEXIST);
    }
    if (ec) return ec.message();
    return true;
}

FileResult<json> list_folder(const fs::path& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return ec.message();
    json entries = json::array();
    for (const auto& entry : it) {
        std::error_code e;
        entries.push_back({{"name", entry.path().filename().string()},
                           {"isFile", entry.is_regular_file(e)},
                           {"isDirectory", entry.is_directory(e)},
                           {"isSymlink", entry.is_symlink(e)}});
    }
    std::sort(entries.begin(), entries.end(),
              [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
    return entries;
}

}  // namespace quillmere_lib::shell
