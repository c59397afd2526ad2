// cubequarrier-server's core: the ENet host (range coder on), the client
// slots and their join flow (version request, extension info, map transfer,
// player infos, state data, join request, spawn), the dispatch of every
// client packet with its checks, and the 60 Hz game loop.
//
// Everything runs on the main thread. server_request_stop is the one call
// that may come from a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/options.h"

// Creates the map, the game mode and, with `network`, the ENet host on the
// configured port. Returns false when the map or the host cannot be made.
bool server_init(const ServerOptions& options, bool network);

// Runs the 60 Hz loop until server_request_stop, then disconnects everyone
// with reason 5 and waits briefly for their acknowledgements.
void server_run();

// Async-signal-safe: asks the loop to finish.
void server_request_stop();

// Async-signal-safe (SIGHUP): asks the loop to read the options again through
// the reader set below, for the next map.
void server_request_reload();
// How the options are read again: fills `out` and returns true, or logs why
// not and returns false. Null (the default): a reload request is ignored.
void server_set_options_reader(bool (*reader)(ServerOptions* out));
// Options for the next map, which starts when the running round ends (at once
// while nobody is on the server): the map is loaded or generated and sent to
// every client. The port, the bind address, the player limit and the list
// registration stay as the server started; changing them needs a restart.
void server_set_next_options(const ServerOptions& options);

// Seconds since server_init.
float server_time();

// ---------------------------------------------------------------- direct input
// For the packet fuzzer and unit checks: a client slot with no connection
// (what it would be sent is dropped), fed packets directly.

// Occupies a free slot as if a client had connected; -1 when full.
int server_attach_client(int protocol);
// One received packet (id byte first) from the slot's client.
void server_receive(int slot, const uint8_t* data, size_t length);
// One 1/60 s step of the game at time `now`.
void server_tick(float now);
// Frees the slot as if its client had disconnected.
void server_detach_client(int slot);
