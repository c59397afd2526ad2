#include "log_capture.h"

#include "base/log.h"

LogCapture::LogCapture() : file_(std::tmpfile()) { log_set_file(file_); }

LogCapture::~LogCapture() {
    log_set_file(nullptr);
    if (file_) std::fclose(file_);
}

std::string LogCapture::text() {
    std::string out;
    if (!file_) return out;
    std::fflush(file_);
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    // Back to the end, so that the writer appends after a read.
    std::fseek(file_, 0, SEEK_END);
    return out;
}
