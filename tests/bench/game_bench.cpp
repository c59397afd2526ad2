// Movement physics of 32 moving players on the demo map, and the support
// search of the falling blocks on a tower of 10 000 blocks: a grounded block
// at its top (the search walks downwards first, so it stays short) and the
// whole tower cut loose (every block visited and removed).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cmath>
#include <cstdint>
#include <mutex>

#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "world/map.h"
#include "world/mapgen.h"

namespace {

void setup_lists() {
    static bool done = false;
    if (done) return;
    map_falling_init(false);
    grenade_init();
    particle_init();
    done = true;
}

void load_map(bool generated) {
    std::unique_lock lock(map_lock);
    mapstore_free(&map);
    if (generated)
        mapgen_generate(&map, MAPGEN_DEMO_SEED);
    else
        mapstore_create(&map, 512, 512, 64, nullptr, 0);
}

void BM_PhysicsStep32Players(benchmark::State& state) {
    setup_lists();
    load_map(true);
    players_reset();
    for (int i = 0; i < 32; i++) {
        Player& p = players[i + 1];
        p = Player{};
        p.connected = 1;
        p.alive = 1;
        float a = (float)i * 0.196f;
        p.pos = p.render_pos = {256.0f + 40.0f * cosf(a), 62.0f, 256.0f + 40.0f * sinf(a)};
        p.orientation = {cosf(a + 1.0f), 0, sinf(a + 1.0f)};
        p.input_keys = INPUT_FORWARD | (i % 3 == 0 ? INPUT_SPRINT : 0) | (i % 4 == 0 ? INPUT_LEFT : 0);
        p.airborne = 1;
    }
    float now = 10.0f;
    for (int i = 0; i < 120; i++) physics_step(now += PHYSICS_DT);  // land first
    int64_t step = 0;
    for (auto _ : state) {
        physics_step(now += PHYSICS_DT);
        // Everyone walks in circles (so nobody ends up pressed against a
        // wall) and every other player jumps whenever it lands.
        float turn = (float)(++step) * 0.01f;
        for (int i = 1; i <= 32; i++) {
            Player& p = players[i];
            p.orientation = {cosf(turn + i), 0, sinf(turn + i)};
            if (!p.airborne && (i & 1)) p.jump = 1;
        }
    }
    int moving = 0;
    for (int i = 1; i <= 32; i++) {
        const Vec3f& v = players[i].velocity;
        moving += v.x * v.x + v.z * v.z > 1e-4f;
    }
    state.counters["moving"] = moving;
    state.SetItemsProcessed(state.iterations() * 32);
    state.counters["steps_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhysicsStep32Players)->Unit(benchmark::kMicrosecond);

// A tower 25 x 25 blocks wide and 16 high (10 000 blocks) standing on the
// ground at map (200..224, 200..224), heights 2..17 above the ground layers.
void build_tower(bool grounded) {
    load_map(false);
    std::unique_lock lock(map_lock);
    for (int x = 200; x < 225; x++)
        for (int y = 200; y < 225; y++) {
            for (int h = 2; h < 18; h++) mapstore_set_block(&map, x, y, 63 - h, 0x808080);
            if (grounded) mapstore_set_block(&map, x, y, 62, 0x808080);
        }
}

void BM_SupportSearchGroundedTowerTop(benchmark::State& state) {
    setup_lists();
    build_tower(true);
    for (auto _ : state) {
        FallingPiece piece;
        int fell = falling_block_check(212, 17, 212, &piece);
        benchmark::DoNotOptimize(fell);
        if (fell) state.SkipWithError("a grounded tower fell");
    }
}
BENCHMARK(BM_SupportSearchGroundedTowerTop)->Unit(benchmark::kMicrosecond);

void BM_SupportSearchFloatingTower(benchmark::State& state) {
    setup_lists();
    for (auto _ : state) {
        state.PauseTiming();
        build_tower(false);
        state.ResumeTiming();
        FallingPiece piece;
        if (!falling_block_check(212, 17, 212, &piece)) {
            state.SkipWithError("the floating tower did not fall");
            break;
        }
        state.PauseTiming();
        state.counters["blocks"] = piece.block_count;
        state.counters["quads"] = piece.tesselator.count;
        hashmap_free(&piece.blocks);
        tesselator_free(&piece.tesselator);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SupportSearchFloatingTower)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

CQ_CLIENT_BENCHMARK_MAIN()
