// The player table: 256 records indexed by the one-byte player id, and the local player's
// own counters. Main thread only. The movement physics that steps these records lives with
// the simulation; this module owns the records, their reset and their creation values.
#pragma once
#include <cstdint>

constexpr int PLAYERS_MAX = 256;
constexpr uint8_t TEAM_SPECTATOR = 255;

enum player_tool : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };
enum player_weapon : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };
enum player_input_bits : uint8_t {
    INPUT_FORWARD = 1, INPUT_BACKWARD = 2, INPUT_LEFT = 4, INPUT_RIGHT = 8,
    INPUT_JUMP = 16, INPUT_CROUCH = 32, INPUT_SNEAK = 64, INPUT_SPRINT = 128,
};
enum player_fire_bits : uint8_t { FIRE_PRIMARY = 1, FIRE_SECONDARY = 2 };

struct Player {
    char name[20];
    float pos[3];
    float orientation[3];
    float view_smoothed[3];
    float muzzle[3];
    float barrel[3];
    float last_shot;
    int ammo;
    int ammo_reserve;
    float spade_time;
    uint8_t spade_active, spade_action;
    int score;
    uint8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint8_t alive;
    uint8_t connected;
    float use_time;
    float tool_ready_time;
    float toolbar_time;
    uint8_t toolbar_shown;
    uint8_t block_color[3];  // red, green, blue
    uint8_t input_keys;
    uint8_t fire_input;
    float primary_time, secondary_time;
    uint8_t jump;
    uint8_t airborne;
    uint8_t wading;
    float climb_time;
    float velocity[3];
    float eye[3];
    float footstep_time;
    float stride_time;
    uint8_t stride_phase;
};

extern Player players[PLAYERS_MAX];
extern int local_player_id;

// The local player's own counters: the authoritative local copies used for shooting and
// building.
struct local_state {
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t ammo;
    uint8_t ammo_reserve;
    float camera_height;
    int reloading;
    int previous_tool;
};

extern local_state local;

Player& local_player();

// Magazine and reserve of a full weapon; both 0 for an unknown weapon id.
int weapon_magazine(int weapon);
int weapon_reserve(int weapon);

// A map start: every slot disconnected and dead, gun held, grey colour, no score, input or
// motion.
void players_reset();
// Once per render tick: every connected player but the local one turns its displayed view
// toward the received orientation, per component
// view_smoothed = view_smoothed * 0.9^(60 step) + orientation * 0.1^(60 step).
void players_ease_views(float step);
// Whether the player is crouching (input bit 5).
inline bool player_crouching(const Player& p) {
    return p.input_keys & INPUT_CROUCH;
}
// The camera height above the eye: 1.05 crouching, else 1.1.
inline float player_eye_offset(const Player& p) {
    return player_crouching(p) ? 1.05f : 1.1f;
}
