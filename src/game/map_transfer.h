// Map transfer: the map start (short and long form, with the map cache), the compressed
// pieces, and the state data that ends the transfer with the game state, the decompression
// and the replacement of the world's map. Also the download progress the HUD shows and the
// fog colour the world is drawn with. Main thread only.
//
// The transfer's state belongs to one map: it is part of the connection record, and a map
// start begins it afresh (session_reset_map), as does a connection's start and end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct match_state;

// One map's transfer, from its map start to its state data (part of the connection record).
struct map_transfer_state {
    // The compressed bytes so far; capacity grows in 1 MiB steps.
    std::vector<uint8_t> buffer;
    // Pieces beyond the largest possible compressed map were dropped: no map can come of it.
    bool overflowed = false;
    int loading = 0;     // from map start until the state data arrives
    int from_cache = 0;  // the announced map came from the cache; skip decompression
    // Compressed bytes since the last map start; pieces past the largest possible compressed
    // map are refused, so this stays far below 2^31 and prints as an int.
    int64_t bytes_received = 0;
    int bytes_total = 0;  // the size the map start announced
};

// Handlers of ids 18, 19 and 15.
void read_PacketMapStart(match_state& m, const uint8_t* payload, size_t length);
void read_PacketMapChunk(match_state& m, const uint8_t* payload, size_t length);
void read_PacketStateData(match_state& m, const uint8_t* payload, size_t length);

// "Loading Map %iKB/%iKB" for the current transfer.
void map_progress_text(char* out, size_t size);

// Inflated bytes in memory of their own: room for `limit` bytes is reserved but only the
// pages written are ever backed, so a small map costs what it holds.
struct map_inflated {
    uint8_t* data = nullptr;
    size_t size = 0;
    void* mapping = nullptr;  // the reservation `data` lies in, returned whole when done
    size_t mapping_size = 0;
    map_inflated() = default;
    map_inflated(const map_inflated&) = delete;
    map_inflated& operator=(const map_inflated&) = delete;
    ~map_inflated();
};

// Inflates a zlib stream (RFC 1950) in one pass into room for `limit` bytes. False for bad or
// truncated data and for a stream that would inflate past `limit`: a hostile server cannot
// make us hold more than the largest possible map.
bool map_inflate(std::span<const uint8_t> compressed, size_t limit, map_inflated& out);
// The same into a vector (one copy more).
bool map_inflate(std::span<const uint8_t> compressed, size_t limit, std::vector<uint8_t>& out);

// Whether `vxl` builds a whole 512 x 512 x 64 map, checked by walking its columns without
// building a store, so that the world's map is not touched. Empty data and data larger than any map are refused.
bool map_vxl_valid(std::span<const uint8_t> vxl);

