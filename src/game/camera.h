// The one camera: where the world is seen and heard from, in five modes (overview, first
// person, free spectator, orbit spectator, death flight). Updated once per render tick;
// turned into the view matrix every frame. Main thread only.
#pragma once

enum camera_mode {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_SPECTATOR = 2,
    CAMERA_ORBIT = 3,
    CAMERA_DEATH = 4,
};

// Following a player: how far behind his eye the camera sits and how much higher.
constexpr float CAMERA_FOLLOW_DISTANCE = 3.0f;
constexpr float CAMERA_FOLLOW_LIFT = 0.6f;

struct camera_state {
    int mode = CAMERA_SPECTATOR;
    float x = 256, y = 60, z = 256;  // world coordinates, y up
    float rot_y = 1.79f;             // vertical angle from straight up, [0.005, 3.14]
    float rot_x = 2.04f;             // horizontal angle, [0, 6.283)
    float vx = 0, vy = 0, vz = 0;    // motion, for the sound listener
    int target = 0;                  // spectated player
    int follow = 0;                  // look along the target's view, from behind him
    // Watching a demo: every player on a team may be watched, whatever the recorder's team.
    int any_target = 0;
    float orbit_distance = 0;
    float step[3] = {0, 0, 0};    // free-fly displacement per tick
    float flight[3] = {0, 0, 0};  // death-flight velocity, units per second
};

extern camera_state camera;

// View direction for the current angles: (sin h sin p, cos p, cos h sin p).
void camera_direction(float out[3]);
// Keeps the angles inside their limits after mouse look.
void camera_clamp_angles();

// One render tick of the current mode. In first person the camera only follows the local
// player's eye: the control step that moves it runs before, in the simulation.
void camera_update(float step);
// Builds the view matrix for the current mode.
void camera_apply();
// Vertical field of view in radians: the setting, or 0.8228485 while the watched player aims.
float camera_fov();
// The block under the crosshair: the map ray cast from the camera along its direction, in
// hit mode (the first solid cell) or place mode (the free cell in front of it). Returns
// false when there is none.
bool camera_ray(int out_cell[3], int out_previous[3], int mode = 0);
// Whether the camera's own cell (its position truncated to integers) is solid; a position
// that is not a sensible number counts as outside.
bool camera_in_solid_cell();

// Spectator targets: a connected slot on the local player's team, or for a spectator (and
// while `any_target` is set) any slot on a team other than the spectators.
bool camera_valid_target(int id);
// Keeps a valid target, else walks forward through the slots (at most 512 steps).
void camera_find_target();
void camera_previous_target();
void camera_next_target();
// Among connected, alive valid targets other than the current one, the nearest.
void camera_nearest_target();
// Starts the death flight with a velocity of length 3 along `direction` (zero: straight up).
void camera_start_death_flight(const float direction[3]);
