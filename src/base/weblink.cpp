/*
 * Checks a link, starts a handler process for it and keeps the process id until a later call finds
 * that it has ended. Refused links, failed starts and failed handlers all end up in one text,
 * which the caller fetches once. That text and the process list have no lock.
 */
#include "base/weblink.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"

extern char** environ;

namespace {

struct Handler {
    pid_t pid;
    std::string url;
};
std::vector<Handler> running;  // handlers not yet reaped

std::string failure;  // for the player, not yet taken

bool printable(const char* url) {
    // Read as unsigned, so UTF-8 bytes from 0x80 up pass; a signed char would make them negative
    // and refuse them.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; p++)
        if (*p < 0x21 || *p == 0x7F) return false;
    return true;
}

// The link cut and with control characters replaced, for the log and screen.
std::string shown(const char* url) {
    std::string out;
    for (const char* p = url ? url : ""; *p && out.size() < 128; p++)
        out += static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F ? '?' : *p;
    return out;
}

void failed(const std::string& url, const std::string& why) {
    // A second failure before the first is taken replaces it.
    failure = "Could not open " + url + ": " + why;
}

}  // namespace

bool weblink_allowed(const char* url) {
    if (!url) return false;
    bool scheme = std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
    // A link with spaces or control characters is no link a handler can take.
    return scheme && printable(url) && std::strlen(url) < 2048;
}

bool weblink_spawn(const char* program, const char* url) {
    // Handlers that ended earlier are collected here too, so opening links one after another
    // leaves no pile of zombies.
    weblink_reap();
    if (!weblink_allowed(url)) {
        log_warn("Not opening the link \"%s\": only http:// and https:// links are opened", shown(url).c_str());
        failed(shown(url), "only http:// and https:// links are opened");
        return false;
    }
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so strerror gets that value and not errno.
    int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        log_warn("Could not start %s to open %s: %s", program, url, std::strerror(error));
        failed(shown(url), std::string("could not start ") + program + " (" + std::strerror(error) + ")");
        return false;
    }
    running.push_back({pid, url});
    log_info("Opening %s", url);
    return true;
}

bool weblink_open(const char* url) { return weblink_spawn("xdg-open", url); }

void weblink_reap() {
    for (size_t i = 0; i < running.size();) {
        int status = 0;
        pid_t r = waitpid(running[i].pid, &status, WNOHANG);
        // Zero means still running. A negative result drops the entry below without reporting a
        // failure.
        if (r == 0) {
            i++;
            continue;
        }
        // A handler that ends with a failure found nothing to open the link with.
        if (r > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            char why[64];
            if (WIFEXITED(status))
                std::snprintf(why, sizeof why, "the link handler failed (exit status %d)", WEXITSTATUS(status));
            else
                std::snprintf(why, sizeof why, "the link handler was stopped (signal %d)", WTERMSIG(status));
            log_warn("Could not open %s: %s", shown(running[i].url.c_str()).c_str(), why);
            failed(shown(running[i].url.c_str()), why);
        }
        // The last entry fills the gap and i stays, so the moved entry is checked next.
        running[i] = running.back();
        running.pop_back();
    }
}

bool weblink_take_failure(char* out, size_t size) {
    if (failure.empty()) return false;
    // A text longer than the buffer is cut, and the rest is lost with the clear.
    std::snprintf(out, size, "%s", failure.c_str());
    failure.clear();
    return true;
}
