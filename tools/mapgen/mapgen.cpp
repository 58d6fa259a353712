// Test-map generator. Every map is first laid out as a dense volume of materials, then turned
// into VXL bytes in which exactly the visible cells carry colours, and read into the store;
// going through the reader keeps generation fast (no per-cell surface upkeep) and leaves the
// store in the state a downloaded map would have. All noise is integer-hashed and tiles with
// the map's 512-column period, so the horizontal wrap has no seam.
#include "mapgen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t W = mapgen_width, H = mapgen_height, D = mapgen_depth;

enum material : uint8_t {
    AIR = 0,
    GRASS,
    DIRT,
    STONE,
    SAND,
    WATER,
    SNOW,
    WOOD,
    LEAVES,
    GROUND,  // plain floors of the test maps
    BRICK,   // towers
    PLANK,   // the bridge deck
};

// Materials by cell; index = z + D * (x + W * y), the store's own bit order. The tower
// colours need one more byte per cell: a hue index.
struct volume {
    std::vector<uint8_t> cells = std::vector<uint8_t>(static_cast<size_t>(W) * H * D, AIR);
    std::vector<uint8_t> tint;
    uint8_t& at(uint32_t x, uint32_t y, uint32_t z) { return cells[z + D * (x + W * static_cast<size_t>(y))]; }
    uint8_t get(uint32_t x, uint32_t y, uint32_t z) const { return cells[z + D * (x + W * static_cast<size_t>(y))]; }
};

uint32_t hash32(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352d;
    v ^= v >> 15;
    v *= 0x846ca68b;
    v ^= v >> 16;
    return v;
}

uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    return hash32(static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
                  static_cast<uint32_t>(z) * 0xcb1ab31fu ^ seed * 0x9e3779b9u);
}

// -1..1
float lattice(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    return static_cast<float>(hash3(x, y, z, seed) & 0xFFFF) / 32767.5f - 1.0f;
}

float smooth(float t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

int32_t wrapi(int32_t v, int32_t period) {
    int32_t r = v % period;
    return r < 0 ? r + period : r;
}

// Value noise with a lattice of `cell` columns, repeating every 512 columns horizontally.
float noise2(float x, float y, int32_t cell, uint32_t seed) {
    int32_t period = static_cast<int32_t>(W) / cell;
    float fx = x / static_cast<float>(cell), fy = y / static_cast<float>(cell);
    int32_t ix = static_cast<int32_t>(std::floor(fx)), iy = static_cast<int32_t>(std::floor(fy));
    float tx = smooth(fx - static_cast<float>(ix)), ty = smooth(fy - static_cast<float>(iy));
    int32_t x0 = wrapi(ix, period), x1 = wrapi(ix + 1, period);
    int32_t y0 = wrapi(iy, period), y1 = wrapi(iy + 1, period);
    float a = lattice(x0, y0, 0, seed), b = lattice(x1, y0, 0, seed);
    float c = lattice(x0, y1, 0, seed), d = lattice(x1, y1, 0, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// The same in 3-D; `zcell` is the vertical lattice spacing.
float noise3(float x, float y, float z, int32_t cell, float zcell, uint32_t seed) {
    int32_t period = static_cast<int32_t>(W) / cell;
    float fx = x / static_cast<float>(cell), fy = y / static_cast<float>(cell), fz = z / zcell;
    int32_t ix = static_cast<int32_t>(std::floor(fx)), iy = static_cast<int32_t>(std::floor(fy));
    int32_t iz = static_cast<int32_t>(std::floor(fz));
    float tx = smooth(fx - static_cast<float>(ix)), ty = smooth(fy - static_cast<float>(iy));
    float tz = smooth(fz - static_cast<float>(iz));
    int32_t xs[2] = {wrapi(ix, period), wrapi(ix + 1, period)};
    int32_t ys[2] = {wrapi(iy, period), wrapi(iy + 1, period)};
    float v[2];
    for (int k = 0; k < 2; k++) {
        float a = lattice(xs[0], ys[0], iz + k, seed), b = lattice(xs[1], ys[0], iz + k, seed);
        float c = lattice(xs[0], ys[1], iz + k, seed), d = lattice(xs[1], ys[1], iz + k, seed);
        float ab = a + (b - a) * tx, cd = c + (d - c) * tx;
        v[k] = ab + (cd - ab) * ty;
    }
    return v[0] + (v[1] - v[0]) * tz;
}

float fbm2(float x, float y, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int32_t cell = 128; cell >= 4; cell /= 2) {
        sum += amp * noise2(x, y, cell, seed + static_cast<uint32_t>(cell));
        norm += amp;
        amp *= 0.5f;
    }
    return sum / norm;
}

uint32_t rgb(int r, int g, int b) {
    return static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 | static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
           static_cast<uint32_t>(std::clamp(b, 0, 255));
}

int jitter(uint32_t x, uint32_t y, uint32_t z, int amount) {
    return static_cast<int>(hash3(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), 77) %
                            static_cast<uint32_t>(2 * amount + 1)) -
           amount;
}

int lerp(int a, int b, float t) {
    return a + static_cast<int>(static_cast<float>(b - a) * t);
}

// The colour of a visible cell; `h` is its world height (0 at the bottom).
uint32_t colour_of(const volume& v, uint32_t x, uint32_t y, uint32_t z) {
    int h = static_cast<int>(D - 1 - z);
    int j = jitter(x, y, z, 5);
    switch (v.get(x, y, z)) {
    case GRASS: {
        // Lush low meadows turn drier and darker towards the tops; broad patches vary the hue.
        float t = std::clamp((static_cast<float>(h) - 4.0f) / 44.0f, 0.0f, 1.0f);
        float patch = noise2(static_cast<float>(x), static_cast<float>(y), 32, 901) * 14.0f;
        int p = static_cast<int>(patch);
        return rgb(lerp(66, 118, t) + j + p / 2, lerp(138, 128, t) + j + p, lerp(46, 64, t) + j / 2);
    }
    case DIRT: return rgb(122 + j, 86 + j, 54 + j / 2);
    case STONE: {
        // Strata: bands of slightly different greys.
        int band =
            static_cast<int>(
                noise2(static_cast<float>(x) + static_cast<float>(h) * 37.0f, static_cast<float>(y), 64, 55) * 10.0f) +
            (h % 5 == 0 ? -8 : 0);
        return rgb(118 + j + band, 116 + j + band, 112 + j + band);
    }
    case SAND: return rgb(216 + j, 198 + j, 142 + j);
    case WATER: {
        int wave = static_cast<int>(noise2(static_cast<float>(x), static_cast<float>(y), 8, 313) * 8.0f);
        return rgb(38 + wave / 2, 92 + wave, 164 + wave);
    }
    case SNOW: return rgb(236 + j / 2, 240 + j / 2, 246 + j / 2);
    case WOOD: return rgb(104 + j, 72 + j, 42 + j);
    case LEAVES: return rgb(48 + j * 2, 112 + j * 3, 38 + j);
    case GROUND: {
        // A faint 16-column checker helps judge distances on the test floors.
        bool dark = ((x / 16) + (y / 16)) & 1;
        return dark ? rgb(92 + j, 128 + j, 70 + j) : rgb(104 + j, 140 + j, 80 + j);
    }
    case BRICK: {
        static const int hues[6][3] = {{178, 74, 60}, {70, 110, 176}, {196, 168, 84},
                                       {92, 150, 96}, {150, 96, 170}, {168, 168, 172}};
        const int* c = hues[v.tint[z + D * (x + W * static_cast<size_t>(y))] % 6];
        int floor_line = (h % 4 == 0) ? -26 : 0;
        return rgb(c[0] + j + floor_line, c[1] + j + floor_line, c[2] + j + floor_line);
    }
    case PLANK: return rgb(150 + j, 108 + j, 62 + j);
    default: return default_block_colour;
    }
}

bool solid_at(const volume& v, int32_t x, int32_t y, int32_t z) {
    if (z < 0)
        return false;
    if (z >= static_cast<int32_t>(D))
        return true;
    return v.get(static_cast<uint32_t>(wrapi(x, W)), static_cast<uint32_t>(wrapi(y, H)), static_cast<uint32_t>(z)) !=
           AIR;
}

bool visible(const volume& v, int32_t x, int32_t y, int32_t z) {
    return !solid_at(v, x, y, z - 1) || !solid_at(v, x, y, z + 1) || !solid_at(v, x - 1, y, z) ||
           !solid_at(v, x + 1, y, z) || !solid_at(v, x, y - 1, z) || !solid_at(v, x, y + 1, z);
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

// One span per run of visible cells: a run with air right above it starts its span's air
// there, any other run gets an empty air gap; uncoloured solid cells lie between the spans.
// Each air run sits directly above a visible run (the cell under air is visible) and the
// bottom level is solid, so the last run closes the column.
std::vector<uint8_t> encode(const volume& v) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(W) * H * 24);
    struct run {
        uint32_t start, end, air;
    };
    std::vector<run> runs;
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            runs.clear();
            uint32_t air_start = 0;
            bool in_air = false;
            for (uint32_t z = 0; z < D; z++) {
                if (v.get(x, y, z) == AIR) {
                    if (!in_air)
                        air_start = z;
                    in_air = true;
                    continue;
                }
                bool vis = visible(v, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z));
                if (vis && !runs.empty() && runs.back().end == z - 1 && !in_air) {
                    runs.back().end = z;
                } else if (vis) {
                    runs.push_back({z, z, in_air ? air_start : z});
                }
                in_air = false;
            }
            for (size_t i = 0; i < runs.size(); i++) {
                const run& r = runs[i];
                bool last = i + 1 == runs.size();
                out.push_back(static_cast<uint8_t>(last ? 0 : r.end - r.start + 2));
                out.push_back(static_cast<uint8_t>(r.start));
                out.push_back(static_cast<uint8_t>(r.end));
                out.push_back(static_cast<uint8_t>(r.air));
                for (uint32_t z = r.start; z <= r.end; z++)
                    put_u32(out, colour_of(v, x, y, z) | 0x7F000000);
            }
        }
    }
    return out;
}

// Removes every solid cell with no path of face neighbours down to the bottom level, so no
// generated blob floats (it would drop the moment anything next to it changed).
void drop_floating(volume& v) {
    std::vector<uint8_t> reached(v.cells.size(), 0);
    std::vector<uint32_t> stack;
    stack.reserve(1 << 20);
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++) {
            uint32_t i = (D - 1) + D * (x + W * y);
            reached[i] = 1;
            stack.push_back(i);
        }
    while (!stack.empty()) {
        uint32_t i = stack.back();
        stack.pop_back();
        uint32_t z = i % D, col = i / D, x = col % W, y = col / W;
        uint32_t n[6] = {
            z > 0 ? i - 1 : UINT32_MAX,        z + 1 < D ? i + 1 : UINT32_MAX,
            (z + D * (((x + 1) % W) + W * y)), (z + D * (((x + W - 1) % W) + W * y)),
            (z + D * (x + W * ((y + 1) % H))), (z + D * (x + W * ((y + H - 1) % H))),
        };
        for (uint32_t k : n) {
            if (k == UINT32_MAX || reached[k] || v.cells[k] == AIR)
                continue;
            reached[k] = 1;
            stack.push_back(k);
        }
    }
    for (size_t i = 0; i < v.cells.size(); i++)
        if (!reached[i])
            v.cells[i] = AIR;
}

// ---- the maps ----

void fill_floor(volume& v, uint8_t material) {
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++)
            v.at(x, y, D - 1) = material;
}

void build_flat(volume& v) {
    fill_floor(v, GROUND);
}

// World height of the terrain surface of a column.
int terrain_height(uint32_t x, uint32_t y) {
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    float base = fbm2(fx, fy, 1);
    // Ridges: sharp crests where the ridge noise crosses zero, strongest in the mountains.
    float ridge = 1.0f - std::fabs(noise2(fx, fy, 64, 7) * 0.7f + noise2(fx, fy, 32, 8) * 0.3f);
    float mountains = std::clamp(noise2(fx, fy, 128, 9) * 1.6f + 0.2f, 0.0f, 1.0f);
    float h = 16.0f + base * 62.0f + ridge * ridge * 20.0f * mountains;
    // Rocky patches step into terraces: short cliffs that show the dirt and stone beneath.
    float rocky = std::clamp(noise2(fx, fy, 64, 11) * 2.5f - 0.4f, 0.0f, 1.0f);
    if (rocky > 0.0f && h > 8.0f) {
        float step = 5.0f, terrace = std::floor(h / step) * step;
        float t = std::clamp((h - terrace) / step * 3.0f - 2.0f, 0.0f, 1.0f);
        h += (terrace + t * step - h) * rocky;
    }
    return std::clamp(static_cast<int>(h), 0, static_cast<int>(D) - 4);
}

void build_hills(volume& v) {
    std::vector<int> top(static_cast<size_t>(W) * H);
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++)
            top[x + W * y] = terrain_height(x, y);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            int surface = top[x + W * y];
            float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // Steep columns get warped faces: overhangs and ledges instead of plain steps.
            int lowest = surface;
            for (int k = 0; k < 4; k++) {
                static const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                lowest = std::min(
                    lowest,
                    top[wrapi(static_cast<int32_t>(x) + dx[k], W) + W * wrapi(static_cast<int32_t>(y) + dy[k], H)]);
            }
            bool steep = surface - lowest >= 3;
            for (int h = 0; h < static_cast<int>(D); h++) {
                uint32_t z = D - 1 - static_cast<uint32_t>(h);
                float fh = static_cast<float>(h);
                bool solid;
                if (h == 0) {
                    solid = true;
                } else if (steep && h > surface - 10 && h < surface + 5) {
                    float warp = noise3(fx, fy, fh, 8, 5.0f, 21) * 7.0f;
                    solid = fh + warp < static_cast<float>(surface);
                } else {
                    solid = h <= surface;
                }
                // Caves: tunnels where two noise fields are both near zero.
                if (solid && h >= 3 && h < surface - 2) {
                    float a = noise3(fx, fy, fh, 32, 10.0f, 31);
                    if (std::fabs(a) < 0.09f) {
                        float b = noise3(fx, fy, fh, 32, 10.0f, 32);
                        if (std::fabs(b) < 0.14f)
                            solid = false;
                    }
                }
                v.at(x, y, z) = solid ? STONE : AIR;
            }
        }
    }
    drop_floating(v);
    // Materials from the top down: open-sky surfaces get grass, sand or snow over a few
    // cells of dirt; cave floors and deep cells stay stone; the sea is the bottom level.
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            bool open_sky = true;
            int below_air = -1;
            for (uint32_t z = 0; z < D; z++) {
                uint8_t& c = v.at(x, y, z);
                int h = static_cast<int>(D - 1 - z);
                if (c == AIR) {
                    below_air = -1;
                    continue;
                }
                below_air++;
                if (h == 0 && below_air == 0) {
                    c = WATER;
                } else if (open_sky) {
                    if (below_air == 0)
                        c = h <= 3 ? SAND : (h >= 50 ? SNOW : GRASS);
                    else if (below_air <= 3)
                        c = h <= 4 ? SAND : DIRT;
                    else
                        c = STONE;
                } else {
                    c = below_air <= 1 && h > 2 &&
                                (hash3(static_cast<int32_t>(x), static_cast<int32_t>(y), h, 5) & 3) == 0
                            ? DIRT
                            : STONE;
                }
                if (below_air >= 4)
                    open_sky = false;
            }
        }
    }
    // Trees: at most one per 20 x 20 cell of the map, on gentle grass.
    for (uint32_t gy = 0; gy < H / 20; gy++) {
        for (uint32_t gx = 0; gx < W / 20; gx++) {
            uint32_t r = hash3(static_cast<int32_t>(gx), static_cast<int32_t>(gy), 0, 4242);
            if (r % 3 == 0)
                continue;
            uint32_t tx = gx * 20 + 3 + (r >> 8) % 14, ty = gy * 20 + 3 + (r >> 16) % 14;
            uint32_t tz = 0;
            while (tz < D && v.get(tx, ty, tz) == AIR)
                tz++;
            if (tz >= D || v.get(tx, ty, tz) != GRASS)
                continue;
            int ground = static_cast<int>(D - 1 - tz);
            if (ground < 6 || ground > 38)
                continue;
            int trunk = 4 + static_cast<int>((r >> 24) % 3);
            if (static_cast<int>(tz) - trunk - 3 < 0)
                continue;
            for (int k = 1; k <= trunk; k++)
                v.at(tx, ty, tz - static_cast<uint32_t>(k)) = WOOD;
            int cz = static_cast<int>(tz) - trunk;
            for (int dz = -2; dz <= 2; dz++)
                for (int dy = -2; dy <= 2; dy++)
                    for (int dx = -2; dx <= 2; dx++) {
                        int d2 = dx * dx + dy * dy + dz * dz * 2;
                        if (d2 > 6 || (d2 == 6 && (hash3(dx, dy, dz, r) & 1)))
                            continue;
                        uint32_t lx = static_cast<uint32_t>(wrapi(static_cast<int32_t>(tx) + dx, W));
                        uint32_t ly = static_cast<uint32_t>(wrapi(static_cast<int32_t>(ty) + dy, H));
                        uint32_t lz = static_cast<uint32_t>(cz + dz);
                        if (v.get(lx, ly, lz) == AIR)
                            v.at(lx, ly, lz) = LEAVES;
                    }
        }
    }
}

void build_bridge(volume& v) {
    fill_floor(v, GROUND);
    for (int32_t z = mapgen_bridge_pillar_top_z; z < static_cast<int32_t>(D) - 1; z++) {
        v.at(mapgen_bridge_pillar_a_x, mapgen_bridge_y, static_cast<uint32_t>(z)) = STONE;
        v.at(mapgen_bridge_pillar_b_x, mapgen_bridge_y, static_cast<uint32_t>(z)) = STONE;
    }
    for (int32_t x = mapgen_bridge_pillar_a_x; x <= mapgen_bridge_pillar_b_x; x++)
        for (int32_t dy = -mapgen_bridge_deck_half_width; dy <= mapgen_bridge_deck_half_width; dy++)
            v.at(static_cast<uint32_t>(x), static_cast<uint32_t>(mapgen_bridge_y + dy), mapgen_bridge_deck_z) = PLANK;
}

// Hollow towers with windows and floors on a grid, heights up to the top level, two of them
// straddling the wrap seams.
void build_towers(volume& v) {
    fill_floor(v, GROUND);
    v.tint.assign(v.cells.size(), 0);
    struct tower {
        int32_t x, y, size, height;
    };
    std::vector<tower> towers;
    for (int32_t gy = 0; gy < 6; gy++)
        for (int32_t gx = 0; gx < 6; gx++) {
            uint32_t r = hash3(gx, gy, 1, 99);
            int32_t size = 8 + static_cast<int32_t>(r % 9);
            int32_t height = 12 + static_cast<int32_t>((r >> 8) % 52);
            towers.push_back({40 + gx * 80, 40 + gy * 80, size, std::min(height, static_cast<int32_t>(D) - 1)});
        }
    towers.push_back({506, 200, 12, 40});  // across x = 0
    towers.push_back({300, 507, 10, 63});  // across y = 0, up to the top level
    for (size_t t = 0; t < towers.size(); t++) {
        const tower& tw = towers[t];
        for (int32_t dy = 0; dy < tw.size; dy++)
            for (int32_t dx = 0; dx < tw.size; dx++) {
                uint32_t x = static_cast<uint32_t>(wrapi(tw.x + dx, W)), y = static_cast<uint32_t>(wrapi(tw.y + dy, H));
                bool wall = dx == 0 || dy == 0 || dx == tw.size - 1 || dy == tw.size - 1;
                bool corner = (dx == 0 || dx == tw.size - 1) && (dy == 0 || dy == tw.size - 1);
                for (int32_t h = 1; h <= tw.height; h++) {
                    bool floor = h % 8 == 0 || h == tw.height;
                    bool window = wall && !corner && h % 8 >= 3 && h % 8 <= 5 && ((dx + dy) % 3 == 1);
                    bool door = wall && !corner && h <= 3 && (dx == tw.size / 2 || dy == tw.size / 2);
                    if ((wall && !window && !door) || floor) {
                        uint32_t z = D - 1 - static_cast<uint32_t>(h);
                        v.at(x, y, z) = BRICK;
                        v.tint[z + D * (x + W * static_cast<size_t>(y))] =
                            static_cast<uint8_t>(hash32(static_cast<uint32_t>(t)) % 6);
                    }
                }
            }
    }
}

}  // namespace

const char* const mapgen_names[4] = {"flat", "hills", "bridge", "towers"};

std::vector<uint8_t> mapgen_vxl(const char* name) {
    map_store map;
    if (!mapgen_build(name, &map))
        return {};
    return map_write_memory(&map);
}

bool mapgen_build(const char* name, map_store* map) {
    void (*build)(volume&) = nullptr;
    if (strcmp(name, "flat") == 0)
        build = build_flat;
    else if (strcmp(name, "hills") == 0)
        build = build_hills;
    else if (strcmp(name, "bridge") == 0)
        build = build_bridge;
    else if (strcmp(name, "towers") == 0)
        build = build_towers;
    if (!build)
        return false;
    volume v;
    build(v);
    std::vector<uint8_t> bytes = encode(v);
    return map_create(map, W, H, D, bytes.data(), bytes.size());
}
