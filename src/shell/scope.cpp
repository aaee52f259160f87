/*
 * Turns untrusted strings from the page into a resolved path or a refusal text. Both path
 * decisions first run the request through resolve, which rejects NUL characters and relative
 * paths, then compare the result with a folder brought to the same form, because a comparison of
 * unresolved text would miss symbolic links. Links and dropped addresses are handled separately
 * with GLib parsing. No state is kept between calls.
 */
#include "scope.h"

#include <glib.h>

#include <algorithm>

namespace quillmere_lib::shell {
namespace fs = std::filesystem;

namespace {

// Symbolic links of the existing part followed, the rest normalised by its text.
std::optional<fs::path> resolve(std::string_view requested, std::string& error) {
    // The system would take the path only up to the NUL: "/etc/passwd\0.gp" is /etc/passwd.
    if (requested.find('\0') != std::string_view::npos) {
        error = "the path contains a NUL character";
        return std::nullopt;
    }
    const fs::path path(requested);
    if (requested.empty() || !path.is_absolute()) {
        error = "the path must be absolute";
        return std::nullopt;
    }
    std::error_code ec;
    // Unlike canonical, this accepts a path whose last parts do not exist yet, so a file about to
    // be created can be decided too.
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    return resolved;
}

// Compares whole path parts, not characters: /data/web2 is not inside /data/web, while /data/web/a
// is. The folder itself counts as inside.
bool inside(const fs::path& path, const fs::path& folder) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    // A trailing separator of the folder shows up as one empty last part.
    return f == folder.end() || (std::next(f) == folder.end() && f->empty());
}

fs::path resolved_or_itself(const fs::path& folder) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : resolved;
}

}  // namespace

PathDecision decide_file_access(const UserFolders& folders, std::string_view requested) {
    PathDecision d;
    auto path = resolve(requested, d.error);
    if (!path) return d;
    if (inside(*path, resolved_or_itself(folders.webview_data))) {
        d.error = "access to the web view's own data is refused";
        return d;
    }
    d.path = std::move(path);
    return d;
}

PathDecision decide_open_path(const fs::path& resources, std::string_view requested) {
    PathDecision d;
    auto path = resolve(requested, d.error);
    if (!path) return d;
    const fs::path folder = resolved_or_itself(resources);
    // inside also accepts the folder itself, so the second test is needed to leave only what lies
    // below it.
    if (!inside(*path, folder) || *path == folder) {
        d.error = "only files of the program's own folder can be opened";
        return d;
    }
    d.path = std::move(path);
    return d;
}

bool link_scheme_allowed(std::string_view uri) {
    gchar* scheme = g_uri_parse_scheme(std::string(uri).c_str());
    if (!scheme) return false;
    // Schemes ignore case, so "HTTPS:" must match "https".
    gchar* lower = g_ascii_strdown(scheme, -1);
    const std::string s(lower);
    g_free(lower);
    g_free(scheme);
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!path) continue;
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

}  // namespace quillmere_lib::shell
