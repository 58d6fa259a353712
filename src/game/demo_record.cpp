// The client's recorder: one file per map of a joined game, in the data folder's demos/.
//
// The file begins when the map is ready (the map start and its pieces are not recorded: the
// map itself is), so the state data is its first packet. A map start ends the file; so does
// the end of the connection. Every packet is recorded after its handler ran, at the game
// clock; the local player once a frame when something of him changed; a keyframe every
// 10 s of game time.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/version.h"
#include "game/demo.h"
#include "game/demo_state.h"
#include "game/game.h"
#include "game/match.h"
#include "net/demo_file.h"
#include "net/packets.h"
#include "world/map.h"
#include "world/world.h"

namespace {

constexpr double BODY_INTERVAL = 1.0 / 30 - 1e-6;

struct recorder_state {
    demo_writer writer;
    std::string path;
    double last_time = 0;      // records never go back in time
    double last_keyframe = 0;  // when the last keyframe was written
    bool keyframe_due = true;  // the first frame of a file writes one at once
    double last_body = 0;      // when the local player's record was last written
    std::vector<uint8_t> last_player;
    std::vector<uint8_t> scratch;
    std::vector<uint8_t> keyframe;
    // From the last map start and the join, for the next file's header.
    std::string map_name;
    uint32_t map_crc = 0;
    bool map_crc_known = false;
    std::string server_name;
    std::string server_address;
    std::string folder;  // empty: the data folder's
    bool in_game = false;  // a map is ready in a joined game: the hand key has something to record
    bool suspended = false;  // a demo plays
    int keyframes = 0;
};

recorder_state& rec() {
    static recorder_state r;
    return r;
}

double record_time(double t) {
    recorder_state& r = rec();
    if (t < r.last_time)
        t = r.last_time;
    r.last_time = t;
    return t;
}

// The world's map as VXL, compressed: for a map that came from the cache, or a recording
// started by hand in the middle of a game.
std::vector<uint8_t> world_map_zlib(uint32_t* crc) {
    std::vector<uint8_t> vxl;
    {
        std::shared_lock lock(world_map_lock());
        vxl = map_write_memory(&world_map());
    }
    if (crc)
        *crc = demo_crc32(vxl);
    return demo_deflate(vxl, 1);
}

bool begin(std::span<const uint8_t> map_zlib, uint32_t crc) {
    recorder_state& r = rec();
    const std::string folder = r.folder.empty() ? paths().demos : r.folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    demo_header h;
    h.view = DEMO_VIEW_CLIENT;
    h.client_version = GRAVELHORN_VERSION;
    h.server_name = r.server_name;
    h.server_address = r.server_address;
    h.map_name = r.map_name;
    h.map_crc = crc;
    h.start_time = static_cast<int64_t>(time(nullptr));
    h.clock_start = game_now();
    const std::string base = demo_file_name(h.start_time, r.server_name.empty() ? r.server_address : r.server_name);
    std::string error;
    // Two games in one second get a number, never the other's file.
    for (int n = 1; n <= 9; n++) {
        std::string name = base;
        if (n > 1)
            name.insert(name.size() - 5, "-" + std::to_string(n));
        r.path = paths_join(folder, name);
        if (demo_writer_open(r.writer, r.path, h, map_zlib, error))
            break;
        if (errno != EEXIST)
            break;
    }
    if (!demo_writer_is_open(r.writer)) {
        log_warn("Not recording a demo: %s", error.c_str());
        r.path.clear();
        return false;
    }
    r.last_time = h.clock_start;
    r.keyframe_due = true;
    r.keyframes = 0;
    r.last_player.clear();
    // The messages the game carries over from before: the start shows them as the game did.
    r.keyframe.clear();
    demo_state_write_messages(match, r.keyframe);
    demo_writer_record(r.writer, DEMO_RECORD_KEYFRAME, h.clock_start, demo_deflate(r.keyframe, 1));
    log_info("Recording a demo into %s", r.path.c_str());
    return true;
}

void write_keyframe(double now) {
    recorder_state& r = rec();
    r.keyframe.clear();
    demo_state_write(match, r.keyframe);
    std::vector<uint8_t> packed = demo_deflate(r.keyframe, 1);
    demo_writer_record(r.writer, DEMO_RECORD_KEYFRAME, record_time(now), packed);
    r.last_keyframe = now;
    r.keyframe_due = false;
    r.keyframes++;
}

// The local player's record when it changed. A body that only moved or turned is written at
// most 30 times a second unless `now_anyway`: between two records the playback's movement
// step carries it.
void write_local_player(double now, bool now_anyway) {
    recorder_state& r = rec();
    const Player& p = match_local_player(match);
    demo_player_record pr = demo_player_from(match.local_player_id, p);
    pr.health = match.local.health;
    pr.ammo = match.local.ammo;
    pr.ammo_reserve = match.local.ammo_reserve;
    pr.blocks = match.local.blocks;
    pr.grenades = match.local.grenades;
    r.scratch.clear();
    demo_player_write(pr, r.scratch);
    if (r.scratch == r.last_player)
        return;
    const bool body_only = r.last_player.size() == r.scratch.size() &&
                           memcmp(r.last_player.data() + 25, r.scratch.data() + 25, r.scratch.size() - 25) == 0;
    if (body_only && !now_anyway && now - r.last_body < BODY_INTERVAL)
        return;
    demo_writer_record(r.writer, DEMO_RECORD_PLAYER, record_time(now), r.scratch);
    r.last_player.swap(r.scratch);
    r.last_body = now;
}

// Closes the file; `with_player`: the local player's last state first (not when the match was
// just reset for a new map).
void finish(bool with_player) {
    recorder_state& r = rec();
    if (!demo_writer_is_open(r.writer))
        return;
    if (with_player)
        write_local_player(game_now(), true);
    const uint64_t bytes = demo_writer_bytes(r.writer);
    if (!demo_writer_close(r.writer, record_time(game_now())))
        log_error("The demo %s could not be written whole (%s)", r.path.c_str(), strerror(errno));
    else
        log_info("Demo recorded: %s (%llu KB)", r.path.c_str(), static_cast<unsigned long long>(bytes / 1024));
    r.path.clear();
}

}  // namespace

void demo_record_server(const char* name, const char* address) {
    rec().server_name = name ? name : "";
    rec().server_address = address ? address : "";
}

void demo_record_map_ready(const uint8_t* map, size_t size) {
    if (rec().suspended)
        return;
    rec().in_game = true;
    if (!settings.demo_record)
        return;
    finish(false);
    recorder_state& r = rec();
    uint32_t crc = r.map_crc;
    if (!map || size == 0) {
        uint32_t own = 0;
        std::vector<uint8_t> zlib = world_map_zlib(&own);
        begin(zlib, r.map_crc_known ? crc : own);
        return;
    }
    if (!r.map_crc_known) {
        std::vector<uint8_t> vxl;
        if (!demo_inflate({map, size}, PACKET_MAP_MAX_VXL_BYTES, vxl))
            return;  // no map comes of it: nothing to record
        crc = demo_crc32(vxl);
    }
    begin({map, size}, crc);
}

void demo_record_packet(const uint8_t* packet, size_t length) {
    if (length == 0 || rec().suspended)
        return;
    recorder_state& r = rec();
    if (packet[0] == PACKET_MAP_START) {
        finish(false);
        r.in_game = false;
        PacketMapStart start;
        r.map_name.clear();
        r.map_crc_known = false;
        if (read_PacketMapStart({packet + 1, length - 1}, start) && start.long_form) {
            r.map_name = start.name;
            r.map_crc = start.crc;
            r.map_crc_known = true;
        }
        return;
    }
    if (packet[0] == PACKET_MAP_CHUNK || !demo_writer_is_open(r.writer))
        return;
    demo_writer_record(r.writer, DEMO_RECORD_PACKET, record_time(game_now()), {packet, length});
}

void demo_record_frame(double now) {
    recorder_state& r = rec();
    if (!demo_writer_is_open(r.writer))
        return;
    const bool keyframe = r.keyframe_due || now - r.last_keyframe >= DEMO_KEYFRAME_INTERVAL;
    // A keyframe shows the player as he is: his record goes first, whatever its rate.
    write_local_player(now, keyframe);
    if (keyframe)
        write_keyframe(now);
}

void demo_record_end() {
    finish(true);
    rec().in_game = false;
}

bool demo_record_toggle() {
    if (demo_recording()) {
        finish(true);
        return true;
    }
    // In a game from its map's arrival to the next map start or the connection's end.
    if (rec().suspended || !rec().in_game)
        return false;
    // From the map as it is now and a keyframe of the present state at once. The map holds
    // every change so far: the keyframe needs none of them again.
    uint32_t crc = 0;
    std::vector<uint8_t> zlib = world_map_zlib(&crc);
    std::vector<uint32_t> changed;
    world_take_recent_columns(world_shared(), changed);
    if (!begin(zlib, crc))
        return false;
    write_keyframe(game_now());
    return true;
}

void demo_record_suspend(bool suspended) {
    if (suspended)
        demo_record_end();
    rec().suspended = suspended;
}

bool demo_recording() {
    return demo_writer_is_open(rec().writer);
}

const std::string& demo_record_path() {
    return rec().path;
}

int demo_record_keyframes() {
    return rec().keyframes;
}

void demo_record_set_folder(const std::string& folder) {
    rec().folder = folder;
}
