// From the state data to a map ready for meshing, over the generated hills map compressed
// as a server sends it: the client's path (one inflate into room for the largest map, the
// store built in one walk of the columns) side by side with the floor any reader must pay, a
// plain inflate into a fresh buffer of the known size plus one walk of the spans that builds
// nothing. Both allocate their output each round, as a reader of a new map must.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/config.h"
#include "mapgen.h"
#include "game/map_transfer.h"
#include "net/packets.h"
#include "world/coords.h"
#include "world/map.h"
#include "world/world.h"

namespace {

struct compressed_hills {
    std::vector<uint8_t> bytes;
    size_t vxl_size = 0;
};

const compressed_hills& hills() {
    static const compressed_hills h = [] {
        compressed_hills out;
        std::vector<uint8_t> vxl = mapgen_vxl("hills");
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        out.bytes.resize(libdeflate_zlib_compress_bound(c, vxl.size()));
        out.bytes.resize(libdeflate_zlib_compress(c, vxl.data(), vxl.size(), out.bytes.data(), out.bytes.size()));
        libdeflate_free_compressor(c);
        out.vxl_size = vxl.size();
        return out;
    }();
    return h;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_StateDataToMapReady(benchmark::State& state) {
    config_defaults();
    world_init();
    const compressed_hills& h = hills();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    double ready = 0, floor = 0, inflate_part = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            map_inflated vxl;
            if (!map_inflate(h.bytes, PACKET_MAP_MAX_VXL_BYTES, vxl))
                state.SkipWithError("the map did not inflate");
            inflate_part += ms_since(start);
            if (!world_map_replace(vxl.data, vxl.size))
                state.SkipWithError("the map did not build");
        }
        ready += ms_since(start);
        start = std::chrono::steady_clock::now();
        uint8_t* plain = static_cast<uint8_t*>(malloc(h.vxl_size));
        size_t produced = 0;
        if (!plain ||
            libdeflate_zlib_decompress(d, h.bytes.data(), h.bytes.size(), plain, h.vxl_size, &produced) !=
                LIBDEFLATE_SUCCESS ||
            !map_vxl_complete(plain, produced, coords_size_x, coords_size_z, coords_height))
            state.SkipWithError("the plain inflate failed");
        free(plain);
        floor += ms_since(start);
        rounds++;
    }
    libdeflate_free_decompressor(d);
    state.counters["map_ready_ms"] = ready / static_cast<double>(rounds);
    state.counters["inflate_and_scan_ms"] = floor / static_cast<double>(rounds);
    state.counters["ratio"] = ready / floor;
    state.counters["of_which_inflate_ms"] = inflate_part / static_cast<double>(rounds);
    // What the built store holds: the solid bitmap and the coloured entries with their room.
    const map_store& m = world_map();
    double entries = 0, room = 0;
    for (size_t i = 0; i < static_cast<size_t>(m.chunks_x) * m.chunks_y; i++) {
        entries += m.chunks[i].count;
        room += m.chunks[i].capacity;
    }
    state.counters["store_MB"] =
        (room * sizeof(coloured_block) + static_cast<double>(m.width) * m.height * m.depth / 8) / 1e6;
    state.counters["entries_MB"] = entries * sizeof(coloured_block) / 1e6;
    state.counters["compressed_MB"] = static_cast<double>(h.bytes.size()) / 1e6;
    state.counters["vxl_MB"] = static_cast<double>(h.vxl_size) / 1e6;
}
BENCHMARK(BM_StateDataToMapReady)->Unit(benchmark::kMillisecond);

}  // namespace
