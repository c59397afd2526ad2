#include "base/log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

struct LevelInfo {
    const char* name;
    const char* colour;  // ANSI escape for the level name
};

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

bool colour_enabled() {
    if (log_colour < 0) log_colour = isatty(STDERR_FILENO) ? 1 : 0;
    return log_colour == 1;
}

// ---------------------------------------------------------------- held lines

// Lines of one thread kept back to be written later, in their order.
struct HeldLine {
    int level;
    const char* file;
    int line;
    std::string message;
};

bool holding = false;  // under log_mutex, like the two below
std::thread::id holding_thread;
std::vector<HeldLine> held_lines;
size_t held_written = 0;  // lines of held_lines already written

// ---------------------------------------------------------------- rate limit

// One call site's window: the lines it wrote since the window opened and the
// ones it was refused since.
struct SiteWindow {
    const char* file;
    int line;
    int level;
    double start;
    int written;
    long suppressed;
};

struct SiteKey {
    const char* file;
    int line;
    bool operator==(const SiteKey& o) const { return file == o.file && line == o.line; }
};

struct SiteHash {
    size_t operator()(const SiteKey& k) const {
        return std::hash<const void*>()(k.file) ^ (std::hash<int>()(k.line) * 31);
    }
};

std::unordered_map<SiteKey, SiteWindow, SiteHash> sites;
long pending_sites = 0;  // windows that hold suppressed lines not yet reported

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double (*log_clock)() = steady_seconds;

// ---------------------------------------------------------------- output

// Control characters (C0, DEL, and C1 in their UTF-8 form) become \xNN, so a
// text from outside can neither drive the terminal nor start a line of its own.
void append_escaped(std::string* out, const char* text, size_t length) {
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool c1 = c == 0xC2 && i + 1 < length &&
                  static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F) {
            *out += "\\x";
            *out += hex[c >> 4];
            *out += hex[c & 15];
        } else if (c1) {
            unsigned char d = static_cast<unsigned char>(text[++i]);
            *out += "\\xc2\\x";
            *out += hex[d >> 4];
            *out += hex[d & 15];
        } else {
            *out += static_cast<char>(c);
        }
    }
}

// Writes one finished line to the console and the file. Holds log_mutex.
void emit(int level, const char* file, int line, const std::string& message) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const LevelInfo& info = levels[level];
    const char* pad = strlen(info.name) == 5 ? " " : "  ";

    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    if (colour_enabled()) {
        fprintf(stderr, "%s%s %s%s%s%s%s:%d: %s%s\n", colour_time, clock, info.colour, info.name, pad,
                colour_location, file, line, colour_reset, message.c_str());
    } else {
        fprintf(stderr, "%s %s%s%s:%d: %s\n", clock, info.name, pad, file, line, message.c_str());
    }

    if (log_file) {
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        fprintf(log_file, "%s %-5s %s:%d: %s\n", stamp, info.name, file, line, message.c_str());
        // Written through: after a crash, a kill or a freeze the file holds
        // every line up to it.
        fflush(log_file);
    }
}

void emit_suppressed(SiteWindow* w) {
    char text[64];
    snprintf(text, sizeof text, "\u2026 %ld similar lines suppressed", w->suppressed);
    emit(w->level, w->file, w->line, text);
    w->suppressed = 0;
    pending_sites--;
}

// Writes the held lines before `end` that are not written yet. Holds log_mutex.
void write_held(size_t end) {
    if (end > held_lines.size()) end = held_lines.size();
    for (; held_written < end; held_written++) {
        const HeldLine& h = held_lines[held_written];
        emit(h.level, h.file, h.line, h.message);
    }
}

// Writes every held line not written yet and empties the list. Holds log_mutex.
void flush_held() {
    write_held(held_lines.size());
    held_lines.clear();
    held_written = 0;
}

// Reports every window that has closed with lines suppressed. Holds log_mutex.
void report_closed_windows(double now) {
    if (pending_sites == 0) return;
    for (auto& [key, w] : sites)
        if (w.suppressed > 0 && now - w.start >= 1.0) emit_suppressed(&w);
}

// Whether the site may write a line now; counts the refusal when not.
bool site_admits(const char* file, int line, int level, double now) {
    SiteWindow& w = sites.try_emplace(SiteKey{file, line}, SiteWindow{file, line, level, now, 0, 0})
                        .first->second;
    w.level = level;
    if (now - w.start >= 1.0) {
        if (w.suppressed > 0) emit_suppressed(&w);
        w.start = now;
        w.written = 0;
    }
    if (w.written < LOG_SITE_LINES_PER_SECOND) {
        w.written++;
        return true;
    }
    if (w.suppressed++ == 0) pending_sites++;
    return false;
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

void log_set_clock(double (*now)()) {
    std::lock_guard<std::mutex> guard(log_mutex);
    log_clock = now ? now : steady_seconds;
}

void log_flush_suppressed() {
    std::lock_guard<std::mutex> guard(log_mutex);
    report_closed_windows(log_clock());
}

void log_write(int level, const char* file, int line, const char* format, ...) {
    if (level < log_level) return;
    if (level < LOG_TRACE) level = LOG_TRACE;
    if (level > LOG_FATAL) level = LOG_FATAL;

    char stack[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(stack, sizeof stack, format, args);
    va_end(args);
    std::string formatted;
    if (n < 0) {
        formatted = format;
    } else if (size_t(n) < sizeof stack) {
        formatted.assign(stack, size_t(n));
    } else {
        formatted.resize(size_t(n) + 1);
        va_start(args, format);
        vsnprintf(formatted.data(), formatted.size(), format, args);
        va_end(args);
        formatted.resize(size_t(n));
    }
    std::string message;
    message.reserve(formatted.size());
    append_escaped(&message, formatted.data(), formatted.size());

    std::lock_guard<std::mutex> guard(log_mutex);
    double now = log_clock();
    report_closed_windows(now);
    if (!site_admits(file, line, level, now)) return;
    if (holding && std::this_thread::get_id() == holding_thread) {
        // A fatal line ends the process: what was held comes out before it.
        if (level < LOG_FATAL) {
            held_lines.push_back(HeldLine{level, file, line, std::move(message)});
            return;
        }
        write_held(held_lines.size());
    }
    emit(level, file, line, message);
}

void log_hold_begin() {
    std::lock_guard<std::mutex> guard(log_mutex);
    flush_held();
    holding = true;
    holding_thread = std::this_thread::get_id();
}

size_t log_held_count() {
    std::lock_guard<std::mutex> guard(log_mutex);
    return held_lines.size();
}

void log_release_held(size_t count) {
    std::lock_guard<std::mutex> guard(log_mutex);
    write_held(count);
}

void log_hold_end() {
    std::lock_guard<std::mutex> guard(log_mutex);
    flush_held();
    holding = false;
}

void check_alloc_failed(const char* function, int line) {
    log_write(LOG_FATAL, __FILE_NAME__, __LINE__, "Critical error: memory allocation failed (%s:%d)",
              function, line);
    exit(1);
}
