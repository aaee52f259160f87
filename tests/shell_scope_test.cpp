/*
 * Checks the rules that decide which paths and links the shell accepts, by calling the decision
 * functions directly without the plugin layer. The two path tests build a Home, a temporary tree
 * with symbolic links leading into, around and out of the guarded folders, and compare the granted
 * path and the error text for each request. The link and drop tests work on plain text and need no
 * files.
 */
#include "shell/scope.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quillmere_lib::shell;
namespace fs = std::filesystem;

namespace {

// A home with the program's folders, its resource folder and links that lead elsewhere.
struct Home {
    fs::path root = fs::temp_directory_path() / ("quillmere-scope-" + std::to_string(::getpid()));
    UserFolders folders;
    // Built from root, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path resources = root / "program";

    Home() {
        fs::remove_all(root);
        folders.local_data = folders.data = root / "data" / "io.quillmere.editor";
        folders.webview_data = folders.local_data / "EBWebView";
        fs::create_directories(folders.webview_data / "localstorage");
        fs::create_directories(resources / "docs");
        fs::create_directories(root / "songs");
        std::ofstream(resources / "LICENSE.txt") << "MIT";
        std::ofstream(root / "outside.txt") << "x";
        // One link points at the guarded folder itself and the next at a folder above it, so a
        // check of the path's text alone would miss both.
        fs::create_directory_symlink(folders.webview_data, root / "shortcut");
        fs::create_directory_symlink(root / "data", root / "data-link");
        // The name lies inside the resource folder but the target does not.
        fs::create_symlink(root / "outside.txt", resources / "escape.txt");
        // A link to itself can never be resolved, which gives the "Too many levels of symbolic
        // links" case.
        fs::create_symlink(root / "loop", root / "loop");
    }
    // remove_all deletes links without following them, so the order in which the entries go does
    // not matter.
    ~Home() { fs::remove_all(root); }
};

}  // namespace

TEST(ShellScope, FilesEverywhereButTheWebViewData) {
    Home h;
    const std::string r = h.root.string(), data = h.folders.local_data.string();
    const std::string refused = "access to the web view's own data is refused";
    struct Case {
        std::string requested, granted, error;
    };
    // Links are followed before ".." is applied. "shortcut" leads to
    // data/io.quillmere.editor/EBWebView, two steps up from there is data, and so
    // "/shortcut/../../songs/a.gp" is granted as data/songs/a.gp; shortening the text first would
    // have left the tree altogether. Folder names are compared whole, which is why "EBWebViewer"
    // passes although it begins with "EBWebView".
    const std::vector<Case> cases = {
        {r + "/songs/riff.gp", r + "/songs/riff.gp", ""},                          // a new file
        {r + "/songs/new/deep.gp", r + "/songs/new/deep.gp", ""},                  // folders not made yet
        {data + "/recovery.gp", data + "/recovery.gp", ""},                        // the recovery snapshot
        {data, data, ""},                                                          // the local-data folder itself
        {data + "/EBWebViewer/x", data + "/EBWebViewer/x", ""},                    // a name that only starts the same
        {data + "/EBWebView/../recovery.gp", data + "/recovery.gp", ""},           // ".." leads back out
        {data + "/EBWebView", "", refused},                                        // the folder itself
        {data + "/EBWebView/", "", refused},                                       // ... with a trailing separator
        {data + "/EBWebView/localstorage/x.sqlite3", "", refused},                 // below it
        {data + "/./songs/../EBWebView/y", "", refused},                           // through "." and ".."
        {r + "/shortcut/localstorage", "", refused},                               // through a link to it
        {r + "/data-link/io.quillmere.editor/EBWebView", "", refused},             // through a link above it
        {r + "/shortcut/../../songs/a.gp", r + "/data/songs/a.gp", ""},            // ".." after a link goes up from its target
        {"songs/riff.gp", "", "the path must be absolute"},
        {"", "", "the path must be absolute"},
        {r + "/loop/x", "", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        PathDecision d = decide_file_access(h.folders, c.requested);
        // A decision without a path is compared as a blank one, matching the blank "granted"
        // column of the refused rows. Checking path and error together catches a refusal that
        // still hands out a path.
        EXPECT_EQ(d.path.value_or("").string(), c.granted) << c.requested;
        EXPECT_EQ(d.error, c.error) << c.requested;
    }
}

TEST(ShellScope, OnlyResourceFilesOpenWithTheSystemHandler) {
    Home h;
    const std::string res = h.resources.string();
    const std::string refused = "only files of the program's own folder can be opened";
    struct Case {
        std::string requested, granted, error;
    };
    // "docs/guide.pdf" is never created, yet it is granted: the decision is about where a path
    // leads, not whether the file exists. "escape.txt" does exist and is refused, because its
    // target decides.
    const std::vector<Case> cases = {
        {res + "/LICENSE.txt", res + "/LICENSE.txt", ""},
        {res + "/docs/../LICENSE.txt", res + "/LICENSE.txt", ""},
        {res + "/docs/guide.pdf", res + "/docs/guide.pdf", ""},  // any depth
        {res, "", refused},                                       // the folder itself is not below it
        {res + "/../outside.txt", "", refused},
        {res + "/escape.txt", "", refused},  // a link pointing out of it
        {"/etc/hostname", "", refused},
        {"LICENSE.txt", "", "the path must be absolute"},
    };
    for (const auto& c : cases) {
        PathDecision d = decide_open_path(h.resources, c.requested);
        EXPECT_EQ(d.path.value_or("").string(), c.granted) << c.requested;
        EXPECT_EQ(d.error, c.error) << c.requested;
    }
}

TEST(ShellScope, LinkSchemes) {
    struct Case {
        const char* uri;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{{"https://www.alphatab.net/", true},
                                           {"http://example.com/a?b#c", true},
                                           {"HTTPS://EXAMPLE.COM/", true},
                                           {"mailto:someone@example.com", true},
                                           {"tel:+441234567", true},
                                           {"file:///etc/passwd", false},
                                           {"ftp://example.com/", false},
                                           {"javascript:alert(1)", false},
                                           {"data:text/html,<b>x</b>", false},
                                           {"quillmere://localhost/index.html", false},
                                           {"www.example.com", false},
                                           {"", false}})
        EXPECT_EQ(link_scheme_allowed(c.uri), c.allowed) << c.uri;
}

TEST(ShellScope, DroppedFilesKeepTheirOrderAndOnlyLocalPathsCount) {
    // Four addresses go in and three paths come out: the https one is skipped without leaving a
    // gap. Percent escapes are decoded to bytes, so %20 becomes a space and %C3%A9 the two UTF-8
    // bytes of one letter.
    EXPECT_EQ(dropped_paths({"file:///home/me/Song%20One.gp5", "https://example.com/tab.gp", "file:///tmp/b.mid",
                             "file:///tmp/%C3%A9tude.gp"}),
              (std::vector<std::string>{"/home/me/Song One.gp5", "/tmp/b.mid", "/tmp/\xC3\xA9tude.gp"}));
    EXPECT_TRUE(dropped_paths({}).empty());
}
