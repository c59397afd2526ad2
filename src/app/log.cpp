/*
 * Writes a log line to stderr and, when a file has been set, again to that file with the full date
 * and without colour codes. The level is an atomic read without the lock, so a filtered message
 * returns early; the output file and the colour choice are guarded by log_mutex. The same mutex is
 * held while a line is printed, so lines logged by several threads do not mix.
 */
#include "app/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace {

struct LevelInfo {
    const char* name;
    const char* colour;  // ANSI escape for the level name
};

// Indexed directly by level, so the order must match the LOG_ constants from LOG_TRACE to
// LOG_FATAL.
const LevelInfo levels[] = {
    {"TRACE", "\x1b[92m"},  // bright green
    {"DEBUG", "\x1b[96m"},  // bright cyan
    {"INFO", "\x1b[92m"},   // bright green
    {"WARN", "\x1b[33m"},   // dark yellow
    {"ERROR", "\x1b[91m"},  // bright red
    {"FATAL", "\x1b[91m"},  // bright red
};

const char* const colour_time = "\x1b[37m";      // light grey
const char* const colour_location = "\x1b[90m";  // dark grey
const char* const colour_reset = "\x1b[0m";

std::mutex log_mutex;
std::atomic<int> log_level{LOG_INFO};
FILE* log_file = nullptr;
int log_colour = -1;  // -1: decide from isatty on first use

// Call with log_mutex held, since the first use writes log_colour.
bool colour_enabled() {
    if (log_colour < 0) log_colour = isatty(STDERR_FILENO) ? 1 : 0;
    return log_colour == 1;
}

}  // namespace

void log_set_level(int level) { log_level = level; }
int log_get_level() { return log_level; }

void log_set_file(FILE* file) {
    std::lock_guard<std::mutex> guard(log_mutex);
    log_file = file;
}

void log_set_colour(bool on) {
    std::lock_guard<std::mutex> guard(log_mutex);
    log_colour = on ? 1 : 0;
}

void log_write(int level, const char* file, int line, const char* format, ...) {
    if (level < log_level) return;
    // Clamping keeps the index into levels in range, whatever number the caller passes.
    if (level < LOG_TRACE) level = LOG_TRACE;
    if (level > LOG_FATAL) level = LOG_FATAL;

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const LevelInfo& info = levels[level];
    // Pads the names to one width: INFO gets two spaces, ERROR one.
    const char* pad = strlen(info.name) == 5 ? " " : "  ";

    std::lock_guard<std::mutex> guard(log_mutex);

    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    va_list args;
    va_start(args, format);
    if (colour_enabled()) {
        fprintf(stderr, "%s%s %s%s%s%s%s:%d: %s", colour_time, clock, info.colour, info.name, pad,
                colour_location, file, line, colour_reset);
    } else {
        fprintf(stderr, "%s %s%s%s:%d: ", clock, info.name, pad, file, line);
    }
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);

    if (log_file) {
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        fprintf(log_file, "%s %-5s %s:%d: ", stamp, info.name, file, line);
        // The vfprintf to stderr has used up args, so the list is started afresh for the second
        // pass.
        va_start(args, format);
        vfprintf(log_file, format, args);
        va_end(args);
        fputc('\n', log_file);
    }
}

void check_alloc_failed(const char* function, int line) {
    log_write(LOG_FATAL, __FILE_NAME__, __LINE__, "Critical error: memory allocation failed (%s:%d)",
              function, line);
    exit(1);
}
