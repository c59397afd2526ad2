// Half-open connections: peers that sent ENet's connect command but never
// acknowledged the server's answer. ENet keeps such a peer for up to 30 s,
// so a few dozen of them (one UDP datagram each) would fill the host and keep
// every newcomer out. The guard bounds them three ways: a peer that has not
// completed the handshake within HALF_OPEN_TIMEOUT is reset; a connect
// datagram from an address that already holds HALF_OPEN_PER_ADDRESS of them
// takes the place of its oldest; and a connect datagram that finds no free
// peer takes the place of the oldest half-open one, so a real client always
// finds room. While slots are being taken back, a log line says so (at most
// once every HALF_OPEN_LOG_INTERVAL seconds).
//
// Main thread only: the check runs inside enet_host_service (the host's
// intercept hook, chained before the one already installed) and once a tick.
#pragma once

#include <enet/enet.h>

constexpr float HALF_OPEN_TIMEOUT = 2.0f;
constexpr int HALF_OPEN_PER_ADDRESS = 4;
constexpr float HALF_OPEN_LOG_INTERVAL = 10.0f;

// Installs the guard on the host (after the discovery hook is set). `clock`
// gives the server's time in seconds.
void halfopen_init(ENetHost* host, float (*clock)());

// Resets the peers whose handshake has run longer than the time-out.
void halfopen_tick();

// Peers in the middle of a handshake (tests, log line).
int halfopen_count();
