#include "net/ping.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/json.h"
#include "base/log.h"
#include "game/player.h"
#include "net/network.h"

// ---------------------------------------------------------------- state

namespace {

ENetSocket ping_socket = ENET_SOCKET_NULL;
ENetSocket lan_socket = ENET_SOCKET_NULL;

std::mutex queue_lock;
std::condition_variable queue_signal;
std::deque<PendingPing> queue;  // guarded by queue_lock
bool forget_pending = false;     // guarded by queue_lock: ping_clear was called
bool stopping = false;           // guarded by queue_lock

std::atomic<PingCallback> callback{nullptr};
std::thread worker;

const auto clock_start = std::chrono::steady_clock::now();

uint64_t address_key(uint32_t host, uint16_t port) { return uint64_t(host) | uint64_t(port) << 32; }

void copy_cut(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
}

void send_text(ENetSocket socket, uint32_t host, uint16_t port, const char* text) {
    ENetAddress to;
    to.host = host;
    to.port = port;
    ENetBuffer buffer;
    buffer.data = const_cast<char*>(text);
    buffer.dataLength = std::strlen(text);
    enet_socket_send(socket, &to, &buffer, 1);
}

// A ping answer is "HI", alone or followed by a zero byte.
bool is_answer(const uint8_t* data, int length) {
    return length >= 2 && data[0] == 'H' && data[1] == 'I' && (length == 2 || data[2] == 0);
}

// ---------------------------------------------------------------- the thread

struct Worker {
    std::unordered_map<uint64_t, PendingPing> pending;
    float lan_start = 0;

    void broadcast() {
        lan_start = ping_now();
        if (lan_socket == ENET_SOCKET_NULL) return;
        for (int port = PING_LAN_PORT_FIRST; port <= PING_LAN_PORT_LAST; port++)
            send_text(lan_socket, ENET_HOST_BROADCAST, uint16_t(port), "HELLOLAN");
    }

    // A ping whose host is a name is resolved here, off the main thread.
    void take(PendingPing p) {
        if (!p.resolved) {
            int result = network_resolve_address(p.identifier, true, &p.host, &p.port);
            if (result == ADDRESS_INVALID) {
                log_warn("Ping: %s is no single server's address; not pinged", p.identifier);
                return;
            }
            if (result != ADDRESS_OK) {
                log_warn("Ping: could not resolve %s", p.identifier);
                return;
            }
            p.resolved = true;
            send_text(ping_socket, p.host, p.port, "HELLO");
            p.last_send = ping_now();
        }
        pending[address_key(p.host, p.port)] = p;
    }

    // Moves the queued pings into the pending map.
    void absorb_queue() {
        std::deque<PendingPing> taken;
        {
            std::lock_guard lock(queue_lock);
            // ping_clear empties the queue and raises the flag together, so
            // what is queued now came after it.
            if (forget_pending) {
                pending.clear();
                forget_pending = false;
            }
            taken.swap(queue);
        }
        for (const PendingPing& p : taken) take(p);
    }

    // Takes the queue; waits for work when there is nothing to time and the
    // LAN answers have had their time. Returns false when the service stops.
    bool collect() {
        {
            std::unique_lock lock(queue_lock);
            if (queue.empty() && !forget_pending && pending.empty() && ping_now() - lan_start >= PING_LAN_WINDOW) {
                // A late LAN answer is still picked up within the timeout.
                queue_signal.wait_for(lock, std::chrono::milliseconds(100),
                                      [] { return stopping || !queue.empty(); });
            }
            if (stopping) return false;
        }
        absorb_queue();
        return true;
    }

    void receive_answers() {
        for (;;) {
            uint8_t data[512];
            ENetBuffer buffer;
            buffer.data = data;
            buffer.dataLength = sizeof data;
            ENetAddress from;
            int n = enet_socket_receive(ping_socket, &from, &buffer, 1);
            if (n <= 0) return;
            uint64_t key = address_key(from.host, from.port);
            auto it = pending.find(key);
            if (it == pending.end()) {
                // The first "HELLO" goes out before its record reaches this
                // thread, so a fast answer may overtake the record.
                absorb_queue();
                it = pending.find(key);
                if (it == pending.end()) continue;
            }
            if (is_answer(data, n)) {
                PingCallback cb = callback.load();
                if (cb) cb(nullptr, ping_now() - it->second.last_send, it->second.identifier);
                pending.erase(it);
            } else {
                it->second.attempts++;
            }
        }
    }

    // A send is timed after it went out: a thread preempted between reading
    // the clock and sending would otherwise retry early.
    void retry_silent() {
        for (auto it = pending.begin(); it != pending.end();) {
            PendingPing& p = it->second;
            if (ping_now() - p.last_send <= PING_RETRY_INTERVAL) {
                ++it;
            } else if (p.attempts < PING_RETRIES) {
                send_text(ping_socket, p.host, p.port, "HELLO");
                p.last_send = ping_now();
                p.attempts++;
                log_warn("Ping timeout on %s, retrying", p.identifier);
                ++it;
            } else {
                it = pending.erase(it);
            }
        }
    }

    void receive_announcements() {
        if (lan_socket == ENET_SOCKET_NULL) return;
        for (int i = 0; i < 64; i++) {
            uint8_t data[2048];
            ENetBuffer buffer;
            buffer.data = data;
            buffer.dataLength = sizeof data;
            ENetAddress from;
            int n = enet_socket_receive(lan_socket, &from, &buffer, 1);
            if (n <= 0) return;
            float seconds = ping_now() - lan_start;
            ServerEntry entry = ping_read_announcement(data, size_t(n), from.host, from.port,
                                                       int32_t(seconds * 1000.0f));
            PingCallback cb = callback.load();
            if (cb) cb(&entry, seconds, nullptr);
        }
    }

    // Sleeps until a datagram arrives on either socket, at most 1 ms.
    void wait_briefly() {
        ENetSocketSet set;
        ENET_SOCKETSET_EMPTY(set);
        ENET_SOCKETSET_ADD(set, ping_socket);
        ENetSocket highest = ping_socket;
        if (lan_socket != ENET_SOCKET_NULL) {
            ENET_SOCKETSET_ADD(set, lan_socket);
            if (lan_socket > highest) highest = lan_socket;
        }
        enet_socketset_select(highest, &set, nullptr, 1);
    }

    void run() {
        broadcast();
        while (collect()) {
            receive_answers();
            retry_silent();
            receive_announcements();
            wait_briefly();
        }
    }
};

ENetSocket make_socket(bool broadcast) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) return s;
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    if (broadcast) enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- interface

float ping_now() {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - clock_start).count();
}

int ping_init() {
    if (ping_socket != ENET_SOCKET_NULL) return 1;
    ping_socket = make_socket(false);
    lan_socket = make_socket(true);
    if (ping_socket == ENET_SOCKET_NULL || lan_socket == ENET_SOCKET_NULL) {
        log_error("Could not create the ping sockets: servers will show no ping");
        if (ping_socket != ENET_SOCKET_NULL) enet_socket_destroy(ping_socket);
        if (lan_socket != ENET_SOCKET_NULL) enet_socket_destroy(lan_socket);
        ping_socket = lan_socket = ENET_SOCKET_NULL;
        return 0;
    }
    return 1;
}

void ping_start() {
    if (ping_socket == ENET_SOCKET_NULL || worker.joinable()) return;
    {
        std::lock_guard lock(queue_lock);
        stopping = false;
    }
    worker = std::thread([] { Worker().run(); });
}

void ping_shutdown() {
    {
        std::lock_guard lock(queue_lock);
        stopping = true;
    }
    queue_signal.notify_all();
    if (worker.joinable()) worker.join();
    if (ping_socket != ENET_SOCKET_NULL) enet_socket_destroy(ping_socket);
    if (lan_socket != ENET_SOCKET_NULL) enet_socket_destroy(lan_socket);
    ping_socket = lan_socket = ENET_SOCKET_NULL;
}

void ping_add(const PendingPing& ping) {
    {
        std::lock_guard lock(queue_lock);
        queue.push_back(ping);
    }
    queue_signal.notify_one();
}

void ping_clear() {
    std::lock_guard lock(queue_lock);
    queue.clear();
    forget_pending = true;
}

void ping_set_callback(PingCallback cb) { callback.store(cb); }

int ping_server(const char* identifier) {
    PendingPing p{};
    int result = network_resolve_address(identifier, false, &p.host, &p.port);
    // Never a "HELLO" to a broadcast or multicast address.
    if (result == ADDRESS_NONE || result == ADDRESS_INVALID) return 0;
    if (ping_socket == ENET_SOCKET_NULL) return 1;
    copy_cut(p.identifier, sizeof p.identifier, identifier);
    if (result == ADDRESS_OK) {
        p.resolved = true;
        // Sent, timed and queued under the queue's lock: the thread takes an
        // answer's record from the queue under the same lock, so the record is
        // there before any answer is read, and its time is never earlier than
        // the send (a retry two seconds later is two seconds after it).
        {
            std::lock_guard lock(queue_lock);
            send_text(ping_socket, p.host, p.port, "HELLO");
            p.last_send = ping_now();
            queue.push_back(p);
        }
        queue_signal.notify_one();
        return 1;
    }
    ping_add(p);
    return 1;
}

ServerEntry ping_read_announcement(const uint8_t* data, size_t length, uint32_t host, uint16_t port,
                                   int32_t ping_ms) {
    ServerEntry e{};
    nlohmann::json j = json_parse(data, length);
    json_get_text(j, "name", e.name, 31);
    json_get_text(j, "game_mode", e.game_mode, 7);
    json_get_text(j, "map", e.map, 20);
    e.players_current = json_get_int(j, "players_current");
    e.players_max = json_get_int(j, "players_max");
    uint32_t h = ntohl(host);
    std::snprintf(e.identifier, sizeof e.identifier, "tqn://%u.%u.%u.%u:%u", h >> 24, h >> 16 & 255, h >> 8 & 255,
                  h & 255, unsigned(port));
    // Counts beyond what a server can hold are no counts.
    e.players_current = std::clamp(e.players_current, 0, PLAYERS_MAX);
    e.players_max = std::clamp(e.players_max, 0, PLAYERS_MAX);
    e.ping = ping_ms;
    copy_cut(e.country, sizeof e.country, "LAN");
    e.lan = true;
    return e;
}
