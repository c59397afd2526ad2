/*
 * Loads a whole options file, cuts it at newlines into trimmed key and value pairs until the first
 * bad line, and turns switch words into a bool.
 */
#include "base/options_file.h"

#include <strings.h>

#include <cstdlib>

#include "base/file.h"

namespace {

// Carriage return counts as blank, so a file with CRLF line ends gives the same entries.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

bool options_file_read(const std::string& path, std::vector<OptionsFileEntry>* entries, std::string* error) {
    entries->clear();
    size_t size = 0;
    uint8_t* data = file_try_load(path.c_str(), &size);
    if (!data) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string text(reinterpret_cast<char*>(data), size);
    free(data);
    size_t start = 0;
    for (int line_number = 1; start < text.size(); line_number++) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        // For a last line without a newline, end is text.size(), so start passes it and the loop
        // ends.
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        size_t equals = line.find('=');
        std::string key = equals == std::string::npos ? "" : trim(line.substr(0, equals));
        // Also refuses "= 5", whose key is empty. Entries of earlier lines stay in the vector.
        if (key.empty()) {
            *error = path + ":" + std::to_string(line_number) + ": expected \"key = value\"";
            return false;
        }
        entries->push_back({line_number, key, trim(line.substr(equals + 1))});
    }
    return true;
}

bool options_parse_switch(const char* text, bool* out) {
    if (!text) return false;
    for (const char* on : {"1", "true", "yes", "on"})
        if (!strcasecmp(text, on)) return *out = true;
    // The return value tells whether the word was known: "off" stores false yet returns true.
    for (const char* off : {"0", "false", "no", "off"})
        if (!strcasecmp(text, off)) return !(*out = false);
    return false;
}
