/*
 * Answers small text queries that arrive as bare UDP datagrams and keeps a list service informed
 * of the running game. Queries come in two ways, through the ENet host's intercept hook and
 * through an optional second socket drained by discovery_poll; both end in answer(), which builds
 * the reply from a fresh call of the info callback. The file-level state is set by discovery_init
 * and cleared by discovery_close, so init comes first, and close must run while the ENet host
 * still exists because it may send a farewell from its socket.
 */
#include "server/discovery.h"

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/log.h"

static DiscoveryInfo (*current_info)() = nullptr;
static ENetSocket lan_socket = ENET_SOCKET_NULL;
static ENetHost* game_host = nullptr;

// The list service the server registers with.
static struct {
    bool active = false;
    ENetAddress address{};
    float interval = 15.0f;
    float next = 0.0f;
} list_service;

std::string discovery_answer(const unsigned char* data, size_t length, const DiscoveryInfo& info) {
    // The length is compared first, so memcmp stays inside a short datagram, and a query with
    // trailing bytes is not taken for one.
    if (length == 8 && memcmp(data, "HELLOLAN", 8) == 0) {
        nlohmann::json j = {
            {"name", info.name},
            {"game_mode", info.game_mode},
            {"map", info.map},
            {"players_current", info.players_current},
            {"players_max", info.players_max},
        };
        // With the replace handler, invalid UTF-8 in a server or map name becomes a replacement
        // character; the default handler would throw.
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (length == 5 && memcmp(data, "HELLO", 5) == 0) return "HI";
    return {};
}

static bool answer(ENetSocket socket, const ENetAddress* to, const unsigned char* data, size_t length) {
    if (!current_info) return false;
    std::string reply = discovery_answer(data, length, current_info());
    if (reply.empty()) return false;
    ENetBuffer buffer;
    buffer.data = reply.data();
    buffer.dataLength = reply.size();
    if (enet_socket_send(socket, to, &buffer, 1) < 0) log_warn("discovery: reply could not be sent");
    // Still true after a failed send: the datagram was a query, so ENet must not parse it as
    // protocol traffic.
    return true;
}

static int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    // 1: consumed here; 0: ENet handles the datagram as protocol traffic.
    return answer(host->socket, &host->receivedAddress, host->receivedData, host->receivedDataLength)
               ? 1
               : 0;
}

void discovery_init(ENetHost* host, int game_port, DiscoveryInfo (*info)()) {
    current_info = info;
    game_host = host;
    host->intercept = intercept;
    if (game_port >= DISCOVERY_PORT_FIRST && game_port <= DISCOVERY_PORT_LAST) {
        log_info("answering LAN discovery on the game port %d", game_port);
        return;
    }
    for (int port = DISCOVERY_PORT_FIRST; port <= DISCOVERY_PORT_LAST; port++) {
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        // A failure to create a socket has nothing to do with the port number, so trying further
        // ports is pointless; a failed bind below moves on to the next.
        if (s == ENET_SOCKET_NULL) break;
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = (enet_uint16)port;
        if (enet_socket_bind(s, &address) == 0) {
            // Without this the receive in discovery_poll would stall the main loop whenever no
            // query is waiting.
            enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
            lan_socket = s;
            log_info("answering LAN discovery on port %d", port);
            return;
        }
        enet_socket_destroy(s);
    }
    log_warn("no free LAN discovery port in %d..%d: LAN browsers will not see this server",
             DISCOVERY_PORT_FIRST, DISCOVERY_PORT_LAST);
}

void discovery_poll() {
    if (lan_socket == ENET_SOCKET_NULL) return;
    // The cap keeps a flood of datagrams from holding up the caller; the rest wait for the next
    // call.
    for (int i = 0; i < 64; i++) {
        unsigned char data[512];
        ENetBuffer buffer;
        buffer.data = data;
        buffer.dataLength = sizeof data;
        ENetAddress from;
        int n = enet_socket_receive(lan_socket, &from, &buffer, 1);
        if (n <= 0) return;
        // Answered from the game socket: a browser names (and joins) a LAN
        // server by the address its answer came from.
        answer(game_host ? game_host->socket : lan_socket, &from, data, (size_t)n);
    }
}

static void send_to_list(const std::string& text) {
    if (!game_host) return;
    ENetBuffer buffer;
    buffer.data = const_cast<char*>(text.data());
    buffer.dataLength = text.size();
    // From the game socket, so the service sees the game port as the sender.
    if (enet_socket_send(game_host->socket, &list_service.address, &buffer, 1) < 0)
        log_warn("list service: heartbeat could not be sent");
}

bool discovery_register(const std::string& host_port, float interval) {
    size_t colon = host_port.rfind(':');
    // Without a colon this takes the whole string and the port becomes 0, which the range check
    // refuses.
    std::string host = host_port.substr(0, colon);
    long port = colon == std::string::npos ? 0 : strtol(host_port.c_str() + colon + 1, nullptr, 10);
    if (host.empty() || port < 1 || port > 65535 || enet_address_set_host(&list_service.address, host.c_str()) != 0) {
        log_error("list service '%s' cannot be resolved", host_port.c_str());
        return false;
    }
    list_service.address.port = (enet_uint16)port;
    list_service.interval = interval;
    list_service.next = 0.0f;
    list_service.active = true;
    log_info("registering with the list service at %s every %.0f s", host_port.c_str(), (double)interval);
    return true;
}

void discovery_heartbeat(float now) {
    if (!list_service.active || !current_info || now < list_service.next) return;
    // Counted from now rather than from the missed due time, so a long stall is followed by one
    // heartbeat, not a burst.
    list_service.next = now + list_service.interval;
    const unsigned char query[] = {'H', 'E', 'L', 'L', 'O', 'L', 'A', 'N'};
    send_to_list("CQREGISTER " + discovery_answer(query, sizeof query, current_info()));
}

void discovery_close() {
    // Must precede clearing game_host, since send_to_list does nothing without it.
    if (list_service.active) send_to_list("CQUNREGISTER");
    list_service.active = false;
    game_host = nullptr;
    if (lan_socket != ENET_SOCKET_NULL) enet_socket_destroy(lan_socket);
    lan_socket = ENET_SOCKET_NULL;
    current_info = nullptr;
}
