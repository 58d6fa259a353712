// Test-map generator: builds the project's sample maps in a map store, deterministically,
// so tools, tests and benchmarks all work on the same worlds. The map tool writes them as
// "maps/<name>.vxl" through the store's own VXL writer.
#pragma once
#include <cstdint>
#include <vector>

#include "world/map.h"

constexpr uint32_t mapgen_width = 512;
constexpr uint32_t mapgen_height = 512;
constexpr uint32_t mapgen_depth = 64;

// "flat", "hills", "bridge", "towers".
extern const char* const mapgen_names[4];

// Fills `map` (512 x 512 x 64) with the named map. False for an unknown name.
bool mapgen_build(const char* name, map_store* map);
// The named map in VXL encoding as the store writes it; empty for an unknown name.
std::vector<uint8_t> mapgen_vxl(const char* name);

// Layout of "bridge" in map coordinates (z down, bottom level 63). The ground is the bottom
// level. Two one-column pillars stand on it and carry a bridge deck that rests on their tops
// and spans the gap between them; cutting both pillars leaves the deck with nothing to hold
// it, cutting one leaves it hanging from the other.
constexpr int32_t mapgen_bridge_pillar_a_x = 248;
constexpr int32_t mapgen_bridge_pillar_b_x = 264;
constexpr int32_t mapgen_bridge_y = 256;              // both pillars and the middle row of the deck
constexpr int32_t mapgen_bridge_deck_z = 51;          // the deck's level (world height 12)
constexpr int32_t mapgen_bridge_pillar_top_z = 52;    // pillars fill z 52..62 (heights 1..11)
constexpr int32_t mapgen_bridge_deck_half_width = 1;  // deck rows y 255..257
