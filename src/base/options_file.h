// Options files of the services (cubequarrier-server --config FILE,
// cubequarrier-lists --config FILE): one "key = value" a line. Blank lines,
// lines starting with '#' or ';' and section headers ("[server]") are
// skipped; the value is the rest of the line after the first '=', trimmed,
// so a server name may hold '#', ';' or '='. Which keys exist is each
// program's own table. Callable from any thread; no shared state.
#pragma once

#include <string>
#include <vector>

struct OptionsFileEntry {
    int line;  // 1-based
    std::string key;
    std::string value;
};

// Reads the file's entries in order. False with `error` set ("PATH: ..." or
// "PATH:LINE: ...") when it cannot be read or a line is not "key = value".
bool options_file_read(const std::string& path, std::vector<OptionsFileEntry>* entries, std::string* error);

// A switch's value: 1, true, yes or on; 0, false, no or off (any case).
// False when it is neither.
bool options_parse_switch(const char* text, bool* out);
