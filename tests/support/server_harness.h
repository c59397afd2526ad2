// Test side of the server tests: starts cubequarrier-server (through the
// client driver's process handling) and plays scripted clients against it
// over loopback ENet with the range coder, the way the game client does.
// Each test runs in its own network namespace (scripts/isolated), so the
// default port is always free. Single-threaded.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "net/packets.h"
#include "world/mapstore.h"

// A running server; stopped (SIGTERM) by the destructor.
class ServerRun {
public:
    ServerRun();
    ~ServerRun();
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;
    // Starts the server (${CQ_BINARY_DIR}/cubequarrier-server, or `binary`)
    // with the arguments and waits until it answers pings on `port`.
    bool start(const std::vector<std::string>& args, int port = 32887, const std::string& binary = "");
    // SIGTERM; the exit code, 128 + signal when killed, -1 on time-out.
    int stop(int signal_number = 15);
    // Sends a signal without waiting.
    void signal(int signal_number);
    // What the server printed so far.
    std::string console() const;
    bool wait_for_log(const std::string& text, double seconds = 10) const;
    bool running();
    // The server's process id, -1 before start.
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    // A scratch directory of the test's own, removed at the end.
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int exit_code_ = -1;
};

// One plain UDP exchange: sends `request` to host:port and returns the first
// answer within the time-out ("" when none). `from_port` gets the sender's
// port. Broadcasts when host is 255.255.255.255.
std::string udp_query(const std::string& host, int port, const std::string& request, int timeout_ms = 2000,
                      int* from_port = nullptr);

// A VXL file of a flat map: solid from depth `ground` down, in one colour.
std::string write_flat_map(const std::string& path, int ground);

struct Received {
    uint8_t id;
    std::vector<uint8_t> payload;
};

class TestClient {
public:
    TestClient();
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Connects with the protocol version as connect data; true once connected.
    bool connect(int port = 32887, uint32_t protocol = 3);
    void disconnect();

    void send_raw(const std::vector<uint8_t>& bytes);
    template <class P>
    void send(const P& p) {
        uint8_t buffer[600];
        buffer[0] = P::id;
        ByteWriter w = bytes_writer(buffer + 1, sizeof buffer - 1);
        packet_write(&w, p);
        send_raw(std::vector<uint8_t>(buffer, buffer + 1 + w.size));
    }

    // Services the connection for `ms` milliseconds, collecting packets.
    void pump(int ms);
    // Removes and returns the first received packet with the id (matching
    // `match` when given), waiting up to timeout_ms.
    bool wait_for(uint8_t id, Received* out, int timeout_ms = 5000,
                  const std::function<bool(const Received&)>& match = {});
    // Whether such a packet arrives within the time (it is consumed).
    bool receives(uint8_t id, int timeout_ms = 1000, const std::function<bool(const Received&)>& match = {});
    // Waits for the server to disconnect us; the reason code in `reason`.
    bool wait_disconnect(uint32_t* reason, int timeout_ms = 5000);
    bool connected() const { return connected_; }
    // Forgets everything received so far.
    void clear() { inbox.clear(); }
    // Forgets what came before and waits up to `timeout_ms` for the next
    // motion update; `pos` is where it puts `player`. False when none comes
    // or it leaves the player out.
    bool motion_of(uint8_t player, Float3* pos, int timeout_ms = 2000);

    // The whole join flow up to the state data: answers the version and
    // extension queries, tells whether the map is cached, receives the map
    // (decoded into `map`) and the state data.
    bool load_map(bool cached = false);
    // Sends the join request and waits for the own spawn.
    bool join(const std::string& name, int team, int weapon = 0);

    // Moves by reports of at most `step` blocks (what the server accepts).
    void walk_to(Float3 target, float step = 6.0f);

    uint8_t id = 255;
    PacketStateData state{};
    PacketMapStart map_start{};
    std::vector<uint8_t> map_stream;
    int map_chunks = 0;
    MapStore map{};
    bool have_map = false;
    Float3 pos{};  // the last spawn or walk position (wire)
    std::deque<Received> inbox;

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
    bool disconnected_ = false;
    uint32_t reason_ = 0;
};

// Highest solid depth of a column in a received map.
int map_ground(const MapStore& map, int x, int y);

class ClientRun;

// A game on a flat map (surface at depth `ground`, nobody joined by the
// server itself): starts `server`, then `client` connected to it from its
// command line (so in slot 0) with its window up, then `observer` joined as
// "Scripted" on team 0; `client_pos` is where the client stands. A failed
// step is a fatal test failure (the caller checks HasFatalFailure).
void start_flat_game(ServerRun& server, ClientRun& client, TestClient& observer, int ground,
                     Float3* client_pos);
