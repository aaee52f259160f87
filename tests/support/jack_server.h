// A JACK server with the dummy driver, private to one test program: no sound hardware needed.
// Start it before the audio or MIDI layer is initialised; it ends with the object, or with the
// test program if that dies first.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace quillmere_test {

class JackServer {
public:
    explicit JackServer(int rate = 48000, int period = 256) {
        // One fixed name: JACK keeps a few registry slots per name, and a server that died without
        // cleaning up is cleared when the next one starts under the same name. The programs that
        // start one run one at a time (ctest's "jack" resource lock). Two checkouts tested side by
        // side each give their own name through QUILLMERE_TEST_JACK.
        const char* own = ::getenv("QUILLMERE_TEST_JACK");
        name_ = own && *own ? own : "quillmere-test";
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string r = std::to_string(rate), p = std::to_string(period);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // The server must not outlive a test program that crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            // A long client timeout: on a loaded machine a client may be late for a cycle without being dropped.
            ::execlp("jackd", "jackd", "--no-realtime", "-t", "10000", "-n", name_.c_str(), "-d", "dummy", "-r", r.c_str(), "-p",
                     p.c_str(), "-C", "2", "-P", "2", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return;
        // Ready once a client can connect; give up after ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!running()) break;
            jack_status_t status;
            if (jack_client_t* c = jack_client_open("quillmere-probe", JackNoStartServer, &status)) {
                jack_client_close(c);
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~JackServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const {
        if (pid_ <= 0) return false;
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string name_;
};

}  // namespace quillmere_test
