/*
 * Checks how command-line arguments become a startup file and when an exit request is held back.
 * The first two tests walk tables of cases and print the note of a failing one. The last drives
 * one registered state and one fake shell through four exit requests, so the shell's events add up
 * across them.
 */
#include "lib.h"

#include <gtest/gtest.h>

#include "fake_shell.h"

using namespace quillmere_lib;

TEST(StartupScan, FindsTheFirstScoreArgument) {
    struct Case {
        const char* note;
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    // Extensions match in any letter case, but the argument comes back exactly as it was passed.
    // An extension counts only at the end, so x.musicxml.bak gives nullopt.
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"capitals kept", {"/home/u/SONG.GP5"}, "/home/u/SONG.GP5"},
        {"first match wins", {"notes.txt", "a.gpx", "b.gp"}, "a.gpx"},
        {"just the extension", {".gp"}, ".gp"},
        {"suffix after the extension", {"x.musicxml.bak"}, std::nullopt},
        {"mixed case musicxml", {"x.MusicXML"}, "x.MusicXML"},
        {"options are skipped", {"--automation", "song.mid"}, "song.mid"},
        {"capx and mxl", {"a.CAPX"}, "a.CAPX"},
        {"unicode capitals", {"/ÜBER/LÄUFT.GP"}, "/ÜBER/LÄUFT.GP"},
    };
    for (const auto& c : cases) EXPECT_EQ(find_startup_file(c.args), c.expected) << c.note;
}

TEST(StartupScan, RelativePathsAreResolvedAgainstTheWorkingFolder) {
    struct Case {
        const char* note;
        std::string path;
        std::filesystem::path working_folder;
        std::string expected;
    };
    // Dot segments are folded away: ../b.gp in /home/u/x gives /home/u/b.gp. An empty folder
    // leaves the path relative.
    const std::vector<Case> cases = {
        {"dot slash", "./songs/a.gp5", "/home/u", "/home/u/songs/a.gp5"},
        {"bare name", "a.gp", "/home/u", "/home/u/a.gp"},
        {"parent folder", "../b.gp", "/home/u/x", "/home/u/b.gp"},
        {"absolute stays", "/music/c.gp", "/home/u", "/music/c.gp"},
        {"no working folder", "d.gp", "", "d.gp"},
    };
    for (const auto& c : cases) EXPECT_EQ(absolute_startup_path(c.path, c.working_folder), c.expected) << c.note;
}

TEST(ExitControl, HoldsBackRequestsWithoutACode) {
    StateRegistry states;
    register_states(states, std::nullopt);
    quillmere_test::FakeShell shell;

    ExitRequest first, second, coded{1}, page_gone;
    // Holding the first request must not let the second through: both lack a code and both are
    // prevented.
    handle_exit_request(states, shell, first);
    handle_exit_request(states, shell, second);
    handle_exit_request(states, shell, coded);
    handle_exit_request(states, shell, page_gone, /*page_alive=*/false);
    EXPECT_TRUE(first.prevented);
    EXPECT_TRUE(second.prevented);
    EXPECT_FALSE(coded.prevented) << "a request with a code always passes";
    EXPECT_FALSE(page_gone.prevented) << "with the page gone nothing could answer, so the exit goes ahead";
    EXPECT_EQ(shell.events.size(), 2u) << "one quit-requested per held request";
}
