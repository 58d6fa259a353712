// Map start, pieces and state data: collecting, caching, inflating and replacing the map.
#include "game/map_transfer.h"
#include "game/match.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/file.h"
#include "base/housekeeping.h"
#include "base/log.h"
#include "base/paths.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/reconnect.h"
#include "game/session.h"
#include "media/sound.h"
#include "game/network.h"
#include "net/packets.h"
#include "world/chunk.h"
#include "world/coords.h"
#include "world/env.h"
#include "world/map.h"
#include "world/world.h"


namespace {

constexpr size_t MIB = 1048576;
// Deflate never expands data by more than a few bytes per 16 KiB block, so a compressed map
// cannot be much larger than the largest map itself; anything beyond is not a map.
constexpr size_t MAX_COMPRESSED_BYTES = PACKET_MAP_MAX_VXL_BYTES + MIB;

void reserve_or_die(std::vector<uint8_t>& buffer, size_t capacity, const char* function) {
    try {
        buffer.reserve(capacity);
    } catch (const std::bad_alloc&) {
        FATAL_ALLOC(function);
    }
}

void release(std::vector<uint8_t>& buffer) {
    std::vector<uint8_t>().swap(buffer);
}

void load_from_cache(uint32_t crc) {
    // The cache's own folder; the file keeps the name the cache has always used.
    std::string name = packet_map_cache_path(crc);
    std::string path = paths_join(paths().cache, name.substr(name.rfind('/') + 1));
    log_info("%s", path.c_str());
    std::vector<unsigned char> file;
    // The size is checked before anything is read: a sparse file of gigabytes costs nothing
    // on disk and would cost its whole size in memory.
    const file_read_status status = file_read_limited(path.c_str(), file, PACKET_MAP_MAX_VXL_BYTES);
    if (status == FILE_READ_TOO_LARGE)
        log_warn("%s is larger than any map; asking the server for it", path.c_str());
    else if (status == FILE_READ_NOT_REGULAR || status == FILE_READ_FAILED)
        log_warn("%s cannot be read; asking the server for it", path.c_str());
    bool found = status == FILE_READ_OK;
    if (found) {
        // A cache file that is not a valid map counts as missing and is checked before it
        // can touch the world: the current map stays until the server's own arrives.
        found = map_vxl_valid(file);
        if (found) {
            housekeeping_touch(path);
            world_map_replace(file.data(), file.size());
            chunk_rebuild_all();
        } else {
            log_warn("%s is not a valid map; asking the server for it", path.c_str());
        }
        connection.transfer.from_cache = found ? 1 : 0;
        release(file);
    }
    if (connection.connected) {
        PacketMapCached reply{static_cast<uint8_t>(found ? 1 : 0)};
        std::vector<uint8_t> payload;
        write_PacketMapCached(reply, payload);
        network_send(PACKET_MAP_CACHED, payload.data(), payload.size());
    }
}

void apply_game_state(match_state& m, const PacketStateData& s) {
    for (int t = 0; t < 2; t++) {
        memcpy(m.game_state.team_name[t], s.team_name[t], sizeof m.game_state.team_name[t]);
        m.game_state.team_name[t][10] = 0;
        m.game_state.team_color[t][0] = s.team_color[t].red;
        m.game_state.team_color[t][1] = s.team_color[t].green;
        m.game_state.team_color[t][2] = s.team_color[t].blue;
    }
    m.game_state.mode = s.mode;
    if (s.mode == PACKET_MODE_CTF) {
        const PacketCtfData& c = s.ctf;
        m.game_state.score[0] = c.score[0];
        m.game_state.score[1] = c.score[1];
        m.game_state.capture_limit = c.capture_limit;
        m.game_state.intel_flags = c.intel_flags;
        for (int t = 0; t < 2; t++) {
            // Kept in the wire layout: the carrier id while carried, else the position.
            memset(m.game_state.intel[t], 0, sizeof m.game_state.intel[t]);
            if (c.intel_flags & (1 << t))
                m.game_state.intel[t][0] = c.intel[t].carrier;
            else
                memcpy(m.game_state.intel[t], c.intel[t].pos, sizeof c.intel[t].pos);
            memcpy(m.game_state.base[t], c.base[t], sizeof m.game_state.base[t]);
        }
    } else if (s.mode == PACKET_MODE_TC) {
        m.game_state.territory_count = s.tc.territory_count;
        for (size_t i = 0; i < PACKET_TERRITORY_MAX; i++) {
            const PacketTerritory& t = s.tc.territories[i];
            m.game_state.territory[i] = {t.pos[0], t.pos[1], t.pos[2], t.team};
        }
    } else {
        log_error("Unknown gamemode!");
    }
}

}  // namespace

void map_progress_text(char* out, size_t size) {
    snprintf(out, size, "Loading Map %iKB/%iKB", static_cast<int>(connection.transfer.bytes_received / 1024), connection.transfer.bytes_total / 1024);
}

bool map_vxl_valid(std::span<const uint8_t> vxl) {
    // An empty buffer would build the flat default map, which no file or download means.
    if (vxl.empty() || vxl.size() > PACKET_MAP_MAX_VXL_BYTES)
        return false;
    // The walk map_create makes, without building a store that would only be thrown away.
    return map_vxl_complete(vxl.data(), vxl.size(), coords_size_x, coords_size_z, coords_height);
}

namespace {

constexpr size_t huge_page = size_t{2} << 20;

void unmap(map_inflated& m) {
    if (m.mapping)
        munmap(m.mapping, m.mapping_size);
    m.mapping = nullptr;
    m.mapping_size = 0;
    m.data = nullptr;
    m.size = 0;
}

}  // namespace

map_inflated::~map_inflated() {
    unmap(*this);
}

bool map_inflate(std::span<const uint8_t> compressed, size_t limit, map_inflated& out) {
    struct decompressor_deleter {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    unmap(out);
    std::unique_ptr<libdeflate_decompressor, decompressor_deleter> d(libdeflate_alloc_decompressor());
    if (!d)
        FATAL_ALLOC("read_PacketStateData");
    // The stream does not say how long it inflates, so room for the largest is reserved at
    // once: the system backs a page only when the inflate writes it. One pass, and nothing is
    // zeroed or copied. Backed in 2 MiB pages where the system allows, a few faults instead
    // of one per 4 KiB; the reservation is widened by one such page to start on one.
    const size_t room = limit ? limit : 1;
    const size_t reserved = room + huge_page;
    void* mapping = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        FATAL_ALLOC("read_PacketStateData");
    const uintptr_t start = (reinterpret_cast<uintptr_t>(mapping) + huge_page - 1) & ~(huge_page - 1);
    uint8_t* buffer = reinterpret_cast<uint8_t*>(start);
    madvise(buffer, room, MADV_HUGEPAGE);  // only advice: small pages work as well
    size_t produced = 0;
    libdeflate_result r =
        libdeflate_zlib_decompress(d.get(), compressed.data(), compressed.size(), buffer, limit, &produced);
    if (r != LIBDEFLATE_SUCCESS) {
        munmap(mapping, reserved);
        return false;
    }
    out.mapping = mapping;
    out.mapping_size = reserved;
    out.data = buffer;
    out.size = produced;
    return true;
}

bool map_inflate(std::span<const uint8_t> compressed, size_t limit, std::vector<uint8_t>& out) {
    map_inflated inflated;
    if (!map_inflate(compressed, limit, inflated)) {
        release(out);
        return false;
    }
    try {
        out.assign(inflated.data, inflated.data + inflated.size);
    } catch (const std::bad_alloc&) {
        FATAL_ALLOC("read_PacketStateData");
    }
    return true;
}

void read_PacketMapStart(match_state&, const uint8_t* payload, size_t length) {
    PacketMapStart start;
    if (!network_read(PACKET_MAP_START, read_PacketMapStart, payload, length, start))
        return;
    // A new map's lifetime: the previous transfer, the login and the player table end.
    session_reset_map();
    // Only 1 MiB, whatever the announcement: the pieces decide how much we hold.
    reserve_or_die(connection.transfer.buffer, MIB, "read_PacketMapStart");
    connection.transfer.loading = 1;
    connection.transfer.bytes_total = static_cast<int>(start.total_size > 0x7FFFFFFF ? 0x7FFFFFFF : start.total_size);

    if (start.long_form) {
        log_info("map name: %s", start.name);
        log_info("map crc32: 0x%08X", start.crc);
        load_from_cache(start.crc);
    }
    camera.mode = CAMERA_OVERVIEW;
}

void read_PacketMapChunk(match_state&, const uint8_t* payload, size_t length) {
    if (connection.transfer.overflowed)
        return;
    // Counted against what arrived since the map start, not what the buffer holds: pieces
    // without a map start (the buffer released by a state data in between) would otherwise
    // add up without end.
    if (connection.transfer.bytes_received + static_cast<int64_t>(length) > static_cast<int64_t>(MAX_COMPRESSED_BYTES)) {
        connection.transfer.overflowed = true;
        log_warn("Map data exceeds %i bytes, the transfer is dropped", static_cast<int>(MAX_COMPRESSED_BYTES));
        release(connection.transfer.buffer);
        return;
    }
    size_t needed = connection.transfer.buffer.size() + length;
    if (needed > connection.transfer.buffer.capacity()) {
        size_t capacity = connection.transfer.buffer.capacity() ? connection.transfer.buffer.capacity() : MIB;
        while (capacity < needed)
            capacity += MIB;
        reserve_or_die(connection.transfer.buffer, capacity, "read_PacketMapChunk");
    }
    connection.transfer.buffer.insert(connection.transfer.buffer.end(), payload, payload + length);
    connection.transfer.bytes_received += static_cast<int64_t>(length);
}

void read_PacketStateData(match_state& m, const uint8_t* payload, size_t length) {
    PacketStateData s;
    if (!network_read(PACKET_STATE_DATA, read_PacketStateData, payload, length, s))
        return;
    apply_game_state(m, s);
    sound_play_local(SOUND_INTRO);
    env_set_fog(s.fog.red, s.fog.green, s.fog.blue);

    m.local_player_id = s.player_id;
    Player& me = match_local_player(m);
    local_state_spawn(m.local, me.weapon);
    me.block_color[0] = me.block_color[1] = me.block_color[2] = 111;

    camera.mode = CAMERA_OVERVIEW;
    input.selection_menu = 1;
    connection.transfer.loading = 0;
    m.message_centre.duration = 0;
    reconnect_on_map_ready();
    log_info("map data was %i bytes", static_cast<int>(connection.transfer.bytes_received));

    // A map from the cache, or one too large to keep, is recorded from the world instead.
    const bool downloaded = !connection.transfer.from_cache && !connection.transfer.overflowed;
    demo_record_map_ready(downloaded ? connection.transfer.buffer.data() : nullptr,
                          downloaded ? connection.transfer.buffer.size() : 0);
    if (connection.transfer.from_cache || connection.transfer.overflowed) {
        release(connection.transfer.buffer);
        return;
    }
    map_inflated vxl;
    bool ok = map_inflate(connection.transfer.buffer, PACKET_MAP_MAX_VXL_BYTES, vxl);
    release(connection.transfer.buffer);
    if (!ok)
        return;  // not a map: the previous one stays
    if (!world_map_replace(vxl.data, vxl.size))
        log_error("The server's map is not a valid map");
    chunk_rebuild_all();
}
