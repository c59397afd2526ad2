// Answers to plain UDP datagrams that are not ENet traffic: the ping "HELLO"
// (answered "HI") and the LAN discovery "HELLOLAN" (answered with a JSON
// announcement: name, game_mode, map, players_current, players_max).
//
// The game port's datagrams are seen through the ENet host's intercept hook;
// when the game port lies outside the discovery ports 32882 to 32891, an
// extra socket on the first free one of them hears the broadcasts, and the
// answer goes out from the game socket, so its sender is the game address.
// Main thread only (inside enet_host_service and discovery_poll).
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <string>

constexpr int DISCOVERY_PORT_FIRST = 32882;
constexpr int DISCOVERY_PORT_LAST = 32891;

struct DiscoveryInfo {
    std::string name;
    std::string game_mode;  // "ctf" or "tc"
    std::string map;
    int players_current;
    int players_max;
};

// The reply to one datagram; empty when the datagram is not a query.
std::string discovery_answer(const unsigned char* data, size_t length, const DiscoveryInfo& info);

// Installs the intercept hook on the host and opens the extra LAN socket
// when needed. `info` is called for the current announcement.
void discovery_init(ENetHost* host, int game_port, DiscoveryInfo (*info)());

// Answers queries waiting on the extra LAN socket, if there is one.
void discovery_poll();

// Registration with a cubequarrier-lists service at "HOST:PORT": the
// announcement is sent from the game port as "CQREGISTER " + JSON every
// `interval` seconds (the first at once), and "CQUNREGISTER" at close. The
// service lists the server after it answered the service's "HELLO". Returns
// false (logging why) when the address cannot be resolved.
bool discovery_register(const std::string& host_port, float interval);
void discovery_heartbeat(float now);

void discovery_close();
