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
constexpr int NETWORK_DISCONNECT_WAIT_MS = 3000;  // the longest a graceful disconnect waits in all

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

// The last time the server ended the connection: its reason (the server's
// text, else the coded one) and a count that grows with each, so the server
// list knows a new one came. A disconnect the player asked for is none.
struct DisconnectNotice {
    int serial;
    char reason[64];
};
extern DisconnectNotice network_last_disconnect;

// Start-up: initialises ENet, creates the host and fills the handler table.
// A failure to create the host is fatal (exit 1).
void network_init();

// Parses "tqn://host[:port]" (the scheme may stand anywhere, what precedes it
// is ignored). A host with a dot is kept as text; otherwise it is a 32-bit
// number whose bytes, lowest first, give the dotted address. The default port
// is 32887. Returns 1, or 0 when the scheme is absent, the number is above
// 4294967295 or the port is outside 1..65535.
int network_parse_address(const char* address, char* host, size_t host_size, int* port);

// Whether an IPv4 host (network byte order) is one machine a server can be:
// not in 0.0.0.0/8, not multicast (224.0.0.0/4), not in 240.0.0.0/4 (which
// holds the broadcast address 255.255.255.255).
bool network_host_is_unicast(uint32_t host);

enum AddressResult {
    ADDRESS_OK,          // host and port are set
    ADDRESS_NONE,        // no "tqn://": not a server address
    ADDRESS_INVALID,     // does not parse, or no single machine: never sent to
    ADDRESS_NAME,        // a host name, and `lookup` was false
    ADDRESS_UNRESOLVED,  // a host name that does not resolve
};
// A server address's IPv4 host (network byte order) and port. Host names are
// looked up (which may block) only with `lookup`.
int network_resolve_address(const char* address, bool lookup, uint32_t* host, uint16_t* port);

// The address in one form, "tqn://a.b.c.d:port" (numeric and dotted hosts)
// or "tqn://name:port", so two forms of one server compare equal. Returns 0,
// leaving `out` as it was, when the address does not parse.
int network_canonical_address(const char* address, char* out, size_t size);

// Start-up, before the window: initialises ENet, fills the handler table,
// begins the session (session_reset, as every connect does) and starts the
// first attempt (version 3) on a thread of its own, which services the host
// while start-up goes on. Returns 0 (and does nothing) for an address without
// the scheme, when ENet cannot be initialised (network_init reports it), while
// connected or while an early connection is open. network_init then finds its
// work done.
int network_open_early(const char* address);
// Start-up, before the subsystems are initialised: from now on the early
// thread only receives and keeps what arrives, in order, for network_update.
// Returns once no packet is being handled there.
void network_early_hold();

// Connects, trying protocol version 3 and then 4. A connection opened early
// to the same address is taken over: its thread ends, its held log lines
// follow "Connecting to", and the attempt goes on where the thread left it. Returns 1 once a connection
// has lasted the one-second trial, 0 on failure. Waits for the end of the
// attempt (up to 2500 ms per unanswered version).
int network_connect(const char* address);

// The same attempt without waiting: network_update advances it each frame.
// Returns 0 when it failed at once (no scheme, an invalid address, a name
// that does not resolve), else 1 with the attempt under way.
int network_connect_begin(const char* address);
// Ends an attempt under way (status failed, "Cancelled").
void network_connect_cancel();

enum ConnectStatus { CONNECT_IDLE, CONNECT_PENDING, CONNECT_DONE, CONNECT_FAILED };
// Where the last attempt stands, and why it failed ("No response", "Invalid
// address", a reason from the server ...).
int network_connect_status();
const char* network_connect_failure();

// Called by network_update after the server ended the connection and its
// reason is shown (the screens go back to the server list). Start-up sets it.
void network_set_disconnect_hook(void (*hook)());

// Called with every packet received from the server (id byte and payload),
// just before it is dispatched; the demo recorder listens here.
void network_set_receive_observer(void (*observer)(const uint8_t* packet, size_t length));

// Graceful disconnect when connected (waiting NETWORK_DISCONNECT_WAIT_MS at
// most for the server's confirmation); also the shutdown disconnect. An
// attempt under way is cancelled.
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
