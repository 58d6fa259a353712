// How the practice server tells what a client may claim from what it may not, on its own
// map: where a player's eyes are, what they can see, whether a shot or a blow can have met a
// body, and whether a body can be where its client reports it. Positions in map coordinates
// unless said otherwise; the players are the server's own table, stepped by the server itself.
#pragma once
#include <cstdint>

#include "rules/movement.h"
#include "server.h"

// The feet below a reported position (map coordinates, z down), standing.
constexpr float SERVER_FEET_BELOW = 2.25f;
// A jump lifts the feet about 1.3 above where they left; reports at once a second see little
// of a jump, so a body may be off the ground this long before it has to be falling.
constexpr float SERVER_JUMP_RISE = 2.0f;
constexpr float SERVER_AIR_TIME = 1.5f;
// Reports this close to where the server's own step has the player need no further look.
constexpr float SERVER_SIMULATION_TOLERANCE = 3.0f;

// Seconds since the player's last accepted position.
float server_since_report(const server_state& s, int id);
// Whether the player's body may be somewhere else than the server has it (moving keys, in
// the air, speed left over), and the reach slack that allows him (server_reach_slack).
bool server_moving(const server_state& s, int id);
float server_slack(const server_state& s, int id);
// The camera point, where shots, blows and throws start: world coordinates, and map ones.
void server_eye(const server_state& s, int id, float out[3]);
void server_eye_map(const server_state& s, int id, float out[3]);
// The centre of a map cell in world coordinates.
void server_cell_centre(int32_t x, int32_t y, int32_t z, float out[3]);
// Whether the map leaves the way between two world points open; a block within
// `end_allowance` of the end does not count.
bool server_line_clear(const server_state& s, const float from[3], const float to[3], float end_allowance);
// Whether the player's eyes see a solid cell (some ray toward it meets it first), or into an
// empty one (the way to some point of it is open).
bool server_cell_in_sight(const server_state& s, int id, int32_t x, int32_t y, int32_t z);
bool server_empty_cell_in_sight(const server_state& s, int id, int32_t x, int32_t y, int32_t z);
// Whether a hit of `id` on `target` can have happened, within `range`, for a weapon spread of
// `spread` radians.
bool server_hit_plausible(const server_state& s, int id, int target, float range, float spread);
// Whether the core of a body at `pos` lies in solid cells; whether its feet rest on something.
bool server_core_in_solid(const player_solidity& solid, const float pos[3]);
bool server_standing_at(const player_solidity& solid, const float pos[3]);
// Whether a body can be at `to`, reported after the client's last accepted position, where
// the server's own step has it at `simulated`.
bool server_body_may_be_at(const server_state& s, const server_client& c, const float simulated[3], const float to[3]);
