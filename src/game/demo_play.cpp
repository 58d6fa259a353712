// The headless player: a demo read whole into memory, its packets fed at their times to the
// handlers of a live game with the match, the recorded players' bodies laid over it, and the
// game clock on the demo's clock. Nothing is sent: the connection stays closed.
//
// Seeking starts the world from the demo's map and the match afresh, lays the nearest
// keyframe at or before the wanted time over them and plays forward from there; a seek
// forward that passes no keyframe just plays forward.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "base/log.h"
#include "game/demo.h"
#include "game/demo_state.h"
#include "game/input.h"
#include "game/match.h"
#include "game/network.h"
#include "game/reconnect.h"
#include "net/demo_file.h"
#include "net/packets.h"
#include "world/chunk.h"
#include "world/world.h"

namespace {

struct player_state {
    bool playing = false;
    demo_file file;
    double clock = 0;  // on the recorder's clock
    size_t next = 0;   // the next record to play
    float speed = 1;
    bool paused = false;
    bool ended = false;
    char message[128] = {};
    std::vector<uint8_t> keyframe;
};

player_state& play() {
    static player_state p;
    return p;
}

void apply_player(const demo_player_record& r) {
    Player& p = match.players[r.id];
    float pos[3], dir[3];
    if (player_accept_position(r.pos, pos))
        memcpy(p.pos, pos, sizeof pos);
    if (player_accept_orientation(r.orientation, dir))
        memcpy(p.orientation, dir, sizeof dir);
    if (r.tool <= TOOL_GRENADE)
        p.tool = r.tool;
    p.input_keys = r.input_keys;
    p.fire_input = r.fire_input;
    p.alive = r.alive ? 1 : 0;
    memcpy(p.block_color, r.block_color, sizeof p.block_color);
    if (r.id == match.local_player_id) {
        match.local.health = r.health;
        match.local.ammo = r.ammo;
        match.local.ammo_reserve = r.ammo_reserve;
        match.local.blocks = r.blocks;
        match.local.grenades = r.grenades;
    }
}

void play_record(const demo_record_ref& ref) {
    player_state& s = play();
    std::span<const uint8_t> data = s.file.data(ref);
    switch (ref.kind) {
    case DEMO_RECORD_PACKET: {
        if (data.empty())
            return;
        const uint8_t id = data[0];
        // The map is the demo's own: a map start or piece (which no recorder writes) would
        // reach for the cache or a transfer.
        if (id == PACKET_MAP_START || id == PACKET_MAP_CHUNK || !network_handlers[id])
            return;
        network_handlers[id](match, data.data() + 1, data.size() - 1);
        if (id == PACKET_STATE_DATA)
            input.selection_menu = 0;  // a recording has no team to choose
        return;
    }
    case DEMO_RECORD_PLAYER: {
        demo_player_record r;
        if (demo_player_read(data, r))
            apply_player(r);
        return;
    }
    default: return;  // keyframes are for seeking; playing on, the packets carry the game
    }
}

// Plays every record up to `target` (recorder's clock), each at its own time.
void advance_to(double target) {
    player_state& s = play();
    const double end = s.file.end_time;
    if (target > end)
        target = end;
    while (s.next < s.file.records.size() && s.file.records[s.next].time <= target) {
        const demo_record_ref& r = s.file.records[s.next++];
        s.clock = r.time;
        play_record(r);
    }
    if (target > s.clock)
        s.clock = target;
    if (s.next >= s.file.records.size() && s.clock >= end) {
        s.ended = true;
        snprintf(s.message, sizeof s.message, "%s",
                 s.file.cut ? s.file.cut_message.c_str() : "End of the demo");
    }
}

// The world as the demo began and a fresh match, at the demo's start.
void restart() {
    player_state& s = play();
    match = {};
    connection = {};
    // The state data finds the map in place, as if it had come from the cache.
    connection.transfer.from_cache = 1;
    world_map_replace(s.file.map.data(), s.file.map.size());
    s.clock = s.file.header.clock_start;
    s.next = 0;
    s.ended = false;
    s.message[0] = 0;
}

// The map's columns of keyframes 0..k in order, then the rest of keyframe k.
void apply_keyframe(int k) {
    player_state& s = play();
    bool whole = true;
    for (int i = 0; i <= k; i++) {
        const demo_record_ref& ref = s.file.records[s.file.keyframes[static_cast<size_t>(i)]];
        if (!demo_inflate(s.file.data(ref), DEMO_RECORD_MAX, s.keyframe)) {
            whole = false;
            continue;
        }
        whole = demo_state_apply_columns(s.keyframe) && whole;
        if (i == k)
            whole = demo_state_apply(match, s.keyframe) && whole;
    }
    const demo_record_ref& ref = s.file.records[s.file.keyframes[static_cast<size_t>(k)]];
    s.clock = ref.time;
    s.next = s.file.keyframes[static_cast<size_t>(k)] + 1;
    if (!whole)
        log_warn("The demo's keyframes up to %.1f s do not read whole", ref.time - s.file.header.clock_start);
}

}  // namespace

bool demo_play_open(const char* path, std::string& error) {
    demo_file file;
    if (!path || !demo_file_load(path, file, error))
        return false;
    // A file whose map does not build is no game to show.
    if (!map_vxl_complete(file.map.data(), file.map.size(), world_size_x, world_size_z, world_height)) {
        error = "The demo's map does not read";
        return false;
    }
    demo_record_end();
    // No way back to a server from here: a pending attempt would end the playback.
    reconnect_forget();
    if (connection.connected)
        network_disconnect();
    player_state& s = play();
    s.file = std::move(file);
    s.playing = true;
    game_clock_follow(&s.clock);
    demo_record_suspend(true);
    s.speed = 1;
    s.paused = false;
    const std::string& server =
        s.file.header.server_name.empty() ? s.file.header.server_address : s.file.header.server_name;
    log_info("Playing the demo %s (%s, map %s, %.0f s%s)", path, server.empty() ? "no server" : server.c_str(),
             s.file.header.map_name.c_str(), s.file.length, s.file.cut ? ", cut short" : "");
    s.clock = s.file.header.clock_start - 1;  // before the start: the seek below starts afresh
    s.next = 0;
    demo_play_seek(0);
    return true;
}

void demo_play_update(double real_seconds) {
    player_state& s = play();
    if (!s.playing || s.paused || s.ended || !(real_seconds > 0))
        return;
    advance_to(s.clock + real_seconds * s.speed);
}

void demo_play_set_paused(bool paused) {
    play().paused = paused;
}

void demo_play_set_speed(float speed) {
    if (!std::isfinite(speed))
        return;
    play().speed = speed < 0.25f ? 0.25f : (speed > 8.0f ? 8.0f : speed);
}

void demo_play_seek(double time) {
    player_state& s = play();
    if (!s.playing)
        return;
    if (!std::isfinite(time) || time < 0)
        time = 0;
    if (time > s.file.length)
        time = s.file.length;
    const double start = s.file.header.clock_start;
    const double now = s.clock - start;
    const int from = demo_file_keyframe_at(s.file, time);
    // Forward within the stretch of one keyframe: the state now is already on the way.
    const bool forward = time >= now && from == demo_file_keyframe_at(s.file, now) && s.clock >= start;
    if (!forward) {
        restart();
        if (from >= 0)
            apply_keyframe(from);
    }
    s.ended = false;
    s.message[0] = 0;
    advance_to(time >= s.file.length ? s.file.end_time : start + time);
    if (!forward)
        chunk_rebuild_all();
}

demo_playback_view demo_play_view() {
    const player_state& s = play();
    demo_playback_view v;
    if (!s.playing)
        return v;
    v.time = s.clock - s.file.header.clock_start;
    v.length = s.file.length;
    v.speed = s.speed;
    v.paused = s.paused;
    v.ended = s.ended;
    snprintf(v.message, sizeof v.message, "%s", s.message);
    return v;
}

bool demo_playing() {
    return play().playing;
}

double demo_play_clock() {
    return play().clock;
}

void demo_play_close() {
    player_state& s = play();
    if (!s.playing)
        return;
    s.playing = false;
    game_clock_follow(nullptr);
    demo_record_suspend(false);
    s.file = demo_file{};
    std::vector<uint8_t>().swap(s.keyframe);
    match = {};
    connection = {};
}
