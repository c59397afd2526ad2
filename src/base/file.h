// Whole-file loading and two small file utilities. Callable from any thread;
// no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the whole file (binary, no newline translation) into a new buffer that
// holds its bytes followed by one zero byte, so text files can be used as
// strings. The caller frees it with free(). A file that cannot be opened logs
// FATAL "ERROR: failed to open '%s', exiting" and ends the process with code 1;
// a failed allocation ends it through check_alloc_failed. `size`, when given,
// receives the file's length without the added zero byte.
uint8_t* file_load(const char* path, size_t* size = nullptr);

// Like file_load, but a file that cannot be opened or read (missing, a
// directory, unreadable) returns null and leaves the process running.
uint8_t* file_try_load(const char* path, size_t* size = nullptr);

// 1 if the path can be opened as a directory, 0 otherwise.
int directory_exists(const char* path);

// The 32-bit little-endian integer at byte `offset` of `buffer`. The caller
// guarantees that 4 bytes are there.
uint32_t read_le32(const uint8_t* buffer, size_t offset);
