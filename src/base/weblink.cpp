#include "base/weblink.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <vector>

#include "base/log.h"

extern char** environ;

namespace {

std::vector<pid_t> running;  // handlers not yet reaped

bool printable(const char* url) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; p++)
        if (*p < 0x21 || *p == 0x7F) return false;
    return true;
}

}  // namespace

bool weblink_allowed(const char* url) {
    if (!url) return false;
    bool scheme = std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
    // A link with spaces or control characters is no link a handler can take.
    return scheme && printable(url) && std::strlen(url) < 2048;
}

bool weblink_spawn(const char* program, const char* url) {
    weblink_reap();
    if (!weblink_allowed(url)) {
        char shown[129];
        size_t n = 0;
        for (const char* p = url ? url : ""; *p && n < sizeof shown - 1; p++)
            shown[n++] = static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F ? '?' : *p;
        shown[n] = 0;
        log_warn("Not opening the link \"%s\": only http:// and https:// links are opened", shown);
        return false;
    }
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        log_warn("Could not start %s to open %s: %s", program, url, std::strerror(error));
        return false;
    }
    running.push_back(pid);
    log_info("Opening %s", url);
    return true;
}

bool weblink_open(const char* url) { return weblink_spawn("xdg-open", url); }

void weblink_reap() {
    for (size_t i = 0; i < running.size();) {
        int status;
        pid_t r = waitpid(running[i], &status, WNOHANG);
        if (r == 0) {
            i++;
        } else {
            running[i] = running.back();
            running.pop_back();
        }
    }
}
