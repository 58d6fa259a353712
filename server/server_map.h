// The practice server's map: loading the map file into the server's world, and the compressed
// copy that joining players download. The world module owns the map itself; this module
// owns the download image, rebuilt from the live map when a player joins after the map
// has changed, so a newcomer gets every block built or destroyed before they came.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "world/world.h"

// What one map download sends: the zlib stream (RFC 1950) of the VXL encoding and the
// CRC-32 of the VXL bytes, which names the file in the client's map cache.
struct server_map_image {
    std::vector<uint8_t> compressed;
    uint32_t crc = 0;
    size_t vxl_size = 0;
    uint64_t version = 0;  // the count of map changes it holds (server_state::map_version)
};

// Reads a VXL file into `world`. False (with `error` set) when the file cannot be read or
// is not a complete 512 x 512 x 64 map; the world then holds whatever map it held before.
bool server_map_load(world_store& world, const std::string& path, std::string& error);

// Encodes and compresses the live map (under the map's read lock), as `version`. Any thread
// may build one.
std::shared_ptr<const server_map_image> server_map_snapshot(const world_store& world, uint64_t version = 0);
// zlib stream of `bytes`; empty when the compressor cannot be had.
std::vector<uint8_t> server_map_compress(std::span<const uint8_t> bytes);

// Size of one map piece on the wire.
constexpr size_t SERVER_MAP_PIECE = 8192;
