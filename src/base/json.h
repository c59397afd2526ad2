// Lenient reading of JSON documents that come from outside (the server list,
// the news, LAN announcements): parsing never throws, a UTF-8 byte-order mark
// is skipped, members are found by exact key, and a member of the wrong type
// counts as absent. Texts are cut to a given length, numbers truncated to
// integers. Callable from any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

// Parses `length` bytes. A document that is not valid JSON gives a discarded
// value (is_discarded() is true).
nlohmann::json json_parse(const void* data, size_t length);

// Copies the string member `key` of `object` into `out` (at most `max_length`
// bytes, zero-terminated; `out` holds max_length + 1 bytes). A missing member,
// one that is not a string, or an `object` that is no object gives "".
void json_get_text(const nlohmann::json& object, const char* key, char* out, size_t max_length);

template <size_t N>
void json_get_text(const nlohmann::json& object, const char* key, char (&out)[N], size_t max_length) {
    json_get_text(object, key, out, max_length < N - 1 ? max_length : N - 1);
}

// The number member `key` truncated toward zero and clamped to the int32 range;
// `fallback` when it is missing or not a number (booleans are not numbers).
int32_t json_get_int(const nlohmann::json& object, const char* key, int32_t fallback = 0);

// The number member `key` as a float; `fallback` when missing or no number.
float json_get_float(const nlohmann::json& object, const char* key, float fallback = 0.0f);
