/*
 * Moves the players of the global match record and keeps the local player's inputs and counters in
 * step with the held controls. player_control turns bindings into input bits and jump requests on
 * the local record, and players_update then runs player_step on each connected record and passes
 * the returned event bits to player_play_events. The world is seen through a solidity callback, so
 * the movement rules never touch the map or its lock directly. players_ease_views changes only the
 * displayed view of the other players, not the orientation they are simulated with.
 */
#include "game/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "game/match.h"
#include "game/weapon.h"
#include "media/sound.h"
#include "world/coords.h"
#include "world/world.h"


Player& local_player() {
    // The mask keeps the index within the 256 records, so an id of -1 would land on record 255.
    return match.players[match.local_player_id & 0xFF];
}

void local_state_spawn(local_state& s, int weapon) {
    s.health = STOCK_HEALTH;
    s.blocks = STOCK_BLOCKS;
    s.grenades = STOCK_GRENADES;
    s.ammo = static_cast<uint8_t>(weapon_magazine(weapon));
    s.ammo_reserve = static_cast<uint8_t>(weapon_reserve(weapon));
    s.reloading = 0;
}

void players_ease_views(float step) {
    // The factors are tied to a rate of 60 steps a second: a step of 1/60 makes the exponent 1,
    // which keeps 0.9 of the old view and takes 0.1 of the new.
    const float keep = powf(0.9f, 60 * step);
    const float take = powf(0.1f, 60 * step);
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = match.players[id];
        if (!p.connected || id == match.local_player_id)
            continue;
        for (int i = 0; i < 3; i++)
            p.view_smoothed[i] = p.view_smoothed[i] * keep + p.orientation[i] * take;
    }
}

namespace {

bool world_map_solid(const void*, int32_t x, int32_t y, int32_t z) {
    // The lock is taken for each query, so a caller must not already hold it on the same thread.
    std::shared_lock lock(world_map_lock());
    return map_is_solid(&world_map(), x, y, z);
}

uint32_t random_bits() {
    // Which of four footstep samples plays needs no quality, only no shared state with
    // anything else.
    static uint32_t state = 0x9E3779B9u;
    // This is a xorshift generator: a state of zero would stay zero for good, which is why the
    // seed must not be zero.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

player_solidity player_world_solidity() {
    return {world_map_solid, nullptr};
}

void player_play_events(int id, uint32_t events, bool local_first_person) {
    static const std::pair<uint32_t, sound_sample> once[] = {
        {PLAYER_EVENT_JUMP, SOUND_JUMP},          {PLAYER_EVENT_WATER_JUMP, SOUND_WATERJUMP},
        {PLAYER_EVENT_LAND, SOUND_LAND},          {PLAYER_EVENT_WATER_LAND, SOUND_WATERLAND},
        {PLAYER_EVENT_FALL_HURT, SOUND_FALLHURT},
    };
    if (id < 0 || id >= PLAYERS_MAX)
        return;
    for (const auto& [event, sample] : once) {
        if (!(events & event))
            continue;
        if (local_first_person)
            sound_play_local(sample);
        else
            sound_play_at(sample, match.players[id].pos);
    }
    if (events & (PLAYER_EVENT_FOOTSTEP | PLAYER_EVENT_WADE)) {
        const int first = events & PLAYER_EVENT_WADE ? SOUND_WADE1 : SOUND_FOOTSTEP1;
        // Adding 0 to 3 to the first sample requires the four variants to be consecutive in
        // sound_sample. Wading wins when both events are set.
        const auto sample = static_cast<sound_sample>(first + random_bits() % 4);
        if (local_first_person)
            sound_play_local(sample);
        else
            sound_play_player(sample, id, match.players[id].pos);
    }
}

void players_update(double now, bool first_person) {
    const player_solidity s = player_world_solidity();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = match.players[id];
        if (!p.connected)
            continue;
        const uint32_t events = player_step(p, s, PLAYER_STEP, now);
        const bool local_view = first_person && id == match.local_player_id;
        // The height is taken after the step, from the new eye and velocity: an eye at 10 falling
        // at -0.5 gives 10.2.
        if (id == match.local_player_id && p.alive)
            match.local.camera_height = p.eye[1] - p.velocity[1] * 0.4f;
        player_play_events(id, events, local_view);
    }
}

void player_control(const player_controls& c, const player_solidity& s, double now) {
    Player& p = local_player();
    p.alive = 1;
    p.connected = 1;

    // Fall back along grenade -> gun -> block -> spade while the held tool cannot be used.
    for (;;) {
        // The loop ends because each fallback moves to a later tool and the spade has none. With
        // no grenades, ammunition or blocks it runs three times, and previous_tool ends up as the
        // block.
        int next = -1;
        if (p.tool == TOOL_GRENADE && match.local.grenades == 0)
            next = TOOL_GUN;
        else if (p.tool == TOOL_GUN && match.local.ammo == 0 && match.local.ammo_reserve == 0)
            next = TOOL_BLOCK;
        else if (p.tool == TOOL_BLOCK && match.local.blocks == 0)
            next = TOOL_SPADE;
        if (next < 0)
            break;
        match.local.previous_tool = p.tool;
        p.tool = static_cast<uint8_t>(next);
        p.tool_ready_time = now;
        p.toolbar_time = now;
        p.toolbar_shown = 1;
    }

    match.local.camera_height = p.eye[1] - p.velocity[1] * 0.4f;

    if (c.chat_open) {
        // Typing stops every input, but a crouched player stays crouched: dropping the bit
        // without the stand-up test would put the standing box into the floor.
        p.input_keys &= INPUT_CROUCH;
        p.fire_input = 0;
    } else {
        uint8_t keys = p.input_keys & ~(INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT);
        keys |= (c.forward ? INPUT_FORWARD : 0) | (c.backward ? INPUT_BACKWARD : 0) | (c.left ? INPUT_LEFT : 0) |
                (c.right ? INPUT_RIGHT : 0);
        p.input_keys = keys;
        if (c.crouch && !player_crouching(p)) {
            // On the ground the body, eye and camera all drop by 0.9 together; in the air only the
            // crouch bit changes.
            if (!p.airborne) {
                p.pos[1] -= 0.9f;
                p.eye[1] -= 0.9f;
                match.local.camera_height -= 0.9f;
            }
            p.input_keys |= INPUT_CROUCH;
        } else if (!c.crouch && player_crouching(p)) {
            float rise;
            if (player_try_stand(p, s, &rise))
                match.local.camera_height += rise;
        }
        // The keys are read again because the crouch step above may have changed them; reusing the
        // earlier copy would undo that.
        keys = p.input_keys & ~(INPUT_JUMP | INPUT_SNEAK | INPUT_SPRINT);
        keys |= (c.jump ? INPUT_JUMP : 0) | (c.sneak ? INPUT_SNEAK : 0) | (c.sprint ? INPUT_SPRINT : 0);
        p.input_keys = keys;
        if (c.jump && !p.airborne)
            p.jump = 1;
    }

    if (c.sprint && !c.chat_open) {
        p.tool_ready_time = now;
    } else if (now - p.tool_ready_time < 0.4f && !p.toolbar_shown) {
        p.toolbar_time = now;
        p.toolbar_shown = 1;
    }

    if (!c.chat_open) {
        p.fire_input = (p.fire_input & ~FIRE_PRIMARY) | (c.primary ? FIRE_PRIMARY : 0);
        // Other tools follow the button directly. The gun does so only with the hold setting and
        // no toolbar; otherwise its secondary bit is left as it was.
        if (p.tool != TOOL_GUN || (c.hold_down_sights && !p.toolbar_shown))
            p.fire_input = (p.fire_input & ~FIRE_SECONDARY) | (c.secondary ? FIRE_SECONDARY : 0);
    }
}

