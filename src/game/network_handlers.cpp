// The handler table and the receipt effects of the packets that are neither map transfer nor
// game events: player state, block changes, game-mode objects, counters and the replies to
// the server's handshake, version and extension queries.
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/game_events.h"
#include "game/match.h"
#include "game/player.h"
#include "media/sound.h"
#include "game/map_transfer.h"
#include "game/network.h"
#include "net/packets.h"
#include "world/coords.h"
#include "world/env.h"
#include "world/world.h"

namespace {

// The particles of a destroyed block.
void burst(const float position[3], uint32_t colour) {
    particles_burst(colour, position, 2.5f, 0.25f);
}

// Red goes in the low byte, green above it and blue in the third, so {0x10, 0x20, 0x30} becomes
// 0x302010 and the top byte stays zero.
uint32_t player_colour(const Player& p) {
    return p.block_color[0] | p.block_color[1] << 8 | p.block_color[2] << 16;
}

// World centre of map cell (x, y, z), in floats so that wild coordinates cannot overflow.
void cell_centre(int32_t x, int32_t y, int32_t z, float out[3]) {
    // The map's horizontal axes x and y become the world's first and third, and its z, which grows
    // downwards, becomes the height. The 0.5 moves the point from the cell's corner to its middle.
    out[0] = static_cast<float>(x) + 0.5f;
    out[1] = coords_flip_height(static_cast<float>(z)) + 0.5f;
    out[2] = static_cast<float>(y) + 0.5f;
}

// Positions and orientations from the server go through the player module's acceptance
// before they reach a record: every later use (the collision box, drawing, hit tests) may
// floor them to cells, which is only defined for finite values inside a bounded box.
void on_position(match_state& m, const uint8_t* payload, size_t length) {
    // The record holds nothing usable until network_read succeeds, so a payload that does not
    // decode leaves the match as it was. The other handlers that read a record follow the same
    // pattern.
    PacketPositionData p;
    if (!network_read(PACKET_POSITION_DATA, read_PacketPositionData, payload, length, p))
        return;
    float pos[3];
    packet_position_to_world(p.pos, pos);
    player_accept_position(pos, match_local_player(m).pos);
}

void on_orientation(match_state& m, const uint8_t* payload, size_t length) {
    PacketOrientationData p;
    if (!network_read(PACKET_ORIENTATION_DATA, read_PacketOrientationData, payload, length, p))
        return;
    float dir[3];
    packet_vector_to_world(p.dir, dir);
    player_accept_orientation(dir, match_local_player(m).orientation);
}

void on_world_update(match_state& m, const uint8_t* payload, size_t length) {
    PacketWorldUpdate u;
    if (!network_read(PACKET_WORLD_UPDATE, read_PacketWorldUpdate, payload, length, u))
        return;
    for (const PacketWorldUpdateEntry& e : u.entries) {
        Player& p = m.players[e.player_id];
        // Absent and dead players are skipped, and so is the local one, whose place comes from its
        // own control step and from on_position.
        if (!p.connected || !p.alive || e.player_id == m.local_player_id)
            continue;
        float received[3], pos[3];
        packet_position_to_world(e.pos, received);
        if (player_accept_position(received, pos)) {
            // The test is on the squared distance, so the limit is about 0.1 units: an error of
            // 0.05 gives 0.0025 and leaves the record alone, while 0.2 gives 0.04 and moves the
            // player to the received place.
            float dx = pos[0] - p.pos[0], dy = pos[1] - p.pos[1], dz = pos[2] - p.pos[2];
            // Small corrections are left to our own simulation of the player.
            if (dx * dx + dy * dy + dz * dz > 0.010000001f)
                memcpy(p.pos, pos, sizeof pos);
        }
        // The orientation is handled apart from the position, so it still counts when the position
        // was refused or too close to matter. players_ease_views then turns the shown view toward
        // it.
        float dir[3];
        packet_vector_to_world(e.orientation, dir);
        player_accept_orientation(dir, p.orientation);
    }
}

void on_input(match_state& m, const uint8_t* payload, size_t length) {
    PacketInputData in;
    if (!network_read(PACKET_INPUT_DATA, read_PacketInputData, payload, length, in))
        return;
    Player& p = m.players[in.player_id];
    // Servers repeat the keys while they are held; a jump is the press, and only from the
    // ground. A request already made stands until the physics step takes it.
    const bool pressed = (in.keys & INPUT_JUMP) && !(p.input_keys & INPUT_JUMP);
    // The press was worked out from the old keys, so they may be overwritten only after that. If a
    // remote player on the ground sends jump bits 0, 1, 1, 0, 1 in successive packets, the second
    // and the fifth request a jump.
    if (in.player_id != m.local_player_id)
        p.input_keys = in.keys;
    if (pressed && !p.airborne)
        p.jump = 1;
}

void on_weapon_input(match_state& m, const uint8_t* payload, size_t length) {
    PacketWeaponInput in;
    if (!network_read(PACKET_WEAPON_INPUT, read_PacketWeaponInput, payload, length, in))
        return;
    if (in.player_id == m.local_player_id)
        return;
    Player& p = m.players[in.player_id];
    p.fire_input = in.input & (FIRE_PRIMARY | FIRE_SECONDARY);
    double now = game_now();
    // A packet with the bit set stamps the time anew, and one without it leaves the old time.
    // view_model_offset measures how far a grenade is pulled back from primary_time.
    if (in.input & FIRE_PRIMARY)
        p.primary_time = now;
    if (in.input & FIRE_SECONDARY)
        p.secondary_time = now;
}

void on_set_hp(match_state& m, const uint8_t* payload, size_t length) {
    PacketSetHP hp;
    if (!network_read(PACKET_SET_HP, read_PacketSetHP, payload, length, hp))
        return;
    m.local.health = hp.health;
    // Type 1 alone marks the moment of damage and plays the hit sound. The health and the first
    // two source components are stored for every type.
    if (hp.damage_type == 1) {
        m.feedback.damage_time = game_now();
        sound_play_local(SOUND_HITPLAYER);
    }
    m.feedback.damage_source[0] = hp.source[0];
    m.feedback.damage_source[1] = hp.source[1];
}

void on_grenade(match_state& m, const uint8_t* payload, size_t length) {
    PacketGrenade g;
    if (!network_read(PACKET_GRENADE, read_PacketGrenade, payload, length, g))
        return;
    grenade thrown{};
    // The team is taken from the thrower's record on receipt, so a later change of that record
    // does not reach this value.
    thrown.team = m.players[g.player_id].team;
    thrown.fuse = g.fuse;  // bounded by grenade_add
    thrown.created = game_now();
    float pos[3], velocity[3];
    packet_position_to_world(g.pos, pos);
    packet_vector_to_world(g.velocity, velocity);
    // Checked like every other position: the grenade is stepped, lit and drawn by cells.
    if (!player_accept_position(pos, thrown.pos) || !grenade_accept_velocity(velocity, thrown.velocity))
        return;
    grenade_add(thrown);
}

void on_set_tool(match_state& m, const uint8_t* payload, size_t length) {
    PacketSetTool t;
    // The read must stay the left operand, because it fills the tool that the right one tests. A
    // value above TOOL_GRENADE is dropped and the player keeps the old tool.
    if (network_read(PACKET_SET_TOOL, read_PacketSetTool, payload, length, t) && t.tool <= TOOL_GRENADE)
        m.players[t.player_id].tool = t.tool;
}

void on_set_color(match_state& m, const uint8_t* payload, size_t length) {
    PacketSetColor c;
    if (!network_read(PACKET_SET_COLOR, read_PacketSetColor, payload, length, c))
        return;
    Player& p = m.players[c.player_id];
    // Block packets carry no colour to these handlers: on_block_action and on_block_line take it
    // from this record when they run, so a change affects the blocks that follow. Red must stay in
    // slot 0, where player_colour expects it.
    p.block_color[0] = c.color.red;
    p.block_color[1] = c.color.green;
    p.block_color[2] = c.color.blue;
}

void on_short_player_data(match_state&, const uint8_t*, size_t) {
    log_warn("Unexpected ShortPlayerDataPacket");
}

void on_move_object(match_state& m, const uint8_t* payload, size_t length) {
    PacketMoveObject o;
    if (!network_read(PACKET_MOVE_OBJECT, read_PacketMoveObject, payload, length, o) ||
        !game_accept_map_position(o.pos, o.pos))
        return;
    // In this mode ids 0 and 1 are the intel of teams 0 and 1, and ids 2 and 3 are their bases, so
    // id 3 writes base[1]. Higher ids change nothing.
    if (m.game_state.mode == PACKET_MODE_CTF) {
        if (o.object_id <= 1) {
            memcpy(m.game_state.intel[o.object_id], o.pos, sizeof o.pos);
            // A set bit means that the intel is carried and that its first slot holds the
            // carrier's id, as player_render_carried_intel reads it. Storing a position there must
            // therefore go with clearing the bit; for object 1 the mask removes the value 2.
            m.game_state.intel_flags &= ~(1 << o.object_id);
        } else if (o.object_id <= 3) {
            memcpy(m.game_state.base[o.object_id - 2], o.pos, sizeof o.pos);
        }
    } else if (m.game_state.mode == PACKET_MODE_TC) {
        // The second test bounds the index by the fixed maximum whatever the count says. An
        // accepted entry is replaced whole, its team included.
        if (o.object_id < m.game_state.territory_count && o.object_id < PACKET_TERRITORY_MAX)
            m.game_state.territory[o.object_id] = {o.pos[0], o.pos[1], o.pos[2], o.team};
    }
}

void on_block_action(match_state& m, const uint8_t* payload, size_t length) {
    PacketBlockAction a;
    if (!network_read(PACKET_BLOCK_ACTION, read_PacketBlockAction, payload, length, a))
        return;
    const int32_t x = a.pos[0], y = a.pos[1], z = a.pos[2];
    float centre[3];
    cell_centre(x, y, z, centre);
    switch (a.action) {
    case 0:
        // The block takes the acting player's current colour, and the sound plays only when
        // world_build_block reports success.
        if (world_build_block(x, y, z, player_colour(m.players[a.player_id])))
            sound_play_at(SOUND_BUILD, centre);
        break;
    case 1:
        // Map z grows downwards, so this keeps the action away from the lowest levels, and no
        // particles appear for them either.
        if (z >= coords_top)
            break;
        // world_destroy_block returns the colour for the particles, since the block itself is no
        // longer there to be asked.
        burst(centre, world_destroy_block(x, y, z));
        break;
    case 2: {
        uint32_t colour = world_dig_blocks(x, y, z);
        if (z < coords_top - 1)  // the middle cell's height 63 - z is above the ground levels
            burst(centre, colour);
        break;
    }
    case 3: world_blast_blocks(x, y, z); break;
    default: break;
    }
}

void on_block_line(match_state& m, const uint8_t* payload, size_t length) {
    PacketBlockLine l;
    if (!network_read(PACKET_BLOCK_LINE, read_PacketBlockLine, payload, length, l))
        return;
    world_cell start{l.start[0], l.start[1], l.start[2]}, end{l.end[0], l.end[1], l.end[2]};
    world_place_line(start, end, player_colour(m.players[l.player_id]));
    // 64-bit sums: the coordinates come from outside and may be anything.
    const float mid[3] = {
        static_cast<float>((int64_t{start.x} + end.x) / 2) + 0.5f,
        static_cast<float>((126 - int64_t{start.z} - end.z) / 2) + 0.5f,
        static_cast<float>((int64_t{start.y} + end.y) / 2) + 0.5f,
    };
    // The sound comes from the middle of the line. The 126 is twice 63, which averages the two
    // heights 63 - z: ends at z 60 and 62 give 4 / 2 + 0.5 = 2.5. Ends at x 10 and 13 give 11.5,
    // because the integer division drops the half.
    sound_play_at(SOUND_BUILD, mid);
}

void on_progress_bar(match_state& m, const uint8_t* payload, size_t length) {
    PacketProgressBar b;
    if (!network_read(PACKET_PROGRESS_BAR, read_PacketProgressBar, payload, length, b))
        return;
    // An index at or beyond the territory count is dropped here, so a stored progress_territory
    // was within the count when it arrived.
    if (m.game_state.mode != PACKET_MODE_TC || b.territory >= m.game_state.territory_count)
        return;
    m.game_state.progress_territory = b.territory;
    m.game_state.progress_team = b.team;
    m.game_state.progress_rate = static_cast<float>(b.rate);
    // Written so that a NaN from the wire ends up as 0 as well.
    m.game_state.progress = b.progress > 1.0f ? 1.0f : (b.progress >= 0.0f ? b.progress : 0.0f);
    // Value, rate and time of receipt are replaced together, so they describe the same moment.
    m.game_state.progress_time = game_now();
}

void on_restock(match_state& m, const uint8_t* payload, size_t length) {
    PacketRestock r;
    if (!network_read(PACKET_RESTOCK, read_PacketRestock, payload, length, r))
        return;
    m.local.health = STOCK_HEALTH;
    m.local.blocks = STOCK_BLOCKS;
    m.local.grenades = STOCK_GRENADES;
    // Only the reserve is refilled; the rounds in the magazine stay as they are, unlike in
    // local_state_spawn.
    m.local.ammo_reserve = static_cast<uint8_t>(weapon_reserve(match_local_player(m).weapon));
    m.local.reloading = 0;
    sound_play_local(SOUND_SWITCH);
}

void on_fog_color(match_state&, const uint8_t* payload, size_t length) {
    PacketFogColor f;
    if (!network_read(PACKET_FOG_COLOR, read_PacketFogColor, payload, length, f))
        return;
    env_set_fog(f.color.red, f.color.green, f.color.blue);
}

void on_weapon_reload(match_state& m, const uint8_t* payload, size_t length) {
    PacketWeaponReload r;
    if (!network_read(PACKET_WEAPON_RELOAD, read_PacketWeaponReload, payload, length, r))
        return;
    // The local counters take the server's numbers. For anyone else the counts in the packet are
    // not used, and the weapon's full magazine and reserve are assumed instead.
    if (r.player_id == m.local_player_id) {
        // The server confirms our reload.
        m.local.ammo = r.ammo;
        m.local.ammo_reserve = r.reserve;
        return;
    }
    Player& p = m.players[r.player_id];
    // weapon_find yields null when it has no entry for the weapon, and the reload is then silent.
    if (const weapon_info* w = weapon_find(p.weapon))
        sound_play_player(w->reload_sound, r.player_id, p.pos);
    p.ammo = weapon_magazine(p.weapon);
    p.ammo_reserve = weapon_reserve(p.weapon);
}

void on_change_weapon(match_state& m, const uint8_t* payload, size_t length) {
    PacketChangeWeapon w;
    if (!network_read(PACKET_CHANGE_WEAPON, read_PacketChangeWeapon, payload, length, w))
        return;
    if (w.player_id == m.local_player_id) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    m.players[w.player_id].weapon = w.weapon;
}

void on_handshake(match_state&, const uint8_t* payload, size_t length) {
    // The payload goes back byte for byte without being decoded, so its layout does not matter
    // here.
    network_send(PACKET_HANDSHAKE_RETURN, payload, length);
}

void on_version_get(match_state&, const uint8_t*, size_t) {
    network_send_record(PACKET_VERSION_SEND, packet_version_client(), write_PacketVersionSend);
}

void on_ext_info(match_state&, const uint8_t* payload, size_t length) {
    PacketExtInfo info;
    if (!network_read(PACKET_EXT_INFO, read_PacketExtInfo, payload, length, info))
        return;
    if (info.count == 0) {
        log_info("Server does not support extensions");
    } else {
        log_info("Server supports the following extensions:");
        for (size_t i = 0; i < info.count; i++) {
            const PacketExtension& e = info.entries[i];
            if (e.id >= PACKET_EXTENSION_PACKETLESS)
                log_info("Extension 0x%02X of version %i (which is packetless)", e.id, e.version);
            else
                log_info("Extension 0x%02X of version %i", e.id, e.version);
        }
    }
    // The reply follows an empty list too; only a packet that fails to decode gets none.
    network_send_record(PACKET_EXT_INFO, packet_ext_info_client(), write_PacketExtInfo);
}

void on_player_properties(match_state& m, const uint8_t* payload, size_t length) {
    PacketPlayerProperties pp;
    if (!network_read(PACKET_PLAYER_PROPERTIES, read_PacketPlayerProperties, payload, length, pp))
        return;
    if (pp.sub_id != 0)
        return;
    Player& p = m.players[pp.player_id];
    p.ammo = pp.ammo;
    p.ammo_reserve = pp.reserve;
    p.score = game_score_from_wire(pp.score);
    // Health, blocks and grenades are kept for the local player alone. The ammunition is stored a
    // second time because shooting works from the local counters, not from the player record.
    if (pp.player_id == m.local_player_id) {
        m.local.health = pp.health;
        m.local.blocks = pp.blocks;
        m.local.grenades = pp.grenades;
        m.local.ammo = pp.ammo;
        m.local.ammo_reserve = pp.reserve;
    }
}

struct handler_row {
    uint8_t id;
    network_handler handler;
};

// The order of the rows has no meaning, since handler_table places them by id. If two rows shared
// an id, the later one would win.
constexpr handler_row handler_rows[] = {
    {PACKET_POSITION_DATA, on_position},
    {PACKET_ORIENTATION_DATA, on_orientation},
    {PACKET_WORLD_UPDATE, on_world_update},
    {PACKET_INPUT_DATA, on_input},
    {PACKET_WEAPON_INPUT, on_weapon_input},
    {PACKET_SET_HP, on_set_hp},
    {PACKET_GRENADE, on_grenade},
    {PACKET_SET_TOOL, on_set_tool},
    {PACKET_SET_COLOR, on_set_color},
    {PACKET_EXISTING_PLAYER, game_on_existing_player},
    {PACKET_SHORT_PLAYER_DATA, on_short_player_data},
    {PACKET_MOVE_OBJECT, on_move_object},
    {PACKET_CREATE_PLAYER, game_on_create_player},
    {PACKET_BLOCK_ACTION, on_block_action},
    {PACKET_BLOCK_LINE, on_block_line},
    {PACKET_STATE_DATA, read_PacketStateData},
    {PACKET_KILL_ACTION, game_on_kill},
    {PACKET_CHAT_MESSAGE, game_on_chat},
    {PACKET_MAP_START, read_PacketMapStart},
    {PACKET_MAP_CHUNK, read_PacketMapChunk},
    {PACKET_PLAYER_LEFT, game_on_player_left},
    {PACKET_TERRITORY_CAPTURE, game_on_territory_capture},
    {PACKET_PROGRESS_BAR, on_progress_bar},
    {PACKET_INTEL_CAPTURE, game_on_intel_capture},
    {PACKET_INTEL_PICKUP, game_on_intel_pickup},
    {PACKET_INTEL_DROP, game_on_intel_drop},
    {PACKET_RESTOCK, on_restock},
    {PACKET_FOG_COLOR, on_fog_color},
    {PACKET_WEAPON_RELOAD, on_weapon_reload},
    {PACKET_CHANGE_WEAPON, on_change_weapon},
    {PACKET_HANDSHAKE_INIT, on_handshake},
    {PACKET_VERSION_GET, on_version_get},
    {PACKET_EXT_INFO, on_ext_info},
    {PACKET_PLAYER_PROPERTIES, on_player_properties},
};

constexpr std::array<network_handler, 256> handler_table() {
    // Ids without a row keep a null pointer, so a caller must test the entry before calling it.
    std::array<network_handler, 256> table{};
    for (const handler_row& row : handler_rows)
        table[row.id] = row.handler;
    return table;
}

}  // namespace

// With constinit the build fails unless the table can be made at compile time, so the handlers are
// in place before any dynamic initialiser runs. The 256 entries cover every value of a one-byte
// id.
constinit const std::array<network_handler, 256> network_handlers = handler_table();
