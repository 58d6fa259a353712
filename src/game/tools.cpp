/*
 * Turns mouse buttons and the held tool into block, grenade and spade actions, and works out the
 * placement outline and the picked colour. Button events reach tools_mouse_button, which records
 * the hold in match.tools_local and acts on the press or release itself: line drags, throws, gun
 * presses. Actions that depend on a button staying down run from tools_frame, which works from the
 * fire bits in the player record and also animates the spades of the other players. Results leave
 * as packets, and the player's use_time is what spaces block and grenade uses apart.
 */
#include "game/tools.h"

#include <algorithm>
#include <cmath>

#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/weapon.h"
#include "media/sound.h"
#include "game/map_transfer.h"
#include "game/network.h"
#include "net/packets.h"
#include "world/env.h"


namespace {

constexpr float USE_DELAY = 0.5f;  // after a use, the held item cannot be used again
// Caps what the spade can earn, and stands for a watched player's supply in the outline.
constexpr int BLOCKS_MAX = 50;

void cell_centre(world_cell c, float out[3]) {
    out[0] = static_cast<float>(c.x) + 0.5f;
    out[1] = static_cast<float>(c.y) + 0.5f;
    out[2] = static_cast<float>(c.z) + 0.5f;
}

void eye_point(const Player& p, float out[3]) {
    out[0] = p.eye[0];
    out[1] = p.eye[1] + player_eye_offset(p);
    out[2] = p.eye[2];
}

// Callers pass 0 to place a block and 2 for the spade's secondary dig. The cell is in world
// coordinates and is converted for the packet here; the map itself is not changed.
void send_block_action(uint8_t action, world_cell cell) {
    PacketBlockAction packet = {};
    packet.player_id = static_cast<uint8_t>(match.local_player_id);
    packet.action = action;
    const int32_t world[3] = {cell.x, cell.y, cell.z};
    packet_block_from_world(world, packet.pos);
    network_send_record(PACKET_BLOCK_ACTION, packet, write_PacketBlockAction);
}

// Takes world cells but fills `out` with map cells, so a caller that draws them has to convert
// back. With a null `out` it serves just to count the cells.
int line_cells(world_cell start, world_cell end, world_cell* out) {
    return block_line(world_cell_to_map(start), world_cell_to_map(end), out);
}

// ---- Blocks ---------------------------------------------------------------------------

void place_single_block(double now) {
    // Runs each frame while the button is down, so a held button places a block every 0.5 s. The
    // cell is looked up last, and a failed lookup costs neither a block nor the delay.
    Player& p = local_player();
    if (p.tool != TOOL_BLOCK || !(p.fire_input & FIRE_PRIMARY) || now - p.use_time < USE_DELAY || match.local.blocks == 0)
        return;
    world_cell cell;
    if (!tools_placement_cell(true, &cell))
        return;
    p.use_time = now;
    match.local.blocks--;
    send_block_action(0, cell);
}

// A press that starts no drag also ends any drag left over, so its release cannot build a
// line from an old start.
void drag_begin(double now) {
    const Player& p = local_player();
    world_cell cell;
    // The start may be the camera's own cell, which a single block may not take: the false
    // argument skips that test.
    match.tools_local.drag_active = now - p.use_time >= USE_DELAY && tools_placement_cell(false, &cell);
    if (match.tools_local.drag_active)
        match.tools_local.drag_start = cell;
}

void drag_end(double now) {
    if (!match.tools_local.drag_active)
        return;
    // Cleared before the checks below, so a release that builds nothing still finishes the drag.
    match.tools_local.drag_active = false;
    world_cell end;
    if (!tools_placement_cell(false, &end))
        return;
    const int n = line_cells(match.tools_local.drag_start, end, nullptr);
    // A line is built whole or not at all: with 10 blocks and a line of 12 cells, nothing is sent
    // and the 10 remain. This check also keeps the subtraction below from wrapping round.
    if (match.local.blocks < n)
        return;
    PacketBlockLine packet = {};
    packet.player_id = static_cast<uint8_t>(match.local_player_id);
    const world_cell a = world_cell_to_map(match.tools_local.drag_start), b = world_cell_to_map(end);
    const int32_t start[3] = {a.x, a.y, a.z}, finish[3] = {b.x, b.y, b.z};
    std::copy(start, start + 3, packet.start);
    std::copy(finish, finish + 3, packet.end);
    network_send_record(PACKET_BLOCK_LINE, packet, write_PacketBlockLine);
    match.local.blocks = static_cast<uint8_t>(match.local.blocks - n);
    local_player().use_time = now;
}

// ---- Grenades -------------------------------------------------------------------------

// A grenade leaves the player's position with a world velocity: sent, and simulated here
// at once like any other.
void release_grenade(const Player& p, float fuse, const float velocity[3], double now) {
    PacketGrenade packet = {};
    packet.player_id = static_cast<uint8_t>(match.local_player_id);
    packet.fuse = fuse;
    packet_position_from_world(p.pos, packet.pos);
    packet_vector_from_world(velocity, packet.velocity);
    network_send_record(PACKET_GRENADE, packet, write_PacketGrenade);
    // The packet got converted coordinates; the local grenade keeps world ones.
    grenade g = {};
    g.team = p.team;
    g.fuse = fuse;
    g.created = now;
    for (int i = 0; i < 3; i++) {
        g.pos[i] = p.pos[i];
        g.velocity[i] = velocity[i];
    }
    grenade_add(g);
}

// The shared condition for the pin sound, the throw and the forced drop. It does not look at the
// button, so callers test that themselves.
bool grenade_ready(const Player& p, double now) {
    return p.tool == TOOL_GRENADE && match.local.grenades > 0 && now - p.use_time >= USE_DELAY;
}

// Held past its whole fuse, the grenade falls at the player's feet.
void grenade_held_too_long(double now) {
    Player& p = local_player();
    if (!grenade_ready(p, now) || !(p.fire_input & FIRE_PRIMARY) || !(now - p.primary_time > 3.0f))
        return;
    match.local.grenades--;
    const float still[3] = {0, 0, 0};
    release_grenade(p, 0, still, now);
    // Restarting the hold keeps the next frame from dropping a second grenade. If the button stays
    // down, another falls after more than 3 s again.
    p.primary_time = now;
    // Tells tools_mouse_button that this press is spent, so its release does not throw another
    // grenade.
    match.tools_local.grenade_dropped = true;
}

void grenade_throw(double now) {
    Player& p = local_player();
    if (!grenade_ready(p, now))
        return;
    match.local.grenades--;
    // The fuse burns while the button is held: released after 1.2 s, the grenade has 1.8 s left.
    // The throw is the view direction plus the player's own velocity, so running forward carries
    // it further.
    float fuse = 3.0f - (now - p.primary_time);
    float velocity[3] = {0, 0, 0};
    if (fuse > 0) {
        for (int i = 0; i < 3; i++)
            velocity[i] = p.orientation[i] + p.velocity[i];
    } else {
        // The release can come after the 3 s but before a frame has dropped the grenade; it then
        // falls at the feet just as the forced drop would.
        fuse = 0;
    }
    release_grenade(p, fuse, velocity, now);
    p.use_time = now;
}

// ---- Spade ----------------------------------------------------------------------------

hit_result spade_hit(const Player& p, int id, double now) {
    float origin[3], direction[3];
    eye_point(p, origin);
    // The local player's orientation is eased and lags behind the mouse, so in first person the
    // camera's direction is used and the spade hits what is under the crosshair.
    if (id == match.local_player_id && camera.mode == CAMERA_FIRST_PERSON)
        camera_direction(direction);
    else
        std::copy(p.orientation, p.orientation + 3, direction);
    hit_result hit = hit_test_combined(match.players, hit_world_map(), origin, direction, SPADE_REACH, id, now);
    // Blocks in the y 0 layer count as a miss, so they are neither damaged nor sounded.
    if (hit.kind == HIT_BLOCK && hit.block.y == 0)
        hit.kind = HIT_NOTHING;
    return hit;
}

void spade_strike(Player& p, int id, double now) {
    const bool own = id == match.local_player_id;
    const hit_result hit = spade_hit(p, id, now);
    if (hit.kind == HIT_BLOCK) {
        float centre[3];
        cell_centre(hit.block, centre);
        sound_play_at(SOUND_HITGROUND, centre);
        // The damage call is reached for the local player alone; another player's strike just
        // shows debris here. When the call returns true the player gains a block, up to 50, and no
        // debris is drawn at this point.
        if (own && weapon_damage_block(hit.block, SPADE_BLOCK_DAMAGE, now))
            match.local.blocks = static_cast<uint8_t>(std::min(BLOCKS_MAX, match.local.blocks + 1));
        else
            particles_debris(world_get_colour(hit.block.x, hit.block.y, hit.block.z), centre);
    } else if (hit.kind == HIT_PLAYER) {
        sound_play_player(SOUND_WHACK, id, match.players[id].pos);
        weapon_blood(hit.player, hit.part);
        if (own)
            network_send_record(PACKET_HIT, PacketHit{static_cast<uint8_t>(hit.player), 4}, write_PacketHit);
    } else {
        sound_play_player(SOUND_WOOSH, id, match.players[id].pos);
    }
    p.spade_active = 1;
    p.spade_action = 1;
    // Restarts the interval that spade_update measures, so a held button strikes again after more
    // than 0.2 s.
    p.spade_time = now;
}

void spade_dig(Player& p, int id, double now) {
    // The first second of holding only winds the spade up.
    if (p.spade_active) {
        // With a long-idle spade and a press at 10 s, the first call just sets the time to 10; the
        // first dig comes just after 11 s and the next just after 12 s.
        const hit_result hit = spade_hit(p, id, now);
        // Stricter than the strike: layers 0 and 1 are both refused and give the sound of a miss.
        if (hit.kind == HIT_BLOCK && hit.block.y > 1) {
            float centre[3];
            cell_centre(hit.block, centre);
            sound_play_at(SOUND_HITGROUND, centre);
            if (id == match.local_player_id)
                send_block_action(2, hit.block);
        } else {
            sound_play_player(SOUND_WOOSH, id, match.players[id].pos);
        }
    }
    p.spade_active = 1;
    p.spade_action = 2;
    p.spade_time = now;
}

// The placement cell along a view direction from the camera (see tools_placement_cell).
bool placement_cell_along(const float direction[3], bool single, world_cell* out) {
    const float origin[3] = {camera.x, camera.y, camera.z};
    const world_ray_result* hit = world_ray_cast(world_ray_place, origin, direction);
    // The lowest two layers cannot be built in, and a ray without a result gives no cell.
    if (!hit || hit->cell.y < 2)
        return false;
    const world_cell cell = hit->cell;
    const float dx = static_cast<float>(cell.x) - camera.x, dy = static_cast<float>(cell.y) - camera.y,
                dz = static_cast<float>(cell.z) - camera.z;
    // Reach is under 5 units from the camera to the cell's lowest corner, not its centre. From
    // (10.5, 20.5, 10.5), cell (14, 19, 10) gives 14.75 and passes, while (15, 18, 10) gives 26.75
    // and fails. Written as a negated comparison, it also refuses a NaN position.
    if (!(dx * dx + dy * dy + dz * dz < 25.0f))
        return false;
    if (single) {
        // Close to a ray's cell, the camera's position is a sane number to truncate.
        const int cx = static_cast<int>(camera.x), cy = static_cast<int>(camera.y), cz = static_cast<int>(camera.z);
        // A single block may not fill the cell the camera is in or the one beneath it: at camera
        // height 20.5 those are y 20 and 19.
        if (cell.x == cx && cell.z == cz && (cell.y == cy || cell.y == cy - 1))
            return false;
    }
    *out = cell;
    return true;
}

tools_outline outline_along(const float direction[3], int blocks, bool line) {
    tools_outline outline;
    world_cell cell;
    if (line) {
        if (!placement_cell_along(direction, false, &cell))
            return outline;
        world_cell cells[block_line_max];
        outline.count = line_cells(match.tools_local.drag_start, cell, cells);
        // The line came back in map cells, while the outline is kept in world cells.
        for (int i = 0; i < outline.count; i++)
            outline.cells[i] = world_cell_from_map(cells[i]);
    } else {
        if (!placement_cell_along(direction, true, &cell))
            return outline;
        outline.count = 1;
        outline.cells[0] = cell;
    }
    // With 3 blocks and a line of 5 cells, 3 are covered and the outline is red; with 5 or more
    // blocks it is white. This matches drag_end, which refuses a line the player cannot pay for.
    outline.covered = std::clamp(blocks, 0, outline.count);
    outline.colour = outline.covered == outline.count ? TOOLS_OUTLINE_WHITE : TOOLS_OUTLINE_RED;
    return outline;
}

}  // namespace

// Writes `out` only when it returns true. Placing, dragging and the outlines share the same test
// underneath, so the preview shows the cell a click would use.
bool tools_placement_cell(bool single, world_cell* out) {
    float direction[3];
    camera_direction(direction);
    return placement_cell_along(direction, single, out);
}

tools_outline tools_block_outline(int blocks, bool dragging) {
    float direction[3];
    camera_direction(direction);
    // The button alone is not enough: a press during the use delay or without a valid cell starts
    // no drag, and the outline then stays a single cell instead of running from an old start.
    return outline_along(direction, blocks, dragging && match.tools_local.drag_active);
}

tools_outline tools_frame_outline() {
    if (camera.mode == CAMERA_FIRST_PERSON) {
        const Player& me = local_player();
        if (me.tool != TOOL_BLOCK || (me.input_keys & INPUT_SPRINT))
            return {};
        return tools_block_outline(match.local.blocks, (me.fire_input & FIRE_SECONDARY) != 0);
    }
    if ((camera.mode != CAMERA_SPECTATOR && camera.mode != CAMERA_ORBIT) || !camera.follow)
        return {};
    // Looking through another player's eyes: the camera sits there, the view is theirs.
    const Player& watched = match.players[camera.target & 0xFF];
    if (!watched.connected || !watched.alive || watched.tool != TOOL_BLOCK || (watched.input_keys & INPUT_SPRINT))
        return {};
    float direction[3] = {watched.orientation[0], watched.orientation[1], watched.orientation[2]};
    const float length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // The orientation is normalised before the ray cast, so a zero or non-finite one has to be
    // turned away before the division.
    if (!(length > 0) || !std::isfinite(length))
        return {};
    for (float& d : direction)
        d /= length;
    // The drag start belongs to the local player, so a watched player gets a single cell, and the
    // full supply keeps it white.
    return outline_along(direction, BLOCKS_MAX, false);
}

void tools_send_colour() {
    const Player& p = local_player();
    // The packet's colour is filled in the reverse order of block_color, so element 2 goes first.
    const PacketSetColor packet{static_cast<uint8_t>(match.local_player_id),
                                PacketColor{p.block_color[2], p.block_color[1], p.block_color[0]}};
    network_send_record(PACKET_SET_COLOR, packet, write_PacketSetColor);
}

void tools_pick_colour() {
    Player& p = local_player();
    if (camera.mode != CAMERA_FIRST_PERSON || p.tool != TOOL_BLOCK)
        return;
    const double now = game_now();
    p.tool_ready_time = now;
    // Shows the toolbar, which tools_update hides again after 0.5 s.
    p.toolbar_time = now;
    p.toolbar_shown = 1;
    float origin[3], direction[3];
    eye_point(p, origin);
    camera_direction(direction);
    const hit_result hit = hit_test_combined(match.players, hit_world_map(), origin, direction, SHOT_RANGE, match.local_player_id, now);
    uint8_t rgb[3];
    if (hit.kind == HIT_BLOCK) {
        const uint32_t colour = world_get_colour(hit.block.x, hit.block.y, hit.block.z);
        const world_damage* damage = world_damage_get(hit.block.x, hit.block.y, hit.block.z);
        // Damaged blocks are picked darker, down to a quarter of their colour: at damage 50 the
        // shade is 0.625, so a byte of 200 becomes 125.
        const float shade = damage ? (100 - damage->damage) / 100.0f * 0.75f + 0.25f : 1.0f;
        for (int i = 0; i < 3; i++)
            rgb[i] = static_cast<uint8_t>(static_cast<float>(colour >> (8 * i) & 0xFF) * shade);
    } else if (hit.kind == HIT_PLAYER) {
        std::copy(match.players[hit.player].block_color, match.players[hit.player].block_color + 3, rgb);
    } else {
        // A ray that meets neither block nor player picks the fog colour.
        env_fog_bytes(env, rgb);
    }
    std::copy(rgb, rgb + 3, p.block_color);
    tools_send_colour();
}

void tools_update() {
    if (camera.mode != CAMERA_FIRST_PERSON)
        return;
    const double now = game_now();
    Player& p = local_player();
    if (p.toolbar_shown && now - p.toolbar_time >= 0.5f)
        p.toolbar_shown = 0;
    // Placed before the menu check, so a reload goes on while the selection menu is open, whereas
    // firing, placing and the grenade timer wait.
    weapon_reload_update(now);
    if (input.selection_menu)
        return;
    weapon_trigger(now);
    place_single_block(now);
    grenade_held_too_long(now);
}

void tools_end_drag() {
    match.tools_local.drag_active = false;
}

void tools_frame() {
    // However the block left the hand (fallback, the server's set-tool, a key), its drag
    // went with it.
    if (local_player().tool != TOOL_BLOCK)
        tools_end_drag();
    tools_update();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = match.players[id];
        if (!p.connected || p.team == TEAM_SPECTATOR)
            continue;
        spade_update(id);
        remote_fire(id);
    }
    // Cleared last, so that a click pressed and released between two frames is still seen by the
    // control step, which reads this flag beside primary_held. Left set, it would look like a
    // button held down.
    match.tools_local.primary_clicked = false;
}

void tools_mouse_button(int button, bool pressed) {
    if (button != 0 && button != 2)
        return;
    const bool primary = button == 0;
    const double now = game_now();
    Player& p = local_player();
    (primary ? match.tools_local.primary_held : match.tools_local.secondary_held) = pressed;
    // Recorded before the usable check, like the held flags and press times, so a release that
    // comes while a menu is open is not lost.
    if (primary && pressed)
        match.tools_local.primary_clicked = true;
    if (pressed)
        (primary ? p.primary_time : p.secondary_time) = now;
    // A press starts afresh; the release that ends a dropped grenade's press throws nothing.
    const bool dropped = primary && match.tools_local.grenade_dropped;
    if (primary)
        match.tools_local.grenade_dropped = false;
    const bool usable = camera.mode == CAMERA_FIRST_PERSON && !input.selection_menu;
    // The switch below is not reached in this state, so drag_end cannot run; the drag is dropped
    // here without building.
    if (!primary && !pressed && !usable)
        match.tools_local.drag_active = false;
    if (!usable)
        return;
    switch (p.tool) {
    case TOOL_GUN:
        if (pressed && primary)
            weapon_primary_press(now);
        else if (pressed)
            weapon_secondary_press();
        break;
    case TOOL_BLOCK:
        if (!primary)
            pressed ? drag_begin(now) : drag_end(now);
        break;
    case TOOL_GRENADE:
        if (primary && pressed && grenade_ready(p, now))
            sound_play_local(SOUND_PIN);
        else if (primary && !pressed && !dropped)
            grenade_throw(now);
        break;
    default: break;
    }
}

void spade_update(int id) {
    if (id < 0 || id >= PLAYERS_MAX)
        return;
    Player& p = match.players[id];
    if (!p.connected || p.team == TEAM_SPECTATOR)
        return;
    const uint8_t fire = p.fire_input & (FIRE_PRIMARY | FIRE_SECONDARY);
    if (!fire) {
        p.spade_active = 0;
        // A strike keeps its spade_time, so rapid clicking cannot beat the 0.2 s interval. A dig
        // has it zeroed, so the next press does not wait out the old second before its wind-up
        // begins.
        if (p.spade_action == 1)
            p.spade_action = 0;
        else if (p.spade_action == 2)
            p.spade_time = 0;
        return;
    }
    const double now = game_now();
    if (!p.alive || p.tool != TOOL_SPADE || now - p.use_time < USE_DELAY)
        return;
    // Primary wins when both buttons are down.
    if (fire & FIRE_PRIMARY) {
        if (now - p.spade_time > 0.2f)
            spade_strike(p, id, now);
    } else if (now - p.spade_time > 1.0f) {
        spade_dig(p, id, now);
    }
}
