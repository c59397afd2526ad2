/*
 * Wraps nlohmann::json so that bad input ends in a discarded value, an empty text or a fallback
 * instead of an exception. The getters share one lookup, which yields null for a non-object or a
 * missing key, and then check the member's type before reading it.
 */
#include "base/json.h"

#include <cmath>
#include <cstring>

nlohmann::json json_parse(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p) length = 0;
    if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        length -= 3;
    }
    // Tested after the mark is dropped, so a document of just those three bytes is discarded too.
    if (length == 0) return nlohmann::json(nlohmann::json::value_t::discarded);
    // The final false turns parse errors into a discarded value instead of a throw.
    return nlohmann::json::parse(p, p + length, nullptr, false);
}

static const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void json_get_text(const nlohmann::json& object, const char* key, char* out, size_t max_length) {
    out[0] = 0;
    const nlohmann::json* m = member(object, key);
    if (!m || !m->is_string()) return;
    const std::string& s = m->get_ref<const std::string&>();
    // The cut counts bytes, so it can split a multi-byte UTF-8 character.
    size_t n = s.size() < max_length ? s.size() : max_length;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

int32_t json_get_int(const nlohmann::json& object, const char* key, int32_t fallback) {
    const nlohmann::json* m = member(object, key);
    if (!m || !m->is_number()) return fallback;
    if (m->is_number_integer()) {
        if (m->is_number_unsigned()) {
            // Read as unsigned, because a value above INT64_MAX would turn negative as int64.
            uint64_t v = m->get<uint64_t>();
            return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v);
        }
        int64_t v = m->get<int64_t>();
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    }
    double d = std::trunc(m->get<double>());
    if (std::isnan(d)) return fallback;
    // Clamped before the cast, which is undefined for out-of-range doubles: 1e300 gives INT32_MAX,
    // -2.9 gives -2.
    return d >= double(INT32_MAX) ? INT32_MAX : d <= double(INT32_MIN) ? INT32_MIN : int32_t(d);
}

float json_get_float(const nlohmann::json& object, const char* key, float fallback) {
    const nlohmann::json* m = member(object, key);
    if (!m || !m->is_number()) return fallback;
    return m->get<float>();
}
