/*
 * Decides at start-up whether the game keeps its files in the working directory or in per-user
 * directories; in the second case it makes those, enters the data directory and redirects the
 * config path. Every early return in userdirs_setup leaves the working directory as it was. The
 * outcome is kept as text in note, which userdirs_log prints later; an empty note means there is
 * nothing to tell.
 */
#include "app/userdirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/assets.h"
#include "base/config.h"
#include "base/file.h"
#include "base/log.h"

namespace {

std::string note;          // what userdirs_log says
std::string absolute_arg;  // the first argument made absolute; argv[1] points here

bool absolute(const char* path) { return path && path[0] == '/'; }

// mkdir -p; true when the directory exists afterwards.
bool make_directories(const std::string& path) {
    // Makes each parent in turn: /home/u/.config gives /home, /home/u and /home/u/.config.
    // Starting at 1 skips the root slash.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // mkdir reports EEXIST for a plain file of that name too, so the result is checked once more.
    return directory_exists(path.c_str()) != 0;
}

std::string base_dir(const char* value, const char* home, const char* below_home) {
    if (absolute(value)) return value;
    if (absolute(home)) return std::string(home) + below_home;
    return "";
}

}  // namespace

UserDirs userdirs_locate(const char* xdg_config_home, const char* xdg_data_home, const char* home) {
    std::string config = base_dir(xdg_config_home, home, "/.config");
    std::string data = base_dir(xdg_data_home, home, "/.local/share");
    // Both paths or neither: callers need to test just one of them for empty.
    if (config.empty() || data.empty()) return {};
    return {config + "/cubequarrier", data + "/cubequarrier"};
}

void userdirs_setup(int argc, char** argv) {
    if (assets_dir_complete(".")) return;
    std::string share = assets_installed_dir(assets_executable_dir());
    if (share.empty() || !assets_dir_complete(share)) return;

    UserDirs dirs = userdirs_locate(getenv("XDG_CONFIG_HOME"), getenv("XDG_DATA_HOME"), getenv("HOME"));
    if (dirs.data_dir.empty()) {
        note = "Player files stay in the working directory: neither XDG_DATA_HOME nor HOME is set";
        return;
    }
    // Must be read before make_directories runs, as afterwards both exist.
    bool created = !directory_exists(dirs.data_dir.c_str()) || !directory_exists(dirs.config_dir.c_str());
    if (!make_directories(dirs.config_dir) || !make_directories(dirs.data_dir)) {
        note = "Player files stay in the working directory: " + dirs.config_dir + " or " + dirs.data_dir +
               " cannot be made";
        return;
    }
    char cwd[PATH_MAX];
    // Done before chdir, while a relative name still resolves: maps/a.vxl started from /home/u
    // becomes /home/u/maps/a.vxl. An argument that is not a regular file is left alone.
    if (argc >= 2 && !absolute(argv[1]) && getcwd(cwd, sizeof cwd)) {
        struct stat info;
        if (stat(argv[1], &info) == 0 && S_ISREG(info.st_mode)) {
            absolute_arg = std::string(cwd) + "/" + argv[1];
            argv[1] = absolute_arg.data();
        }
    }
    if (chdir(dirs.data_dir.c_str()) != 0) {
        note = "Player files stay in the working directory: cannot enter " + dirs.data_dir;
        return;
    }
    // Comes after chdir has succeeded, so a failure there leaves the config path unchanged as
    // well.
    config_set_path((dirs.config_dir + "/config.ini").c_str());
    note = "Player files: config in " + dirs.config_dir + ", logs, cache, screenshots, maps and demos in " +
           dirs.data_dir + (created ? " (created)" : "");
}

void userdirs_log() {
    if (!note.empty()) log_info("%s", note.c_str());
}
