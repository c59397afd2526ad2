// Log writer: six levels, one line per message on the console (standard error,
// coloured when it is a terminal) and in the day's log file. Callable from any
// thread; a mutex keeps each message's output contiguous, and each line is
// flushed to the file as it is written, so a crash loses none. Also the fatal
// allocation-failure convention shared by every bulk allocation.
//
// Two guards against text and floods from outside: control characters in a
// message (a server's chat line, a name) are written escaped as \xNN, so they
// can neither drive the terminal nor forge a line of their own; and each call
// site (file and line) writes at most LOG_SITE_LINES_PER_SECOND lines a second,
// the rest of that second is counted and reported as one line "… N similar
// lines suppressed" from the same site once the second is over.
#pragma once

#include <cstddef>
#include <cstdio>

enum LogLevel {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

constexpr int LOG_SITE_LINES_PER_SECOND = 10;

// Messages below the threshold are dropped. Start-up sets INFO.
void log_set_level(int level);
int log_get_level();

// The open log file, or null for console-only logging. The writer does not own
// or close it.
void log_set_file(FILE* file);

// Forces console colours on or off; by default they are on only when standard
// error is a terminal.
void log_set_colour(bool on);

void log_write(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Writes the "suppressed" line of every call site whose second has ended; the
// frame calls it so a flood that stops is still reported. log_write does the
// same on each message.
void log_flush_suppressed();

// The clock of the rate limit in seconds (tests); null restores the steady
// clock.
void log_set_clock(double (*now)());

// Holding: from log_hold_begin on, the lines the calling thread writes are
// kept (after the rate limit) instead of written, so that lines of work done
// early can still come out where they belong; log_release_held writes the
// first `count` kept lines not written yet, log_hold_end writes the rest and
// stops holding. A FATAL line writes every kept line before itself. Any
// thread may release; one thread at a time is held.
void log_hold_begin();
size_t log_held_count();
void log_release_held(size_t count);
void log_hold_end();

// Logs FATAL "Critical error: memory allocation failed (%s:%d)" and exits 1.
[[noreturn]] void check_alloc_failed(const char* function, int line);

#define log_trace(...) log_write(LOG_TRACE, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_write(LOG_DEBUG, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_info(...) log_write(LOG_INFO, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_write(LOG_WARN, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_error(...) log_write(LOG_ERROR, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_write(LOG_FATAL, __FILE_NAME__, __LINE__, __VA_ARGS__)

// Checks the result of a bulk allocation; on null, ends the process through
// check_alloc_failed with the calling function's name and line.
#define CHECK_ALLOC(ptr)                                  \
    do {                                                  \
        if (!(ptr)) check_alloc_failed(__func__, __LINE__); \
    } while (0)
