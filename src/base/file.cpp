/*
 * Loads whole files into heap buffers that end in a zero byte, tests for directories and decodes
 * little-endian integers. Both public loaders run the same load step and differ in how they treat
 * its result: file_load ends the process when a file can't be read, file_try_load returns null. In
 * either one a failed allocation goes to check_alloc_failed.
 */
#include "base/file.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "base/log.h"

namespace {

enum LoadResult { LOAD_OK, LOAD_CANNOT_OPEN, LOAD_NO_MEMORY };

// On failure *out is null and *size is left as it was, so callers must not read the size after a
// null result.
LoadResult load(const char* path, uint8_t** out, size_t* size) {
    *out = nullptr;
    FILE* file = fopen(path, "rb");
    if (!file) return LOAD_CANNOT_OPEN;
    // Only regular files have a size worth seeking to; a directory opens on
    // some systems but reads nothing.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || fseek(file, 0, SEEK_END) != 0) {
        fclose(file);
        return LOAD_CANNOT_OPEN;
    }
    long length = ftell(file);
    if (length < 0 || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return LOAD_CANNOT_OPEN;
    }
    // The extra byte holds the terminator, which also makes an empty file a valid one-byte buffer.
    uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(length) + 1));
    if (!buffer) {
        fclose(file);
        return LOAD_NO_MEMORY;
    }
    size_t got = fread(buffer, 1, static_cast<size_t>(length), file);
    // A short read alone is no failure; it counts as one only when the stream reports an error.
    bool failed = got != static_cast<size_t>(length) && ferror(file);
    fclose(file);
    if (failed) {
        free(buffer);
        return LOAD_CANNOT_OPEN;
    }
    // A file that shrank while being read keeps what was read.
    buffer[got] = 0;
    if (size) *size = got;
    *out = buffer;
    return LOAD_OK;
}

}  // namespace

uint8_t* file_load(const char* path, size_t* size) {
    uint8_t* buffer;
    switch (load(path, &buffer, size)) {
    case LOAD_OK:
        return buffer;
    case LOAD_CANNOT_OPEN:
        log_fatal("ERROR: failed to open '%s', exiting", path);
        exit(1);
    case LOAD_NO_MEMORY:
        break;
    }
    check_alloc_failed("file_load", __LINE__);
}

uint8_t* file_try_load(const char* path, size_t* size) {
    uint8_t* buffer;
    switch (load(path, &buffer, size)) {
    case LOAD_OK:
        return buffer;
    case LOAD_CANNOT_OPEN:
        return nullptr;
    case LOAD_NO_MEMORY:
        break;
    }
    check_alloc_failed("file_try_load", __LINE__);
}

int directory_exists(const char* path) {
    DIR* dir = opendir(path);
    if (!dir) return 0;
    closedir(dir);
    return 1;
}

uint32_t read_le32(const uint8_t* buffer, size_t offset) {
    const uint8_t* p = buffer + offset;
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int. Bytes
    // 78 56 34 12 give 0x12345678.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
