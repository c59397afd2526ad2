// cubequarrier-lists: a small list service for the server browser. It answers
// HTTP GET "/serverlist.json", "/cq/version/" and "/cq/news/" from files in a
// directory, and adds to the list the game servers that register with it: a
// game server sends a heartbeat datagram ("CQREGISTER " and its JSON
// announcement) from its game port; the service checks that a game server
// answers "HELLO" there before listing it, and drops it when the heartbeats
// stop (or at once on "CQUNREGISTER").
//
// These are the service's pieces without sockets; main.cpp runs them on one
// thread with poll().
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

constexpr size_t LISTS_MAX_REQUEST = 8192;       // bytes of one request head
constexpr size_t LISTS_MAX_FILE = 4u << 20;      // largest file served
constexpr int LISTS_MAX_SERVERS = 1024;          // registered servers kept

struct RegisteredServer {
    nlohmann::json entry;  // the server-list object: name, map, game_mode, players, identifier
    double last_heartbeat;
    bool verified;  // answered "HELLO" from the registered address
};

struct ListsRegistry {
    std::map<std::string, RegisteredServer> servers;  // by identifier
    double expire_seconds = 45.0;
};

enum HeartbeatKind {
    HEARTBEAT_NONE = 0,        // not a registration datagram
    HEARTBEAT_REGISTER = 1,
    HEARTBEAT_UNREGISTER = 2,
};

// Reads a datagram sent from `identifier` ("tqn://a.b.c.d:port"). For a
// registration, `entry` receives the server-list object built from the
// announcement (texts cut to the lengths the browser shows).
int lists_read_heartbeat(const uint8_t* data, size_t length, const std::string& identifier,
                         nlohmann::json* entry);

// Applies a registration; returns true when the server is new (and must be
// asked "HELLO" before it is listed). A full registry refuses new servers.
bool lists_register(ListsRegistry* registry, const std::string& identifier, const nlohmann::json& entry,
                    double now);
void lists_unregister(ListsRegistry* registry, const std::string& identifier);
// A "HI" from `identifier` confirms its registration.
void lists_verify(ListsRegistry* registry, const std::string& identifier);
// Drops the servers whose last heartbeat is older than the expiry.
void lists_expire(ListsRegistry* registry, double now);

// The server list: the objects of the static list text (a JSON array; empty
// when it is absent or no array), then the verified registered servers.
std::string lists_serverlist(const ListsRegistry& registry, const std::string& static_list);

// Parses a request head: 0 while incomplete, 1 for a complete GET (the path
// without query), -1 for anything else or a head over LISTS_MAX_REQUEST.
int lists_parse_request(const char* data, size_t length, std::string* path);

// A whole HTTP/1.0 response.
std::string lists_response(int status, const char* reason, const char* content_type, const std::string& body);
