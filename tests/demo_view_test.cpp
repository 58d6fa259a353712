// The demo playback screen's decisions: what each key asks for, the speed steps, the time
// labels, and the time bar's quads, labels and clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/keycodes.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "ui/demo_view.h"

namespace {

// Tests the playback screen's decisions without playing a demo: each test builds a
// demo_playback_view by hand and passes it, or values taken from it, to the function under test.
// Keys turn a view into a demo_key_result, which is compared with a wanted one made by the small
// builders below. For the time bar, a view first becomes a demo_timebar by way of
// demo_timebar_layout, and that layout then feeds both the click test and the drawing. The layout
// measures y up from the bottom of the window, while clicks arrive with y from the top.
demo_playback_view view_at(double time, double length, float speed = 1, bool paused = false, bool ended = false) {
    demo_playback_view v;
    v.time = time;
    v.length = length;
    v.speed = speed;
    v.paused = paused;
    v.ended = ended;
    return v;
}

// One row of the key table: the playback state before the key, the key event, and the whole result
// wanted. The text in what is printed on a failure, as the rows share one loop.
struct key_case {
    const char* what;
    demo_playback_view view;
    int key;
    int action;
    demo_key_result want;
};

demo_key_result none() {
    return {};
}
// The result carries the state to go to and not a flip, so Space wants true from a running view
// and false from a paused one.
demo_key_result pause(bool paused) {
    demo_key_result r;
    r.handled = r.set_paused = true;
    r.paused = paused;
    return r;
}
// The speed is the final one, not a step: + at 2 wants speed(4).
demo_key_result speed(float s) {
    demo_key_result r;
    r.handled = r.set_speed = true;
    r.speed = s;
    return r;
}
// The time is an absolute position in seconds, already held within the demo: left at 4 s wants 0,
// not -6.
demo_key_result seek(double t) {
    demo_key_result r;
    r.handled = r.seek = true;
    r.time = t;
    return r;
}
demo_key_result leave() {
    demo_key_result r;
    r.handled = r.leave = true;
    return r;
}
// Two requests in one result: playback is unpaused and also sent back to 0, since resuming alone
// would stay at the end.
demo_key_result replay() {
    demo_key_result r = pause(false);
    r.seek = true;
    r.time = 0;
    return r;
}

}  // namespace

TEST(DemoViewTest, EachKeyAsksForWhatThePlayerExpects) {
    // The base for most rows, 30 s into 120 s at speed 1. The wanted values follow from it: left
    // gives 30 - 10 = 20, right 30 + 10 = 40, + gives 2 and - gives 0.5.
    const demo_playback_view playing = view_at(30, 120);
    const key_case cases[] = {
        {"Space pauses", playing, GH_KEY_SPACE, GH_PRESS, pause(true)},
        {"Space resumes", view_at(30, 120, 1, true), GH_KEY_SPACE, GH_PRESS, pause(false)},
        {"Space at the end plays again", view_at(120, 120, 1, false, true), GH_KEY_SPACE, GH_PRESS, replay()},
        {"Space acts once while held", playing, GH_KEY_SPACE, GH_REPEAT, none()},
        {"the release does nothing", playing, GH_KEY_SPACE, GH_RELEASE, none()},
        {"1 is a quarter", playing, GH_KEY_1, GH_PRESS, speed(0.25f)},
        {"2 is a half", playing, GH_KEY_2, GH_PRESS, speed(0.5f)},
        {"3 is real time", view_at(30, 120, 4), GH_KEY_3, GH_PRESS, speed(1)},
        {"4 is twice", playing, GH_KEY_4, GH_PRESS, speed(2)},
        {"5 is four times", playing, GH_KEY_5, GH_PRESS, speed(4)},
        {"6 is eight times", playing, GH_KEY_6, GH_PRESS, speed(8)},
        {"the keypad's 6 too", playing, GH_KEY_KP_6, GH_PRESS, speed(8)},
        {"7 is no speed", playing, GH_KEY_7, GH_PRESS, none()},
        {"0 is no speed", playing, GH_KEY_0, GH_PRESS, none()},
        {"+ steps up", playing, GH_KEY_EQUAL, GH_PRESS, speed(2)},
        {"keypad + steps up", view_at(30, 120, 2), GH_KEY_KP_ADD, GH_PRESS, speed(4)},
        {"+ stays at 8", view_at(30, 120, 8), GH_KEY_EQUAL, GH_PRESS, speed(8)},
        {"+ repeats while held", view_at(30, 120, 0.5f), GH_KEY_EQUAL, GH_REPEAT, speed(1)},
        {"- steps down", playing, GH_KEY_MINUS, GH_PRESS, speed(0.5f)},
        {"keypad - steps down", view_at(30, 120, 8), GH_KEY_KP_SUBTRACT, GH_PRESS, speed(4)},
        {"- stays at a quarter", view_at(30, 120, 0.25f), GH_KEY_MINUS, GH_PRESS, speed(0.25f)},
        {"left seeks back 10 s", playing, GH_KEY_LEFT, GH_PRESS, seek(20)},
        {"right seeks on 10 s", playing, GH_KEY_RIGHT, GH_PRESS, seek(40)},
        {"right repeats while held", playing, GH_KEY_RIGHT, GH_REPEAT, seek(40)},
        {"left stops at the start", view_at(4, 120), GH_KEY_LEFT, GH_PRESS, seek(0)},
        {"right stops at the end", view_at(115, 120), GH_KEY_RIGHT, GH_PRESS, seek(120)},
        {"seeking works while paused", view_at(30, 120, 1, true), GH_KEY_LEFT, GH_PRESS, seek(20)},
        {"a cut demo ends where it was cut", view_at(50, 55, 1, false, true), GH_KEY_RIGHT, GH_PRESS, seek(55)},
        {"Escape leaves", playing, GH_KEY_ESCAPE, GH_PRESS, leave()},
        {"Escape leaves an ended demo", view_at(120, 120, 1, false, true), GH_KEY_ESCAPE, GH_PRESS, leave()},
        {"W is the camera's", playing, GH_KEY_W, GH_PRESS, none()},
        {"F3 is the camera's", playing, GH_KEY_F3, GH_PRESS, none()},
    };
    // The request flags are compared in every row, so a key that asks for something extra fails
    // too. A value is compared only where its flag is wanted, because without the flag it means
    // nothing.
    for (const key_case& c : cases) {
        const demo_key_result r = demo_view_key(c.view, c.key, c.action);
        EXPECT_EQ(r.handled, c.want.handled) << c.what;
        EXPECT_EQ(r.leave, c.want.leave) << c.what;
        EXPECT_EQ(r.set_paused, c.want.set_paused) << c.what;
        if (c.want.set_paused) {
            EXPECT_EQ(r.paused, c.want.paused) << c.what;
        }
        EXPECT_EQ(r.set_speed, c.want.set_speed) << c.what;
        if (c.want.set_speed) {
            EXPECT_FLOAT_EQ(r.speed, c.want.speed) << c.what;
        }
        EXPECT_EQ(r.seek, c.want.seek) << c.what;
        if (c.want.seek) {
            EXPECT_DOUBLE_EQ(r.time, c.want.time) << c.what;
        }
    }
}

// A speed between two steps goes to the neighbour in the direction asked: 3 becomes 4 going up and
// 2 going down. Outside the range both directions lead to the nearest end, so 0.1 gives 0.25 and
// 20 gives 8.
TEST(DemoViewTest, SpeedStepsGoToTheNextStepFromAnywhere) {
    struct {
        float from;
        int direction;
        float want;
    } cases[] = {
        {1, 1, 2},       {1, -1, 0.5f},    {0.25f, -1, 0.25f}, {8, 1, 8},     {3, 1, 4},
        {3, -1, 2},      {0.1f, 1, 0.25f}, {0.1f, -1, 0.25f},  {20, -1, 8},   {20, 1, 8},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(demo_speed_step(c.from, c.direction), c.want) << c.from << " " << c.direction;
}

// Fractions are cut off, not rounded: 9.99 reads 0:09 and 599.5 reads 9:59. Hours appear from 3600
// s, and 5025 = 3600 + 23 * 60 + 45 reads 1:23:45. Negative and NaN times read as zero.
TEST(DemoViewTest, TimesReadAsMinutesAndSeconds) {
    struct {
        double seconds;
        const char* want;
    } cases[] = {
        {0, "0:00"},       {9.99, "0:09"},     {61, "1:01"},
        {599.5, "9:59"},   {3599, "59:59"},    {3600, "1:00:00"},
        {5025, "1:23:45"}, {-4, "0:00"},       {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto& c : cases) {
        char text[24];
        demo_format_time(c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.seconds;
    }
    char text[16];
    // Only the first element names std::pair; the list's element type is deduced from it, and the
    // bare braces after it convert to that type.
    for (auto [s, want] : {std::pair{0.25f, "0.25x"}, {0.5f, "0.5x"}, {1.0f, "1x"}, {8.0f, "8x"}}) {
        demo_format_speed(s, text, sizeof text);
        EXPECT_STREQ(text, want);
    }
}

// At 800 wide the track is 768, so 30 s of 120 s fills 192 of it. A time past the end is held at
// the length in both the bar and the label, and a length of 0 must give an empty bar, not a
// division by zero.
TEST(DemoViewTest, TheBarShowsThePlayedPartAndTheLabels) {
    struct {
        const char* what;
        demo_playback_view view;
        float width, height;
        float played_w;
        const char* time_text;
        const char* speed_text;
        const char* state_text;
    } cases[] = {
        {"the start", view_at(0, 120), 800, 600, 0, "0:00 / 2:00", "1x", ""},
        {"a quarter in", view_at(30, 120, 2), 800, 600, 768 * 0.25f, "0:30 / 2:00", "2x", ""},
        {"paused half-way", view_at(60, 120, 0.5f, true), 800, 600, 384, "1:00 / 2:00", "Paused  0.5x", ""},
        {"the end", view_at(120, 120, 1, false, true), 800, 600, 768, "2:00 / 2:00", "1x", "End of the demo"},
        {"past the end", view_at(130, 120), 800, 600, 768, "2:00 / 2:00", "1x", ""},
        {"nothing read yet", view_at(0, 0), 800, 600, 0, "0:00 / 0:00", "1x", ""},
        {"a wider window", view_at(30, 120), 1600, 600, 1536 * 0.25f, "0:30 / 2:00", "1x", ""},
    };
    for (const auto& c : cases) {
        const demo_timebar b = demo_timebar_layout(c.view, c.width, c.height);
        // Horizontal sizes scale with the width over 800: at 1600 each side margin is 32 and the
        // track is 1600 - 64 = 1536.
        const float sx = c.width / 800;
        EXPECT_FLOAT_EQ(b.track_x, 16 * sx) << c.what;
        EXPECT_FLOAT_EQ(b.track_w, c.width - 32 * sx) << c.what;
        EXPECT_NEAR(b.played_w, c.played_w, 1e-3) << c.what;
        // The knob is centred on the end of the played part, so at time 0 its left half lies
        // outside the track.
        EXPECT_NEAR(b.knob_x + b.knob_w / 2, b.track_x + c.played_w, 1e-3) << c.what;
        EXPECT_STREQ(b.time_text, c.time_text) << c.what;
        EXPECT_STREQ(b.speed_text, c.speed_text) << c.what;
        EXPECT_STREQ(b.state_text, c.state_text) << c.what;
        // Everything stays in the strip at the bottom.
        EXPECT_LE(b.track_top, b.strip_top) << c.what;
        // With y counted from the bottom, top minus height is the track's lower edge, which must
        // not leave the window.
        EXPECT_GE(b.track_top - b.track_h, 0) << c.what;
    }
    // A message in the view takes the place of the default end text that the row above expects.
    demo_playback_view cut = view_at(42, 42, 1, false, true);
    snprintf(cut.message, sizeof cut.message, "The demo was cut short here");
    EXPECT_STREQ(demo_timebar_layout(cut, 800, 600).state_text, "The demo was cut short here");
    // At twice the height everything is twice as tall.
    const demo_timebar small = demo_timebar_layout(view_at(1, 2), 800, 600);
    // Only the height differs between the two layouts, so this ties the track's thickness and the
    // text size to height and not to width.
    const demo_timebar tall = demo_timebar_layout(view_at(1, 2), 800, 1200);
    EXPECT_FLOAT_EQ(tall.track_h, 2 * small.track_h);
    EXPECT_FLOAT_EQ(tall.text_size, 2 * small.text_size);
}

TEST(DemoViewTest, AClickOnTheBarSeeksToWhereItLands) {
    const demo_playback_view v = view_at(10, 200);
    const demo_timebar b = demo_timebar_layout(v, 800, 600);
    // The track's middle, as the window reports the pointer (y from the top).
    const double track_y = 600 - (b.track_top - b.track_h / 2);
    // With a length of 200 s, a quarter of the track is 50 s. The clickable area is larger than
    // the track: 5 units beyond either end still hits and is held to 0 or 200, while x = 0, which
    // is 16 units left of the track, misses.
    struct {
        const char* what;
        double x, y;
        bool hit;
        double time;
    } cases[] = {
        {"the left end", b.track_x, track_y, true, 0},
        {"a quarter", b.track_x + b.track_w / 4, track_y, true, 50},
        {"the middle", b.track_x + b.track_w / 2, track_y, true, 100},
        {"the right end", b.track_x + b.track_w, track_y, true, 200},
        {"just left of the track", b.track_x - 5, track_y, true, 0},
        {"just right of the track", b.track_x + b.track_w + 5, track_y, true, 200},
        {"a little above the track", b.track_x + b.track_w / 2, track_y - b.track_h, true, 100},
        {"the labels above", b.track_x + b.track_w / 2, 600 - b.text_top + 2, false, 0},
        {"the world", 400, 300, false, 0},
        {"far left", 0, track_y, false, 0},
    };
    for (const auto& c : cases) {
        // Starts at a time no hit can give, so the rows that want 0 fail if a hit leaves it
        // unwritten.
        double t = -1;
        EXPECT_EQ(demo_timebar_hit(b, v.length, 600, c.x, c.y, t), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(t, c.time, 1e-9) << c.what;
        }
    }
    double t = -1;
    // The middle of the track still counts as a hit when the length is 0, and the time written
    // must be 0.
    EXPECT_TRUE(demo_timebar_hit(b, 0, 600, b.track_x + b.track_w / 2, track_y, t));
    EXPECT_EQ(t, 0) << "a demo of no length seeks nowhere";
}

// The fonts are loaded once before the first test of this suite and their cache is cleared after
// the last one, so tests here share them.
struct DemoViewDrawTest : ::testing::Test {
    static void SetUpTestSuite() {
        font_init("/usr/share/fonts/opentype/unifont/unifont.otf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    }
    static void TearDownTestSuite() { font_cache_clear(); }
};

TEST_F(DemoViewDrawTest, TheBarIsDrawnAsItsLayoutSays) {
    // Ended and with a message, so that all three labels, the time, the speed and the state, have
    // text to draw.
    demo_playback_view v = view_at(30, 120, 2, false, true);
    snprintf(v.message, sizeof v.message, "Cut short");
    const demo_timebar b = demo_timebar_layout(v, 800, 600);
    draw2d_list list;
    demo_timebar_build(b, list);
    std::vector<std::string> texts;
    // These point into list.commands, so the list must not grow or change while they are in use.
    std::vector<const draw2d_command*> rects;
    for (const draw2d_command& c : list.commands) {
        if (c.kind == DRAW2D_TEXT)
            texts.emplace_back(draw2d_command_text(list, c));
        else if (c.kind == DRAW2D_RECT)
            rects.push_back(&c);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"0:30 / 2:00", "2x", "Cut short"}));
    // An ASSERT, because the checks below index all four. They also rely on the order in which
    // demo_timebar_build adds the rectangles.
    ASSERT_EQ(rects.size(), 4u);  // strip, track, played part, knob
    EXPECT_TRUE(rects[0]->blend) << "the strip lets the world show through";
    EXPECT_FLOAT_EQ(rects[0]->w, 800);
    EXPECT_FLOAT_EQ(rects[1]->x, b.track_x);
    EXPECT_FLOAT_EQ(rects[1]->w, b.track_w);
    EXPECT_FLOAT_EQ(rects[2]->w, b.played_w);
    // Yellow has no blue, so only the third colour component is checked.
    EXPECT_FLOAT_EQ(rects[2]->color[2], 0) << "the played part is yellow";
    EXPECT_FLOAT_EQ(rects[3]->x, b.knob_x);
    // Nothing played yet: no played part.
    draw2d_list start;
    demo_timebar_build(demo_timebar_layout(view_at(0, 120), 800, 600), start);
    int n = 0;
    for (const draw2d_command& c : start.commands)
        n += c.kind == DRAW2D_RECT;
    // The strip, the track and the knob remain, one fewer than the four above.
    EXPECT_EQ(n, 3);
}
