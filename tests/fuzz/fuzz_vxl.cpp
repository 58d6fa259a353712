// Fuzz target for the VXL reader. Input: three bytes choosing the store's dimensions, then
// the VXL data. Byte 0 = 0xFF reads into the client's 512 x 512 x 64 store; otherwise a small
// store of (1 + b0 % 32) x (1 + b1 % 32) x (1 + b2) is used, and whatever was read must write
// back out as data that reads without error into the very same cells and colours, also after
// a few changes driven by the last input bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/map.h"

namespace {

void check_same(const map_store& a, const map_store& b) {
    size_t words = (static_cast<size_t>(a.width) * a.height * a.depth + 31) / 32;
    if (memcmp(a.bitmap, b.bitmap, words * 4) != 0)
        abort();
    for (int y = 0; y < static_cast<int>(a.height); y++)
        for (int x = 0; x < static_cast<int>(a.width); x++)
            for (int z = 0; z < static_cast<int>(a.depth); z++)
                if ((map_get(&a, x, y, z) & 0xFFFFFF) != (map_get(&b, x, y, z) & 0xFFFFFF))
                    abort();
}

void round_trip(const map_store& map) {
    std::vector<uint8_t> bytes = map_write_memory(&map);
    map_store again;
    if (!map_create(&again, map.width, map.height, map.depth, bytes.data(), bytes.size()))
        abort();
    check_same(map, again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t* vxl = data + 3;
    size_t length = size - 3;
    uint32_t w, h, d;
    map_dimensions_from_vxl(vxl, length, &w, &h, &d);
    map_store map;
    if (data[0] == 0xFF) {
        map_create(&map, 512, 512, 64, vxl, length);
        uint32_t colour = 0;
        int32_t z = 0;
        map_top(&map, 0, 0, &colour, &z);
        map_set_air(&map, 511, 0, 10);
        chunk_snapshot snapshot;
        map_snapshot_chunk(&map, &snapshot, 0, 0);
        map_snapshot_get(&snapshot, 1, 1, z);
        return 0;
    }
    map_create(&map, 1 + data[0] % 32u, 1 + data[1] % 32u, 1 + data[2], vxl, length);
    round_trip(map);
    // Changes picked by the last bytes: cell coordinates and a colour, or air.
    for (size_t i = 0; i + 4 <= length && i < 64; i += 4) {
        const uint8_t* p = data + size - 4 - i;
        int x = p[0] % 34 - 1, y = p[1] % 34 - 1, z = p[2] - 2;
        if (p[3] & 1)
            map_set_air(&map, x, y, z);
        else
            map_set(&map, x, y, z, 0x010101u * p[3]);
    }
    round_trip(map);
    return 0;
}
