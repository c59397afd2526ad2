// Throughput of the shared containers in the shapes the game uses them: the
// block-damage table (int keys), the dirty-chunk set (byte keys, put/remove
// churn) and a work queue passing jobs between two threads.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdint>
#include <thread>

#include "base/list.h"

namespace {

// Builds a new map in each iteration, so creation, any growth from the initial 16 and freeing are
// part of the measured time.
void BM_HashMapIntPutGet(benchmark::State& state) {
    const int32_t entries = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        HashMap map;
        hashmap_create(&map, 16);
        // The sizes must match what is passed below: a 4-byte int32_t key and an 8-byte int64_t
        // value.
        map.key_size = 4;
        map.value_size = 8;
        map.hash = hash_int;
        map.equal = equal_int;
        int64_t value = 1;
        for (int32_t k = 0; k < entries; k++) hashmap_put(&map, &k, &value);
        int64_t sum = 0;
        // The result can be dereferenced without a null check because the loop above has just put
        // the same keys.
        for (int32_t k = 0; k < entries; k++) sum += *static_cast<int64_t*>(hashmap_get(&map, &k));
        benchmark::DoNotOptimize(sum);
        hashmap_free(&map);
    }
    // One put and one get per entry: 256 entries count as 512 items per iteration.
    state.SetItemsProcessed(state.iterations() * entries * 2);
}
BENCHMARK(BM_HashMapIntPutGet)->Arg(256)->Arg(4096)->Arg(65536);

// One map lives through the whole run, so this measures putting and removing in a table that is
// already set up, with creation outside the timed loop.
void BM_HashMapBytesChurn(benchmark::State& state) {
    struct Key {
        void* chunk;
    };
    HashMap map;
    hashmap_create(&map, 64);
    map.key_size = sizeof(Key);
    map.value_size = 16;
    map.hash = hash_bytes;
    map.equal = equal_bytes;
    char value[16] = {};
    uintptr_t next = 0;
    for (auto _ : state) {
        // Mark 64 chunks dirty, then flush them all, as one frame of edits does.
        for (int i = 0; i < 64; i++) {
            // The pointer is just a key and is never dereferenced. With next = 64 and i = 1 it is
            // 65 * 64 = 4160.
            Key key{reinterpret_cast<void*>((next + i) * 64)};
            hashmap_put(&map, &key, value);
        }
        for (int i = 0; i < 64; i++) {
            Key key{reinterpret_cast<void*>((next + i) * 64)};
            hashmap_remove(&map, &key);
        }
        // Moves on to 64 keys not used before, so the next round does not repeat the same hashes.
        next += 64;
    }
    state.SetItemsProcessed(state.iterations() * 128);
    hashmap_free(&map);
}
BENCHMARK(BM_HashMapBytesChurn);

void BM_BlockingQueueHandOff(benchmark::State& state) {
    const int items = 100000;
    for (auto _ : state) {
        BlockingQueue queue;
        blocking_queue_create(&queue, 64, 1024);
        std::thread producer([&] {
            char job[64] = {};
            for (int i = 0; i < items; i++) blocking_queue_put(&queue, job);
        });
        char out[64];
        for (int i = 0; i < items; i++) blocking_queue_take(&queue, out);
        // The last take can return while the producer is still inside its put, so the thread must
        // finish before the queue is freed. Both sides move the same number of items, so neither
        // is left waiting for the other.
        producer.join();
        blocking_queue_free(&queue);
    }
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_BlockingQueueHandOff)->Unit(benchmark::kMillisecond);

void BM_ListAdd(benchmark::State& state) {
    for (auto _ : state) {
        List list;
        list_create(&list, 32);
        char element[32] = {};
        for (int i = 0; i < 100000; i++) list_add(&list, element);
        // Keeps the compiler from treating the filled list as unused.
        benchmark::DoNotOptimize(list.data);
        list_free(&list);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ListAdd)->Unit(benchmark::kMillisecond);

}  // namespace

CQ_CLIENT_BENCHMARK_MAIN()
