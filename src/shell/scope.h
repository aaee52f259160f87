// What the page may reach through the shell: which paths the file services may touch, which files
// and addresses may go to the system handler. Pure decisions, so they can be checked in tables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"

namespace quillmere_lib::shell {

// A granted path, resolved (symbolic links followed, "." and ".." gone), or the refusal text.
struct PathDecision {
    std::optional<std::filesystem::path> path;
    std::string error;
};

// File services: every absolute path except the web view's own data folder and what lies below it.
// The services act on the resolved path, so a link swapped in after the check cannot lead inside.
PathDecision decide_file_access(const UserFolders& folders, std::string_view requested);

// Opening a file with the system handler: only files below the resource folder.
PathDecision decide_open_path(const std::filesystem::path& resources, std::string_view requested);

// Opening an address with the system handler, or following a link out of the page: http, https,
// mailto and tel only.
bool link_scheme_allowed(std::string_view uri);

// The local paths of a dropped text/uri-list, in the order given; other addresses are left out.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

}  // namespace quillmere_lib::shell
