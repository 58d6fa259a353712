// Map transfer speed: from the compressed state of the generated hills map to a map ready
// for meshing (inflate and map build), and the whole transfer as the handlers see it (map
// start, 8 KiB pieces, state data). Target: under 40 ms for the first.
//
// The map is compressed with libdeflate's zlib encoder at level 6 (zlib's default level);
// the client only ever inflates, so the encoder does not matter beyond the stream it makes.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "game/map_transfer.h"
#include "game/network.h"
#include "net/packets.h"
#include "world/world.h"

namespace {

const std::vector<uint8_t>& hills_compressed() {
    static std::vector<uint8_t> compressed = [] {
        std::vector<unsigned char> vxl;
        const char* path = GH_RUN_DIR "/maps/hills.vxl";
        if (!file_read(path, vxl)) {
            fprintf(stderr, "missing %s: build the maps first\n", path);
            exit(1);
        }
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, vxl.size()));
        out.resize(libdeflate_zlib_compress(c, vxl.data(), vxl.size(), out.data(), out.size()));
        libdeflate_free_compressor(c);
        return out;
    }();
    return compressed;
}

void deliver(uint8_t id, const uint8_t* payload, size_t length) {
    std::vector<uint8_t> packet(length + 1);
    packet[0] = id;
    std::copy(payload, payload + length, packet.begin() + 1);
    network_dispatch(packet.data(), packet.size());
}

void BM_StateDataToMap(benchmark::State& state) {
    world_init();
    const std::vector<uint8_t>& compressed = hills_compressed();
    size_t vxl_bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> vxl;
        if (!map_inflate(compressed, PACKET_MAP_MAX_VXL_BYTES, vxl))
            state.SkipWithError("inflate failed");
        if (!world_map_replace(vxl.data(), vxl.size()))
            state.SkipWithError("map build failed");
        vxl_bytes = vxl.size();
    }
    state.counters["compressed_bytes"] = static_cast<double>(compressed.size());
    state.counters["vxl_bytes"] = static_cast<double>(vxl_bytes);
}
BENCHMARK(BM_StateDataToMap)->Unit(benchmark::kMillisecond);

// The inflate alone, with its 1 MiB growth steps (each step starts again from the beginning).
void BM_Inflate(benchmark::State& state) {
    const std::vector<uint8_t>& compressed = hills_compressed();
    for (auto _ : state) {
        std::vector<uint8_t> vxl;
        if (!map_inflate(compressed, PACKET_MAP_MAX_VXL_BYTES, vxl))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(vxl.data());
    }
}
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);

void BM_WholeTransfer(benchmark::State& state) {
    log_set_level(LOG_ERROR);
    world_init();
    const std::vector<uint8_t>& compressed = hills_compressed();
    std::vector<uint8_t> start;
    write_PacketMapStart(PacketMapStart{static_cast<uint32_t>(compressed.size()), false, 0, ""}, start);
    std::vector<uint8_t> head(31, 0);
    std::vector<uint8_t> ctf(52, 0);
    head.insert(head.end(), ctf.begin(), ctf.end());
    for (auto _ : state) {
        deliver(PACKET_MAP_START, start.data(), start.size());
        for (size_t at = 0; at < compressed.size(); at += 8192)
            deliver(PACKET_MAP_CHUNK, compressed.data() + at, std::min<size_t>(8192, compressed.size() - at));
        deliver(PACKET_STATE_DATA, head.data(), head.size());
    }
}
BENCHMARK(BM_WholeTransfer)->Unit(benchmark::kMillisecond);

}  // namespace
