/*
 * Checks that a FileLock has one holder at a time, both between objects in one process and between
 * processes, and that the lock ends with the process holding it.
 */
#include "file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using quillmere_lib::FileLock;
namespace fs = std::filesystem;

namespace {

fs::path scratch_file() {
    char folder[] = "/tmp/quillmere-lock-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    return fs::path(folder) / "sub" / "recovery.lock";
}

// Whether a separate process could take the lock right now.
bool other_process_gets(const fs::path& file) {
    const pid_t pid = fork();
    if (pid == 0) {
        FileLock lock;
        // _exit skips the exit handlers and stream buffers the child copied from the test process.
        // The exit code carries the answer back, and the lock goes when the child ends.
        _exit(lock.acquire(file) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(FileLock, OneHolderAtATimeUntilReleased) {
    const fs::path file = scratch_file();
    FileLock first;
    EXPECT_TRUE(first.acquire(file)) << "the missing folder is made";
    EXPECT_TRUE(first.acquire(file)) << "held already";
    FileLock second;
    EXPECT_FALSE(second.acquire(file));
    EXPECT_FALSE(other_process_gets(file));
    first.release();
    EXPECT_TRUE(other_process_gets(file));
    EXPECT_TRUE(second.acquire(file));
    fs::remove_all(file.parent_path().parent_path());
}

TEST(FileLock, EndsWithAHolderThatDies) {
    const fs::path file = scratch_file();
    const pid_t pid = fork();
    if (pid == 0) {
        FileLock lock;
        if (!lock.acquire(file)) _exit(1);
        abort();  // a crash: nothing is released by the program
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal proves the child got past acquire; a failed acquire would have left through
    // _exit(1).
    ASSERT_TRUE(WIFSIGNALED(status));
    FileLock after;
    EXPECT_TRUE(after.acquire(file));
    fs::remove_all(file.parent_path().parent_path());
}
