// Options of cubequarrier-server: port, player limit, accepted protocol
// versions, the map (a VXL file or a generator seed), the server's name, the
// game mode and its limits, the list service to announce to. One table holds
// every option: its command-line form "--NAME" and its key "NAME" in the
// options file named by --config, so a new option gets both at once.
//
// Parsed by main before anything else starts, and again (from the same file
// and command line) when SIGHUP asks for the file to be read again. Main
// thread only.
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
    std::string config_path;  // the options file given with --config; empty: none
    int bots = 0;       // bots kept in the game, humans taking their places
    int bot_skill = 3;  // 1..5
};

enum ServerOptionsResult {
    SERVER_OPTIONS_RUN = 0,
    SERVER_OPTIONS_HELP = 1,     // usage printed, exit 0
    SERVER_OPTIONS_ERROR = 2,    // message (and usage) printed, exit 2
    SERVER_OPTIONS_VERSION = 3,  // version printed, exit 0
};

// Fills `out`: the defaults, then the keys of the --config file (when one is
// named), then the command line, which wins over the file. Prints the usage
// on --help, the version on --version, and a message on an error (an
// unknown option or key, a bad value, a file that cannot be read).
ServerOptionsResult server_options_parse(int argc, char** argv, ServerOptions* out);

// The same without printing: `error` gets the message. For SIGHUP, which
// reads the file again while the server runs.
ServerOptionsResult server_options_load(int argc, char** argv, ServerOptions* out, std::string* error);
