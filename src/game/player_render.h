// Player and item poses for drawing: every model a player, a view model, the tool bar, the
// selection menus and the objective marker put on screen, as a list of (model, matrix,
// colour) records computed from plain inputs, so tests and benchmarks can check them without
// a window. Also who the player pass draws and the crosshair target it finds. The drawing of
// these records is player_render_gl.cpp's. Main thread only.
#pragma once
#include <cstdint>
#include <limits>

#include "game/player.h"
#include "rules/hitbox.h"
#include "world/env.h"

struct Player;

// One model to draw: `matrix` is the model matrix before kv6_render applies the model's
// scale and pivot.
struct render_part {
    int model;  // kv6_model_id
    float matrix[16];
    int team;         // colour of the black voxels: 0, 1, or anything else for black
    uint8_t tint[3];  // the held block's colour (red, green, blue); other models ignore it
};

// Room for the largest list: the two figures of the team menu, seven parts each.
constexpr int RENDER_PARTS_MAX = 16;

struct render_parts {
    render_part part[RENDER_PARTS_MAX];
    int count = 0;
    // Where the held item's muzzle is and the barrel direction (muzzle minus its rear);
    // valid when `has_muzzle`.
    float muzzle[3] = {0, 0, 0};
    float barrel[3] = {0, 0, 0};
    bool has_muzzle = false;
};

// How a player is seen.
struct render_view {
    double now = 0;
    bool first_person = false;  // drawn as a view model: arms and held item only
    bool local = false;         // the local player (its eye offset, its own animations)
    bool show_arms = false;     // the `show_player_arms` setting: arms in the view model
    bool death_view = false;    // the camera is the local death flight
    int carried_intel = -1;     // capture the flag: the team whose intel this player carries
    int magazine = 1;           // the local magazine; an empty one has no recoil kick
    float start[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // model matrix to pose under
};

// The held item's model for a tool and weapon id, or -1: ids from the network that name no
// known tool or gun draw no item.
int player_render_item_model(int tool, int weapon);
// The gun model of a weapon id, or -1.
int player_render_gun_model(int weapon);

// The pose of every drawn part of `p` (living or dead) seen through `view`. Nothing is
// drawn for a dead local player in the death view.
void player_render_pose(const Player& p, const render_view& view, render_parts* out);

// The view model's gate, run once per frame before it is drawn: within 0.3 s after the tool
// became ready the model is hidden and the tool's animations wait (use and primary times
// follow now, the aim input is dropped). Returns whether the view model is drawn.
bool player_render_view_model_ready(Player& p, double now, bool primary_held);

// Whether the frame draws a view model: the local player is on a team, and no selection menu
// is open unless the camera is not the first-person one.
bool player_render_view_model_wanted(int local_team, int selection_menu, int camera_mode);

// Which players the player pass draws (not the view models).
struct render_scene {
    int local_id = 0;
    int camera_mode = 0;
    int camera_target = 0;
    bool camera_follow = false;
    float camera[3] = {0, 0, 0};
    float render_distance = ENV_RENDER_DISTANCE;
    // The frustum test, or null to take every player within the distance.
    bool (*visible)(float x, float y, float z, float h, float e) = nullptr;
};
bool player_render_drawn(int id, const Player& p, const render_scene& scene);
// The player whose eyes the view model is seen through: the local player in first person,
// the followed living target in the spectator cameras; -1 for none.
int player_render_view_model_owner(const render_scene& scene, const Player* table);

// The player under the crosshair, recomputed by each player pass.
struct crosshair_target {
    int id = -1;
    body_part part = PART_NONE;
    float distance = std::numeric_limits<float>::max();
};

// What the player passes find while they draw, kept by the frame after the world pass
// (player_render_keep): drawing itself changes no game state.
struct player_pass_findings {
    // The muzzle and barrel of each gun drawn this frame, where the shots' casings leave.
    bool has_muzzle[PLAYERS_MAX] = {};
    float muzzle[PLAYERS_MAX][3] = {};
    float barrel[PLAYERS_MAX][3] = {};
    // The player pass ran and found this target (or none).
    bool has_target = false;
    crosshair_target target;
};
// A drawn gun's muzzle, found by a pass; a later pass's find replaces an earlier one.
void player_render_found_muzzle(player_pass_findings& f, int id, const render_parts& parts);
// The frame keeps what the passes found: the muzzles in the player records, the target.
void player_render_keep(struct match_state& m, const player_pass_findings& f);

// The scene of this frame's passes: the local id, the camera and the render distance.
render_scene player_render_scene(const struct match_state& m);
// The view model's gate for this frame, run by the frame before the world pass: for the
// local player's own view model (first person, alive, connected, on a team) it is
// player_render_view_model_ready, with its holds on the tool; true for any other.
bool player_render_view_model_gate(struct match_state& m, double now);
// While the tool bar shows in first-person view the aim input waits; the frame applies it
// after the in-game 3D overlay, before the 2D pass.
void player_render_toolbar_gate(struct match_state& m);
// The crosshair target among the drawn remote players that are alive and on a team, for the
// camera ray from `origin` along `direction`.
crosshair_target player_render_find_target(const Player* table, const render_scene& scene, const float origin[3],
                                           const float direction[3], double now);

// ---- The 3D overlay (view space, identity view) --------------------------------------------

// The tool bar: the usable tools in their slots, the held one lower and larger, spinning.
struct toolbar_input {
    int tool;
    int weapon;
    int team;
    int blocks;
    int grenades;
    int magazine;
    int reserve;
    uint8_t colour[3];
    double now;
};
void player_render_toolbar(const toolbar_input& in, render_parts* out);

// The two figures of the team menu: a standing spade holder of each team.
void player_render_team_figures(double now, render_parts* out);

// The three guns of the weapon menu, spinning, in `team`'s colour.
void player_render_weapon_guns(int team, double now, render_parts* out);

// The objective marker: the model (-1 none) and its team colour.
struct objective_marker {
    int model = -1;
    int team = -1;
};
// From the game state and the local player: the first territory within 20 units, or the
// enemy intel this player carries.
objective_marker player_render_objective(int local_id);
// Its placement, spinning 10 units ahead.
void player_render_objective_pose(const objective_marker& marker, double now, render_parts* out);

// Which team's intel `p` carries in capture the flag, or -1.
int player_render_carried_intel(int id);

// ---- Effects drawn with models --------------------------------------------------------------

struct grenade;
struct tracer;
struct particle;
// The model matrix of a thrown grenade, tumbling while it moves.
void render_grenade_pose(const grenade& g, double now, float m[16]);
// A tracer's model (-1 for an unknown weapon) and its matrix, pointing along its flight.
int render_tracer_pose(const tracer& t, float m[16]);
// A casing's model (-1 for a cube particle or an unknown kind) and its matrix: it starts
// along the shooter's view and levels out within half a second.
int render_casing_pose(const particle& p, double now, float m[16]);

// ---- Game-mode objects in the world -----------------------------------------------------------

// From the game state: in capture the flag each intel lying on the ground and each base tent
// (a base at x and y both 0 or less has none); in territory control a tent per territory in its
// owner's colour (neutral for anything above 1). Each stands on its map cell, one level up.
void player_render_objects(render_parts* out);
