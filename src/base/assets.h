// Where the game's asset folders (png/, kv6/, wav/, fonts/) are read from.
// Start-up calls assets_locate once, before the window: the working directory
// is used when it holds the folders, otherwise the resources/ directory beside
// the executable. Loaders then open assets through asset_path, so the same
// relative names ("fonts/Fixedsys.ttf") work from any working directory.
//
// Main thread at start-up; asset_path may be called from any thread afterwards
// (the root does not change once located).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The asset folders every installation has.
extern const char* const ASSET_FOLDERS[4];

// The directory that holds the running executable (no trailing slash), or ""
// when it cannot be told.
std::string assets_executable_dir();

// The directories searched for the asset folders, in order: the working
// directory ("."), then `executable_dir`/resources when the directory is
// known (a build tree), then the installation's assets_installed_dir.
std::vector<std::string> assets_search_dirs(const std::string& executable_dir);

// Where an installation keeps the assets: PREFIX/share/cubequarrier for an
// executable in PREFIX/games (or any other directory of PREFIX), so a
// relocated prefix works; "" when the executable's directory is unknown.
std::string assets_installed_dir(const std::string& executable_dir);

// Whether `dir` holds every asset folder.
bool assets_dir_complete(const std::string& dir);

// The first of `dirs` that holds every asset folder, or "" when none does.
std::string assets_find(const std::vector<std::string>& dirs);

// Picks the asset root from the search directories. Returns false, after
// logging FATAL with every directory looked in, when none holds the folders.
bool assets_locate();

// Sets the asset root directly ("" or "." is the working directory).
void assets_set_root(const std::string& root);

// The path to open for an asset's relative name: the name itself when the
// root is the working directory or the name is absolute, else root/name.
std::string asset_path(const char* relative);

// file_load of an asset by its relative name (fatal when it cannot be opened,
// naming the path tried).
uint8_t* asset_load(const char* relative, size_t* size = nullptr);
