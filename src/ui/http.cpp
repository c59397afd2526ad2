/*
 * Runs HTTP GET requests in the background of the caller's loop, without threads, on one shared
 * libcurl multi handle. http_get() checks the address, sets up a transfer and starts it; the
 * caller then polls http_process() until the state is no longer HTTP_PENDING, and releases the
 * request with http_free(). While data arrives, callbacks fill in the HttpRequest, and finish()
 * decides whether it completed or failed. Each drive() moves the transfers of all requests on, so
 * polling one may finish another.
 */
#include "ui/http.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/log.h"

// ---------------------------------------------------------------- transfers

namespace {

// Created by the first request and then kept for the later ones.
CURLM* multi = nullptr;

bool ensure_multi() {
    if (multi) return true;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    multi = curl_multi_init();
    return multi != nullptr;
}

void copy_text(char* out, size_t size, const char* text, size_t length) {
    // The text need not be zero-terminated; what does not fit is cut. size must be at least 1, or
    // size - 1 would wrap around.
    if (length > size - 1) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    http_read_header_line(static_cast<HttpRequest*>(user), data, size * count);
    // libcurl takes a smaller count than it passed as an error and would end the transfer.
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<HttpRequest*>(user);
    size_t n = size * count;
    // Written as a subtraction so that the sum cannot overflow; body_length never exceeds
    // HTTP_MAX_BODY because of this very test.
    if (n > HTTP_MAX_BODY - r->body_length) {
        r->too_large = true;
        return 0;  // ends the transfer with a write error
    }
    // The buffer starts at 64 KiB and doubles as needed.
    size_t need = r->body_length + n + 1;
    // The size of body is the room available, while body_length counts the bytes received. With
    // 65000 received and 1000 arriving, need is 66001 with the terminator, so 65536 grows to
    // 131072.
    if (need > r->body.size()) {
        size_t grown = r->body.size() ? r->body.size() : 64u << 10;
        while (grown < need) grown *= 2;
        r->body.resize(grown);
    }
    std::memcpy(r->body.data() + r->body_length, data, n);
    r->body_length += n;
    return n;
}

// The handle must leave the multi handle before it is cleaned up. Clearing it lets http_free()
// call this again after finish() without a second cleanup.
void end_transfer(HttpRequest* r) {
    if (!r->handle) return;
    curl_multi_remove_handle(multi, static_cast<CURL*>(r->handle));
    curl_easy_cleanup(static_cast<CURL*>(r->handle));
    r->handle = nullptr;
}

void finish(HttpRequest* r, CURLcode result) {
    end_transfer(r);
    if (result != CURLE_OK) {
        // Set when on_body() met the limit itself. If the server announces too large a length,
        // libcurl stops by its own limit and the other message is logged.
        if (r->too_large)
            log_warn("HTTP: the response of %s is larger than %zu bytes", r->url, HTTP_MAX_BODY);
        else
            log_warn("HTTP: request to %s failed: %s", r->url, curl_easy_strerror(result));
        r->state = HTTP_FAILED;
        return;
    }
    if (!r->headers_complete) {
        log_warn("HTTP: the response of %s has no end of headers", r->url);
        r->state = HTTP_FAILED;
        return;
    }
    // Status 0 means that no number was found in the status line. Redirects are not followed, so a
    // 301 fails here too.
    if (r->status <= 0 || r->status > 299) {
        log_warn("HTTP: %s answered %i %s", r->url, r->status, r->reason);
        r->state = HTTP_FAILED;
        return;
    }
    // Without body data there is no buffer yet, so one byte is made for the terminator; otherwise
    // on_body() has kept room for it.
    if (r->body.empty()) r->body.resize(1);
    r->body[r->body_length] = 0;
    r->state = HTTP_COMPLETED;
}

void drive() {
    int running = 0;
    // Does what can be done now and returns without waiting for the network, so progress depends
    // on repeated calls.
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        char* user = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &user);
        // finish() removes the handle, which invalidates msg.
        CURLcode result = msg->data.result;
        finish(reinterpret_cast<HttpRequest*>(user), result);
    }
}

bool is_host_char(char c) {
    // The cast matters because isalnum() is undefined for negative char values, which bytes above
    // 127 can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

}  // namespace

// ---------------------------------------------------------------- interface

bool http_parse_url(const char* url, std::string* host, std::string* port, std::string* path) {
    // Splits host:8080/list after the scheme into "host", "8080" and "/list"; without port or path
    // they become "80" and "/". The scheme must be in lower case. The host is stored before the
    // port is checked, so after a false result the outputs may be partly filled.
    if (!url || std::strncmp(url, "http://", 7) != 0) return false;
    const char* p = url + 7;
    const char* h = p;
    while (*p && *p != ':' && *p != '/') {
        if (!is_host_char(*p)) return false;
        p++;
    }
    size_t host_length = size_t(p - h);
    if (host_length == 0 || host_length > 255) return false;
    host->assign(h, host_length);
    *port = "80";
    if (*p == ':') {
        const char* d = ++p;
        while (*p >= '0' && *p <= '9') p++;
        size_t digits = size_t(p - d);
        // The digits must run up to the end or a slash, so "80x" is refused.
        if (digits == 0 || digits > 15 || (*p && *p != '/')) return false;
        port->assign(d, digits);
    }
    *path = *p ? p : "/";
    return true;
}

void http_read_header_line(HttpRequest* r, const char* line, size_t length) {
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) length--;
    // The empty line ends the headers; finish() fails a response that never had one.
    if (length == 0) {
        r->headers_complete = true;
        return;
    }
    if (length >= 5 && std::memcmp(line, "HTTP/", 5) == 0) {
        // A new status line (after an interim 1xx response) starts over.
        r->headers_complete = false;
        r->content_type[0] = 0;
        r->reason[0] = 0;
        r->status = 0;
        const char* end = line + length;
        const char* space = static_cast<const char*>(std::memchr(line, ' ', length));
        if (!space) return;
        int status = 0;
        const char* s = space + 1;
        while (s < end && *s >= '0' && *s <= '9' && status < 100000) status = status * 10 + (*s++ - '0');
        // The bound of 100000 in the loop keeps a long run of digits from overflowing the int.
        r->status = status;
        const char* second = static_cast<const char*>(std::memchr(space + 1, ' ', size_t(end - space - 1)));
        if (second) copy_text(r->reason, sizeof r->reason, second + 1, size_t(end - second - 1));
        return;
    }
    static const char name[] = "Content-Type:";
    const size_t name_length = sizeof name - 1;
    // Header names are compared without regard to case. The value is kept whole, with parameters
    // such as a charset.
    if (length >= name_length && strncasecmp(line, name, name_length) == 0) {
        const char* v = line + name_length;
        const char* end = line + length;
        while (v < end && (*v == ' ' || *v == '\t')) v++;
        copy_text(r->content_type, sizeof r->content_type, v, size_t(end - v));
    }
}

HttpRequest* http_get(const char* url, int timeout_ms) {
    std::string host, port, path;
    if (!http_parse_url(url, &host, &port, &path)) {
        log_warn("HTTP: not a plain http:// address: %.200s", url ? url : "");
        return nullptr;
    }
    if (!ensure_multi()) {
        log_error("HTTP: could not start libcurl");
        return nullptr;
    }
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;

    auto* r = new HttpRequest{};
    r->state = HTTP_PENDING;
    // Rebuilt from the parsed parts, so libcurl is given an address with the port written out.
    std::snprintf(r->url, sizeof r->url, "http://%s:%s%s", host.c_str(), port.c_str(), path.c_str());
    r->handle = easy;

    // The chain stops at the first failure. Adding to the multi handle comes last, so the error
    // path has only the easy handle to clean up. The option function is variadic, hence the casts
    // to the exact types it reads. The request's own address goes to the callbacks, so it must not
    // move while the transfer runs.
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, r->url) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0)) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(timeout_ms)) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeout_ms)) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(HTTP_MAX_BODY)) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_HEADERDATA, r) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEDATA, r) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PRIVATE, r) == CURLE_OK &&
              curl_multi_add_handle(multi, easy) == CURLM_OK;
    if (!ok) {
        log_warn("HTTP: could not request %s", r->url);
        curl_easy_cleanup(easy);
        r->handle = nullptr;
        delete r;
        return nullptr;
    }
    // Starts the transfer at once; the request may already have failed or completed when it is
    // returned.
    drive();
    return r;
}

int http_process(HttpRequest* r) {
    if (r->state == HTTP_PENDING && r->handle) drive();
    return r->state;
}

void http_free(HttpRequest* r) {
    if (!r) return;
    // A request still pending is abandoned: its transfer ends before the memory goes, so no
    // callback can write into it afterwards.
    end_transfer(r);
    delete r;
}
