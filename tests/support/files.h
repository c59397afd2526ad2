// Reading a whole file in tests: logs, consoles, configuration and recorded
// data written by the program under test.
#pragma once

#include <string>

// The file's bytes, "" when it is missing or cannot be read.
std::string file_contents(const std::string& path);
