// Player poses without drawing: the fixed hit boxes, the transforms that stand a player's
// body parts in the world, the hit test that decides which part a ray meets, and the
// combined hit test of shots (blocks first, then the players nearer than the block) over a
// player table and a map the caller passes in. The renderer poses the models with the same
// functions, so what is drawn is what is hit.
// Matrices are the caller's (column-major, see matrix.h); nothing here touches the global
// matrices or the stack, so the hit test may run anywhere.
#pragma once
#include <cstdint>
#include <span>

#include "rules/movement.h"
#include "world/world.h"

// A box in model units, given by its pivot and size in the axes the models are drawn in
// (x, height, y; the vertical pivot measured from the bottom), times HIT_BOX_SCALE.
struct hit_box {
    float pivot[3];
    float size[3];
};
constexpr float HIT_BOX_SCALE = 0.1f;
extern const hit_box HIT_BOX_HEAD, HIT_BOX_TORSO, HIT_BOX_TORSO_CROUCHED, HIT_BOX_LEG, HIT_BOX_LEG_CROUCHED,
    HIT_BOX_ARMS, HIT_BOX_ITEM;

enum body_part : int8_t { PART_NONE = -1, PART_TORSO = 0, PART_HEAD = 1, PART_ARMS = 2, PART_LEGS = 3 };

// m = m * the rotation that turns the model's forward axis toward (dx, dy, dz): about the
// vertical axis by -atan2(dz, dx), then, for a direction that is not level, about z by
// asin(dy). A zero direction leaves m as it is.
void model_face(float m[16], float dx, float dy, float dz);

// Whether the ray meets `box` in the space of model matrix m, and at what distance (the
// entry parameter, not below 0, times the length of the direction in model space). A
// matrix that cannot be inverted is no hit.
bool model_box_hit(const float m[16], const hit_box& box, const float origin[3], const float direction[3],
                   float* distance);

// The triangle wave of the poses: 4x - 1 rising to 1 at x = 0.5, then back to -1.
float pose_tri(float x);
// The fraction of a game time. Game times are doubles: the fraction is taken before the value
// narrows to a float.
float pose_frac(double x);
bool pose_sprinting(const Player& p);

// The spade swing angles in degrees (about x, then about the vertical axis) at `now`;
// `first_person` for the local player seen through their own eyes.
void pose_spade_angles(const Player& p, bool first_person, double now, float* a, float* b);

// The walking swing of the first leg in degrees (about x and about z); the second leg
// swings the opposite way. No swing for a vertical view or a player standing still.
void pose_leg_swing(const Player& p, double now, float* about_x, float* about_z);

// The base of the body parts: the eye raised by 0.8 crouching, else 0.85 (for the local
// player seen by itself 1.05 and 1.1).
void pose_base(const Player& p, bool local, float out[3]);

// The smoothed view normalised; zero when it has no length or is not a number.
void pose_view_direction(const Player& p, float d[3]);

// The part transforms shared by the drawing and the hit test. Each sets m to `start`
// moved to `base` and posed; `d` is the normalised view (pose_view_direction).
// Head: raised by (|orientation| x scale - scale) x z_pivot, scaled by |orientation|, facing d.
void pose_head(float m[16], const float start[16], const float base[3], const Player& p, const float d[3], float scale,
               float z_pivot);
// Torso: facing the horizontal part of d.
void pose_torso(float m[16], const float start[16], const float base[3], const float d[3]);
// Leg `side` (0 the first, 1 the second, which swings the other way) below a torso of
// torso_x by torso_z units (x 0.1), pulled up to 0.6 and moved back by 0.75 of the torso
// height when crouching.
void pose_leg(float m[16], const float start[16], const float base[3], const Player& p, const float d[3], int side,
              float torso_x, float torso_z, float leg_x, double now);
// Arms seen from outside: lowered by 0.2 (0.1 crouching), facing d, tilted forward 45 degrees
// while sprinting upright, and with the spade swung by the spade angles.
void pose_arms(float m[16], const float start[16], const float base[3], const Player& p, const float d[3], double now);

struct player_hit {
    body_part part = PART_NONE;
    float distance = 0;
};
// Poses the hit boxes like the body is drawn and reports the part the ray meets: the
// nearest of arms (with the held item), legs, torso and head, where an exact tie keeps the
// earlier of those. Spectators are never hit.
player_hit player_hit_test(const Player& p, const float origin[3], const float direction[3], double now);

enum hit_kind : uint8_t { HIT_NOTHING = 0, HIT_BLOCK = 1, HIT_PLAYER = 2 };
struct hit_result {
    hit_kind kind = HIT_NOTHING;
    world_cell block{};  // world coordinates
    float distance = 0;
    int player = -1;
    body_part part = PART_NONE;
};
// The map's side of the hit test: the first solid block along a ray within `range` of the
// origin (world coordinates), like world_ray_block_hit on whichever map the caller keeps.
struct hit_map {
    world_block_hit (*block_hit)(const void* context, const float origin[3], const float direction[3], float range);
    const void* context;
};
// The block the ray meets within `range`, unless a connected, alive player of `players`
// (indexed by player id) other than `shooter` (-1: nobody excluded), within `range`
// horizontally of the origin, is hit nearer.
hit_result hit_test_combined(std::span<const Player> players, const hit_map& map, const float origin[3],
                             const float direction[3], float range, int shooter, double now);
