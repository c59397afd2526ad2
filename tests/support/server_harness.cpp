/*
 * Runs the real server as a child process and talks to it in two ways: single UDP queries, and a
 * scripted ENet client. The server's output goes to console.txt in its own directory, where the
 * log functions read it. In the client, pump is the one place where network events are taken in;
 * it queues packets in the inbox, and the waiting functions pick them out by id. A client calls
 * connect, then load_map, then join, because join sends the player id that load_map received.
 * Nothing runs in the background, so a client makes progress only while one of its calls is
 * pumping.
 */
#include "server_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <libdeflate.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "client_driver.h"
#include "files.h"
#include "net/bytes.h"

static void enet_once() {
    static bool done = false;
    if (!done) {
        enet_initialize();
        done = true;
    }
}

// ---------------------------------------------------------------- the server

ServerRun::ServerRun() {
    // mkdtemp writes the final name into this buffer, so it must be a writable array. On failure
    // dir_ stays empty and the destructor removes nothing.
    char tmpl[] = "/tmp/cqserver-XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
}

ServerRun::~ServerRun() {
    // The server has to be gone before its directory is removed, or it could still be writing
    // there.
    if (pid_ > 0) stop(SIGKILL);
    if (!dir_.empty() && !getenv("CQ_KEEP_RUNS")) {
        // The error_code overload reports a failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool ServerRun::start(const std::vector<std::string>& args, int port, const std::string& program) {
    port_ = port;
    std::string binary = program.empty() ? std::string(CQ_BINARY_DIR) + "/cubequarrier-server" : program;
    std::string log = dir_ + "/console.txt";
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // O_TRUNC empties the console on each start, so a restarted server's log holds nothing
        // from the previous run.
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        // The child leaves with _exit so that it does not flush stdio buffers or run exit handlers
        // copied from the test process. The codes 126 (no directory) and 127 (exec failed) reach
        // the parent as exit_code_.
        if (chdir(dir_.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(binary.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // Map generation and compression take a moment, longer under sanitizers.
    for (int i = 0; i < 240; i++) {
        // The server counts as started once it answers on its port. Each try waits up to 250 ms,
        // so 240 tries allow about a minute; the check below ends the wait early if the process
        // has died.
        if (udp_query("127.0.0.1", port, "HELLO", 250) == "HI") return true;
        if (!running()) return false;
    }
    return false;
}

bool ServerRun::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG makes this a poll: 0 means the child is still running. Once it has been reaped its
    // pid may be reused, so pid_ is reset to keep later signals from reaching a stranger.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    // A death by signal is reported the way a shell does it: SIGKILL (9) gives 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
}

void ServerRun::signal(int signal_number) {
    if (pid_ > 0) kill(pid_, signal_number);
}

// Allows 1500 polls of 10 ms, about 15 seconds, for the process to end. After that it is killed
// and -1 is returned. If it had already ended, the stored exit code is returned and no signal is
// sent.
int ServerRun::stop(int signal_number) {
    if (pid_ <= 0) return exit_code_;
    kill(pid_, signal_number);
    for (int i = 0; i < 1500; i++) {
        if (!running()) return exit_code_;
        usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
}

std::string ServerRun::console() const { return file_contents(dir_ + "/console.txt"); }

// Searches the whole console each time, so text printed before the call counts as well.
bool ServerRun::wait_for_log(const std::string& text, double seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (console().find(text) != std::string::npos) return true;
        usleep(20000);
    }
    return false;
}

std::string udp_query(const std::string& host, int port, const std::string& request, int timeout_ms,
                      int* from_port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return "";
    int one = 1;
    // Without this option the kernel refuses to send to a broadcast address.
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    sendto(s, request.data(), request.size(), 0, (sockaddr*)&to, sizeof to);
    std::string answer;
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) > 0) {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, (sockaddr*)&from, &len);
        if (n > 0) answer.assign(buffer, (size_t)n);
        // Written only when a datagram arrived; after a timeout the caller's value is unchanged.
        if (from_port) *from_port = ntohs(from.sin_port);
    }
    close(s);
    return answer;
}

static uint32_t flat_colour(void*, int x, int y, int) {
    // The low three bits vary with the position, so neighbouring columns differ in colour: x=5,
    // y=3 gives 6, hence 0x00306096.
    return 0x00306090u + (uint32_t)((x ^ y) & 7);
}

std::string write_flat_map(const std::string& path, int ground) {
    const int w = 512, h = 512, d = 64;
    std::vector<uint32_t> solid((size_t)w * h * d / 32, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int z = ground; z < d; z++) {
                // One bit per voxel, with z running fastest, then x, then y. For x=1, y=0, z=40
                // the bit is 40 + 64 = 104, which is bit 8 of word 3. Solid runs from ground to
                // 63, so a larger z lies deeper.
                size_t bit = (size_t)z + (size_t)d * ((size_t)x + (size_t)y * w);
                solid[bit >> 5] |= 1u << (bit & 31);
            }
    MapStore store{};
    mapstore_create_from_geometry(&store, w, h, d, solid.data(), flat_colour, nullptr);
    mapstore_write_vxl(&store, path.c_str());
    mapstore_free(&store);
    return path;
}

// Scans from z = 0 downwards to the first solid voxel. A column with none also gives 63.
int map_ground(const MapStore& map, int x, int y) {
    for (int z = 0; z < 64; z++)
        if (mapstore_is_solid(&map, x, y, z)) return z;
    return 63;
}

// ---------------------------------------------------------------- a client

TestClient::TestClient() {
    enet_once();
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    // ENet drops compressed packets when the receiving host has no compressor, so both ends must
    // use the range coder.
    if (host_) enet_host_compress_with_range_coder(host_);
}

TestClient::~TestClient() {
    // Tells the server at once and does not wait for its answer, so the player does not linger
    // until a timeout.
    if (peer_ && connected_) {
        enet_peer_disconnect_now(peer_, 0);
        enet_host_flush(host_);
    }
    if (host_) enet_host_destroy(host_);
    if (have_map) mapstore_free(&map);
}

bool TestClient::connect(int port, uint32_t protocol) {
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = (enet_uint16)port;
    // A non-null peer only means that the attempt has begun. The connection exists once pump sees
    // the connect event; a refusal arrives as a disconnect and ends the wait before the five
    // seconds are up.
    peer_ = enet_host_connect(host_, &address, 1, protocol);
    if (!peer_) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!connected_ && !disconnected_ && std::chrono::steady_clock::now() < deadline) pump(10);
    return connected_;
}

void TestClient::disconnect() {
    if (!peer_ || !connected_) return;
    enet_peer_disconnect(peer_, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (connected_ && std::chrono::steady_clock::now() < deadline) pump(10);
}

void TestClient::send_raw(const std::vector<uint8_t>& bytes) {
    if (!peer_ || !connected_) return;
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(peer_, 0, p);
    // Sends the packet now; otherwise it would stay queued until the next pump.
    enet_host_flush(host_);
}

void TestClient::pump(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The body runs at least once, so even pump(0) collects what is waiting. The inner loop goes
    // on while events keep coming, so a busy connection can take longer than ms.
    do {
        ENetEvent e;
        while (enet_host_service(host_, &e, 1) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                connected_ = false;
                disconnected_ = true;
                reason_ = e.data;
            }
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // The first byte is the packet id and the rest the payload: bytes 7, 1, 2 become
                // id 7 with payload 1, 2.
                if (e.packet->dataLength > 0)
                    inbox.push_back({e.packet->data[0], std::vector<uint8_t>(e.packet->data + 1,
                                                                              e.packet->data + e.packet->dataLength)});
                enet_packet_destroy(e.packet);
            }
        }
    } while (std::chrono::steady_clock::now() < deadline);
}

bool TestClient::motion_of(uint8_t player, Float3* pos, int timeout_ms) {
    Received m;
    clear();
    if (!wait_for(PACKET_PLAYER_MOTION, &m, timeout_ms)) return false;
    PacketPlayerMotionEntry e{};
    if (!packet_read_player_motion(m.payload.data(), m.payload.size(), player, &e)) return false;
    *pos = e.pos;
    return true;
}

// Takes the oldest matching packet out of the inbox and leaves the others in order for later
// calls. The inbox is searched before the clock is checked, so a packet already there is found
// even with a timeout of 0.
bool TestClient::wait_for(uint8_t id, Received* out, int timeout_ms,
                          const std::function<bool(const Received&)>& match) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        for (auto it = inbox.begin(); it != inbox.end(); ++it) {
            if (it->id != id || (match && !match(*it))) continue;
            if (out) *out = std::move(*it);
            inbox.erase(it);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pump(5);
    }
}

bool TestClient::receives(uint8_t id, int timeout_ms, const std::function<bool(const Received&)>& match) {
    return wait_for(id, nullptr, timeout_ms, match);
}

bool TestClient::wait_disconnect(uint32_t* reason, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!disconnected_ && std::chrono::steady_clock::now() < deadline) pump(10);
    if (reason) *reason = reason_;
    return disconnected_;
}

// Answers the server's handshake in its fixed order, then gathers the map. With `cached` the
// server is told that the map is already held; the state data is still read, but no map is built
// and `map` must not be used.
bool TestClient::load_map(bool cached) {
    Received r;
    if (!wait_for(PACKET_VERSION_REQUEST, &r)) return false;
    PacketVersionReply version = packet_version_reply_client();
    send(version);
    if (!wait_for(PACKET_EXTENSION_INFO, &r)) return false;
    send(packet_extension_info_client());
    Received start;
    if (!wait_for(PACKET_MAP_START, &start, 20000)) return false;
    if (!packet_read(start.payload.data(), start.payload.size(), &map_start)) return false;
    map_start.name = {};  // points into the packet, which goes away
    send(PacketMapCached{(uint8_t)(cached ? 1 : 0)});

    // The transfer ends with the state data; chunks before it make up the
    // map, anything else stays in the inbox for the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Only looks, and leaves the packet in place: its position in the inbox separates the map
    // chunks before it from whatever came later.
    auto has_state = [&] {
        for (const Received& p : inbox)
            if (p.id == PACKET_STATE_DATA) return true;
        return false;
    };
    while (!has_state()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pump(5);
    }
    Received state_packet;
    std::deque<Received> rest;
    bool seen_state = false;
    for (Received& p : inbox) {
        if (!seen_state && p.id == PACKET_MAP_CHUNK) {
            // The chunks are slices of one zlib stream, so they must be joined in order of
            // arrival.
            map_stream.insert(map_stream.end(), p.payload.begin(), p.payload.end());
            map_chunks++;
        } else if (!seen_state && p.id == PACKET_STATE_DATA) {
            state_packet = std::move(p);
            seen_state = true;
        } else {
            rest.push_back(std::move(p));
        }
    }
    inbox = std::move(rest);
    if (!packet_read(state_packet.payload.data(), state_packet.payload.size(), &state)) return false;
    id = state.player_id;
    if (cached) return true;

    // The output buffer is fixed at 8 MiB (8 << 20 bytes); a map that unpacks to more makes the
    // decompression fail.
    std::vector<uint8_t> vxl(8 << 20);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t n = 0;
    libdeflate_result res =
        libdeflate_zlib_decompress(d, map_stream.data(), map_stream.size(), vxl.data(), vxl.size(), &n);
    libdeflate_free_decompressor(d);
    if (res != LIBDEFLATE_SUCCESS) return false;
    // The checksum covers the unpacked map, not the compressed stream.
    if (libdeflate_crc32(0, vxl.data(), n) != map_start.crc32) return false;
    if (!mapstore_create(&map, 512, 512, 64, vxl.data(), n)) return false;
    have_map = true;
    return true;
}

bool TestClient::join(const std::string& name, int team, int weapon) {
    PacketPlayerInfo info{};
    info.player_id = id;
    info.team = (int8_t)team;
    info.weapon = (uint8_t)weapon;
    info.held_tool = 2;
    info.colour = {10, 20, 200};
    info.name = name;
    send(info);
    Received r;
    // Spawns of other players can arrive too; the match leaves those in the inbox.
    if (!wait_for(PACKET_SPAWN, &r, 5000, [&](const Received& p) { return p.payload[0] == id; })) return false;
    PacketSpawn s;
    if (!packet_read(r.payload.data(), r.payload.size(), &s)) return false;
    pos = s.pos;
    return true;
}

// Moves in a straight line, one position packet per step: a distance of 10 with step 3 sends 3, 6,
// 9 and 10. The last step lands exactly on the target, which also avoids dividing by zero when
// already there. After 200 steps it gives up, possibly short of the target.
void TestClient::walk_to(Float3 target, float step) {
    for (int i = 0; i < 200; i++) {
        float dx = target.x - pos.x, dy = target.y - pos.y, dz = target.z - pos.z;
        float d = sqrtf(dx * dx + dy * dy + dz * dz);
        if (d <= step) {
            pos = target;
        } else {
            pos = {pos.x + dx / d * step, pos.y + dy / d * step, pos.z + dz / d * step};
        }
        send(PacketPosition{pos});
        pump(20);
        if (d <= step) break;
    }
    pump(50);
}

void start_flat_game(ServerRun& server, ClientRun& client, TestClient& observer, int ground,
                     Float3* client_pos) {
    // A failed ASSERT_TRUE returns from this function only, so the caller has to check for a fatal
    // failure before going on. The real client connects before the observer, and its position is
    // then read as that of player 0.
    ASSERT_TRUE(server.start({"--map", write_flat_map(server.dir() + "/flat.vxl", ground), "--auto-join", "0"}));
    ASSERT_TRUE(client.start_connected("tqn://127.0.0.1:" + std::to_string(server.port()))) << client.console();
    ASSERT_TRUE(observer.connect(server.port()));
    ASSERT_TRUE(observer.load_map(true));
    ASSERT_TRUE(observer.join("Scripted", 0));
    ASSERT_TRUE(observer.motion_of(0, client_pos));
}
