// The client's one connection to a game server: the ENet host (range-coder
// compression on, one channel), server address parsing, the connection
// attempt with its protocol-version fallback, the per-frame update that
// receives and dispatches packets through the 256-slot handler table and sends
// the local player's changed state, traffic statistics for the HUD, and the
// single send routine every other module uses.
//
// Main thread only, but for the early connection: start-up opens a connection
// named on the command line before it makes the window, and a thread of this
// module services it until network_connect takes it over; until
// network_early_hold that thread also answers the server's first packets and
// collects the map (their handlers touch no state start-up is building then).
// Otherwise the map transfer, the event handlers and the extensions are called
// from inside network_update (and from the one-second trial of
// network_connect).
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/bytes.h"

constexpr int NETWORK_DEFAULT_PORT = 32887;
constexpr int NETWORK_SEND_BUFFER = 512;
constexpr int NETWORK_TRAFFIC_SAMPLES = 40;

// One second of traffic: bytes sent (id byte included), bytes received, and
// the peer's round-trip time in ms when the sample was opened (0 offline).
struct TrafficSample {
    int32_t sent;
    int32_t received;
    int32_t rtt;
};

// Receives a packet's payload (the bytes after the id) and its length.
using PacketHandler = void (*)(const uint8_t* payload, size_t length);

// Connection state, read by the handlers and the HUD.
extern int network_connected;         // 1 between a connection and a disconnect
extern int network_spawned;           // 1 while the local player is alive in the world
extern int network_packets_received;  // dispatched since the connection was made
extern char network_disconnect_reason[20];  // from the server; empty when none
extern TrafficSample network_traffic[NETWORK_TRAFFIC_SAMPLES];  // newest first
extern PacketHandler packet_handlers[256];
extern char network_server_address[256];  // the address of the last connect, as given

// Start-up: initialises ENet, creates the host and fills the handler table.
// A failure to create the host is fatal (exit 1).
void network_init();

// Parses "tqn://host[:port]" (the scheme may stand anywhere, what precedes it
// is ignored). A host with a dot is kept as text; otherwise it is a 32-bit
// number whose bytes, lowest first, give the dotted address. The default port
// is 32887. Returns 1, or 0 when the scheme is absent.
int network_parse_address(const char* address, char* host, size_t host_size, int* port);

// Start-up, before the window: initialises ENet, fills the handler table and
// starts the first attempt (version 3) on a thread of its own, which services
// the host while start-up goes on. Returns 0 (and does nothing) for an address
// without the scheme, when ENet cannot be initialised (network_init reports
// it), while connected or while an early connection is open. network_init
// then finds its work done.
int network_open_early(const char* address);
// Start-up, before the subsystems are initialised: from now on the early
// thread only receives and keeps what arrives, in order, for network_update.
// Returns once no packet is being handled there.
void network_early_hold();

// Connects, trying protocol version 3 and then 4. A connection opened early
// to the same address is taken over: its thread ends, its held log lines
// follow "Connecting to", and the attempt goes on where the thread left it. Returns 1 once a connection
// has lasted the one-second trial, 0 on failure.
int network_connect(const char* address);

// Called by network_update after the server ended the connection and its
// reason is shown (the screens go back to the server list). Start-up sets it.
void network_set_disconnect_hook(void (*hook)());

// Called with every packet received from the server (id byte and payload),
// just before it is dispatched; the demo recorder listens here.
void network_set_receive_observer(void (*observer)(const uint8_t* packet, size_t length));

// Graceful disconnect when connected; also the shutdown disconnect.
void network_disconnect();

// Once per frame: traffic ring, receive and dispatch, local state sending, then
// the dirty chunks go to the meshers. Returns 0 when the server disconnected
// the client (the reason is shown as the centred message), otherwise 1.
int network_update();

// Sends one reliable packet on channel 0 (id then payload); nothing when not
// connected. The sent bytes count towards the current traffic sample.
void network_send(uint8_t id, const void* payload, size_t length);

// Sees every packet network_send is given while connected, before it goes
// out (tests record what the client sends without a server).
extern void (*network_send_observer)(uint8_t id, const uint8_t* payload, size_t length);

// Encodes a packet record with its writer and sends it.
template <class T>
void network_send_packet(const T& packet) {
    uint8_t buf[NETWORK_SEND_BUFFER];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    if (packet_write(&w, packet)) network_send(T::id, buf, w.size);
}

// The tools' server-bound messages (game/weapon.h) sent through this
// connection; network_init installs them.
struct ToolsOutbox;
ToolsOutbox tools_outbox_network();

// Dispatches one received packet (id byte and payload) through the handler
// table exactly as network_update does. Exposed for tests and fuzzing.
void network_dispatch(const uint8_t* data, size_t length);

// The disconnect reason text for a reason code.
const char* network_reason_text(uint32_t code);

// Exit: the disconnect sequence when connected, then ENet is left.
void network_shutdown();
