// Command-line options of cubequarrier-server: port, player limit, accepted
// protocol versions, the map (a VXL file or a generator seed), the server's
// name, the game mode and its limits. Parsed once by main before anything
// else starts; read-only afterwards.
#pragma once

#include <cstdint>
#include <string>

constexpr int SERVER_DEFAULT_PORT = 32887;
constexpr int SERVER_MAX_PLAYERS = 32;

struct ServerOptions {
    int port = SERVER_DEFAULT_PORT;
    int max_players = SERVER_MAX_PLAYERS;  // 1..32
    bool accept_protocol4 = false;         // protocol 3 is always accepted
    std::string map_path;                  // VXL file; empty: generate from seed
    uint32_t seed = 1;
    std::string name = "Cubequarrier LAN server";
    uint8_t mode = 0;  // 0 capture the intel, 1 territory control
    int capture_limit = 10;
    int respawn_seconds = 5;
    std::string bind;  // address to bind; empty: every interface
    int auto_join = -1;  // 0 or 1: players join this team as soon as they have the map
    std::string register_at;  // "HOST:PORT" of a list service to send heartbeats to; empty: none
    int heartbeat_seconds = 15;
};

enum ServerOptionsResult {
    SERVER_OPTIONS_RUN = 0,
    SERVER_OPTIONS_HELP = 1,   // usage printed, exit 0
    SERVER_OPTIONS_ERROR = 2,  // message and usage printed, exit 2
};

// Fills `out` from argv; prints the usage on --help or on an error.
ServerOptionsResult server_options_parse(int argc, char** argv, ServerOptions* out);
