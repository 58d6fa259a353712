#include "server_map.h"

#include <libdeflate.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "world/map.h"
#include "world/world.h"

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

bool server_map_load(world_store& world, const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) {
        error = "cannot read the map file " + path;
        return false;
    }
    // Checked on a private store first, so a bad file leaves the world as it was.
    map_store probe;
    if (!map_create(&probe, 512, 512, 64, bytes.data(), bytes.size())) {
        error = path + " is not a 512 x 512 x 64 VXL map";
        return false;
    }
    map_free(&probe);
    world_map_replace(world, bytes.data(), bytes.size());
    return true;
}

std::vector<uint8_t> server_map_compress(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    // The fastest level: a newcomer waits for the image (about 20 ms for the hills map, where
    // level 6 takes 95 ms) and the stream is only some 9% longer.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    if (!compressor)
        return out;
    out.resize(libdeflate_zlib_compress_bound(compressor, bytes.size()));
    const size_t n = libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    out.resize(n);
    return out;
}

std::shared_ptr<const server_map_image> server_map_snapshot(const world_store& world, uint64_t version) {
    std::vector<uint8_t> vxl;
    {
        std::shared_lock lock(world.lock);
        vxl = map_write_memory(&world.map);
    }
    auto image = std::make_shared<server_map_image>();
    image->crc = libdeflate_crc32(0, vxl.data(), vxl.size());
    image->vxl_size = vxl.size();
    image->version = version;
    image->compressed = server_map_compress(vxl);
    return image;
}
