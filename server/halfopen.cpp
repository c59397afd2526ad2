#include "server/halfopen.h"

#include <vector>

#include "base/log.h"

namespace {

ENetHost* guarded = nullptr;
ENetInterceptCallback chained = nullptr;
float (*now_fn)() = nullptr;
// Per peer (by index): when it was first seen in the handshake, -1 otherwise.
std::vector<float> since;
int dropped = 0;  // taken back since the last log line
float last_log = -1e9f;

// The peer id in the first two bytes of every ENet datagram (big-endian, the
// flag bits above it); a connect command is sent before the sender has one.
constexpr unsigned PEER_ID_MASK = 0x0FFF;
constexpr unsigned PEER_ID_NONE = 0x0FFF;

bool half_open(const ENetPeer& peer) {
    return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
}

float stamp(size_t i, float now) {
    if (since[i] < 0) since[i] = now;
    return since[i];
}

void drop(size_t i) {
    enet_peer_reset(&guarded->peers[i]);
    since[i] = -1;
    dropped++;
}

void maybe_log(float now) {
    if (dropped == 0 || now - last_log < HALF_OPEN_LOG_INTERVAL) return;
    log_warn("half-open connections are holding peer slots: %d dropped (never completed the handshake), "
             "%d still open",
             dropped, halfopen_count());
    dropped = 0;
    last_log = now;
}

// The oldest half-open peer, from `host` only when it is not 0; -1 when none.
long oldest(enet_uint32 host, int* count, float now) {
    long found = -1;
    *count = 0;
    for (size_t i = 0; i < guarded->peerCount; i++) {
        const ENetPeer& p = guarded->peers[i];
        if (!half_open(p) || (host != 0 && p.address.host != host)) continue;
        (*count)++;
        if (found < 0 || stamp(i, now) < since[size_t(found)]) found = long(i);
    }
    return found;
}

// Makes room for a connect datagram before ENet looks for a free peer.
void admit(const ENetAddress& from) {
    float now = now_fn();
    bool free_peer = false;
    for (size_t i = 0; i < guarded->peerCount; i++) {
        const ENetPeer& p = guarded->peers[i];
        // A repeated connect from a peer under way is ENet's to answer.
        if (p.state != ENET_PEER_STATE_DISCONNECTED && p.address.host == from.host && p.address.port == from.port)
            return;
        if (p.state == ENET_PEER_STATE_DISCONNECTED) free_peer = true;
    }
    int count = 0;
    long mine = oldest(from.host, &count, now);
    if (count >= HALF_OPEN_PER_ADDRESS) {
        drop(size_t(mine));
        free_peer = true;
    }
    if (!free_peer) {
        long any = oldest(0, &count, now);
        if (any >= 0) drop(size_t(any));
    }
    maybe_log(now);
}

int ENET_CALLBACK intercept(ENetHost* host, ENetEvent* event) {
    int r = chained ? chained(host, event) : 0;
    if (r != 0) return r;
    if (host->receivedDataLength >= 2) {
        unsigned peer_id = unsigned(host->receivedData[0] << 8 | host->receivedData[1]) & PEER_ID_MASK;
        if (peer_id == PEER_ID_NONE) admit(host->receivedAddress);
    }
    return 0;
}

}  // namespace

void halfopen_init(ENetHost* host, float (*clock)()) {
    guarded = host;
    now_fn = clock;
    since.assign(host->peerCount, -1.0f);
    dropped = 0;
    last_log = -1e9f;
    chained = host->intercept;
    host->intercept = intercept;
}

void halfopen_tick() {
    if (!guarded) return;
    float now = now_fn();
    for (size_t i = 0; i < guarded->peerCount; i++) {
        if (!half_open(guarded->peers[i])) {
            since[i] = -1;
        } else if (now - stamp(i, now) > HALF_OPEN_TIMEOUT) {
            drop(i);
        }
    }
    maybe_log(now);
}

int halfopen_count() {
    int n = 0;
    if (guarded)
        for (size_t i = 0; i < guarded->peerCount; i++) n += half_open(guarded->peers[i]);
    return n;
}
