// Client map transfer figures: inflating the demo map's zlib stream, the whole
// receive path from PacketMapStart through the chunks to the installed map
// after PacketStateData, and the largest stream the client accepts (it decodes
// to just under the cap): its inflate with the output grown in 1 MiB steps
// (every step restarting the decode, as the client once did) against today's
// doubling, and the longest frame while the worker decodes it.
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "base/log.h"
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
        maptransfer_finish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.zlib.size()));
}
BENCHMARK(BM_ReceiveDemoMap)->Arg(8192)->Unit(benchmark::kMillisecond);

// 127 MiB in which every 8 bytes hold 5 random ones: it deflates to about 80 MB,
// like a hostile map that keeps the client busy as long as it can.
const std::vector<uint8_t>& largest_stream(size_t* decoded) {
    static const size_t size = MAP_VXL_MAX - MAP_TRANSFER_STEP;
    static std::vector<uint8_t> zlib = [] {
        std::vector<uint8_t> raw(size);
        std::mt19937_64 random(19);
        for (size_t i = 0; i + 8 <= raw.size(); i += 8) {
            uint64_t r = random();
            for (int k = 0; k < 5; k++) raw[i + size_t(k)] = uint8_t(r >> (8 * k));
        }
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
        out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
        libdeflate_free_compressor(c);
        return out;
    }();
    *decoded = size;
    return zlib;
}

// The former decode: 1 MiB of output more after every attempt.
uint8_t* inflate_in_mib_steps(const uint8_t* data, size_t length, size_t* out_length) {
    size_t capacity = MAP_TRANSFER_STEP;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(capacity));
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (;;) {
        libdeflate_result r = libdeflate_zlib_decompress(d, data, length, out, capacity, out_length);
        if (r == LIBDEFLATE_SUCCESS) break;
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= MAP_VXL_MAX) {
            std::free(out);
            out = nullptr;
            break;
        }
        capacity += MAP_TRANSFER_STEP;
        out = static_cast<uint8_t*>(std::realloc(out, capacity));
    }
    libdeflate_free_decompressor(d);
    return out;
}

void BM_InflateLargestStream(benchmark::State& state) {
    fixture();
    size_t decoded = 0;
    const std::vector<uint8_t>& z = largest_stream(&decoded);
    bool steps = state.range(0) == 1;
    for (auto _ : state) {
        size_t n = 0;
        uint8_t* out = steps ? inflate_in_mib_steps(z.data(), z.size(), &n)
                             : maptransfer_inflate(z.data(), z.size(), &n);
        if (!out || n != decoded) state.SkipWithError("the stream did not decode");
        std::free(out);
    }
    state.SetLabel(steps ? "1 MiB steps (before)" : "doubling (now)");
    state.counters["zlib_MB"] = double(z.size()) / 1e6;
    state.counters["vxl_MiB"] = double(decoded) / 1048576.0;
}
BENCHMARK(BM_InflateLargestStream)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// The main thread's side of receiving the largest stream: after the state
// data, frames (here: maptransfer_update and a 1 ms pause) go on until the
// worker's result is installed. Reports the decode's wall time and the
// longest frame in between.
void BM_FramesDuringLargestDecode(benchmark::State& state) {
    fixture();
    size_t decoded = 0;
    const std::vector<uint8_t>& z = largest_stream(&decoded);
    uint8_t start[4];
    ByteWriter w = bytes_writer(start, sizeof start);
    bytes_write_u32(&w, uint32_t(z.size()));
    double longest = 0, wall = 0;
    int frames = 0;
    for (auto _ : state) {
        read_PacketMapStart(start, sizeof start);
        for (size_t at = 0; at < z.size(); at += 8192)
            read_PacketMapChunk(z.data() + at, std::min<size_t>(8192, z.size() - at));
        using clock = std::chrono::steady_clock;
        auto begin = clock::now();
        auto frame = clock::now();
        read_PacketStateData(fixture().state.data(), fixture().state.size());
        while (map_loading) {
            maptransfer_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto now = clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - frame).count());
            frame = now;
            frames++;
        }
        wall = std::chrono::duration<double, std::milli>(clock::now() - begin).count();
    }
    state.counters["decode_ms"] = wall;
    state.counters["longest_frame_ms"] = longest;
    state.counters["frames"] = frames;
}
BENCHMARK(BM_FramesDuringLargestDecode)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

CQ_CLIENT_BENCHMARK_MAIN()
