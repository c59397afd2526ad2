/*
 * Chooses the directory that assets are read from and resolves relative names against it.
 * assets_locate derives the candidates from the executable's location, takes the first one holding
 * all the folders and stores it in `root`, which asset_path and asset_load then read without a
 * lock.
 */
#include "base/assets.h"

#include <unistd.h>

#include <climits>

#include "base/file.h"
#include "base/log.h"

const char* const ASSET_FOLDERS[4] = {"png", "kv6", "wav", "fonts"};

namespace {

std::string root;  // "" : the working directory

}  // namespace

std::string assets_executable_dir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating zero, so one byte of the buffer stays reserved for it.
    if (n <= 0) return "";
    path[n] = 0;
    std::string dir(path);
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return "";
    // For an executable directly in / the cut would give an empty string, which callers read as
    // unknown.
    return slash == 0 ? "/" : dir.substr(0, slash);
}

std::vector<std::string> assets_search_dirs(const std::string& executable_dir) {
    std::vector<std::string> dirs = {"."};
    if (!executable_dir.empty()) {
        dirs.push_back(executable_dir == "/" ? "/resources" : executable_dir + "/resources");
        dirs.push_back(assets_installed_dir(executable_dir));
    }
    return dirs;
}

std::string assets_installed_dir(const std::string& executable_dir) {
    if (executable_dir.empty()) return "";
    size_t slash = executable_dir.rfind('/');
    // For example, /usr/games gives the prefix /usr and so /usr/share/cubequarrier.
    std::string prefix = slash == std::string::npos ? "." : executable_dir.substr(0, slash);
    return prefix + "/share/cubequarrier";
}

bool assets_dir_complete(const std::string& dir) {
    for (const char* folder : ASSET_FOLDERS)
        if (!directory_exists((dir + "/" + folder).c_str())) return false;
    return true;
}

std::string assets_find(const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs)
        if (assets_dir_complete(dir)) return dir;
    return "";
}

bool assets_locate() {
    std::vector<std::string> dirs = assets_search_dirs(assets_executable_dir());
    std::string found = assets_find(dirs);
    if (!found.empty()) {
        assets_set_root(found);
        // `root` is empty when the working directory was chosen, and that case is not logged.
        if (!root.empty()) log_info("Assets: %s", root.c_str());
        return true;
    }
    std::string looked;
    for (const std::string& dir : dirs) {
        if (!looked.empty()) looked += ", ";
        if (dir == ".") {
            char cwd[PATH_MAX];
            looked += getcwd(cwd, sizeof cwd) ? std::string(cwd) + " (the working directory)" : dir;
        } else {
            looked += dir;
        }
    }
    log_fatal("The game's asset folders (png/, kv6/, wav/, fonts/) are missing; looked in %s", looked.c_str());
    return false;
}

// Storing "." as empty lets asset_path return relative names unchanged.
void assets_set_root(const std::string& dir) { root = dir == "." ? "" : dir; }

std::string asset_path(const char* relative) {
    // A null name gives an empty path.
    if (root.empty() || !relative || relative[0] == '/') return relative ? relative : "";
    return root + "/" + relative;
}

uint8_t* asset_load(const char* relative, size_t* size) { return file_load(asset_path(relative).c_str(), size); }
