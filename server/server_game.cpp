// The rules of the practice server: one handler per packet a joined player may send, and
// the game events they lead to.
#include "server.h"
#include "server_judge.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "rules/weapons.h"
#include "rules/projectile.h"
#include "world/collapse.h"
#include "world/world.h"

namespace {

// Gives the player's place in map coordinates, the form that packets and the checks in these
// handlers use. Map z grows downward: a smaller z is higher up, and the feet lie at a larger z
// than the position itself.
void map_position(const server_state& s, int id, float out[3]) {
    packet_position_from_world(s.players[id].pos, out);
}

// The eye is moved along with the body, so that after a spawn or a correction nothing measured
// from the eye still starts at the old place.
void set_map_position(server_state& s, int id, const float pos[3]) {
    packet_position_to_world(pos, s.players[id].pos);
    for (int i = 0; i < 3; i++)
        s.players[id].eye[i] = s.players[id].pos[i];
}

int32_t ground_level(const server_state& s, int32_t x, int32_t y) {
    return server_ground_level(s, x, y);
}

// Clients and the server see the same map and run the same search, so the groups a block
// change cuts loose fall on every side alike; the server removes them from its map here.
void settle_collapse(server_state& s) {
    collapse_settle(s.world);
}

// A negative `to` sends the line to everyone, otherwise only that player gets it. Text longer than
// the packet's field is cut, and it stays terminated.
void send_chat(server_state& s, int to, uint8_t from, uint8_t type, const char* text) {
    PacketChatMessage c{};
    c.player_id = from;
    c.chat_type = type;
    std::snprintf(c.text, sizeof c.text, "%s", text);
    std::vector<uint8_t> out;
    write_PacketChatMessage(c, out);
    if (to < 0)
        server_broadcast(s, PACKET_CHAT_MESSAGE, out);
    else
        server_send(s, to, PACKET_CHAT_MESSAGE, out);
}

void send_position(server_state& s, int id, const float pos[3]) {
    PacketPositionData p{};
    std::memcpy(p.pos, pos, sizeof p.pos);
    std::vector<uint8_t> out;
    write_PacketPositionData(p, out);
    server_send(s, id, PACKET_POSITION_DATA, out);
}

void send_move_object(server_state& s, uint8_t object, const float pos[3]) {
    PacketMoveObject m{};
    m.object_id = object;
    std::memcpy(m.pos, pos, sizeof m.pos);
    std::vector<uint8_t> out;
    write_PacketMoveObject(m, out);
    server_broadcast(s, PACKET_MOVE_OBJECT, out);
}

// Restock: full health, blocks, grenades and reserve.
void restock(server_state& s, int id) {
    server_client& c = s.clients[id];
    Player& p = s.players[id];
    c.health = SERVER_HEALTH_MAX;
    c.blocks = SERVER_BLOCKS_MAX;
    c.grenades = SERVER_GRENADES_MAX;
    // Only the reserve is refilled; the rounds in the magazine stay as they are.
    p.ammo_reserve = server_weapon_reserve(p.weapon);
    // A reload under way is dropped here. Left running, it would end by taking its rounds from the
    // reserve that was just filled.
    c.reloading = false;
    c.last_restock = s.now;
    std::vector<uint8_t> out;
    write_PacketRestock({static_cast<uint8_t>(id)}, out);
    server_send(s, id, PACKET_RESTOCK, out);
}

// Puts a player into the game with a fresh body and full stock. Joining, the end of a respawn
// wait, a new round and a change of side all come through here, and p.team and p.weapon must be
// set before, since the place, the rounds and the packet depend on them.
void spawn(server_state& s, int id) {
    server_client& c = s.clients[id];
    Player& p = s.players[id];
    float pos[3];
    server_spawn_point(s, p.team, pos);
    set_map_position(s, id, pos);
    // The spawn point becomes the last accepted position. Without this the first report after a
    // respawn would be measured from the place of death and refused as too long a way.
    std::memcpy(c.good_pos, pos, sizeof pos);
    c.good_time = s.now;
    c.ground_z = pos[2] + SERVER_FEET_BELOW;
    c.ground_time = s.now;
    // The budget of ground that on_position draws on starts anew, sized for SERVER_REPORT_GAP_MAX
    // seconds of running.
    c.ground = server_bucket_make(SERVER_RUN_SPEED * SERVER_REPORT_GAP_MAX, SERVER_RUN_SPEED, s.now);
    p.velocity[0] = p.velocity[1] = p.velocity[2] = 0;
    p.orientation[0] = p.team == 0 ? 1.0f : -1.0f;
    p.orientation[1] = p.orientation[2] = 0;
    // Spectators are created and announced like everyone else but are never alive, so each handler
    // that asks for a living player turns them away, and hits and blasts pass them by.
    p.alive = p.team != TEAM_SPECTATOR;
    p.tool = TOOL_GUN;
    p.input_keys = 0;
    p.fire_input = 0;
    p.ammo = server_weapon_magazine(p.weapon);
    p.ammo_reserve = server_weapon_reserve(p.weapon);
    c.health = SERVER_HEALTH_MAX;
    c.blocks = SERVER_BLOCKS_MAX;
    c.grenades = SERVER_GRENADES_MAX;
    // -1 means that no respawn is due. server_game_step spawns whoever has a time of 0 or more
    // that has come, so a stale time would spawn him again on each step. back_at is left alone,
    // because on_change_team still needs it.
    c.respawn_at = -1;
    c.reloading = false;
    // Pellets left from a shot of the last life must not count as paid hits in this one.
    c.pellets_left = 0;
    PacketCreatePlayer cp{};
    cp.player_id = static_cast<uint8_t>(id);
    cp.weapon = p.weapon;
    cp.team = p.team;
    std::memcpy(cp.pos, pos, sizeof pos);
    server_copy_text(cp.name, sizeof cp.name, p.name);
    std::vector<uint8_t> out;
    write_PacketCreatePlayer(cp, out);
    server_broadcast(s, PACKET_CREATE_PLAYER, out);
}

// Puts down the intel this player carries, if he has one. `t` is the team that owns the intel, and
// carrier[t] is the id of the player holding it, or -1.
void drop_intel(server_state& s, int id) {
    for (int t = 0; t < 2; t++) {
        if (s.ctf.carrier[t] != id)
            continue;
        s.ctf.carrier[t] = -1;
        float pos[3];
        map_position(s, id, pos);
        // The place is clamped to the 512 by 512 map before the ground is looked up. The intel
        // then lies in the middle of the cell, on the topmost solid block of its column: x 100.7
        // becomes cell 100 and a drop at 100.5.
        const int32_t x = std::clamp(static_cast<int32_t>(pos[0]), 0, 511);
        const int32_t y = std::clamp(static_cast<int32_t>(pos[1]), 0, 511);
        const float drop[3] = {x + 0.5f, y + 0.5f, static_cast<float>(ground_level(s, x, y))};
        std::memcpy(s.ctf.intel[t], drop, sizeof drop);
        PacketIntelDrop d{};
        d.player_id = static_cast<uint8_t>(id);
        std::memcpy(d.pos, drop, sizeof drop);
        std::vector<uint8_t> out;
        write_PacketIntelDrop(d, out);
        server_broadcast(s, PACKET_INTEL_DROP, out);
    }
}

// The touch area is a box: each axis is compared on its own, so a corner of the box lies farther
// away than SERVER_TOUCH_RADIUS.
bool touches_at(const float feet[3], const float object[3]) {
    return std::fabs(feet[0] - object[0]) <= SERVER_TOUCH_RADIUS &&
           std::fabs(feet[1] - object[1]) <= SERVER_TOUCH_RADIUS &&
           std::fabs(feet[2] - object[2]) <= SERVER_TOUCH_RADIUS;
}

// Whether the feet, on their way from `from` to `to`, came within touch of an object: the
// way is tested in steps shorter than the touch box, so no crossing slips between two.
bool touches(const float from[3], const float to[3], const float object[3]) {
    const float length = std::sqrt(server_distance_squared(from, to));
    // A way of 2.5 touch radii gives 3 steps of about 0.83 radii each. A player who did not move
    // still gets one step, which keeps the division below away from zero.
    const int steps = std::clamp(static_cast<int>(length / SERVER_TOUCH_RADIUS) + 1, 1, 256);
    // Both ends are tested, as i runs from 0 to steps inclusive.
    for (int i = 0; i <= steps; i++) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const float at[3] = {from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t,
                             from[2] + (to[2] - from[2]) * t};
        if (touches_at(at, object))
            return true;
    }
    return false;
}

// Scores, carriers and both intels are put back first, then everyone on a team is spawned again.
// The players' own scores are kept.
void new_round(server_state& s) {
    s.ctf.score[0] = s.ctf.score[1] = 0;
    for (int t = 0; t < 2; t++) {
        s.ctf.carrier[t] = -1;
        std::memcpy(s.ctf.intel[t], s.ctf.intel_home[t], sizeof s.ctf.intel[t]);
        // Object ids 0 and 1 in the move packet are the two teams' intels.
        send_move_object(s, static_cast<uint8_t>(t), s.ctf.intel[t]);
    }
    server_new_round(s);
}

// Intel pickup, capture and base restock for a player that came from `came_from` (map
// coordinates) to a newly accepted position.
void objectives(server_state& s, int id, const float came_from[3]) {
    const Player& p = s.players[id];
    // Past this check the team is 0 or 1, which is what makes 1 - team the enemy and keeps the
    // indexes below in range.
    if (!p.alive || !server_is_team(p.team) || s.mode != PACKET_MODE_CTF)
        return;
    const int team = p.team, enemy = 1 - team;
    float feet[3], start[3];
    map_position(s, id, feet);
    // Both ends of the way are lowered from the position to the feet, since the intel and the
    // bases stand at ground level. Down is plus in map z.
    feet[2] += 2.25f;
    std::memcpy(start, came_from, sizeof start);
    start[2] += 2.25f;
    // An intel can be taken only while nobody carries it, which also keeps the carrier from
    // picking it up again at each report.
    if (s.ctf.carrier[enemy] < 0 && touches(start, feet, s.ctf.intel[enemy])) {
        s.ctf.carrier[enemy] = id;
        std::vector<uint8_t> out;
        write_PacketIntelPickup({static_cast<uint8_t>(id)}, out);
        server_broadcast(s, PACKET_INTEL_PICKUP, out);
    }
    if (!touches(start, feet, s.ctf.base[team]))
        return;
    // Only carrying the enemy intel to the own base matters; the own intel need not be at home. A
    // pickup made just above counts too, when the same stretch of way also touches the base.
    if (s.ctf.carrier[enemy] == id) {
        s.ctf.carrier[enemy] = -1;
        s.ctf.score[team]++;
        s.players[id].score += 10;
        // Decided after the score went up: with a limit of 3, the capture that makes it 3 is sent
        // as the winning one.
        const bool winning = s.ctf.score[team] >= s.ctf.capture_limit;
        std::vector<uint8_t> out;
        write_PacketIntelCapture({static_cast<uint8_t>(id), static_cast<uint8_t>(winning)}, out);
        server_broadcast(s, PACKET_INTEL_CAPTURE, out);
        std::memcpy(s.ctf.intel[enemy], s.ctf.intel_home[enemy], sizeof s.ctf.intel[enemy]);
        send_move_object(s, static_cast<uint8_t>(enemy), s.ctf.intel[enemy]);
        if (winning) {
            log_info("%s team wins the round", SERVER_TEAM_NAMES[team]);
            new_round(s);
            // new_round has just spawned this player with full stock somewhere else, so the
            // restock below must not run for the place he left.
            return;
        }
    }
    // A player who stays at his base is restocked at most once in 10 seconds. A spawn does not
    // start this wait, only a restock does.
    if (s.now - s.clients[id].last_restock > 10)
        restock(s, id);
}

// The common gate of the tool handlers: alive, on a playing team, and with this tool in hand as
// the server last heard it.
bool holding(const server_state& s, int id, uint8_t tool) {
    return s.players[id].alive && s.players[id].tool == tool && server_is_team(s.players[id].team);
}

// Packs the colour with red in the lowest byte, then green, then blue: red 255, green 128, blue 0
// gives 0x0080FF.
uint32_t block_colour(const server_state& s, int id) {
    const Player& p = s.players[id];
    return static_cast<uint32_t>(p.block_color[0]) | static_cast<uint32_t>(p.block_color[1]) << 8 |
           static_cast<uint32_t>(p.block_color[2]) << 16;
}

// Looks at the six cells that share a face with this one; cells touching only at an edge or corner
// do not hold a block. The bounds test comes first, so no cell outside the map is looked up.
bool next_to_solid(const server_state& s, int32_t x, int32_t y, int32_t z) {
    static const int32_t d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& o : d) {
        const int32_t nx = x + o[0], ny = y + o[1], nz = z + o[2];
        if (world_map_is_inside(nx, ny, nz) && world_clip_solid(s.world, nx, ny, nz))
            return true;
    }
    return false;
}

// To be called after each edit of the map. Loose groups fall first, so the raised version number
// stands for the settled map.
void map_changed(server_state& s) {
    settle_collapse(s);
    s.map_changed = true;
    s.map_version++;
}

// ---- Handlers: one per packet id a client may send -------------------------------------

void note_ground(server_state& s, int id) {
    // The ground level is noted only while he stands. In the air the last level and its time stay,
    // so they tell where and when he last had ground under him.
    const player_solidity solid = server_player_solidity(s);
    float pos[3];
    map_position(s, id, pos);
    if (server_standing_at(solid, pos)) {
        s.clients[id].ground_z = pos[2] + SERVER_FEET_BELOW;
        s.clients[id].ground_time = s.now;
    }
}

// Judges a client's report of its own place. An accepted report moves the server's body there and
// becomes the base for the next one; a refused one sends the client back. Objectives are looked at
// only for accepted reports.
void on_position(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketPositionData p;
    if (!read_PacketPositionData(payload, p) || !s.players[id].alive)
        return;
    server_client& c = s.clients[id];
    // Clients report at most once a second, so a shorter gap only means the network
    // bunched two reports; a longer one is capped so that standing still earns nothing.
    const float seconds = std::clamp(server_since_report(s, id), 1.0f, SERVER_REPORT_GAP_MAX);
    // Only the way across the map is charged to the budget, so falling costs nothing. With dx 3
    // and dy 4 the way is 5, less SERVER_MOVE_MARGIN and never below 0.
    const float dx = p.pos[0] - c.good_pos[0], dy = p.pos[1] - c.good_pos[1];
    const float way = std::max(0.0f, std::sqrt(dx * dx + dy * dy) - SERVER_MOVE_MARGIN);
    // This is where step_humans has him now. It must be read before set_map_position overwrites
    // it, as both the check and the way back use it.
    float simulated[3];
    map_position(s, id, simulated);
    // Bunched reports pass the per-report bound one by one; the budget of ground covered
    // over time holds them to the running speed all the same.
    if (!server_move_allowed(c.good_pos, p.pos, seconds) || !std::isfinite(way) ||
        !server_body_may_be_at(s, c, simulated, p.pos) || !server_bucket_take(c.ground, s.now, way)) {
        // Back to where the server's step has him, when that is a place a body can be.
        const player_solidity solid = server_player_solidity(s);
        const float* back =
            server_position_valid(simulated) && !server_core_in_solid(solid, simulated) ? simulated : c.good_pos;
        // `back` may point at c.good_pos itself, so the place is copied out before good_pos is
        // written; copying it straight over would be a memcpy onto itself.
        float to[3];
        std::memcpy(to, back, sizeof to);
        // The correction counts as the accepted position from now on, so the client's next report
        // is measured from where it was sent back to.
        std::memcpy(c.good_pos, to, sizeof to);
        c.good_time = s.now;
        set_map_position(s, id, to);
        send_position(s, id, to);
        return;
    }
    // The old accepted position is saved before it is overwritten: objectives needs the whole way,
    // to catch an intel or a base that was passed between two reports.
    float from[3];
    std::memcpy(from, c.good_pos, sizeof from);
    std::memcpy(c.good_pos, p.pos, sizeof p.pos);
    c.good_time = s.now;
    set_map_position(s, id, p.pos);
    note_ground(s, id);
    objectives(s, id, from);
}

void on_orientation(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketOrientationData o;
    if (!read_PacketOrientationData(payload, o))
        return;
    // Directions a little off unit length are accepted and scaled, so (0, 0, 1.2) becomes (0, 0,
    // 1). A zero vector and values that are not finite are refused here, before the division.
    const float length = std::sqrt(o.dir[0] * o.dir[0] + o.dir[1] * o.dir[1] + o.dir[2] * o.dir[2]);
    if (!std::isfinite(length) || length < 0.5f || length > 1.5f)
        return;
    for (float& v : o.dir)
        v /= length;
    packet_vector_to_world(o.dir, s.players[id].orientation);
}

// What a player did, told to everyone else: the packet carries the sender's own id, whatever
// the client wrote there.
template <typename P>
void relay(server_state& s, int id, uint8_t packet_id, P& packet, void (*write)(const P&, std::vector<uint8_t>&)) {
    packet.player_id = static_cast<uint8_t>(id);
    std::vector<uint8_t> out;
    write(packet, out);
    server_broadcast(s, packet_id, out, id);
}

void on_input(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketInputData in;
    if (!read_PacketInputData(payload, in) || !s.players[id].alive)
        return;
    // These keys drive the body in step_humans until the next input packet, so they hold for as
    // long as the client sends no change.
    s.players[id].input_keys = in.keys;
    relay(s, id, PACKET_INPUT_DATA, in, write_PacketInputData);
}

void on_weapon_input(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketWeaponInput in;
    if (!read_PacketWeaponInput(payload, in) || !s.players[id].alive)
        return;
    // Bits other than the two fire buttons are removed before the value is stored, so the other
    // clients get the trimmed value as well.
    in.input &= FIRE_PRIMARY | FIRE_SECONDARY;
    s.players[id].fire_input = in.input;
    relay(s, id, PACKET_WEAPON_INPUT, in, write_PacketWeaponInput);
}

// A gun hit counts against the rounds and the weapon's rate: the first hit of a shot takes a
// round, the other pellets of the same shotgun blast ride along with it.
bool take_shot(server_state& s, int id) {
    // Decides whether a hit is paid for, and takes the payment. True means that the hit may do
    // damage; on_hit asks this last, after all checks that could refuse the hit for free.
    server_client& c = s.clients[id];
    Player& p = s.players[id];
    const float delay = server_weapon_delay(p.weapon);
    if (c.reloading) {
        const weapon_info* w = weapon_find(p.weapon);
        // Only weapons loaded shell by shell can break off a reload by firing. With the others,
        // hits during the reload are refused.
        if (!w || !w->reload_by_shell)
            return false;
        // Firing cancels a shotgun reload: the shells already loaded stay.
        const int loaded =
            std::min(c.reload_rounds, static_cast<int>((s.now - c.reload_start) / server_reload_time(p.weapon, 1)));
        // The shells finished so far move from the reserve to the weapon. At 0.5 s a shell, firing
        // 1.2 s after the start keeps 2, and never more than the reload set out to load.
        p.ammo += loaded;
        p.ammo_reserve -= loaded;
        c.reloading = false;
    }
    // Further hits of one blast pass without a round, but only within half the weapon's delay, so
    // pellets that missed cannot be used up by a later shot. With a delay of 1 s they must arrive
    // within 0.5 s.
    if (c.pellets_left > 0 && s.now - c.shot_time < delay * 0.5f) {
        c.pellets_left--;
        return true;
    }
    // The rounds are checked before the clock, so an empty weapon does not use up firing time.
    if (p.ammo <= 0 || !server_clock_take(c.gun_clock, delay, 1, s.now))
        return false;
    p.ammo--;
    c.shot_time = s.now;
    // A blast of 8 pellets leaves 7 free hits after this one. With a single pellet it leaves 0,
    // and each hit costs its own round.
    c.pellets_left = server_weapon_pellets(p.weapon) - 1;
    return true;
}

// The spade strikes once every this many seconds, and a block takes two strikes.
constexpr float SPADE_DELAY = 0.2f;
// Breaking a block charges the spade's clock for two strikes, 0.4 s in all, while hitting a player
// charges it for one, 0.2 s. Both use the same clock, so the two cannot be done side by side.
constexpr int SPADE_DESTROY_STRIKES = 2;

// Clients report their own hits, and this handler decides which of them count: the target must be
// a living enemy, the tool must be in hand, the hit must be plausible from where the server has
// both, and the shot must be paid for.
void on_hit(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketHit h;
    if (!read_PacketHit(payload, h) || h.hit_type > SERVER_HIT_MELEE)
        return;
    const int target = h.target_id;
    if (!server_slot_used(s, target) || target == id || !s.players[target].alive ||
        s.players[target].team == s.players[id].team)
        return;
    const bool melee = h.hit_type == SERVER_HIT_MELEE;
    if (melee) {
        // The clock is asked last, so a strike that is refused for another reason costs no time.
        if (!holding(s, id, TOOL_SPADE) || !server_hit_plausible(s, id, target, SERVER_SPADE_REACH, 0) ||
            !server_clock_take(s.clients[id].spade_clock, SPADE_DELAY, 1, s.now))
            return;
    } else {
        // Two spreads on each of three axes make an offset of at most 2 times the square root of
        // 3, about 3.46 spreads; the 3.5 below rounds that up.
        const weapon_info* w = weapon_find(s.players[id].weapon);
        // The spread adds up to two spreads per axis to the direction.
        if (!holding(s, id, TOOL_GUN) || !w || !server_hit_plausible(s, id, target, SERVER_GUN_REACH, 3.5f * w->spread) ||
            !take_shot(s, id))
            return;
    }
    // The attacker's place goes along as the source of the damage, which the victim's client
    // receives with its new health.
    float from[3];
    map_position(s, id, from);
    server_damage(s, target, id, server_hit_damage(s.players[id].weapon, h.hit_type), server_hit_kill_type(h.hit_type),
                  from);
}

// Takes over a thrown grenade. The claimed start must be close to the thrower's eye with a clear
// line to it, and the fuse and speed must lie within bounds; from then on the server flies its own
// copy.
void on_grenade(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketGrenade g;
    if (!read_PacketGrenade(payload, g) || !holding(s, id, TOOL_GRENADE))
        return;
    server_client& c = s.clients[id];
    if (c.grenades <= 0 || !std::isfinite(g.fuse) || g.fuse < 0 || g.fuse > SERVER_GRENADE_FUSE_MAX)
        return;
    float eye[3], start[3];
    server_eye(s, id, eye);
    if (!server_position_valid(g.pos))
        return;
    packet_position_to_world(g.pos, start);
    // The reach is widened by the player's slack, and the comparison uses squares to spare a
    // square root.
    const float reach = SERVER_GRENADE_START_REACH + server_slack(s, id);
    if (server_distance_squared(eye, start) > reach * reach || !server_line_clear(s, eye, start, 0.3f))
        return;
    // A speed of up to 5 is accepted, compared as a square: a velocity of (3, 4, 0) gives exactly
    // 25 and passes.
    const float speed2 = g.velocity[0] * g.velocity[0] + g.velocity[1] * g.velocity[1] + g.velocity[2] * g.velocity[2];
    if (!std::isfinite(speed2) || speed2 > 25 || !server_bucket_take(c.throws, s.now))
        return;
    c.grenades--;
    // The owner's serial is kept beside the slot number, because the slot may have a new player by
    // the time the grenade goes off. The team is the one at the time of the throw.
    server_grenade flying{};
    flying.owner = static_cast<uint8_t>(id);
    flying.owner_serial = c.serial;
    flying.team = s.players[id].team;
    flying.explode_at = s.now + g.fuse;
    std::memcpy(flying.pos, g.pos, sizeof g.pos);
    std::memcpy(flying.velocity, g.velocity, sizeof g.velocity);
    s.grenades.push_back(flying);
    // The thrower simulates its own copy already.
    relay(s, id, PACKET_GRENADE, g, write_PacketGrenade);
}

void on_set_tool(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketSetTool t;
    if (!read_PacketSetTool(payload, t) || t.tool > TOOL_GRENADE || !s.players[id].alive)
        return;
    s.players[id].tool = t.tool;
    relay(s, id, PACKET_SET_TOOL, t, write_PacketSetTool);
}

void on_set_color(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketSetColor c;
    if (!read_PacketSetColor(payload, c))
        return;
    s.players[id].block_color[0] = c.color.red;
    s.players[id].block_color[1] = c.color.green;
    s.players[id].block_color[2] = c.color.blue;
    relay(s, id, PACKET_SET_COLOR, c, write_PacketSetColor);
}

// Printable ASCII only, cut to the name field, never empty, never a name in use.
void choose_name(const server_state& s, int id, const char* wanted, char out[PACKET_NAME_SIZE]) {
    // Room for 15 characters and the terminator. The array starts zeroed, so the name is
    // terminated wherever copying stops.
    char base[16] = {};
    size_t n = 0;
    for (const char* c = wanted; *c && n < sizeof base - 1; c++)
        if (*c >= 32 && *c < 127)
            base[n++] = *c;
    // Spaces at the end are cut, and a name made only of spaces ends up empty and becomes
    // "Player".
    while (n > 0 && base[n - 1] == ' ')
        base[--n] = 0;
    if (n == 0)
        std::snprintf(base, sizeof base, "Player");
    std::snprintf(out, PACKET_NAME_SIZE, "%s", base);
    // Tries the plain name first, then numbers from 2 on: with "Bob" and "Bob2" in use the result
    // is "Bob3". The own slot is left out, so a player's earlier name does not block him.
    for (int suffix = 2;; suffix++) {
        bool taken = false;
        for (int other = 0; other < SERVER_SLOTS; other++)
            if (other != id && s.clients[other].stage == STAGE_PLAYING && std::strcmp(s.players[other].name, out) == 0)
                taken = true;
        if (!taken)
            return;
        std::snprintf(out, PACKET_NAME_SIZE, "%s%d", base, suffix);
    }
}

void on_join(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketExistingPlayer e;
    server_client& c = s.clients[id];
    // Joining works only from the choosing stage, so a second join packet from someone already in
    // the game is dropped.
    if (c.stage != STAGE_CHOOSING || !read_PacketExistingPlayer(payload, e))
        return;
    if (!server_is_team(e.team) && e.team != TEAM_SPECTATOR)
        return;
    // An unknown weapon does not refuse the join; the player gets a rifle.
    if (!weapon_find(e.weapon))
        e.weapon = WEAPON_RIFLE;
    Player& p = s.players[id];
    choose_name(s, id, e.name, p.name);
    p.team = e.team;
    p.weapon = e.weapon;
    p.block_color[0] = e.color.red;
    p.block_color[1] = e.color.green;
    p.block_color[2] = e.color.blue;
    p.score = 0;
    p.connected = 1;
    // From here on the handlers marked playing_only accept his packets and the game step includes
    // him. Name, team and weapon are already set by then, as spawn announces them.
    c.stage = STAGE_PLAYING;
    if (server_is_team(p.team))
        log_info("%s joined the %s team", p.name, SERVER_TEAM_NAMES[p.team]);
    else
        log_info("%s joined the spectators", p.name);
    spawn(s, id);
}

// Unlike relay, this leaves nobody out: the player who acted receives his own block change as
// well.
void broadcast_block_action(server_state& s, int id, uint8_t action, int32_t x, int32_t y, int32_t z) {
    PacketBlockAction a{};
    a.player_id = static_cast<uint8_t>(id);
    a.action = action;
    a.pos[0] = x;
    a.pos[1] = y;
    a.pos[2] = z;
    std::vector<uint8_t> out;
    write_PacketBlockAction(a, out);
    server_broadcast(s, PACKET_BLOCK_ACTION, out);
}

// Each case either returns, leaving map and clients untouched, or pays, edits the map and breaks
// out to the shared end, where the change is announced and the map settled.
void on_block_action(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketBlockAction a;
    if (!read_PacketBlockAction(payload, a))
        return;
    server_client& c = s.clients[id];
    Player& p = s.players[id];
    const int32_t x = a.pos[0], y = a.pos[1], z = a.pos[2];
    float eye[3];
    // The reach checks work on map cells, hence the eye in map coordinates here; the aim check for
    // gunfire below fetches it in world coordinates.
    server_eye_map(s, id, eye);
    const float slack = server_slack(s, id);
    switch (a.action) {
    case 0: {  // build: an empty cell beside a solid one, in reach and in sight
        if (!holding(s, id, TOOL_BLOCK) || c.blocks <= 0 || !server_build_cell_valid(x, y, z) ||
            world_clip_solid(s.world, x, y, z) || !next_to_solid(s, x, y, z) ||
            !server_within_reach(eye, x, y, z, SERVER_BUILD_REACH, slack))
            return;
        // The budget is drawn on last, so builds that were refused anyway do not count against the
        // rate.
        if (!server_empty_cell_in_sight(s, id, x, y, z) || !server_bucket_take(c.builds, s.now))
            return;
        c.blocks--;
        world_build_block(s.world, x, y, z, block_colour(s, id));
        break;
    }
    case 1: {  // destroy one block, by the spade or by gunfire, as the client counts damage
        const bool spade = holding(s, id, TOOL_SPADE);
        if ((!spade && !holding(s, id, TOOL_GUN)) || !server_destroy_cell_valid(x, y, z) || !world_clip_solid(s.world, x, y, z) ||
            !server_within_reach(eye, x, y, z, spade ? SERVER_SPADE_REACH : SERVER_GUN_REACH, slack) ||
            !server_cell_in_sight(s, id, x, y, z))
            return;
        if (spade) {
            if (!server_clock_take(c.spade_clock, SPADE_DELAY, SPADE_DESTROY_STRIKES, s.now))
                return;
            // A block broken with the spade goes into the player's stock, up to the maximum.
            // Blocks broken by gunfire give nothing.
            c.blocks = std::min(c.blocks + 1, SERVER_BLOCKS_MAX);
        } else {
            // The shots that broke it were misses to the server until now: they are paid here,
            // in rounds and in the weapon's time, and the last of them was aimed at the cell.
            const int shots = server_gun_destroy_shots(p.weapon);
            const weapon_info* w = weapon_find(p.weapon);
            float from[3], to[3];
            server_eye(s, id, from);
            server_cell_centre(x, y, z, to);
            const float distance = std::sqrt(server_distance_squared(from, to));
            // The line of fire runs from the eye along his look to 2 units past the cell's
            // distance. The cell's centre may lie 1 unit off it, plus the slack, plus what the
            // spread makes at that distance: a spread of 0.01 at distance 100 adds 3.5.
            const float end[3] = {from[0] + p.orientation[0] * (distance + 2),
                                  from[1] + p.orientation[1] * (distance + 2),
                                  from[2] + p.orientation[2] * (distance + 2)};
            // All the shots must be in the magazine at once, and the clock is charged for all of
            // them together. It stands last in the chain, so a refusal takes neither rounds nor
            // firing time.
            if (!w || shots <= 0 || c.reloading || p.ammo < shots ||
                server_segment_distance(to, from, end) > 1.0f + slack + 3.5f * w->spread * distance ||
                !server_clock_take(c.gun_clock, w->delay, shots, s.now))
                return;
            p.ammo -= shots;
        }
        world_destroy_block(s.world, x, y, z);
        break;
    }
    case 2:  // the spade's dig: three blocks in a column
        if (!holding(s, id, TOOL_SPADE) || !server_destroy_cell_valid(x, y, z) ||
            !server_within_reach(eye, x, y, z, SERVER_SPADE_REACH, slack) || !world_clip_solid(s.world, x, y, z) ||
            !server_cell_in_sight(s, id, x, y, z) || !server_bucket_take(c.digs, s.now))
            return;
        // A dig returns no blocks to the stock, and its rate has a budget of its own, apart from
        // the spade's clock.
        world_dig_blocks(s.world, x, y, z);
        break;
    default:  // grenade blasts are the server's own
        return;
    }
    broadcast_block_action(s, id, a.action, x, y, z);
    map_changed(s);
}

// Builds a whole line of blocks or none of it: both ends must be valid and in reach, and the stock
// must cover the full length.
void on_block_line(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketBlockLine l;
    if (!read_PacketBlockLine(payload, l) || !holding(s, id, TOOL_BLOCK))
        return;
    server_client& c = s.clients[id];
    if (!server_build_cell_valid(l.start[0], l.start[1], l.start[2]) ||
        !server_build_cell_valid(l.end[0], l.end[1], l.end[2]))
        return;
    float eye[3];
    server_eye_map(s, id, eye);
    // The line's end gets this slack alone; its start gets half a second of running on top.
    const float slack = server_slack(s, id);
    // The drag may have started a few steps back; its end is where the player stands now.
    if (!server_within_reach(eye, l.end[0], l.end[1], l.end[2], SERVER_BUILD_REACH, slack) ||
        !server_within_reach(eye, l.start[0], l.start[1], l.start[2], SERVER_BUILD_REACH,
                             slack + SERVER_RUN_SPEED * 0.5f))
        return;
    const world_cell start{l.start[0], l.start[1], l.start[2]};
    const world_cell end{l.end[0], l.end[1], l.end[2]};
    // With no output array the call only counts the line's cells, so the price is known before
    // anything is built.
    const int cells = block_line(start, end, nullptr);
    if (cells <= 0 || cells > c.blocks || !server_bucket_take(c.lines, s.now))
        return;
    c.blocks -= cells;
    world_place_line(s.world, start, end, block_colour(s, id));
    // The sender's id is overwritten with the server's own, and the line goes to everyone, its
    // builder included.
    l.player_id = static_cast<uint8_t>(id);
    std::vector<uint8_t> out;
    write_PacketBlockLine(l, out);
    server_broadcast(s, PACKET_BLOCK_LINE, out);
    map_changed(s);
}

// Type 0 goes to everyone and type 1 to the sender's team; higher types are refused. The text is
// filtered before it is logged or sent.
void on_chat(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketChatMessage m;
    if (!read_PacketChatMessage(payload, m) || m.chat_type > 1)
        return;
    if (s.clients[id].stage != STAGE_PLAYING || !server_bucket_take(s.clients[id].chats, s.now))
        return;
    // Printable ASCII only: control bytes and the bytes of other encodings would reach the
    // log and every client's chat as they are.
    char text[PACKET_CHAT_SIZE] = {};
    size_t n = 0;
    // Bytes outside the printable range are skipped, and the rest closes up. Copying stops one
    // short of the zeroed array's end, so the text stays terminated.
    for (const char* c = m.text; *c && n < sizeof text - 1; c++)
        if (*c >= 32 && *c < 127)
            text[n++] = *c;
    if (n == 0)
        return;
    log_info("<%s> %s", s.players[id].name, text);
    if (m.chat_type == 0) {
        send_chat(s, -1, static_cast<uint8_t>(id), 0, text);
        return;
    }
    // The sender is on his own team and so gets his line back. Spectators count as a team here and
    // reach only each other.
    for (int other = 0; other < SERVER_SLOTS; other++)
        if (s.clients[other].stage == STAGE_PLAYING && s.players[other].team == s.players[id].team)
            send_chat(s, other, static_cast<uint8_t>(id), 1, text);
}

void on_reload(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketWeaponReload r;
    if (!read_PacketWeaponReload(payload, r) || !holding(s, id, TOOL_GUN))
        return;
    server_client& c = s.clients[id];
    Player& p = s.players[id];
    // A second request during a reload is ignored; otherwise it would start the time anew.
    if (c.reloading)
        return;
    // The client knows of its misses; the server never gives back rounds it did not count.
    p.ammo = std::min<int>(p.ammo, r.ammo);
    // The rounds are fixed now but move only when the reload is done, in server_game_step, or in
    // part when take_shot breaks it off. Until then magazine and reserve keep their old counts.
    const int rounds = server_reload_rounds(p.weapon, p.ammo, p.ammo_reserve);
    if (rounds <= 0)
        return;
    c.reloading = true;
    c.reload_rounds = rounds;
    // take_shot works out from the start time how many shells are in already.
    c.reload_start = s.now;
    c.reload_done = s.now + server_reload_time(p.weapon, rounds);
    // Everyone else hears the reload now; the reloading player gets its counters at the end.
    PacketWeaponReload heard{static_cast<uint8_t>(id), 0, 0};
    std::vector<uint8_t> out;
    write_PacketWeaponReload(heard, out);
    server_broadcast(s, PACKET_WEAPON_RELOAD, out, id);
}

// A living player dies, which starts his wait. A dead one who is already waiting keeps his time,
// so changing again neither shortens nor lengthens it. Someone with no wait at all, such as a
// spectator, becomes due at once.
void change_side(server_state& s, int id, uint8_t kill_type) {
    Player& p = s.players[id];
    if (p.alive)
        server_kill(s, id, id, kill_type);
    else if (s.clients[id].respawn_at < 0)
        s.clients[id].respawn_at = s.now;
}

void on_change_team(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketChangeTeam t;
    if (!read_PacketChangeTeam(payload, t) || s.clients[id].stage != STAGE_PLAYING)
        return;
    Player& p = s.players[id];
    server_client& c = s.clients[id];
    if ((!server_is_team(t.team) && t.team != TEAM_SPECTATOR) || t.team == p.team)
        return;
    // Must be read before p.team changes, because the wait below differs for someone who comes
    // from the spectators.
    const bool was_spectator = p.team == TEAM_SPECTATOR;
    change_side(s, id, SERVER_KILL_TEAM_CHANGE);
    p.team = t.team;
    // The spectators are joined at once; a team only once the last death's wait is over.
    if (t.team == TEAM_SPECTATOR) {
        spawn(s, id);
        return;
    }
    // Coming from the other team, he waits out the death that change_side gave him or the wait he
    // already had.
    if (!was_spectator)
        return;
    // back_at outlives the spell as a spectator, so going there and back does not shorten a death.
    // With a respawn due at 105, someone who returns at 102 waits until 105, and someone who
    // returns at 106 spawns at once.
    if (s.now >= c.back_at) {
        spawn(s, id);
        return;
    }
    c.respawn_at = c.back_at;
    c.kill_type = SERVER_KILL_TEAM_CHANGE;
    // He counts as his own killer, with his own serial, so that server_death_of accepts the entry
    // and fills in the seconds that are left.
    c.killer = id;
    c.killer_serial = c.serial;
    // Everyone (he most of all, for his countdown) learns that he waits on his new team.
    std::vector<uint8_t> out;
    write_PacketKillAction(server_death_of(s, id), out);
    server_broadcast(s, PACKET_KILL_ACTION, out);
}

void on_change_weapon(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketChangeWeapon w;
    if (!read_PacketChangeWeapon(payload, w) || s.clients[id].stage != STAGE_PLAYING)
        return;
    Player& p = s.players[id];
    if (!weapon_find(w.weapon) || w.weapon == p.weapon)
        return;
    // Set before the change of side, so the spawn that follows hands out the new weapon's rounds.
    // A player who is already dead just comes back with it, and a spectator only has the choice
    // stored.
    p.weapon = w.weapon;
    if (server_is_team(p.team))
        change_side(s, id, SERVER_KILL_WEAPON_CHANGE);
}

void on_map_cached(server_state& s, int id, std::span<const uint8_t> payload) {
    PacketMapCached m;
    server_client& c = s.clients[id];
    // An answer before the client was asked (no image yet) means nothing.
    if (c.stage != STAGE_CACHE_ASK || !c.image || !read_PacketMapCached(payload, m))
        return;
    // A client with the map in its cache needs no pieces.
    if (m.cached == 1)
        c.map_sent = c.image->compressed.size();
    // Both answers lead to the map stage; they differ only in how much of the image counts as
    // sent.
    c.stage = STAGE_MAP;
}

void on_handshake_return(server_state& s, int id, std::span<const uint8_t> payload) {
    // The length is compared before the bytes, so memcmp never reads past a short payload.
    server_client& c = s.clients[id];
    // A wrong answer is only noted: the deadline ends a client that never gets it right.
    if (payload.size() != sizeof c.challenge || std::memcmp(payload.data(), c.challenge, sizeof c.challenge) != 0)
        log_warn("client %d answered the handshake wrongly", id);
    else
        c.answered = true;
}

// The version is only logged and changes nothing in the game. A client letter that cannot be
// printed shows as a question mark.
void on_version(server_state&, int id, std::span<const uint8_t> payload) {
    PacketVersionSend v;
    if (read_PacketVersionSend(payload, v))
        log_info("client %d runs %c %d.%d.%d on %s", id, std::isprint(v.client) ? v.client : '?', v.major, v.minor,
                 v.revision, v.os);
}

using handler = void (*)(server_state&, int, std::span<const uint8_t>);

// Rows without playing_only are reached at any stage; on_join and on_map_cached therefore check
// the stage themselves.
struct handler_row {
    uint8_t id;
    handler run;
    bool playing_only;  // only from a client that has joined
};

// What a client may send, and what each does. Every other id is dropped.
constexpr handler_row handler_rows[] = {
    {PACKET_POSITION_DATA, on_position, true},
    {PACKET_ORIENTATION_DATA, on_orientation, true},
    {PACKET_INPUT_DATA, on_input, true},
    {PACKET_WEAPON_INPUT, on_weapon_input, true},
    {PACKET_HIT, on_hit, true},
    {PACKET_GRENADE, on_grenade, true},
    {PACKET_SET_TOOL, on_set_tool, true},
    {PACKET_SET_COLOR, on_set_color, true},
    {PACKET_EXISTING_PLAYER, on_join, false},
    {PACKET_BLOCK_ACTION, on_block_action, true},
    {PACKET_BLOCK_LINE, on_block_line, true},
    {PACKET_CHAT_MESSAGE, on_chat, true},
    {PACKET_WEAPON_RELOAD, on_reload, true},
    {PACKET_CHANGE_TEAM, on_change_team, true},
    {PACKET_CHANGE_WEAPON, on_change_weapon, true},
    {PACKET_MAP_CACHED, on_map_cached, false},
    {PACKET_HANDSHAKE_RETURN, on_handshake_return, false},
    {PACKET_VERSION_SEND, on_version, false},
};

// Returns null for an id that has no row, and server_game_dispatch then drops the packet.
const handler_row* find_handler(uint8_t id) {
    for (const handler_row& row : handler_rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// The clients' flight, on the server's map.
void grenade_fly(const server_state& s, server_grenade& g, float dt) {
    projectile_grenade_step(g.pos, g.velocity, dt, server_projectile_solidity(s));
}

// Whether a solid block stands between an explosion and a player (map coordinates).
bool blast_shielded(const server_state& s, const float from[3], const float to[3]) {
    float a[3], b[3], d[3];
    packet_position_to_world(from, a);
    packet_position_to_world(to, b);
    float length = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = b[i] - a[i];
        length += d[i] * d[i];
    }
    length = std::sqrt(length);
    // This close nothing counts as standing between, and the division below is kept away from a
    // length of zero.
    if (length < 0.5f)
        return false;
    for (float& c : d)
        c /= length;
    // The cells right at the explosion (where the grenade lies, often inside the floor's
    // cell) do not count as cover.
    const world_block_hit hit = world_ray_block_hit(s.world, a, d, length);
    // Blocks within 0.5 of the player do not count either. At a distance of 10, a block shields
    // when the ray meets it between 1 and 9.5.
    return hit.hit && hit.distance > 1.0f && hit.distance < length - 0.5f;
}

// The blocks go first and the damage second, so a wall that the blast itself tears down no longer
// shields the players behind it. A blast outside the map changes no blocks but can still hurt.
void explode(server_state& s, const server_grenade& g) {
    const int32_t x = static_cast<int32_t>(std::floor(g.pos[0]));
    const int32_t y = static_cast<int32_t>(std::floor(g.pos[1]));
    const int32_t z = static_cast<int32_t>(std::floor(g.pos[2]));
    if (world_map_is_inside(x, y, z)) {
        world_blast_blocks(s.world, x, y, z);
        broadcast_block_action(s, g.owner, 3, x, y, z);
        map_changed(s);
    }
    // A thrower who has left since gets no credit: his slot may belong to someone else now,
    // and the blast counts as the victim's own misfortune.
    const bool thrower_here = s.clients[g.owner].serial == g.owner_serial && s.clients[g.owner].stage == STAGE_PLAYING;
    for (int id = 0; id < SERVER_SLOTS; id++) {
        if (s.clients[id].stage != STAGE_PLAYING || !s.players[id].alive)
            continue;
        // The thrower's team mates are spared, going by the team at the time of the throw, while
        // the thrower himself is hurt. Once he has left, whoever has his slot is treated like any
        // other player.
        if ((!thrower_here || id != g.owner) && s.players[id].team == g.team)
            continue;
        float at[3];
        map_position(s, id, at);
        at[2] += 1;  // the body's middle
        const float distance = std::sqrt(server_distance_squared(at, g.pos));
        const int damage = server_grenade_damage(distance);
        if (damage > 0 && !blast_shielded(s, g.pos, at))
            server_damage(s, id, thrower_here ? g.owner : id, damage, SERVER_KILL_GRENADE, g.pos);
    }
}

void update_grenades(server_state& s, float dt) {
    for (size_t i = 0; i < s.grenades.size();) {
        server_grenade& g = s.grenades[i];
        bool sane = server_position_valid(g.pos);
        for (float v : g.velocity)
            sane = sane && std::isfinite(v);
        // A grenade whose position or velocity has become invalid is removed without exploding.
        if (s.now >= g.explode_at || !sane) {
            // The grenade is copied out before the last one takes its place in the list. i is not
            // advanced in that case, so the grenade moved into this slot gets its turn in the same
            // step.
            const server_grenade done = g;
            s.grenades[i] = s.grenades.back();
            s.grenades.pop_back();
            if (sane)
                explode(s, done);
            continue;
        }
        grenade_fly(s, g, dt);
        i++;
    }
}

// The two columns lie 184 cells either side of the middle at 256. The ground is read from the map,
// so the map must be loaded before this runs.
void place_objects(server_state& s) {
    // Each team's intel and base stand on the ground of its own side of the map.
    const int32_t xs[2] = {72, 440};
    for (int t = 0; t < 2; t++) {
        const int32_t x = xs[t];
        const float intel[3] = {x + 0.5f, 240.5f, static_cast<float>(ground_level(s, x, 240))};
        const float base[3] = {x + 0.5f, 272.5f, static_cast<float>(ground_level(s, x, 272))};
        std::memcpy(s.ctf.intel_home[t], intel, sizeof intel);
        std::memcpy(s.ctf.intel[t], intel, sizeof intel);
        std::memcpy(s.ctf.base[t], base, sizeof base);
        s.ctf.carrier[t] = -1;
    }
}

// Every human player's body moves on the server as on his client: the movement step from
// his keys and orientation (which arrive in order), put back where he is by each accepted
// report. So hits, tools and the bots' aim meet him where he is, not where he last said.
void step_humans(server_state& s, float dt) {
    if (dt <= 0)
        return;
    // Cuts a long server step into pieces of about PLAYER_STEP. The 0.01 absorbs rounding: 2.005
    // steps' worth of time gives 2 pieces and not 3, while 2.5 gives 3 shorter ones. No more than
    // 15 are made.
    const int steps = std::clamp(static_cast<int>(std::ceil(dt / PLAYER_STEP - 0.01f)), 1, 15);
    const float step = dt / static_cast<float>(steps);
    const player_solidity solid = server_player_solidity(s);
    for (int id = 0; id < SERVER_SLOTS; id++) {
        const server_client& c = s.clients[id];
        Player& p = s.players[id];
        // Bots are left out because server_bots_step moves them; stepping them here too would move
        // them twice.
        if (c.stage != STAGE_PLAYING || c.bot || !p.alive || !server_is_team(p.team))
            continue;
        // A landing can kill him, and a dead body must not be moved on through the remaining
        // pieces.
        for (int i = 0; i < steps && p.alive; i++) {
            // A held jump jumps again on landing, as the local control does.
            if ((p.input_keys & INPUT_JUMP) && !p.airborne)
                p.jump = 1;
            // The fall speed is taken before the step, since the landing inside the step changes
            // the velocity. World y points up, so falling gives a positive number.
            const float falling = -p.velocity[1];
            server_player_landed(s, id, player_step(p, solid, step, static_cast<float>(s.now)), falling);
        }
        if (!p.alive)
            continue;
        float pos[3];
        map_position(s, id, pos);
        // A body that has left the valid range goes back to the last accepted position.
        if (!server_position_valid(pos))
            set_map_position(s, id, s.clients[id].good_pos);
        else if (!p.airborne && server_standing_at(solid, pos)) {
            s.clients[id].ground_z = pos[2] + SERVER_FEET_BELOW;
            s.clients[id].ground_time = s.now;
        }
    }
}

}  // namespace

// The first byte of a packet is its id, and the handler gets the rest. Empty packets, unknown ids
// and game packets from someone who has not joined are dropped without an answer.
void server_game_dispatch(server_state& s, int id, std::span<const uint8_t> packet) {
    if (packet.empty())
        return;
    const handler_row* row = find_handler(packet[0]);
    if (!row || (row->playing_only && s.clients[id].stage != STAGE_PLAYING))
        return;
    row->run(s, id, packet.subspan(1));
}

// Bodies move first, so grenades that go off in this step hurt the players where they are now.
// Respawns and finished reloads come in between.
void server_game_step(server_state& s, float dt) {
    step_humans(s, dt);
    for (int id = 0; id < SERVER_SLOTS; id++) {
        server_client& c = s.clients[id];
        if (c.stage != STAGE_PLAYING)
            continue;
        Player& p = s.players[id];
        if (c.respawn_at >= 0 && s.now >= c.respawn_at)
            spawn(s, id);
        // A spawn just above has cleared the flag, so a reload from the last life cannot add
        // rounds to the new one.
        if (c.reloading && s.now >= c.reload_done) {
            c.reloading = false;
            p.ammo += c.reload_rounds;
            p.ammo_reserve -= c.reload_rounds;
            PacketWeaponReload r{static_cast<uint8_t>(id), static_cast<uint8_t>(p.ammo),
                                 static_cast<uint8_t>(p.ammo_reserve)};
            std::vector<uint8_t> out;
            write_PacketWeaponReload(r, out);
            server_send(s, id, PACKET_WEAPON_RELOAD, out);
        }
    }
    update_grenades(s, dt);
    if (s.mode == PACKET_MODE_TC)
        server_tc_update(s, dt);
}

// Accepts the place where the server has the body now, without the checks that on_position makes,
// and then looks at the ground and the objectives in the same way. The old accepted position is
// saved first as the start of the way.
void server_player_moved(server_state& s, int id) {
    server_client& c = s.clients[id];
    float from[3];
    std::memcpy(from, c.good_pos, sizeof from);
    map_position(s, id, c.good_pos);
    c.good_time = s.now;
    note_ground(s, id);
    objectives(s, id, from);
}

// Has to run while the slot still holds the leaving player's position, because the intel is
// dropped there.
void server_game_leave(server_state& s, int id) {
    drop_intel(s, id);
}

void server_game_init(server_state& s, const server_options& options) {
    s.options = options;
    s.options.max_players = std::clamp(options.max_players, 1, SERVER_SLOTS);
    std::string name = options.map;
    // The map's name is the file name without folder and last extension: "maps/arena.vxl" gives
    // "arena". A dot in first place is kept, so the name never becomes empty that way.
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    s.map_name = name.substr(0, 20);
    s.ctf = server_ctf{};
    // The limit is held between 1 and 255 so that it fits its byte.
    s.ctf.capture_limit = static_cast<uint8_t>(std::clamp(options.capture_limit, 1, 255));
    s.mode = options.mode == PACKET_MODE_TC ? PACKET_MODE_TC : PACKET_MODE_CTF;
    // Comes after s.ctf was reset, which would otherwise wipe the homes and bases again.
    place_objects(s);
    server_tc_reset(s);
    for (server_client& c : s.clients)
        c = server_client{};
    for (server_bot& b : s.bots)
        b = server_bot{};
    s.steps = 0;
    for (Player& p : s.players)
        player_reset(p);
    s.grenades.clear();
    server_image_wait(s);
    s.image_job = {};
    s.image.reset();
    s.map_changed = true;
}

// Searches from the top of the map downward, so the result is the highest solid block, and a roof
// counts as ground. A column with nothing solid above level 63 gives 63.
int32_t server_ground_level(const server_state& s, int32_t x, int32_t y) {
    for (int32_t z = 0; z < 63; z++)
        if (world_clip_solid(s.world, x, y, z))
            return z;
    return 63;
}

// Everyone on a team is spawned, alive or waiting, and a running respawn wait ends with it.
// Spectators stay as they are.
void server_new_round(server_state& s) {
    for (int id = 0; id < SERVER_SLOTS; id++)
        if (s.clients[id].stage == STAGE_PLAYING && server_is_team(s.players[id].team))
            spawn(s, id);
}

void server_spawn_point(server_state& s, int team, float out[3]) {
    int32_t x = 256, y = 256;
    // Draws columns from the team's own side, x 40 to 103 for team 0 and 408 to 471 for team 1,
    // with y 224 to 287, until the ground lies above level 62. After 16 failed draws the last
    // column is used all the same.
    for (int attempt = 0; attempt < 16; attempt++) {
        if (team == 0)
            x = 40 + static_cast<int32_t>(s.random() % 64);
        else if (team == 1)
            x = 408 + static_cast<int32_t>(s.random() % 64);
        else
            x = 256;
        y = 224 + static_cast<int32_t>(s.random() % 64);
        if (ground_level(s, x, y) < 62 || team == TEAM_SPECTATOR)
            break;
    }
    const int32_t ground = ground_level(s, x, y);
    out[0] = x + 0.5f;
    out[1] = y + 0.5f;
    // Standing height above the ground, a little higher for the spectators' view.
    out[2] = ground - (team == TEAM_SPECTATOR ? 10.0f : 2.4f);
}

// The one way for a player to die. It drops the intel, stops his input and reload, starts the
// respawn wait and tells everyone. On someone already dead it does nothing, so two deadly hits in
// one step count as one kill.
void server_kill(server_state& s, int victim, int killer, uint8_t type) {
    if (!server_slot_used(s, victim) || !s.players[victim].alive)
        return;
    Player& v = s.players[victim];
    server_client& c = s.clients[victim];
    drop_intel(s, victim);
    v.alive = 0;
    v.input_keys = 0;
    v.fire_input = 0;
    c.health = 0;
    c.reloading = false;
    c.respawn_at = server_respawn_time(s.now);
    // A second copy of the respawn time: spawn clears respawn_at, while this one stays for
    // on_change_team.
    c.back_at = c.respawn_at;
    c.killer = killer;
    // The serial tells later whether the killer's slot still has the same player.
    c.killer_serial = server_slot_used(s, killer) ? s.clients[killer].serial : 0;
    c.kill_type = type;
    // Deaths by falling or by changing side name the victim as killer and score for nobody.
    if (killer != victim && server_slot_used(s, killer))
        s.players[killer].score++;
    PacketKillAction k{static_cast<uint8_t>(victim), static_cast<uint8_t>(killer), type,
                       static_cast<uint8_t>(SERVER_RESPAWN_SECONDS)};
    std::vector<uint8_t> out;
    write_PacketKillAction(k, out);
    server_broadcast(s, PACKET_KILL_ACTION, out);
}

// Rebuilds the kill packet of a death that is still being waited out, with the time left in place
// of the full wait. If the killer has gone, the victim is named instead, so a newcomer in that
// slot is not blamed.
PacketKillAction server_death_of(const server_state& s, int victim) {
    const server_client& c = s.clients[victim];
    int killer = c.killer;
    if (!server_slot_used(s, killer) || s.clients[killer].serial != c.killer_serial ||
        s.clients[killer].stage != STAGE_PLAYING)
        killer = victim;
    // Whole seconds, rounded: 2.6 s left is sent as 3. A time already past gives 0, as does no
    // wait at all.
    const double left = c.respawn_at >= 0 ? std::round(c.respawn_at - s.now) : 0;
    return {static_cast<uint8_t>(victim), static_cast<uint8_t>(killer), c.kill_type,
            static_cast<uint8_t>(std::clamp(left, 0.0, 255.0))};
}

void server_player_landed(server_state& s, int id, uint32_t events, float fall_speed) {
    // The step's events say whether the landing hurts; the speed only decides how much.
    if (!(events & PLAYER_EVENT_FALL_HURT) || !s.players[id].alive)
        return;
    const int damage = server_fall_damage(fall_speed);
    float here[3];
    map_position(s, id, here);
    server_client& c = s.clients[id];
    // A deadly fall goes through server_kill with the player as his own killer, and no health
    // packet is sent for it.
    if (damage >= c.health) {
        server_kill(s, id, id, SERVER_KILL_FALL);
        return;
    }
    c.health -= damage;
    PacketSetHP hp{};
    hp.health = static_cast<uint8_t>(c.health);
    hp.damage_type = 0;  // no hit: the client has played its own landing
    std::memcpy(hp.source, here, sizeof hp.source);
    std::vector<uint8_t> out;
    write_PacketSetHP(hp, out);
    server_send(s, id, PACKET_SET_HP, out);
}

// Takes health from a living player and hands over to server_kill when none is left. Teams are not
// looked at here, so callers must have ruled out team mates. `source` is in map coordinates.
void server_damage(server_state& s, int victim, int attacker, int damage, uint8_t kill_type, const float source[3]) {
    if (!server_slot_used(s, victim) || !s.players[victim].alive || damage <= 0)
        return;
    server_client& c = s.clients[victim];
    // Health stops at 0, so more damage than he has left cannot make it negative.
    c.health = std::max(0, c.health - damage);
    if (c.health == 0) {
        server_kill(s, victim, attacker, kill_type);
        return;
    }
    PacketSetHP hp{};
    hp.health = static_cast<uint8_t>(c.health);
    hp.damage_type = 1;
    std::memcpy(hp.source, source, sizeof hp.source);
    std::vector<uint8_t> out;
    write_PacketSetHP(hp, out);
    server_send(s, victim, PACKET_SET_HP, out);
}
