// Bot figures: the server's 60 Hz tick on the demo map (the generator's
// default seed, capture the intel) with 1 to 32 bots playing, after a warm-up
// in which they spread out and start fighting. Prints per bot count the mean
// and worst tick, the share of one core at 60 ticks a second, the path
// searches and the cells they expanded, and the heap allocations per tick
// (operator new counted while the ticks run).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/log.h"
#include "server/bots.h"
#include "server/internal.h"
#include "server/server.h"

static std::atomic<long> allocations{0};

// The counting operator new hands out malloc's memory, which the matching
// deletes give back to free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}

namespace {

float now = 1.0f;

void start_server() {
    static bool done = false;
    if (done) return;
    done = true;
    log_set_level(LOG_WARN);
    ServerOptions options;
    options.bots = 32;
    options.max_players = 32;
    options.respawn_seconds = 5;
    if (!server_init(options, false)) abort();
}

void run_ticks(int n) {
    for (int i = 0; i < n; i++) server_tick(now += 1.0f / 60.0f);
}

void BM_BotsTick(benchmark::State& state) {
    start_server();
    int count = (int)state.range(0);
    server.options.bots = count;
    run_ticks(60 * 20);  // the quota, spawns, first paths and fights
    BotStats before = bots_stats();
    long allocs_before = allocations.load();
    double worst = 0, total = 0;
    long ticks = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        server_tick(now += 1.0f / 60.0f);
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        total += us;
        if (us > worst) worst = us;
        ticks++;
    }
    BotStats after = bots_stats();
    double mean = total / (double)(ticks ? ticks : 1);
    state.counters["bots"] = bots_count();
    state.counters["mean_us"] = mean;
    state.counters["worst_us"] = worst;
    state.counters["core_share_pct"] = mean * 60.0 / 1e6 * 100.0;
    state.counters["searches_per_s"] = (double)(after.searches - before.searches) * 60.0 / (double)(ticks ? ticks : 1);
    state.counters["cells_per_tick"] = (double)(after.expansions - before.expansions) / (double)(ticks ? ticks : 1);
    state.counters["allocs_per_tick"] = (double)(allocations.load() - allocs_before) / (double)(ticks ? ticks : 1);
    state.counters["shots_per_s"] = (double)(after.shots - before.shots) * 60.0 / (double)(ticks ? ticks : 1);
}
BENCHMARK(BM_BotsTick)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(60 * 30);

}  // namespace

BENCHMARK_MAIN();
