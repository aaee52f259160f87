#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillmere_lib {

bool FileLock::acquire(const std::filesystem::path& file) {
    if (fd_ >= 0) return true;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Close-on-exec: a child process (the web view's) must not keep the lock after we are gone.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quillmere_lib
