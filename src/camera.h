// The one camera: where the world is seen and heard from. Main thread only.
#pragma once

enum camera_mode {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_SPECTATOR = 2,
    CAMERA_ORBIT = 3,
    CAMERA_DEATH = 4,
};

struct camera_state {
    int mode = CAMERA_SPECTATOR;
    float x = 256, y = 60, z = 256;  // world coordinates, y up
    float rot_y = 1.79f;             // vertical angle from straight up, [0.005, 3.14]
    float rot_x = 2.04f;             // horizontal angle, [0, 6.283)
    float vx = 0, vy = 0, vz = 0;    // motion, for the sound listener
    int target = 0;                  // spectated player
    int follow = 0;                  // look through the target's eyes
    float orbit_distance = 0;
    float step[3] = {0, 0, 0};       // free-fly displacement per tick
    float flight[3] = {0, 0, 0};     // death-flight velocity, units per second
};

extern camera_state camera;

// View direction for the current angles: (sin h sin p, cos p, cos h sin p).
void camera_direction(float out[3]);
// Keeps the angles inside their limits after mouse look.
void camera_clamp_angles();
