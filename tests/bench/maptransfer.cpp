// Client map transfer figures for the demo map: inflating the zlib stream with
// the 1 MiB output growth (every enlargement restarts the decode), and the
// whole receive path from PacketMapStart through the chunks to the installed
// map after PacketStateData.
#include <benchmark/benchmark.h>

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/log.h"
#include "net/bytes.h"
#include "net/maptransfer.h"
#include "net/packets.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapgen.h"

namespace {

struct Fixture {
    std::vector<uint8_t> vxl;
    std::vector<uint8_t> zlib;
    std::vector<uint8_t> state;
};

const Fixture& fixture() {
    static Fixture f = [] {
        log_set_level(LOG_WARN);
        map_init();
        chunk_init();
        Fixture out;
        MapStore store{};
        mapgen_generate(&store, MAPGEN_DEMO_SEED);
        mapstore_write_vxl_memory(&store, out.vxl);
        mapstore_free(&store);
        libdeflate_compressor* c = libdeflate_alloc_compressor(9);
        out.zlib.resize(libdeflate_zlib_compress_bound(c, out.vxl.size()));
        out.zlib.resize(libdeflate_zlib_compress(c, out.vxl.data(), out.vxl.size(), out.zlib.data(),
                                                 out.zlib.size()));
        libdeflate_free_compressor(c);
        PacketStateData s{};
        s.mode = GAMEMODE_CTF;
        uint8_t buf[256];
        ByteWriter w = bytes_writer(buf, sizeof buf);
        packet_write(&w, s);
        out.state.assign(buf, buf + w.size);
        return out;
    }();
    return f;
}

void BM_InflateDemoMap(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        size_t n = 0;
        uint8_t* out = maptransfer_inflate(f.zlib.data(), f.zlib.size(), &n);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.counters["vxl_bytes"] = double(f.vxl.size());
    state.counters["zlib_bytes"] = double(f.zlib.size());
    state.counters["enlargements"] = double((f.vxl.size() + MAP_TRANSFER_STEP - 1) / MAP_TRANSFER_STEP - 1);
}
BENCHMARK(BM_InflateDemoMap)->Unit(benchmark::kMillisecond);

void BM_ReceiveDemoMap(benchmark::State& state) {
    const Fixture& f = fixture();
    const size_t chunk = size_t(state.range(0));
    uint8_t start[4];
    ByteWriter w = bytes_writer(start, sizeof start);
    bytes_write_u32(&w, uint32_t(f.zlib.size()));
    for (auto _ : state) {
        read_PacketMapStart(start, sizeof start);
        for (size_t at = 0; at < f.zlib.size(); at += chunk)
            read_PacketMapChunk(f.zlib.data() + at, std::min(chunk, f.zlib.size() - at));
        read_PacketStateData(f.state.data(), f.state.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.zlib.size()));
}
BENCHMARK(BM_ReceiveDemoMap)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
