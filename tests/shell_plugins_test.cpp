#include "shell/plugins.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

using namespace quillmere_lib;
using namespace quillmere_lib::shell;
namespace fs = std::filesystem;

namespace {

struct Services {
    // The process id keeps test programs running side by side apart. Tests within one process
    // reuse the same path, so two Services objects must not be alive at once: the second would
    // wipe the first one's files.
    fs::path root = fs::temp_directory_path() / ("quillmere-plugins-" + std::to_string(::getpid()));
    PluginState state;
    std::vector<std::string> opened;  // what went to the system handler

    Services() {
        fs::remove_all(root);
        // Data and local data are one folder here, and the log and web view folders are derived
        // from it below, so this assignment has to come first.
        state.folders.local_data = state.folders.data = root / "data" / "io.quillmere.editor";
        state.folders.config = root / "config" / "io.quillmere.editor";
        state.folders.cache = root / "cache" / "io.quillmere.editor";
        state.folders.log = state.folders.data / "logs";
        state.folders.webview_data = state.folders.local_data / "EBWebView";
        state.resources = root / "program";
        // Also makes the data folder above it. The config and cache folders are only named, not
        // made.
        fs::create_directories(state.folders.webview_data);
        fs::create_directories(state.resources);
        fs::create_directories(root / "songs");
        // The lambda keeps a pointer to this object, so a Services must stay where it was built;
        // copying or moving it would leave the handler recording into the old one.
        state.open_uri = [this](const std::string& uri) {
            opened.push_back(uri);
            return std::string();
        };
    }
    // Runs even when a failed ASSERT leaves the test body early, so the tree does not outlive the
    // test.
    ~Services() { fs::remove_all(root); }

    // The answer as the page would see it: {"value": ...} or {"error": text}.
    // Reads and writes answer later, through the main loop.
    json call(json message) {
        // Starts as JSON null, which the loop below takes for "not answered yet". A successful
        // null result still ends the wait, because it is stored as {"value": null}, an object. The
        // callback writes to this local by reference, which works because the function does not
        // return before the callback has run; a request that is never answered would hang the
        // test.
        json answer;
        handle_plugin_call(state, message, [&](PluginResult r) {
            if (auto* v = std::get_if<json>(&r)) answer = {{"value", *v}};
            else answer = {{"error", std::get<std::string>(r)}};
        });
        while (answer.is_null()) g_main_context_iteration(nullptr, TRUE);
        return answer;
    }

    // Only builds the path and makes nothing, so it also serves for missing files and for nested
    // names such as "no-folder/x.gp".
    std::string song(const char* name) const { return (root / "songs" / name).string(); }
};

// Reads bytes without any conversion. A file that cannot be opened gives an empty text rather than
// an error.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted because directory iteration has no defined order. Hidden entries are listed too, so a
// leftover temporary file would show up in the comparisons.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// These two build the same shapes that Services::call returns, so a whole answer can be compared
// with one ==.
json value(json v) { return {{"value", std::move(v)}}; }
json error(const char* text) { return {{"error", text}}; }

}  // namespace

TEST(ShellServices, FilesReadWriteAndFolders) {
    Services s;
    // A lone E9 byte is not valid UTF-8. The text read below must give U+FFFD, the bytes EF BF BD,
    // in its place.
    std::ofstream(s.song("bad.txt"), std::ios::binary) << "caf\xE9";
    struct Case {
        json message, answer;
    };
    // Order matters: "a/b" fails while "a" is missing, succeeds once with "recursive", succeeds
    // again, and then plain "a" fails because it exists. The listing near the end therefore has
    // exactly "a", "bad.txt" and "riff.gp", which also shows that the refused writes to "x.gp"
    // left nothing. Empty data is a valid write of zero bytes, while absent data is an error.
    const std::vector<Case> cases = {
        {{{"op", "writeFile"}, {"path", s.song("riff.gp")}, {"data", "UEsDBAA="}}, value(nullptr)},
        {{{"op", "readFile"}, {"path", s.song("riff.gp")}}, value("UEsDBAA=")},
        {{{"op", "writeFile"}, {"path", s.song("riff.gp")}, {"data", ""}}, value(nullptr)},  // replaced whole
        {{{"op", "readFile"}, {"path", s.song("riff.gp")}}, value("")},
        {{{"op", "readTextFile"}, {"path", s.song("bad.txt")}}, value("caf\xEF\xBF\xBD")},  // mended, not refused
        {{{"op", "exists"}, {"path", s.song("riff.gp")}}, value(true)},
        {{{"op", "exists"}, {"path", s.song("none.gp")}}, value(false)},
        {{{"op", "readFile"}, {"path", s.song("none.gp")}}, error("No such file or directory")},
        {{{"op", "readFile"}, {"path", (s.root / "songs").string()}}, error("Is a directory")},
        {{{"op", "writeFile"}, {"path", s.song("no-folder/x.gp")}, {"data", ""}}, error("No such file or directory")},
        {{{"op", "writeFile"}, {"path", s.song("x.gp")}}, error("the file's contents are missing")},
        {{{"op", "mkdir"}, {"path", s.song("a/b")}}, error("No such file or directory")},
        {{{"op", "mkdir"}, {"path", s.song("a/b")}, {"recursive", true}}, value(nullptr)},
        {{{"op", "mkdir"}, {"path", s.song("a/b")}, {"recursive", true}}, value(nullptr)},  // already there
        {{{"op", "mkdir"}, {"path", s.song("a")}}, error("File exists")},
        {{{"op", "mkdir"}, {"path", s.song("riff.gp")}, {"recursive", true}}, error("Not a directory")},
        {{{"op", "readDir"}, {"path", (s.root / "songs").string()}},
         value({{{"name", "a"}, {"isFile", false}, {"isDirectory", true}, {"isSymlink", false}},
                {{"name", "bad.txt"}, {"isFile", true}, {"isDirectory", false}, {"isSymlink", false}},
                {{"name", "riff.gp"}, {"isFile", true}, {"isDirectory", false}, {"isSymlink", false}}})},
        {{{"op", "readFile"}, {"path", (s.state.folders.webview_data / "x").string()}},
         error("access to the web view's own data is refused")},
        {{{"op", "mkdir"}, {"path", (s.state.folders.webview_data / "x").string()}},
         error("access to the web view's own data is refused")},
        {{{"op", "remove"}, {"path", s.song("riff.gp")}}, error("The shell command fs.remove is not available")},
        {{{"op", "rename"}, {"path", s.song("riff.gp")}}, error("The shell command fs.rename is not available")},
    };
    // Copies each case, since the table is const and the plugin name shared by all rows is added
    // here.
    for (auto c : cases) {
        c.message["plugin"] = "fs";
        EXPECT_EQ(s.call(c.message), c.answer) << c.message.dump();
    }
}

TEST(ShellServices, FilesThatCannotBeScoresOrRecordingsAreRefusedWithoutBlocking) {
    Services s;
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // handler that simply opened it would hang instead of failing.
    ASSERT_EQ(::mkfifo(s.song("fifo.gp").c_str(), 0600), 0);
    {
        // The file has to exist before resize_file can extend it.
        std::ofstream(s.song("huge.wav"));
    }
    fs::resize_file(s.song("huge.wav"), 300ull << 20);  // sparse: nothing is written to the disk
    std::ofstream(s.song("keep.gp")) << "old";
    // The 300 in the text comes from the size set above: 300 << 20 bytes is 300 MB, over the limit
    // of 256 MB.
    const std::string too_large = "the file is too large (300 MB); files up to 256 MB can be read or written";
    struct Case {
        json message, answer;
    };
    // The rows for "keep.gp" form a sequence: two refused writes while it holds "old", a good
    // write, a refused path with a NUL, then the last good write. The refusals must come before
    // the first good write, or the check for "old" in the loop would fail.
    const std::vector<Case> cases = {
        {{{"op", "readFile"}, {"path", s.song("fifo.gp")}}, error("not a regular file")},
        {{{"op", "readTextFile"}, {"path", s.song("fifo.gp")}}, error("not a regular file")},
        {{{"op", "readFile"}, {"path", "/dev/zero"}}, error("not a regular file")},
        {{{"op", "readFile"}, {"path", s.song("huge.wav")}}, error(too_large.c_str())},
        {{{"op", "writeFile"}, {"path", s.song("fifo.gp")}, {"data", "AAAA"}}, error("not a regular file")},
        // Damaged base64 and a path cut short by a NUL leave the old file as it was.
        {{{"op", "writeFile"}, {"path", s.song("keep.gp")}, {"data", "bm90IGJhc2U2NA=*"}},
         error("the file's contents are not valid base64; the file was not written")},
        {{{"op", "writeFile"}, {"path", s.song("keep.gp")}, {"data", "bm90=ZQ=="}},
         error("the file's contents are not valid base64; the file was not written")},
        {{{"op", "writeFile"}, {"path", s.song("keep.gp")}, {"data", "bmV3"}}, value(nullptr)},
        {{{"op", "writeFile"}, {"path", s.song("keep.gp") + std::string(1, '\0') + ".bak"}, {"data", "bmV3"}},
         error("the path contains a NUL character")},
        {{{"op", "writeFile"}, {"path", s.song("keep.gp")}, {"data", "bm90"}}, value(nullptr)},
        {{{"op", "readFile"}, {"path", std::string("/etc/passwd") + '\0' + ".gp"}},
         error("the path contains a NUL character")},
    };
    for (auto c : cases) {
        c.message["plugin"] = "fs";
        const json answer = s.call(c.message);
        EXPECT_EQ(answer, c.answer) << c.message.dump().substr(0, 200);
        // Compares the whole path, so the row whose path continues after a NUL is not checked
        // here; by then the file no longer holds "old".
        if (c.message["op"] == "writeFile" && c.message["path"] == s.song("keep.gp") && answer.contains("error"))
            EXPECT_EQ(contents(s.song("keep.gp")), "old") << "a refused write leaves the file";
    }
    EXPECT_EQ(contents(s.song("keep.gp")), "not");
    EXPECT_EQ(fs::status(s.song("fifo.gp")).type(), fs::file_type::fifo) << "the FIFO is not replaced";
    // No "keep.gp.bak" and no temporary file may appear beside the three files made at the start.
    EXPECT_EQ(names_in(s.root / "songs"), (std::vector<std::string>{"fifo.gp", "huge.wav", "keep.gp"}));
}

TEST(ShellServices, WritesLandInTheOrderTheyWereAsked) {
    Services s;
    std::vector<std::string> answered;
    // Sends all twenty requests without running the main loop in between, so they can overlap if
    // the handler does not queue them.
    for (int i = 0; i < 20; ++i) {
        gchar* data = g_base64_encode(reinterpret_cast<const guchar*>(std::to_string(i).data()), std::to_string(i).size());
        // The message holds its own copy of the encoded text, so the buffer can be freed right
        // after the call even if the write happens later. The callback takes i by value because it
        // may run after this loop has moved on.
        handle_plugin_call(s.state, {{"plugin", "fs"}, {"op", "writeFile"}, {"path", s.song("snap.gp")}, {"data", data}},
                           [&, i](PluginResult r) {
                               EXPECT_TRUE(std::holds_alternative<json>(r));
                               answered.push_back(std::to_string(i));
                           });
        g_free(data);
    }
    while (answered.size() < 20) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(answered.front(), "0");
    EXPECT_EQ(answered.back(), "19");
    // Were the writes reordered, an earlier number could be left in the file.
    EXPECT_EQ(contents(s.song("snap.gp")), "19");
}

TEST(ShellServices, AWriteReplacesTheFileKeepingItsPermissionsAndLeavesNoTemporaryFile) {
    Services s;
    const std::string path = s.song("riff.gp");
    std::ofstream(path) << "old";
    // Mode 0640 differs from the 0644 that a new file gets under the common mask 022, so lost
    // permissions would show.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(s.call({{"plugin", "fs"}, {"op", "writeFile"}, {"path", path}, {"data", "bmV3IHNjb3Jl"}}), value(nullptr));
    EXPECT_EQ(contents(path), "new score");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(s.root / "songs"), std::vector<std::string>{"riff.gp"});

    // a new file gets the usual permissions under the process's mask, which stays as it was
    const mode_t mask = ::umask(027);
    const std::string fresh = s.song("new.gp");
    ASSERT_EQ(s.call({{"plugin", "fs"}, {"op", "writeFile"}, {"path", fresh}, {"data", "bmV3IHNjb3Jl"}}), value(nullptr));
    // 0666 without the bits of mask 027 gives 0640.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // umask returns the mask it replaces, so this one call restores the old mask and checks that
    // the write left 027 in force.
    EXPECT_EQ(::umask(mask), 027);
}

TEST(ShellServices, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
    Services s;
    const std::string path = s.song("riff.gp");
    std::ofstream(path) << "the user's only copy";
    // A file-size limit makes the write fail part of the way through, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered; keeping the hard one lets an unprivileged process raise it
    // again. The data sent below decodes to more than 8 bytes, so it cannot fit.
    small.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &small);
    const json answer = s.call({{"plugin", "fs"}, {"op", "writeFile"}, {"path", path}, {"data", "QUFBQUFBQUFBQUFBQUFBQUFBQUFB"}});
    // Restored before the expectations because the limit holds for the whole process, including
    // test output redirected to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(answer, error("File too large"));
    EXPECT_EQ(contents(path), "the user's only copy");
    EXPECT_EQ(names_in(s.root / "songs"), std::vector<std::string>{"riff.gp"});
}

TEST(ShellServices, PathsAndTheSystemHandler) {
    Services s;
    std::ofstream(s.state.resources / "LICENSE.txt") << "MIT";
    const std::string data = s.state.folders.local_data.string();
    struct Case {
        json message, answer;
    };
    // An absolute part restarts a join: "/a/b", "../c", "/d", "e" gives "/d/e". A plugin that is
    // not a text counts as a blank name, hence ".close" in the last error.
    const std::vector<Case> cases = {
        {{{"plugin", "path"}, {"op", "resolveDirectory"}, {"directory", "appLocalData"}}, value(data)},
        {{{"plugin", "path"}, {"op", "resolveDirectory"}, {"directory", "resource"}}, value(s.state.resources.string())},
        {{{"plugin", "path"}, {"op", "resolveDirectory"}, {"directory", "home"}}, error("unknown folder `home`")},
        {{{"plugin", "path"}, {"op", "join"}, {"paths", {data, "recovery.gp"}}}, value(data + "/recovery.gp")},
        {{{"plugin", "path"}, {"op", "join"}, {"paths", {"/a/b", "../c", "/d", "e"}}}, value("/d/e")},
        {{{"plugin", "path"}, {"op", "join"}, {"paths", {"/a", 3}}}, error("every part must be a text")},
        {{{"plugin", "opener"}, {"op", "openUrl"}, {"url", "https://www.alphatab.net/"}}, value(nullptr)},
        {{{"plugin", "opener"}, {"op", "openUrl"}, {"url", "mailto:someone@example.com"}}, value(nullptr)},
        {{{"plugin", "opener"}, {"op", "openUrl"}, {"url", "file:///etc/passwd"}},
         error("only http, https, mailto and tel addresses can be opened")},
        {{{"plugin", "opener"}, {"op", "openPath"}, {"path", (s.state.resources / "LICENSE.txt").string()}},
         value(nullptr)},
        {{{"plugin", "opener"}, {"op", "openPath"}, {"path", s.song("riff.gp")}},
         error("only files of the program's own folder can be opened")},
        {{{"plugin", "dialog"}, {"op", "message"}, {"message", "hi"}}, error("dialogs need the program's window")},
        {{{"plugin", "window"}, {"op", "close"}}, error("The shell command window.close is not available")},
        {{{"plugin", 5}, {"op", "close"}}, error("The shell command .close is not available")},
    };
    for (const auto& c : cases) EXPECT_EQ(s.call(c.message), c.answer) << c.message.dump();
    EXPECT_EQ(s.opened, (std::vector<std::string>{"https://www.alphatab.net/", "mailto:someone@example.com",
                                                  "file://" + (s.state.resources / "LICENSE.txt").string()}));
}

TEST(ShellServices, EventsThePageListensTo) {
    Services s;
    s.call({{"plugin", "event"}, {"op", "listen"}, {"event", "quit-requested"}});
    s.call({{"plugin", "event"}, {"op", "listen"}, {"event", "drag-drop"}});
    s.call({{"plugin", "event"}, {"op", "unlisten"}, {"event", "drag-drop"}});
    // Listening adds a name to the set and unlistening takes out just that name, so the other
    // subscription stays.
    EXPECT_EQ(s.state.listened, std::set<std::string>{"quit-requested"});
}
