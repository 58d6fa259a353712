// The player record and the fixed movement step that moves it, the same on the client and on
// the server: jump, acceleration, gravity, friction, the collision box with its step-up and
// climbing, landing and footsteps, standing up from a crouch and the fall of dead bodies.
// The map is asked through a callback, so each side runs the step over its own map; the
// rules for the map's edges, its top and its bottom level are the step's own.
#pragma once
#include <cstdint>

constexpr int PLAYERS_MAX = 256;
constexpr uint8_t TEAM_SPECTATOR = 255;

enum player_tool : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };
enum player_input_bits : uint8_t {
    INPUT_FORWARD = 1,
    INPUT_BACKWARD = 2,
    INPUT_LEFT = 4,
    INPUT_RIGHT = 8,
    INPUT_JUMP = 16,
    INPUT_CROUCH = 32,
    INPUT_SNEAK = 64,
    INPUT_SPRINT = 128,
};
enum player_fire_bits : uint8_t { FIRE_PRIMARY = 1, FIRE_SECONDARY = 2 };

struct Player {
    char name[20];
    float pos[3];
    float orientation[3];
    float view_smoothed[3];
    float muzzle[3];
    float barrel[3];
    double last_shot;
    int ammo;
    int ammo_reserve;
    double spade_time;
    uint8_t spade_active, spade_action;
    int score;
    int kills, deaths;  // counted from the kill events seen since he joined
    uint8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint8_t alive;
    uint8_t connected;
    double use_time;
    double tool_ready_time;
    double toolbar_time;
    uint8_t toolbar_shown;
    uint8_t block_color[3];  // red, green, blue
    uint8_t input_keys;
    uint8_t fire_input;
    double primary_time, secondary_time;
    uint8_t jump;
    uint8_t airborne;
    uint8_t wading;
    double climb_time;
    float velocity[3];
    float eye[3];
    double footstep_time;
    double stride_time;
    uint8_t stride_phase;
};

// Whether the player is crouching (input bit 5).
inline bool player_crouching(const Player& p) {
    return p.input_keys & INPUT_CROUCH;
}
// The camera height above the eye: 1.05 crouching, else 1.1.
inline float player_eye_offset(const Player& p) {
    return player_crouching(p) ? 1.05f : 1.1f;
}

// A map start for one record: disconnected and dead, gun held, grey colour, no score, input
// or motion; name, place and weapon stay.
void player_reset(Player& p);

// The fixed step the constants below are made for; any other step scales them alike.
constexpr float PLAYER_STEP = 1.0f / 60.0f;

// The map's answer for one cell that lies inside the map, in map coordinates (x, y
// horizontal 0..511, z down 0..63). The rules for the map's edges, its top and its bottom
// level are the step's own (player_solid), so this only reads the map.
struct player_solidity {
    bool (*solid)(const void* context, int32_t x, int32_t y, int32_t z);
    const void* context;
};

// The movement step's cell test at a point in map coordinates: outside the map horizontally
// is solid (no wrap), above the top is free, level 63 reads as level 62 and anything below
// is solid; in between the map decides. Values that are not numbers count as outside.
bool player_solid(const player_solidity& s, float x, float y, float z);
// Whether a solid cell overlaps the box [min, max] (world coordinates), visiting the same
// cells as the world's box test but through `s`.
bool player_box_solid(const player_solidity& s, const float min[3], const float max[3]);

// What one step did that can be heard. Several may come at once.
enum player_event : uint32_t {
    PLAYER_EVENT_JUMP = 1,
    PLAYER_EVENT_WATER_JUMP = 2,
    PLAYER_EVENT_LAND = 4,
    PLAYER_EVENT_WATER_LAND = 8,
    PLAYER_EVENT_FALL_HURT = 16,
    PLAYER_EVENT_FOOTSTEP = 32,
    PLAYER_EVENT_WADE = 64,
};

// One fixed step for one player at time `now`: the movement step while alive, the fall and
// bounce of the body otherwise. Connected or not is the caller's business. Returns the
// player_event bits of what happened.
uint32_t player_step(Player& p, const player_solidity& s, float dt, double now);
// The movement step alone (jump, acceleration, gravity, friction, the box move with its
// step-up, eye easing, landing and footsteps).
uint32_t player_move(Player& p, const player_solidity& s, float dt, double now);
// The dead body's step: gravity, and a bounce that keeps 0.36 of the speed on contact.
void player_body_step(Player& p, const player_solidity& s, float dt);

// Releasing crouch: stands the player up where the standing box fits (rising by 0.9 unless
// airborne with room below), else leaves it crouched. Returns whether it stood up and by how
// much it rose (0 or 0.9).
bool player_try_stand(Player& p, const player_solidity& s, float* rise);

// Positions and orientations from the network, before they enter a record: false (drop it)
// when a component is not a finite number; finite positions are clamped into the map's box
// (x, z 0..512, y -64..128) so every later floor to an integer is defined; orientations
// are normalised, and a zero vector is dropped.
bool player_accept_position(const float in[3], float out[3]);
bool player_accept_orientation(const float in[3], float out[3]);
