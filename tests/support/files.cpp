/*
 * Streams a file's raw bytes into one string, without text translation.
 */
#include "files.h"

#include <fstream>
#include <sstream>

std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
