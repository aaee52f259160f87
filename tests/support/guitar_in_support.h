// Helpers of the guitar input tests: a thread-safe event sink, a private log folder, WAV fixtures.
#pragma once

#include <sndfile.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../../bench/guitar_audio.h"
#include "diag.h"
#include "guitar_in/mod.h"
#include "guitar_in/settings.h"

namespace quillmere_test {

using quillmere_lib::json;

// Keeps every message as its text, in arrival order; may be told to refuse from some message on.
class CollectingSender : public quillmere_lib::guitar_in::EventSender {
public:
    bool send(const json& m) override { return send_text(m.dump()); }
    bool send_text(const std::string& text) override {
        std::lock_guard lock(mutex_);
        if (texts_.size() >= accept_) return false;
        texts_.push_back(text);
        arrived_.notify_all();
        return true;
    }
    // Waits until a message of this kind has arrived; false on time-out.
    bool wait_for(const std::string& kind, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] {
            for (const auto& t : texts_)
                if (json::parse(t)["kind"] == kind) return true;
            return false;
        });
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const auto& t : texts()) out.push_back(json::parse(t)["kind"]);
        return out;
    }
    void accept_only(size_t n) { accept_ = n; }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> texts_;
    size_t accept_ = SIZE_MAX;
};

// A session log in a fresh temporary folder, closed again at the end.
struct TempLog {
    std::filesystem::path dir;
    TempLog() {
        char tmpl[] = "/tmp/quillmere-gi-XXXXXX";
        dir = mkdtemp(tmpl);
        quillmere_lib::diag::LogEnvironment env;
        env.temp_dir = dir;
        quillmere_lib::diag::init_log(env);
    }
    ~TempLog() {
        quillmere_lib::diag::reset_log_for_tests();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path logs() const { return dir / "quillmere-logs"; }
    // Log lines with this tag, without their time stamp and tag.
    std::vector<std::string> lines(const std::string& tag) const {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(logs())) {
            if (e.path().extension() != ".log") continue;
            std::ifstream in(e.path());
            const std::string mark = "[" + tag + "] ";
            for (std::string l; std::getline(in, l);)
                if (auto at = l.find(mark); at != std::string::npos) out.push_back(l.substr(at + mark.size()));
        }
        return out;
    }
    std::vector<std::filesystem::path> recordings() const {
        std::vector<std::filesystem::path> out;
        for (auto& e : std::filesystem::directory_iterator(logs()))
            if (e.path().extension() == ".wav") out.push_back(e.path());
        return out;
    }
};

// Writes interleaved samples as a WAV file of the given libsndfile subtype.
inline void write_wav(const std::filesystem::path& path, int rate, int channels, int subtype,
                      const std::vector<double>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

// A recording of the shared corpus's guitar audio ($QUILLMERE_CORPUS, else the corpus beside the repository).
inline std::filesystem::path corpus_file(const char* name) {
    return quillmere_bench::corpus_dir(QUILLMERE_SOURCE_DIR) / "guitar-audio" / name;
}

inline quillmere_lib::guitar_in::Settings test_settings() {
    quillmere_lib::guitar_in::Settings s;
    s.low_midi = 40;
    s.high_midi = 88;
    s.gate_db = -50;
    s.power = quillmere_lib::guitar_in::Power::Auto;
    return s;
}

}  // namespace quillmere_test
