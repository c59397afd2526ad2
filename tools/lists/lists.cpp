/*
 * Turns heartbeat datagrams and HTTP request heads into plain values, keeps the registry of game
 * servers, and builds the list and the HTTP responses as strings. A heartbeat is read into an
 * entry, stored as unverified by lists_register(), and appears in lists_serverlist() only after
 * lists_verify(). The functions do no input or output of their own: the caller passes in the
 * bytes, the registry and the current time.
 */
#include "lists.h"

#include <cstring>

#include "base/json.h"

namespace {

const char register_magic[] = "CQREGISTER ";
const char unregister_magic[] = "CQUNREGISTER";

bool starts_with(const uint8_t* data, size_t length, const char* text) {
    size_t n = std::strlen(text);
    return length >= n && std::memcmp(data, text, n) == 0;
}

std::string text_member(const nlohmann::json& j, const char* key, size_t max_length) {
    char buffer[64];
    json_get_text(j, key, buffer, max_length < sizeof buffer - 1 ? max_length : sizeof buffer - 1);
    return buffer;
}

}  // namespace

// Writes `entry` only when it returns HEARTBEAT_REGISTER. The identifier comes from the caller,
// not from the JSON, so an announcement can't choose its own.
int lists_read_heartbeat(const uint8_t* data, size_t length, const std::string& identifier,
                         nlohmann::json* entry) {
    if (starts_with(data, length, unregister_magic)) return HEARTBEAT_UNREGISTER;
    if (!starts_with(data, length, register_magic)) return HEARTBEAT_NONE;
    // sizeof counts the terminating zero: 12 - 1 = 11 bytes, the word and its space.
    size_t skip = sizeof register_magic - 1;
    nlohmann::json j = json_parse(data + skip, length - skip);
    if (!j.is_object()) return HEARTBEAT_NONE;
    nlohmann::json e = nlohmann::json::object();
    e["name"] = text_member(j, "name", 31);
    e["map"] = text_member(j, "map", 20);
    e["game_mode"] = text_member(j, "game_mode", 7);
    e["players_current"] = json_get_int(j, "players_current");
    e["players_max"] = json_get_int(j, "players_max");
    std::string country = text_member(j, "country", 3);
    if (!country.empty()) e["country"] = country;
    e["identifier"] = identifier;
    *entry = std::move(e);
    return HEARTBEAT_REGISTER;
}

// False means either a refresh or a full registry. A refresh keeps `verified`, and it is handled
// before the size check, so known servers can still renew when the registry is full.
bool lists_register(ListsRegistry* registry, const std::string& identifier, const nlohmann::json& entry,
                    double now) {
    auto it = registry->servers.find(identifier);
    if (it != registry->servers.end()) {
        it->second.entry = entry;
        it->second.last_heartbeat = now;
        return false;
    }
    if (registry->servers.size() >= size_t(LISTS_MAX_SERVERS)) return false;
    registry->servers[identifier] = RegisteredServer{entry, now, false};
    return true;
}

void lists_unregister(ListsRegistry* registry, const std::string& identifier) {
    registry->servers.erase(identifier);
}

void lists_verify(ListsRegistry* registry, const std::string& identifier) {
    auto it = registry->servers.find(identifier);
    if (it != registry->servers.end()) it->second.verified = true;
}

void lists_expire(ListsRegistry* registry, double now) {
    for (auto it = registry->servers.begin(); it != registry->servers.end();) {
        // erase() returns the next element, so the loop advances only when it keeps one. A
        // heartbeat exactly expire_seconds old is kept.
        if (now - it->second.last_heartbeat > registry->expire_seconds)
            it = registry->servers.erase(it);
        else
            ++it;
    }
}

std::string lists_serverlist(const ListsRegistry& registry, const std::string& static_list) {
    nlohmann::json list = nlohmann::json::array();
    if (!static_list.empty()) {
        nlohmann::json fixed = json_parse(static_list.data(), static_list.size());
        if (fixed.is_array())
            for (const nlohmann::json& e : fixed)
                if (e.is_object()) list.push_back(e);
    }
    for (const auto& [identifier, server] : registry.servers)
        if (server.verified) list.push_back(server.entry);
    // Invalid UTF-8 in a name is replaced; the default error handler would throw here.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int lists_parse_request(const char* data, size_t length, std::string* path) {
    const char* end = nullptr;
    // Written as i + 3 < length because length - 3 would wrap around for inputs under three bytes.
    for (size_t i = 0; i + 3 < length; i++) {
        if (std::memcmp(data + i, "\r\n\r\n", 4) == 0) {
            end = data + i;
            break;
        }
    }
    if (!end) return length > LISTS_MAX_REQUEST ? -1 : 0;
    if (size_t(end - data) > LISTS_MAX_REQUEST) return -1;
    if (end - data < 4 || std::memcmp(data, "GET ", 4) != 0) return -1;
    const char* p = data + 4;
    // "GET /cq/news/?x=1 HTTP/1.0" gives "/cq/news/": the path stops at the first space, line end
    // or question mark.
    const char* q = p;
    while (q < end && *q != ' ' && *q != '\r' && *q != '?') q++;
    if (q == p || *p != '/') return -1;
    path->assign(p, size_t(q - p));
    return 1;
}

std::string lists_response(int status, const char* reason, const char* content_type, const std::string& body) {
    std::string r = "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + content_type +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    r += body;
    return r;
}
