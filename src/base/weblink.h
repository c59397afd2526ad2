// Opens a web link with the desktop's default handler ("xdg-open"). The URL is
// handed to the handler as the one argument of a spawned process, never
// through a command interpreter, so no character of it is interpreted; only
// "http://" and "https://" links are opened, so a link from a news service
// can neither name a local file nor pass itself off as an option.
//
// Main thread; the spawned handlers are reaped on later calls.
#pragma once

#include <cstddef>

// Whether `url` is a link weblink_open would open.
bool weblink_allowed(const char* url);

// Starts `program` (looked up on PATH) with `url` as its only argument and
// does not wait for it. Returns false (logging why) when the link is not
// allowed or the process could not be started.
bool weblink_spawn(const char* program, const char* url);

// weblink_spawn with the desktop's handler.
bool weblink_open(const char* url);

// Collects the handlers that have ended, without waiting; one that ended
// with a failure is logged and becomes the failure to take.
void weblink_reap();

// The latest link that could not be opened, with why ("Could not open URL:
// ..."), once: false when there is none since the last call.
bool weblink_take_failure(char* out, size_t size);
