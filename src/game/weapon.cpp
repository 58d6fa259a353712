/*
 * Turns the trigger into shots: for the local player with ammunition, packets and a camera kick,
 * for remote players with sound and particles only. Locally, a button press may first cut a shell
 * reload short, then weapon_trigger checks the conditions and calls weapon_shoot, which tests each
 * pellet against players and map, reports what was hit and ends in weapon_recoil. remote_fire
 * makes the same kind of trace from another player's state. Both draw on one spread sequence, so
 * the order of shots decides which spread each gets. The local counters are in match.local and
 * their timers in match.weapon_local; shots and reloads change both.
 */
#include "game/weapon.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/config.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player.h"
#include "game/network.h"
#include "net/packets.h"

namespace {
// The client's sequence: every shot it sees draws from it.
weapon_spread_state spread_state;
}

int weapon_spread_next() {
    return weapon_spread_next(spread_state);
}

void weapon_spread_reset() {
    spread_state = {};
}

void weapon_spread(const Player& p, float direction[3]) {
    weapon_spread(p, direction, spread_state);
}

// The lambda captures nothing and ignores its context argument, since world_ray_block_hit works on
// the shared world map; that is why the context is null.
hit_map hit_world_map() {
    return {[](const void*, const float origin[3], const float direction[3], float range) {
                return world_ray_block_hit(origin, direction, range);
            },
            nullptr};
}

// ---- The local player's gun ------------------------------------------------------------


namespace {

// Shots leave from the camera: the eye raised like the first-person view.
void shot_origin(const Player& p, float out[3]) {
    out[0] = p.eye[0];
    // Only the height changes. The hit test and the tracer both start from this point, so the line
    // that is seen is the line that was tested.
    out[1] = p.eye[1] + player_eye_offset(p);
    out[2] = p.eye[2];
}

// A cell is named by its corner, so half a unit on each axis reaches the middle: cell (10, 5, 3)
// gives (10.5, 5.5, 3.5).
void cell_centre(world_cell c, float out[3]) {
    out[0] = static_cast<float>(c.x) + 0.5f;
    out[1] = static_cast<float>(c.y) + 0.5f;
    out[2] = static_cast<float>(c.z) + 0.5f;
}

void block_debris(world_cell c) {
    float centre[3];
    cell_centre(c, centre);
    particles_debris(world_get_colour(c.x, c.y, c.z), centre);
}

void tracer_from(const Player& p, int weapon, const float origin[3], const float direction[3]) {
    // The shooter's own velocity is added to 8 units along the shot: direction (1, 0, 0) and
    // velocity (0.2, 0, 0) give a tracer speed of 8.2 along x.
    const float velocity[3] = {direction[0] * 8 + p.velocity[0], direction[1] * 8 + p.velocity[1],
                               direction[2] * 8 + p.velocity[2]};
    tracer_add(weapon, origin, velocity);
}

// The spent case leaves the muzzle (where the player was last drawn) along the barrel.
void add_casing(const Player& p, int weapon, double now) {
    particle c = {};
    for (int i = 0; i < 3; i++) {
        c.pos[i] = p.muzzle[i];
        c.velocity[i] = p.barrel[i] * 3.5f;
        c.orientation[i] = p.orientation[i];
    }
    c.kind = static_cast<uint8_t>(weapon);
    c.size = 0.1f;
    c.created = now;
    particle_add(c);
}

sound_sample hit_sound(body_part part) {
    return part == PART_HEAD ? SOUND_WHACK : SOUND_HITPLAYER;
}

}  // namespace

bool weapon_damage_block(world_cell cell, int amount, double now) {
    world_damage* entry = world_damage_block(cell.x, cell.y, cell.z, amount, now);
    // The time test is a negated greater-than, so a NaN difference also counts as too soon. A
    // block at 120 damage whose last request is 3 s old returns false here; after 5.1 s it goes
    // on.
    if (!entry || entry->damage < 100 || !(now - entry->last_destroy_request > 5.0f))
        return false;
    // Stamped before the ground check, so a block on the two lowest levels also waits 5 s between
    // passes although nothing is sent for it.
    entry->last_destroy_request = now;
    if (cell.y <= 1)
        return false;
    PacketBlockAction action = {};
    action.player_id = static_cast<uint8_t>(match.local_player_id);
    action.action = 1;
    const int32_t world[3] = {cell.x, cell.y, cell.z};
    packet_block_from_world(world, action.pos);
    network_send_record(PACKET_BLOCK_ACTION, action, write_PacketBlockAction);
    return true;
}

void weapon_blood(int target, body_part part) {
    static const float raised[4] = {0, 1, 0.25f, -1};  // torso, head, arms, legs
    const Player& t = match.players[target & 0xFF];
    // The range check guards the table: a part outside torso to legs gets no offset. A leg hit on
    // a player with the eye at height 40 bursts at 39.
    const float offset = part >= PART_TORSO && part <= PART_LEGS ? raised[part] : 0;
    const float at[3] = {t.eye[0], t.eye[1] + offset, t.eye[2]};
    particles_burst(COLOR_RED, at, 3.5f, 0.4f);
}

void weapon_recoil(const Player& p, const weapon_info& w, double now) {
    const double clock_ms = static_cast<double>(now) * 1000.0;
    // Converting a non-finite or huge double to an integer is undefined, so such a clock counts as
    // 0 ms.
    const int64_t m = std::isfinite(clock_ms) && std::fabs(clock_ms) < 1e15 ? static_cast<int64_t>(clock_ms) : 0;
    // The low nine bits of the milliseconds give a factor from -255.5 to 255.5, and bit 512
    // decides whether its sign is kept. At 1000 ms the low bits are 488, so the factor is 232.5
    // and stays positive; at 100 ms it is -155.5, which is flipped to 155.5.
    double h = (static_cast<double>(m & 511) - 255.5) * w.recoil_horizontal;
    if (!(m & 512))
        h = -h;
    double v = w.recoil_vertical;
    const bool aiming = p.fire_input & FIRE_SECONDARY;
    // The factors multiply: moving without aiming and being in the air kicks four times as hard.
    // Crouching halves the kick only on the ground, so a crouched walk without aiming comes out at
    // the plain value.
    if ((p.input_keys & (INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT)) && !aiming) {
        h *= 2;
        v *= 2;
    }
    if (p.airborne) {
        h *= 2;
        v *= 2;
    } else if (player_crouching(p)) {
        h /= 2;
        v /= 2;
    }
    // The orientation may come from the network and need not be of unit length; a negative
    // value under the root would make the view angle NaN for good.
    const double y = p.orientation[1];
    // A steep view reduces the sideways kick: level aim keeps all of it, while y = 0.9 leaves 1 -
    // 0.6561 = 0.3439, whose root is about 0.59.
    double level = 1 - y * y * y * y;
    if (!(level > 0))
        level = 0;
    float horizontal = static_cast<float>(camera.rot_x + h * std::sqrt(level));
    float vertical = static_cast<float>(camera.rot_y - v);
    if (vertical < 0.005f)
        vertical = 0.005f;
    if (vertical > 3.14f)
        vertical = 3.14f;
    // One step brings the angle back for a kick of less than a full turn: 6.30 becomes 0.017 and
    // -0.1 becomes 6.183.
    if (horizontal >= 6.283f)
        horizontal -= 6.283f;
    else if (horizontal < 0)
        horizontal += 6.283f;
    camera.rot_x = horizontal;
    camera.rot_y = vertical;
}

void weapon_shoot() {
    Player& p = local_player();
    const weapon_info* w = weapon_find(p.weapon);
    if (!w)
        return;
    const double now = game_now();
    float origin[3];
    shot_origin(p, origin);
    // Each pellet starts again from the unspread orientation, so the spreads do not add up.
    // However many pellets there are, weapon_trigger takes one round.
    for (int pellet = 0; pellet < w->pellets; pellet++) {
        float direction[3] = {p.orientation[0], p.orientation[1], p.orientation[2]};
        weapon_spread(p, direction);
        const hit_result hit = hit_test_combined(match.players, hit_world_map(), origin, direction, SHOT_RANGE, match.local_player_id, now);

        network_send_weapon_input(p.fire_input);
        network_send_orientation(p.orientation, now);

        // The bottom level cannot be damaged: a shot into it hits nothing.
        if (hit.kind == HIT_BLOCK && hit.block.y > 0) {
            // A shot that sent a destroy request throws no debris here. Other block hits do,
            // including those on a block at full damage that is still inside the 5 s wait.
            if (!weapon_damage_block(hit.block, w->block_damage, now))
                block_debris(hit.block);
        } else if (hit.kind == HIT_PLAYER) {
            sound_play_player(hit_sound(hit.part), hit.player, match.players[hit.player].pos);
            weapon_blood(hit.player, hit.part);
            const PacketHit packet{static_cast<uint8_t>(hit.player), static_cast<uint8_t>(hit.part)};
            network_send_record(PACKET_HIT, packet, write_PacketHit);
            // A team mate who is hit also gets the sound, the blood and the packet, but only a
            // player of another team sets the hit mark.
            if (match.players[hit.player].team != p.team)
                match.weapon_local.last_hit = now;
        }
        tracer_from(p, p.weapon, origin, direction);
    }
    weapon_recoil(p, *w, now);
    sound_play_local(w->shot_sound);
    add_casing(p, p.weapon, now);
}

void weapon_reload_update(double now) {
    if (!match.local.reloading)
        return;
    Player& p = local_player();
    const weapon_info* w = weapon_find(p.weapon);
    if (!w) {
        match.local.reloading = 0;
        return;
    }
    if (w->reload_by_shell) {
        // Each shell takes a full reload_time. With 4 of 6 loaded and 5 in reserve, the first pass
        // loads one and restarts the timer, and the second fills the magazine and ends with the
        // cocking sound.
        if (now - match.weapon_local.reload_start >= w->reload_time) {
            // The counters may have changed under the reload (the server's packets): a shell
            // moves only while there is one and room for it.
            if (match.local.ammo_reserve > 0 && match.local.ammo < w->magazine) {
                match.local.ammo++;
                match.local.ammo_reserve--;
            }
            if (match.local.ammo < w->magazine && match.local.ammo_reserve > 0) {
                match.weapon_local.reload_start = now;
                sound_play_local(w->reload_sound);
            } else {
                match.local.reloading = 0;
                sound_play_local(SOUND_COCK);
            }
        }
    } else if (now - match.weapon_local.reload_start >= w->reload_time) {
        // The smallest of room, reserve and magazine size moves: magazine 10 with 7 loaded and 2
        // in reserve gives 2. If the magazine holds more than its size, the room is negative and
        // the outer max makes it 0.
        const int n =
            std::max(0, std::min({w->magazine - match.local.ammo, static_cast<int>(match.local.ammo_reserve), w->magazine}));
        match.local.ammo = static_cast<uint8_t>(match.local.ammo + n);
        match.local.ammo_reserve = static_cast<uint8_t>(match.local.ammo_reserve - n);
        match.local.reloading = 0;
    }
    // The ready time moves along with each frame of the reload, so weapon_trigger holds fire until
    // 0.5 s after it ends, and the tool bar stays up meanwhile.
    if (match.local.reloading && p.tool == TOOL_GUN) {
        p.tool_ready_time = now;
        p.toolbar_time = now;
        p.toolbar_shown = 1;
    }
}

void weapon_trigger(double now) {
    Player& p = local_player();
    if (p.tool != TOOL_GUN || !(p.fire_input & FIRE_PRIMARY) || now - p.tool_ready_time < 0.5f)
        return;
    const weapon_info* w = weapon_find(p.weapon);
    if (!w || match.local.ammo == 0 || now - match.weapon_local.last_shot < w->delay)
        return;
    weapon_shoot();
    match.local.ammo--;
    // weapon_local.last_shot paces this trigger; the Player field is the one remote_fire uses for
    // the other players.
    match.weapon_local.last_shot = now;
    p.last_shot = now;
}

void weapon_reload() {
    Player& p = local_player();
    if (camera.mode != CAMERA_FIRST_PERSON || p.tool != TOOL_GUN || match.local.ammo_reserve == 0 || match.local.reloading)
        return;
    const weapon_info* w = weapon_find(p.weapon);
    if (!w)
        return;
    const int room = std::min(std::min(w->magazine, static_cast<int>(match.local.ammo_reserve)), w->magazine - match.local.ammo);
    if (room <= 0)
        return;
    match.local.reloading = 1;
    match.weapon_local.reload_start = game_now();
    sound_play_local(w->reload_sound);
    // The packet carries the counters from before the reload, because rounds move only later, in
    // weapon_reload_update.
    const PacketWeaponReload packet{static_cast<uint8_t>(match.local_player_id), match.local.ammo, match.local.ammo_reserve};
    network_send_record(PACKET_WEAPON_RELOAD, packet, write_PacketWeaponReload);
}

void weapon_primary_press(double now) {
    Player& p = local_player();
    const weapon_info* w = weapon_find(p.weapon);
    if (!w)
        return;
    // Shells go in one by one, so a shot may cut the reload short.
    if (match.local.reloading && w->reload_by_shell) {
        match.local.reloading = 0;
        p.use_time = 0;
        // Drops the 0.5 s wait that the reload kept renewing, so the same press can fire the
        // shells already loaded.
        p.tool_ready_time = 0;
        p.toolbar_shown = 0;
    }
    if (match.local.ammo == 0 && now - p.use_time >= 0.5f) {
        sound_play_local(SOUND_EMPTY);
        message_centre_set("RELOAD", COLOR_RED, 0.4f);
    }
}

void weapon_secondary_press() {
    Player& p = local_player();
    if (!settings.hold_down_sights && !p.toolbar_shown)
        p.fire_input ^= FIRE_SECONDARY;
}

void remote_fire(int id) {
    if (id < 0 || id >= PLAYERS_MAX || id == match.local_player_id)
        return;
    Player& p = match.players[id];
    if (!p.connected || !p.alive || p.tool != TOOL_GUN || !(p.fire_input & FIRE_PRIMARY))
        return;
    const weapon_info* w = weapon_find(p.weapon);
    const double now = game_now();
    // The round is taken from the player's own ammo field, not from match.local. With a delay of
    // 0.1 s and frames 0.03 s apart, a held trigger fires on every fourth frame.
    if (!w || p.ammo < 1 || !(now - p.last_shot > w->delay))
        return;
    p.ammo--;
    sound_play_player(w->shot_sound, id, match.players[id].pos);
    float direction[3] = {p.orientation[0], p.orientation[1], p.orientation[2]};
    weapon_spread(p, direction);
    float origin[3];
    shot_origin(p, origin);
    const hit_result hit = hit_test_combined(match.players, hit_world_map(), origin, direction, SHOT_RANGE, id, now);
    tracer_from(p, p.weapon, origin, direction);
    add_casing(p, p.weapon, now);
    if (hit.kind == HIT_BLOCK) {
        block_debris(hit.block);
    } else if (hit.kind == HIT_PLAYER) {
        sound_play_player(hit_sound(hit.part), hit.player, match.players[hit.player].pos);
        weapon_blood(hit.player, hit.part);
    }
    p.last_shot = now;
}
