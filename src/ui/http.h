// Non-blocking HTTP/1.0 GET requests for the server browser's services (the
// server list, the version and the news), built on libcurl's multi interface:
// name lookup, connecting and reading all happen without holding up a frame.
// Only plain "http://" URLs are accepted. Every request ends within its
// timeout, and a body larger than HTTP_MAX_BODY fails it.
//
// Main thread only; no locks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int HTTP_TIMEOUT_MS = 10000;
constexpr size_t HTTP_MAX_BODY = 4u << 20;

enum HttpState {
    HTTP_PENDING = 0,
    HTTP_COMPLETED = 1,
    HTTP_FAILED = 2,
};

struct HttpRequest {
    int state;                 // HttpState
    int status;                // status code of the response, 0 before it
    char reason[1024];         // reason phrase, at most 1023 characters
    char content_type[256];    // "Content-Type" header value, at most 255 characters
    std::vector<char> body;    // the response body, followed by one zero byte once completed
    size_t body_length;        // without the added zero byte
    char url[512];             // for log lines
    void* handle;              // the transfer, null once finished
    bool headers_complete;     // the empty line after the headers arrived
    bool too_large;
};

// The parts of an "http://host[:port][/path]" URL. Returns false for any other
// scheme, a host that is empty or over 255 characters, or a port that is not
// 1 to 15 digits.
bool http_parse_url(const char* url, std::string* host, std::string* port, std::string* path);

// Starts a GET of `url`. Returns null (logging why) when the URL is not
// accepted or the transfer cannot be set up; the caller frees a request with
// http_free.
HttpRequest* http_get(const char* url, int timeout_ms = HTTP_TIMEOUT_MS);

// Advances every running transfer without blocking and returns this request's
// state. A response is completed for a status code up to 299 whose headers
// ended with an empty line and whose body arrived whole; anything else
// (connection error, timeout, status 300 and above, no header separator, a
// cut-off or oversized body) is failed.
int http_process(HttpRequest* request);

// Ends the transfer if it still runs and frees the request. Null is ignored.
void http_free(HttpRequest* request);

// Reads one response header line (status line or header, with its line end)
// into the request: the status code and reason phrase, the content type and
// whether the headers are complete. Exposed for the parser's fuzz target.
void http_read_header_line(HttpRequest* request, const char* line, size_t length);
