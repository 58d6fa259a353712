/*
 * Checks how player records, tool bar state, tracers, casings and game mode objects become model
 * parts with matrices, and which players are drawn or aimed at. Most player tests start from
 * standing(), change the fields in question, run pose() and look parts up by model id. The model
 * table and the match state are global, so the fixture sets model sizes before a test and clears
 * them afterwards. In the matrices, elements 12 to 14 hold the position, which lets expected
 * places be worked out from model sizes and pivots. Two tests go further and compare poses with
 * projected faces and with hit rays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/matrix.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player.h"
#include "game/player_render.h"
#include "media/model.h"
#include "media/tesselator.h"

namespace {

constexpr float pi = 3.14159265358979f;

// The part models get the sizes the drawing reads; everything else stays empty.
struct PlayerRenderTest : ::testing::Test {
    // Sizes are in voxels with z as the height, and the last value is the size of a voxel. The
    // standing torso is thus 9 x 0.1 = 0.9 high and the crouched one 7 x 0.1 = 0.7; the leg
    // positions tested below rest on these numbers.
    void SetUp() override {
        size(MODEL_PLAYERHEAD, 6, 6, 6, {2.5f, 2.5f, 0.5f}, 0.1f);
        size(MODEL_PLAYERTORSO, 8, 4, 9, {3.5f, 1.5f, 9.5f}, 0.1f);
        size(MODEL_PLAYERTORSOC, 8, 8, 7, {3.5f, 6.5f, 6.5f}, 0.1f);
        size(MODEL_PLAYERLEG, 3, 5, 12, {1, 1.5f, 12}, 0.1f);
        size(MODEL_PLAYERLEGC, 3, 7, 8, {1, 1.5f, 7}, 0.1f);
        size(MODEL_SPADE, 4, 30, 6, {2, 4, 3}, 0.05f);
        size(MODEL_BLOCK, 8, 8, 8, {4, 4, 4}, 0.05f);
        size(MODEL_SEMI, 3, 32, 8, {1.5f, 10, 4}, 0.05f);
        size(MODEL_GRENADE, 6, 6, 8, {3, 3, 4}, 0.05f);
    }
    void TearDown() override {
        // Assigning a fresh model also drops voxels that a test has added, such as those of the
        // held block.
        for (kv6_model& m : kv6_models)
            m = kv6_model{};
        // Clears the mode, intel and territories, but not the players or the local player id; a
        // test that changes those has to restore them itself.
        memset(&match.game_state, 0, sizeof match.game_state);
    }
    // Give exactly three pivot values: the copy follows the length of the list and does not check
    // it against the array.
    static void size(int id, uint16_t x, uint16_t y, uint16_t z, std::initializer_list<float> pivot, float scale) {
        kv6_model& m = kv6_models[id];
        m.xsiz = x, m.ysiz = y, m.zsiz = z;
        std::copy(pivot.begin(), pivot.end(), m.pivot);
        m.scale = scale;
    }
};

// Standing with the eye at (100, 30, 100), looking along +x, holding the gun.
Player standing() {
    // Zeroing everything first leaves team 0, weapon 0, no keys and no velocity, so a test states
    // just what it changes. Weapon 0 is the one drawn as MODEL_SEMI.
    Player p;
    memset(&p, 0, sizeof p);
    p.eye[0] = p.pos[0] = 100, p.eye[1] = p.pos[1] = 30, p.eye[2] = p.pos[2] = 100;
    p.orientation[0] = p.view_smoothed[0] = 1;
    p.alive = p.connected = 1;
    p.tool = TOOL_GUN;
    // Puts the last use far in the past. With 0 here, a pose at 0.1 s would fall inside the half
    // second in which a used block is still tilted.
    p.use_time = p.tool_ready_time = -100;
    return p;
}

// Returns the first part with this model, or null. The pointer leads into the list passed in, so
// that list must be kept in a variable for as long as the result is used.
const render_part* find(const render_parts& parts, int model) {
    for (int i = 0; i < parts.count; i++)
        if (parts.part[i].model == model)
            return &parts.part[i];
    return nullptr;
}

// Needed for the legs, which appear as two parts with the same model id; the pointers have the
// same lifetime limit as in find().
std::vector<const render_part*> find_all(const render_parts& parts, int model) {
    std::vector<const render_part*> out;
    for (int i = 0; i < parts.count; i++)
        if (parts.part[i].model == model)
            out.push_back(&parts.part[i]);
    return out;
}

// First person also marks the player as local. The default time of 5 lies 105 s after the last use
// set by standing(), so no use animation is running.
render_parts pose(const Player& p, double now = 5, bool first_person = false) {
    render_view view;
    view.now = now;
    view.first_person = first_person;
    view.local = first_person;
    render_parts parts;
    player_render_pose(p, view, &parts);
    return parts;
}

// A point of the model space of a part record (before the model's own scale and pivot).
void transform(const float m[16], float x, float y, float z, float out[3]) {
    // The fourth component of 1 makes the matrix's translation count; the fourth result is
    // dropped, which is right for matrices without perspective.
    const float v[4] = {x, y, z, 1};
    float r[4];
    matrix_vector(r, m, v);
    out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

TEST_F(PlayerRenderTest, ALivingPlayerIsHeadTorsoLegsArmsAndItem) {
    const render_parts parts = pose(standing());
    const int expected[] = {MODEL_PLAYERHEAD, MODEL_PLAYERTORSO, MODEL_PLAYERLEG,
                            MODEL_PLAYERLEG,  MODEL_PLAYERARMS,  MODEL_SEMI};
    // Stops the test here on a wrong count, so the loop below does not read entries that were not
    // filled.
    ASSERT_EQ(parts.count, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(parts.part[i].model, expected[i]) << i;
        EXPECT_EQ(parts.part[i].team, 0);
    }
    EXPECT_TRUE(parts.has_muzzle);
}

TEST_F(PlayerRenderTest, CrouchedLegsArePulledUpAndBackUnderTheCrouchedTorso) {
    Player p = standing();
    const render_parts upright = pose(p);
    // The crouch key alone selects the other torso and leg models; position and view stay the
    // same, so differences between the two poses come from crouching.
    p.input_keys = INPUT_CROUCH;
    const render_parts crouched = pose(p);
    EXPECT_EQ(find(crouched, MODEL_PLAYERTORSO), nullptr);
    ASSERT_NE(find(crouched, MODEL_PLAYERTORSOC), nullptr);
    EXPECT_EQ(find(crouched, MODEL_PLAYERLEG), nullptr);
    auto legs = find_all(crouched, MODEL_PLAYERLEGC);
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(find_all(upright, MODEL_PLAYERLEG).size(), 2u);

    // Facing +x, the base is the eye raised by 0.8; the crouched torso is 7 voxels (0.7) high.
    const float torso_height = 0.7f;
    // Worked through: the height is 30 + 0.8 - 0.42 = 30.38 and x is 100 - 0.525 = 99.475. The
    // sideways gap checked after the loop is 2 x 5 x 0.05 = 0.5, each leg standing 0.25 off the
    // middle.
    for (const render_part* leg : legs) {
        const float* m = leg->matrix;
        EXPECT_NEAR(m[13], 30 + 0.8f - torso_height * 0.6f, 1e-4f);
        EXPECT_NEAR(m[12], 100 - torso_height * 0.75f, 1e-4f);  // behind the base
    }
    // The two legs stand apart sideways by the torso width less a leg's, in half voxels.
    EXPECT_NEAR(std::fabs(legs[0]->matrix[14] - legs[1]->matrix[14]), 2 * (8 - 3) * 0.05f, 1e-4f);
    // Upright: a whole torso height (0.9) down and not moved back.
    const render_part* leg = find(upright, MODEL_PLAYERLEG);
    // With the upright base 0.85 above the eye, this comes to 29.95.
    EXPECT_NEAR(leg->matrix[13], 30 + 0.85f - 0.9f, 1e-4f);
    EXPECT_NEAR(leg->matrix[12], 100, 1e-4f);
}

// The swing has to scale with speed, so zero velocity must cancel it at whatever time and phase
// the pose is taken; otherwise a standing player would freeze with a leg stretched out.
TEST_F(PlayerRenderTest, AStillPlayerSwingsNoLegWhateverTheStridePhase) {
    Player p = standing();
    const render_parts reference = pose(p);
    const render_part* torso = find(reference, MODEL_PLAYERTORSO);
    for (uint8_t phase : {0, 1})
        for (double now : {0.1f, 0.37f, 2.9f}) {
            p.stride_phase = phase;
            p.stride_time = 0;
            const render_parts parts = pose(p, now);
            // The first twelve elements hold the three axes. The position after them is left out,
            // since legs and torso sit at different places.
            for (const render_part* leg : find_all(parts, MODEL_PLAYERLEG))
                for (int i = 0; i < 12; i++)  // the rotation part: the torso's
                    EXPECT_NEAR(leg->matrix[i], torso->matrix[i], 1e-6f) << int(phase) << " " << now;
        }
    p.velocity[0] = 0.25f;  // walking: the legs do turn
    p.stride_time = 0;
    const render_parts walking = pose(p, 0.125f);
    const render_part* swinging = find(walking, MODEL_PLAYERLEG);
    // Element 9 is the vertical part of the leg's third axis. On the level torso it is about 0, so
    // a difference above 0.1 means a lean of roughly six degrees or more.
    EXPECT_GT(std::fabs(swinging->matrix[9] - torso->matrix[9]), 0.1f);
}

// Hiding the gun needs both the first person view and secondary fire: primary fire alone keeps it
// in view, and others still see an aiming player's gun.
TEST_F(PlayerRenderTest, AimingHidesTheGunOnlyInTheFirstPersonView) {
    Player p = standing();
    struct row {
        bool first_person;
        uint8_t fire;
        bool gun;
    } rows[] = {
        {true, FIRE_SECONDARY, false},
        {true, 0, true},
        {true, FIRE_PRIMARY, true},
        {false, FIRE_SECONDARY, true},
    };
    for (const row& r : rows) {
        p.fire_input = r.fire;
        const render_parts parts = pose(p, 5, r.first_person);
        EXPECT_EQ(find(parts, MODEL_SEMI) != nullptr, r.gun) << r.first_person << " " << int(r.fire);
        if (r.first_person) {
            EXPECT_EQ(find(parts, MODEL_PLAYERHEAD), nullptr);  // only arms and item
            EXPECT_EQ(find(parts, MODEL_PLAYERTORSO), nullptr);
        }
    }
}

TEST_F(PlayerRenderTest, APlacedBlockTiltsFrom45DegreesBackToLevelInHalfASecond) {
    Player p = standing();
    p.tool = TOOL_BLOCK;
    p.block_color[0] = 200, p.block_color[1] = 10, p.block_color[2] = 30;
    // The tilt counts from this moment and shrinks evenly as 45 x (1 - t / 0.5): after 0.25 s it
    // is 22.5 degrees, after 0.45 s 4.5. The row at 2 s shows that it stops at 0 instead of
    // running on into negative angles.
    p.use_time = 10;
    struct row {
        float t, degrees;
    } rows[] = {{0, 45}, {0.25f, 22.5f}, {0.45f, 4.5f}, {0.5f, 0}, {2, 0}};
    for (const row& r : rows) {
        const render_parts parts = pose(p, 10 + r.t);
        const render_part* block = find(parts, MODEL_BLOCK);
        ASSERT_NE(block, nullptr);
        // The item's up axis leans by the tilt (facing +x, level: nothing else turns it).
        const float tilt = std::acos(std::fmin(1.0f, block->matrix[5])) * 180 / pi;
        // Element 5 is the vertical part of the up axis, so its arc cosine is the lean. The limit
        // of 1 above guards against a rounded value such as 1.0000001, for which acos gives NaN.
        EXPECT_NEAR(tilt, r.degrees, 0.05f) << r.t;
        EXPECT_EQ(block->tint[0], 200);
        EXPECT_EQ(block->tint[1], 10);
        EXPECT_EQ(block->tint[2], 30);
    }
}

// The held block as shipped: 8 voxels a side, pivot at its centre, faces only outside.
void fill_block(kv6_model& m) {
    m.voxels.clear();
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++)
            for (int h = 7; h >= 0; h--) {
                // A voxel gets a flag for each side on the surface: a corner has three, an inner
                // voxel none. Over the whole block that makes 6 x 64 = 384 exposed faces, as
                // neighbours hide the rest.
                uint8_t faces = 0;
                faces |= x == 0 ? KV6_FACE_NEG_X : x == 7 ? KV6_FACE_POS_X : 0;
                faces |= y == 0 ? KV6_FACE_NEG_Y : y == 7 ? KV6_FACE_POS_Y : 0;
                faces |= h == 0 ? KV6_FACE_BOTTOM : h == 7 ? KV6_FACE_TOP : 0;
                m.voxels.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(h),
                                    faces, 0xFFFFFF});
            }
}

// Faces are dropped in six groups by direction, and a group dropped wrongly would leave a hole in
// the held block. The test finds visible quads on its own, from their winding after projection,
// and demands that their group is in the mask. A group kept without need does not fail it, since
// that costs time but not correctness.
TEST_F(PlayerRenderTest, TheViewModelPassKeepsEveryFaceOfTheHeldBlockThatFacesItsEye) {
    kv6_model& block = kv6_models[MODEL_BLOCK];
    fill_block(block);
    tesselator mesh, team;
    tesselator_create(&mesh, TESSELATOR_VERTEX_INT16, true);
    tesselator_create(&team, TESSELATOR_VERTEX_INT16, true);
    kv6_face_groups groups;
    kv6_build_cubes_grouped(block, false, &mesh, &team, &groups);

    // The pass's projection: the frame's, shifted down by 0.25.
    float projection[16];
    matrix_perspective(projection, 70 * pi / 180, 4.0f / 3, 0.1f, 192);
    // The shift moves the point from which faces are seen away from the view origin. Facing
    // therefore has to be judged with this same projection; testing against the plain camera
    // position would drop faces seen only from the shifted eye.
    matrix_translate(projection, 0, -0.25f, 0);
    Player p = standing();
    p.tool = TOOL_BLOCK;
    const float camera[3] = {p.eye[0], p.eye[1] + player_eye_offset(p), p.eye[2]};
    int front_faces = 0;
    // The sweep stops just short of 0 and pi, where the view would run along the up vector and the
    // look-at matrix would have no sideways axis to build on.
    for (float pitch = 0.005f; pitch <= 3.14f; pitch += 0.0173f)
        for (float yaw : {0.0f, 0.6f, 2.2f, 4.0f}) {
            const float d[3] = {std::sin(yaw) * std::sin(pitch), std::cos(pitch), std::cos(yaw) * std::sin(pitch)};
            // Both directions are set to the camera's, so the item is posed for the same view that
            // the look-at matrix describes.
            memcpy(p.orientation, d, sizeof d);
            memcpy(p.view_smoothed, d, sizeof d);
            const render_parts parts = pose(p, 5, true);
            const render_part* item = find(parts, MODEL_BLOCK);
            ASSERT_NE(item, nullptr);
            float view[16], model[16], model_view[16], clip[16];
            matrix_look_at(view, camera[0], camera[1], camera[2], camera[0] + d[0], camera[1] + d[1],
                           camera[2] + d[2], 0, 1, 0);
            matrix_copy(model, item->matrix);  // then as kv6_render applies scale and pivot
            matrix_scale(model, block.scale, block.scale, block.scale);
            // The model's third axis is its height, which is y in the world, so the second and
            // third pivot values change places.
            matrix_translate(model, -block.pivot[0], -block.pivot[2], -block.pivot[1]);
            matrix_multiply(model_view, view, model);
            matrix_multiply(clip, projection, model_view);
            const uint8_t facing = kv6_groups_facing_eye(groups, projection, model_view);
            // A quad that winds counter-clockwise on screen is drawn: its group must be kept.
            for (int g = 0; g < 6; g++)
                for (uint32_t q = groups.first[0][g]; q < groups.first[0][g] + groups.count[0][g]; q++) {
                    // A quad is four corners of three 16-bit coordinates, hence twelve values per
                    // quad. The groups read here with first index 0 refer to this mesh, not to the
                    // team one.
                    const int16_t* v = static_cast<const int16_t*>(mesh.vertices) + 12 * q;
                    float screen[4][2];
                    bool in_front = true;
                    for (int c = 0; c < 4; c++) {
                        const float corner[4] = {float(v[3 * c]), float(v[3 * c + 1]), float(v[3 * c + 2]), 1};
                        float out[4];
                        matrix_vector(out, clip, corner);
                        // A corner with w at or below 0 lies behind the eye, and dividing by it
                        // would mirror the point and spoil the winding; such quads are skipped
                        // below.
                        in_front &= out[3] > 0;
                        screen[c][0] = out[0] / out[3], screen[c][1] = out[1] / out[3];
                    }
                    // Sums the cross products of neighbouring corners, which gives twice the
                    // signed area: positive for counter-clockwise. Quads seen nearly edge-on are
                    // skipped, as rounding could decide their sign.
                    float area = 0;
                    for (int c = 0; c < 4; c++)
                        area += screen[c][0] * screen[(c + 1) % 4][1] - screen[(c + 1) % 4][0] * screen[c][1];
                    if (!in_front || area <= 1e-6f)
                        continue;
                    front_faces++;
                    ASSERT_TRUE(facing >> g & 1) << "group " << g << " pitch " << pitch << " yaw " << yaw;
                }
        }
    // Without this count the test would also pass if no quad had ever faced the eye.
    EXPECT_GT(front_faces, 0);
    tesselator_free(&mesh);
    tesselator_free(&team);
}

TEST_F(PlayerRenderTest, ADeadBodyInShallowWaterBobsBy0Point1) {
    Player p = standing();
    p.alive = 0;
    p.pos[1] = 1.0f;
    float low = 1e9f, high = -1e9f;
    // The samples cover 4 s in steps of 0.01 s, which has to include a full swing for both
    // extremes to be found. At height 1 the body moves between 1.25 and 1.05.
    for (int i = 0; i < 400; i++) {
        const render_parts parts = pose(p, i * 0.01f);
        ASSERT_EQ(parts.count, 1);
        ASSERT_EQ(parts.part[0].model, MODEL_PLAYERDEAD);
        low = std::fmin(low, parts.part[0].matrix[13]);
        high = std::fmax(high, parts.part[0].matrix[13]);
    }
    EXPECT_NEAR(high, 1.25f, 1e-3f);           // (sin - 1) x 0.1: from 0 down to -0.2,
    EXPECT_NEAR(high - low, 2 * 0.1f, 1e-3f);  // an amplitude of 0.1 about its middle
    struct row {
        float y, vy;
    } still[] = {{2, 0}, {1, 0.5f}};  // above the water, or still falling: no bob
    for (const row& r : still) {
        // Without the bob the body rests 0.25 above the position: 2.25 for the first row and 1.25
        // for the second, unchanged over time.
        p.pos[1] = r.y, p.velocity[1] = r.vy;
        for (double now : {0.0f, 1.0f, 2.0f})
            EXPECT_NEAR(pose(p, now).part[0].matrix[13], r.y + 0.25f, 1e-5f);
    }
    // The local player's own body is not drawn during the death flight.
    render_view view;
    view.local = view.death_view = true;
    render_parts parts;
    player_render_pose(p, view, &parts);
    EXPECT_EQ(parts.count, 0);
}

// Blocks and grenades disappear at a count of 0, but the gun stays while either magazine or
// reserve has rounds: 0 and 5 still show it, 0 and 0 do not. The spade has no such condition.
TEST_F(PlayerRenderTest, ToolBarShowsOnlyUsableTools) {
    struct row {
        int blocks, grenades, magazine, reserve, weapon;
        std::vector<int> models;
    } rows[] = {
        {50, 3, 10, 50, WEAPON_RIFLE, {MODEL_SPADE, MODEL_BLOCK, MODEL_SEMI, MODEL_GRENADE}},
        {0, 3, 10, 50, WEAPON_RIFLE, {MODEL_SPADE, MODEL_SEMI, MODEL_GRENADE}},
        {50, 0, 0, 0, WEAPON_RIFLE, {MODEL_SPADE, MODEL_BLOCK}},
        {50, 1, 0, 5, WEAPON_RIFLE, {MODEL_SPADE, MODEL_BLOCK, MODEL_SEMI, MODEL_GRENADE}},
        {50, 1, 10, 50, 9, {MODEL_SPADE, MODEL_BLOCK, MODEL_GRENADE}},  // no such gun
    };
    for (const row& r : rows) {
        toolbar_input in = {TOOL_SPADE, r.weapon, 0, r.blocks, r.grenades, r.magazine, r.reserve, {1, 2, 3}, 0};
        render_parts parts;
        player_render_toolbar(in, &parts);
        std::vector<int> models;
        for (int i = 0; i < parts.count; i++)
            models.push_back(parts.part[i].model);
        // Comparing whole lists also fixes the order: spade, block, gun, grenade, with no gap
        // entry for a tool left out.
        EXPECT_EQ(models, r.models) << r.blocks << " " << r.magazine << " " << r.reserve;
    }
    // The held tool sits lower and is drawn half as large again.
    toolbar_input in = {TOOL_BLOCK, WEAPON_RIFLE, 0, 5, 1, 1, 1, {9, 8, 7}, 0};
    render_parts parts;
    player_render_toolbar(in, &parts);
    const render_part* block = find(parts, MODEL_BLOCK);
    const render_part* spade = find(parts, MODEL_SPADE);
    ASSERT_TRUE(block && spade);
    EXPECT_FLOAT_EQ(block->matrix[0], 1.5f);
    EXPECT_FLOAT_EQ(spade->matrix[0], 1);
    EXPECT_FLOAT_EQ(spade->matrix[12], -2.25f);
    // With pivot 3 and height 6 the correction for an off-centre pivot is 0, so the spade sits at
    // -1.5; a pivot of 4 would raise it by 0.05.
    EXPECT_FLOAT_EQ(spade->matrix[13], -1.5f + (3 - 6 / 2.0f) * 0.05f);
    EXPECT_EQ(block->tint[0], 9);
}

// Tool and weapon ids may lie outside the known ranges, so each lookup must end in -1 and no part.
// The weapon matters for the gun alone: a grenade is still drawn with weapon 200.
TEST_F(PlayerRenderTest, UnknownToolAndWeaponIdsDrawNoItem) {
    Player p = standing();
    struct row {
        uint8_t tool, weapon;
        int item;
    } rows[] = {
        {TOOL_GUN, WEAPON_RIFLE, MODEL_SEMI}, {TOOL_GUN, 3, -1},     {TOOL_GUN, 255, -1},
        {TOOL_GRENADE, 200, MODEL_GRENADE},   {4, WEAPON_RIFLE, -1}, {255, 0, -1},
    };
    for (const row& r : rows) {
        p.tool = r.tool, p.weapon = r.weapon;
        EXPECT_EQ(player_render_item_model(r.tool, r.weapon), r.item);
        for (bool first_person : {false, true}) {
            const render_parts parts = pose(p, 5, first_person);
            for (int i = 0; i < parts.count; i++) {
                // A part's model is an index into the model table, so an id outside this range
                // would read past it.
                EXPECT_GE(parts.part[i].model, 0);
                EXPECT_LT(parts.part[i].model, MODEL_COUNT);
            }
            // Third person gives five body parts, the arms among them, plus the item; first person
            // gives the item alone. An unknown id therefore leaves 5 and 0.
            EXPECT_EQ(parts.count, (first_person ? 0 : 5) + (r.item >= 0 ? 1 : 0)) << int(r.tool);
        }
    }
    // A local gun with an unknown weapon id has no recoil to look up either.
    p.tool = TOOL_GUN, p.weapon = 7, p.last_shot = 4.9f;
    // The shot was 0.1 s ago, recent enough to bring recoil into play, so the weapon check must
    // come before any recoil lookup.
    EXPECT_EQ(pose(p, 5, true).count, 0);
}

// Normalising a zero vector divides by zero, and one NaN in a matrix makes the whole part vanish.
// Direction code must therefore leave the matrix as it is when there is nothing to turn towards.
TEST_F(PlayerRenderTest, ZeroDirectionsLeaveTheMatrixUnturned) {
    Player p = standing();
    p.view_smoothed[0] = 0;
    p.velocity[0] = 1;  // moving with no view: no swing to divide out
    for (bool first_person : {false, true}) {
        const render_parts parts = pose(p, 5, first_person);
        for (int i = 0; i < parts.count; i++)
            for (float v : parts.part[i].matrix)
                EXPECT_TRUE(std::isfinite(v)) << parts.part[i].model;
        for (float v : parts.muzzle)
            EXPECT_TRUE(std::isfinite(v));
    }
    // A zeroed tracer has no velocity and so no direction of flight, but it must still get its
    // position and the fixed turn of its model.
    tracer t{};
    t.weapon = WEAPON_SMG;
    t.pos[0] = 1, t.pos[1] = 2, t.pos[2] = 3;
    float m[16];
    ASSERT_EQ(render_tracer_pose(t, m), MODEL_SMGTRACER);
    for (float v : m)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(m[12], 1);
    EXPECT_NEAR(m[0], 0, 1e-6f);  // only the quarter turn of the model
    t.weapon = 3;
    EXPECT_EQ(render_tracer_pose(t, m), -1);
    particle casing{};
    casing.kind = 1;
    ASSERT_EQ(render_casing_pose(casing, 0, m), MODEL_SMGCASING);
    for (float v : m)
        EXPECT_TRUE(std::isfinite(v));
    // Debris cubes share the particle record with casings but have no casing model, so the answer
    // is -1 and the matrix must not be used.
    casing.kind = PARTICLE_CUBE;
    EXPECT_EQ(render_casing_pose(casing, 0, m), -1);
}

// Drawing and hit testing compute the head's place separately; if one is changed without the
// other, shots would miss what the player sees.
TEST_F(PlayerRenderTest, WhatIsDrawnIsWhatIsHit) {
    // The head model has the head box's size and pivot: a ray through the centre of the
    // drawn head hits the head, from the front, the side and above, looking in any direction.
    Player p = standing();
    for (float angle : {0.0f, 0.8f, 2.5f}) {
        p.view_smoothed[0] = p.orientation[0] = std::cos(angle);
        p.view_smoothed[2] = p.orientation[2] = std::sin(angle);
        // The vertical part makes the vector longer than 1, about 1.04, so drawing and hit test
        // must agree on directions that are not normalised too.
        p.view_smoothed[1] = p.orientation[1] = 0.3f;
        const render_parts parts = pose(p);
        const render_part* head = find(parts, MODEL_PLAYERHEAD);
        ASSERT_NE(head, nullptr);
        const kv6_model& k = kv6_models[MODEL_PLAYERHEAD];
        float m[16];
        matrix_copy(m, head->matrix);
        matrix_scale(m, k.scale, k.scale, k.scale);
        matrix_translate(m, -k.pivot[0], -k.pivot[2], -k.pivot[1]);
        float centre[3];
        // The head is 6 voxels along each axis, so its centre is at 3, 3, 3 in model space.
        transform(m, 3, 3, 3, centre);
        const float from[3][3] = {{-4, 0, 0}, {0, 0, 4}, {0, 4, 0}};
        for (const auto& f : from) {
            const float origin[3] = {centre[0] + f[0], centre[1] + f[1], centre[2] + f[2]};
            // The rays start 4 units from the centre, so dividing the reversed offset by 4 gives a
            // direction of length 1 that points straight at it.
            const float direction[3] = {-f[0] / 4, -f[1] / 4, -f[2] / 4};
            const player_hit hit = player_hit_test(p, origin, direction, 5);
            EXPECT_EQ(hit.part, PART_HEAD) << angle << " " << f[0] << f[1] << f[2];
        }
    }
}

TEST_F(PlayerRenderTest, CrosshairTargetIsTheNearestDrawnLivingRemotePlayer) {
    static Player table[PLAYERS_MAX];
    // The table is static and keeps its contents between runs of this test, so it is emptied
    // before players are placed.
    memset(table, 0, sizeof table);
    auto place = [&](int id, float x, uint8_t team) {
        table[id] = standing();
        table[id].pos[0] = table[id].eye[0] = x;
        table[id].team = team;
    };
    // Along the ray come the local player at 90, a spectator at 102, player 5 at 105 and player 3
    // at 110. The first two must be passed over, and the team does not matter: 5 shares the local
    // player's team and still wins.
    place(0, 90, 0);  // the local player, in the line of fire
    place(3, 110, 1);
    place(5, 105, 0);
    place(7, 102, TEAM_SPECTATOR);
    render_scene scene;
    scene.local_id = 0;
    scene.camera_mode = 0;
    scene.camera[0] = 80, scene.camera[1] = 30.4f, scene.camera[2] = 100;
    const float origin[3] = {80, 30.4f, 100}, along_x[3] = {1, 0, 0};
    crosshair_target t = player_render_find_target(table, scene, origin, along_x, 5);
    EXPECT_EQ(t.id, 5);
    EXPECT_EQ(t.part, PART_TORSO);
    // The torso's pivot is 1.5 voxels of 0.1 from its back, so the ray enters 0.15 before x = 105,
    // at a distance of 24.85.
    EXPECT_NEAR(t.distance, 105 - 0.15f - 80, 1e-3f);  // the torso's back face
    table[5].alive = 0;
    EXPECT_EQ(player_render_find_target(table, scene, origin, along_x, 5).id, 3);
    // Player 3 is 30 units from the camera, so he drops out by distance although the ray still
    // meets him.
    scene.render_distance = 10;  // too far away to be drawn or aimed at
    t = player_render_find_target(table, scene, origin, along_x, 5);
    EXPECT_EQ(t.id, -1);
    EXPECT_EQ(t.part, PART_NONE);
}

TEST_F(PlayerRenderTest, ThePlayerPassLeavesViewModelsAndTheDeathFlightBodyOut) {
    Player p = standing();
    render_scene scene;
    scene.local_id = 4;
    // Puts the camera at the player's own x and z, the case in which a followed player would fill
    // the picture from inside.
    scene.camera[0] = 100, scene.camera[2] = 100;
    struct row {
        int id, mode, target;
        bool follow, alive, drawn;
    } rows[] = {
        {4, 1, 0, false, true, false},  // first person: the view model
        {4, 0, 0, false, true, true},   {9, 1, 0, false, true, true},
        {9, 2, 9, true, true, false},                                  // followed, camera pushed into his head
        {9, 2, 9, false, true, true},   {9, 3, 9, true, false, true},  // a dead target is a body
        {4, 4, 4, false, false, false},                                // own body in the death flight
        {9, 4, 4, false, false, true},
    };
    for (const row& r : rows) {
        scene.camera_mode = r.mode;
        scene.camera_target = r.target;
        scene.camera_follow = r.follow;
        p.alive = r.alive;
        EXPECT_EQ(player_render_drawn(r.id, p, scene), r.drawn) << r.id << " " << r.mode;
    }
    // Followed with the camera behind him: his body is in the picture.
    scene.camera_mode = 2, scene.camera_target = 9, scene.camera_follow = true;
    p.alive = 1;
    // Three units back is far enough for the followed player to be drawn again.
    scene.camera[2] = 97;
    EXPECT_TRUE(player_render_drawn(9, p, scene));
    scene.camera[2] = 100;
    p.alive = 1;
    scene.camera_mode = 0;
    p.team = TEAM_SPECTATOR;
    EXPECT_FALSE(player_render_drawn(9, p, scene));
    p.team = 1;
    p.pos[0] = 100 + 131;  // past the render distance and 2
    EXPECT_FALSE(player_render_drawn(9, p, scene));
    // 129 units still fall within the render distance plus 2, so the two cases enclose the limit.
    p.pos[0] = 100 + 129;
    EXPECT_TRUE(player_render_drawn(9, p, scene));
}

// While the tool is being raised, the check also changes the player: it moves the use and primary
// times up to now and clears secondary fire but keeps primary, so aiming does not begin early.
TEST_F(PlayerRenderTest, ViewModelWaitsForTheToolToBeReady) {
    Player p = standing();
    p.tool_ready_time = 10;
    p.fire_input = FIRE_PRIMARY | FIRE_SECONDARY;
    EXPECT_FALSE(player_render_view_model_ready(p, 10.2f, true));
    EXPECT_FLOAT_EQ(p.use_time, 10.2f);
    EXPECT_FLOAT_EQ(p.primary_time, 10.2f);
    EXPECT_EQ(p.fire_input, FIRE_PRIMARY);
    // Set to 0 so that a write by the next call would show: once the tool is ready, the times must
    // be left alone.
    p.use_time = 0;
    EXPECT_TRUE(player_render_view_model_ready(p, 10.3f, true));
    EXPECT_EQ(p.use_time, 0);
    EXPECT_TRUE(player_render_view_model_wanted(0, 0, 1));
    EXPECT_FALSE(player_render_view_model_wanted(0, 1, 1));
    EXPECT_TRUE(player_render_view_model_wanted(1, 2, 3));
    EXPECT_FALSE(player_render_view_model_wanted(TEAM_SPECTATOR, 0, 1));
}

TEST_F(PlayerRenderTest, ObjectiveMarkerAndGameModeObjects) {
    match.local_player_id = 2;
    Player& me = match.players[2];
    me = standing();
    me.team = 1;
    match.game_state.mode = 1;
    match.game_state.territory_count = 2;
    // Map coordinates have z pointing down and y as the second ground axis. In the world, map y
    // becomes z, and the height is 63 - z.
    match.game_state.territory[0] = {300, 300, 40, 0};
    match.game_state.territory[1] = {110, 100, 63 - 30, 7};  // 10 units away, owner out of range
    // The second territory is 10 units away and the first about 283, so the nearer one is marked.
    // Its owner 7 is no valid team and becomes 2, neither of the two teams.
    objective_marker marker = player_render_objective(2);
    EXPECT_EQ(marker.model, MODEL_CP);
    EXPECT_EQ(marker.team, 2);
    render_parts parts;
    player_render_objects(&parts);
    ASSERT_EQ(parts.count, 2);
    EXPECT_FLOAT_EQ(parts.part[1].matrix[12], 110);
    // Map z is 33, so the ground is at 30 and the object stands at 31.
    EXPECT_FLOAT_EQ(parts.part[1].matrix[13], 63 - 33 + 1);
    EXPECT_FLOAT_EQ(parts.part[1].matrix[14], 100);

    match.game_state.mode = 0;
    match.game_state.intel_flags = 1;  // team 0's intel carried by player 2
    // With the carried flag set, the first intel value is the carrier's player id and not a
    // coordinate; the flags must be checked before the field is read as a position.
    match.game_state.intel[0][0] = 2;
    marker = player_render_objective(2);
    EXPECT_EQ(marker.model, MODEL_INTEL);
    EXPECT_EQ(marker.team, 0);
    EXPECT_EQ(player_render_carried_intel(2), 0);
    EXPECT_EQ(player_render_carried_intel(3), -1);
    // A base at 0, 0 counts as absent, so its tent is left out of the list instead of being drawn
    // in the map's corner.
    match.game_state.base[0][0] = 0, match.game_state.base[0][1] = 0;  // no base there
    match.game_state.base[1][0] = 400, match.game_state.base[1][1] = 256, match.game_state.base[1][2] = 40;
    const float intel_at[3] = {50, 60, 40};
    memcpy(match.game_state.intel[1], intel_at, sizeof intel_at);
    player_render_objects(&parts);
    ASSERT_EQ(parts.count, 2);  // the uncarried intel and one tent
    EXPECT_EQ(parts.part[0].model, MODEL_INTEL);
    EXPECT_EQ(parts.part[0].team, 1);
    EXPECT_EQ(parts.part[1].model, MODEL_CP);
    EXPECT_EQ(parts.part[1].team, 1);
    // The fixture does not reset these two, so the test puts them back itself.
    match.local_player_id = 0;
    memset(&match.players[2], 0, sizeof match.players[2]);
}

}  // namespace
