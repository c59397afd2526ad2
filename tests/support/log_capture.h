// Collects what the log writer sends to its file while a LogCapture is alive:
// the log goes to a temporary file, which can be read back at any time.
#pragma once

#include <cstdio>
#include <string>

class LogCapture {
public:
    LogCapture();
    // Detaches the file from the log writer and closes it.
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written so far; later lines are still collected.
    std::string text();
    bool has(const std::string& part) { return text().find(part) != std::string::npos; }

private:
    FILE* file_;
};

// Runs `body` with the log collected and returns what it wrote.
template <typename Body>
std::string capture_log(Body body) {
    LogCapture log;
    body();
    return log.text();
}
