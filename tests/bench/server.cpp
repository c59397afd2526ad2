// Server figures: encoding the demo map for a join (VXL plus zlib, the work
// behind every PacketMapStart after the map changed), and one 60 Hz game
// tick with a full server of 32 moving players.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/log.h"
#include "game/player.h"
#include "net/packets.h"
#include "server/mapstream.h"
#include "server/server.h"

namespace {

float now = 1.0f;

void start_server() {
    static bool done = false;
    if (done) return;
    done = true;
    log_set_level(LOG_WARN);
    ServerOptions options;  // the demo map: the generator's default seed
    if (!server_init(options, false)) abort();
}

void BM_MapStreamEncode(benchmark::State& state) {
    start_server();
    size_t bytes = 0;
    for (auto _ : state) {
        mapstream_invalidate();
        auto stream = mapstream_current();
        bytes = stream->data.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["compressed_bytes"] = (double)bytes;
}
BENCHMARK(BM_MapStreamEncode)->Unit(benchmark::kMillisecond);

void BM_TickFullServer(benchmark::State& state) {
    start_server();
    for (int i = 0; i < 32; i++) server_detach_client(i);
    for (int i = 0; i < 32; i++) {
        int slot = server_attach_client(3);
        uint8_t cached[2] = {PACKET_MAP_CACHED, 1};
        server_receive(slot, cached, sizeof cached);
    }
    server_tick(now += 1.0f / 60.0f);
    for (int i = 0; i < 32; i++) {
        uint8_t join[32] = {PACKET_PLAYER_INFO, (uint8_t)i, (uint8_t)(i & 1), 0, 2, 0, 0, 0, 0, 9, 9, 9,
                            'b', 'o', 't', (uint8_t)('A' + i), 0};
        server_receive(i, join, 17);
        uint8_t keys[3] = {PACKET_INPUT_KEYS, (uint8_t)i, (uint8_t)(INPUT_FORWARD | (i % 3 ? INPUT_LEFT : 0))};
        server_receive(i, keys, sizeof keys);
    }
    int alive = 0;
    for (int i = 0; i < 32; i++) alive += players[i].alive;
    state.counters["alive"] = alive;
    for (auto _ : state) server_tick(now += 1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickFullServer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
