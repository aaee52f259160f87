// An exclusive lock on a file, held until it is released or the process ends (also by a crash,
// since the system drops the lock with the process).
#pragma once

#include <filesystem>

namespace quillmere_lib {

class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    // Takes the lock, making the file and its folders when missing; true when it is held now.
    // False when another process, or another FileLock of this one, holds it.
    bool acquire(const std::filesystem::path& file);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

}  // namespace quillmere_lib
