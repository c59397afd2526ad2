// The local game server that "Host game" runs: cubequarrier-server found
// beside the client's executable, started as a child process with the
// options the player chose, its standard output and error appended to
// "logs/server-%m-%d-%Y.log". The client waits for it to answer a ping on its
// game port, then joins it like any other server; leaving the game stops it
// with SIGTERM (SIGKILL when it has not ended 3 s later). The child asks the
// kernel for SIGTERM when the client ends, so it never outlives the client,
// even after a crash.
//
// Main thread only; one hosted server at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostOptions {
    std::string map_path;  // a VXL file; empty: a map generated from `seed`
    uint32_t seed = 1;
    int mode = 0;  // 0 capture the intel, 1 territory control
    int bots = 7;
    int bot_skill = 3;  // 1..5
    int max_players = 16;
    int port = 32887;
    std::string name;  // the server's name in the lists; empty: the server's default
};

enum HostState {
    HOST_IDLE = 0,      // no server (never started, stopped, or failed)
    HOST_STARTING = 1,  // running, not yet answering pings
    HOST_READY = 2,     // answered a ping: joinable at hosting_address()
};

// The server program beside the client's executable ("cubequarrier-server"
// in its folder, or in ../bin of an installed share/ tree); empty when none is
// executable.
std::string hosting_server_program();

// The demo map that comes with the game ("demo.vxl" beside the executable, or
// the installed share/cubequarrier/demo.vxl); empty when there is none.
std::string hosting_demo_map();

// The command line (without the program) that `options` ask for. The options
// are clamped to what the server accepts.
std::vector<std::string> hosting_arguments(const HostOptions& options);

// Starts `program` (hosting_server_program() when empty) with the options.
// Stops a server still hosted first. False, with the reason in
// hosting_error(), when the program cannot be started.
bool hosting_start(const HostOptions& options, const std::string& program = "");

// Once a frame while starting: collects an exited server and pings a running
// one (a "HELLO" to its port every 250 ms until "HI" comes back). Gives up
// after `timeout` seconds. Returns the state after the update.
HostState hosting_update(double timeout = 20.0);

HostState hosting_state();

// "tqn://127.0.0.1:PORT" of the hosted server.
std::string hosting_address();

// Why the last start failed ("" when it did not).
const std::string& hosting_error();

// Stops the hosted server (SIGTERM, then SIGKILL after 3 s) and collects it.
// Does nothing when none runs.
void hosting_stop();
