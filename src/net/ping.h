// Server ping and LAN discovery over plain UDP (ENet's socket calls, no ENet
// connection). Two datagram sockets, both non-blocking: the ping socket sends
// "HELLO" to listed servers and receives their "HI"; the LAN socket broadcasts
// "HELLOLAN" once per run to 255.255.255.255 on ports 32882 to 32891 and
// receives the JSON announcements of servers on the local network.
//
// A background thread (ping_start) owns the pending pings: it times the
// answers, retries a silent server three times two seconds apart and drops it
// after that, and reports ping results and LAN servers through the callback
// registered by the server browser. The callback runs on the ping thread.
//
// The browser (main thread) hands pings over with ping_server / ping_add and
// empties the queue with ping_clear; the queue has its own mutex and
// condition variable. The sockets are used by the ping thread only, except for
// the first "HELLO" of each ping, which ping_server sends itself.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PING_LAN_PORT_FIRST = 32882;
constexpr int PING_LAN_PORT_LAST = 32891;
constexpr float PING_RETRY_INTERVAL = 2.0f;  // seconds between two "HELLO"
constexpr int PING_RETRIES = 3;              // "HELLO" sent again at most this often
constexpr float PING_LAN_WINDOW = 8.0f;      // seconds the thread keeps polling for LAN answers

// One server as the server browser lists it. Servers found on the local
// network have the country "LAN" and an identifier made of the sender's
// address ("tqn://a.b.c.d:port").
struct ServerEntry {
    int32_t players_current;  // negative: unknown
    int32_t players_max;
    char name[32];       // at most 31 characters
    char map[21];        // at most 20 characters
    char game_mode[11];  // at most 7 characters
    int32_t ping;        // -1 until an answer arrived, then milliseconds
    char identifier[32];  // "tqn://" address, at most 31 characters
    char country[4];      // at most 3 characters
    bool lan;             // answered the LAN discovery
};

// A ping waiting for its answer: IPv4 host (network byte order, as ENet keeps
// it) and UDP port, the server's address text as the browser knows it, the
// time of the last "HELLO" (ping_now seconds) and the number of resends.
struct PendingPing {
    uint32_t host;
    uint16_t port;
    char identifier[64];  // at most 63 characters
    float last_send;
    int attempts;
    bool resolved;  // false: the identifier's host is a name the thread resolves
};

// Result callback: with `entry`, a server found on the local network and the
// seconds since the broadcast (`identifier` is null); without, a ping answer:
// the seconds since the last "HELLO" to that server and its identifier.
using PingCallback = void (*)(const ServerEntry* entry, float seconds, const char* identifier);

// Start-up: creates the two sockets. Returns 0 (logging why) when a socket
// cannot be made; pings and LAN discovery then do nothing.
int ping_init();

// Start-up, after ping_init: starts the ping thread, which sends the LAN
// broadcast once.
void ping_start();

// Exit: stops the thread and closes both sockets.
void ping_shutdown();

// Enqueues a pending ping for the thread and wakes it.
void ping_add(const PendingPing& ping);

// Empties the queue and makes the thread forget the pings it is waiting for.
void ping_clear();

void ping_set_callback(PingCallback callback);

// The ping service's clock in seconds (monotonic, any thread).
float ping_now();

// Pings the server named by a "tqn://" identifier: sends the first "HELLO" and
// hands the pending ping to the thread. A numeric address is resolved here; a
// host name is resolved on the ping thread, so no lookup ever holds up the
// caller. Returns 0 when `identifier` is no server address or not one
// machine's (broadcast, multicast, 0.0.0.0): nothing is sent then.
int ping_server(const char* identifier);

// The server entry of a LAN announcement of `length` bytes (a JSON object,
// optionally after a UTF-8 byte-order mark) sent from `host` (network byte
// order) and `port`, its identifier in dotted form. Anything that is not a
// JSON object gives the entry with empty texts and zero counts; player
// counts are clamped to 0..PLAYERS_MAX (the protocol's player table).
ServerEntry ping_read_announcement(const uint8_t* data, size_t length, uint32_t host, uint16_t port,
                                   int32_t ping_ms);
