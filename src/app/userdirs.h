// Where the player's own files live. Portable: when the working directory
// holds the asset folders (png/, kv6/, wav/, fonts/), as a checkout's game
// directory does, everything stays in the working directory, as it always
// did. Installed: when it does not, but the installation's
// share/cubequarrier/ (found from the executable: PREFIX/games/cubequarrier
// reads PREFIX/share/cubequarrier/, so a relocated prefix works) holds them,
// config.ini lives in $XDG_CONFIG_HOME/cubequarrier/ and the working
// directory becomes $XDG_DATA_HOME/cubequarrier/, where logs/, cache/,
// screenshots/, vxl/ and demos/ are made; both are created on first start.
//
// Start-up calls userdirs_setup once, before anything is written, on the main
// thread; nothing else changes the working directory.
#pragma once

#include <string>

struct UserDirs {
    std::string config_dir;  // holds config.ini
    std::string data_dir;    // logs/, cache/, screenshots/, vxl/, demos/
};

// The XDG base directories of the game from the environment's values (null
// when unset): $XDG_CONFIG_HOME/cubequarrier and $XDG_DATA_HOME/cubequarrier,
// or ~/.config/cubequarrier and ~/.local/share/cubequarrier when a variable
// is unset, empty or not an absolute path. Both empty when neither the
// variable nor HOME gives an absolute path.
UserDirs userdirs_locate(const char* xdg_config_home, const char* xdg_data_home, const char* home);

// Picks the mode. Installed: makes the two directories, makes the data
// directory the working directory and points config.ini into the config
// directory; a file named by the first argument (a map or demo to open) is
// made absolute first, so it is still found. When the directories cannot be
// made, the files stay in the working directory (said in the log).
void userdirs_setup(int argc, char** argv);

// Logs where the player's files are (installed mode, or why not), once the
// log file is open.
void userdirs_log();
