// What the demo playback screen decides, as pure functions of the playback's state: what a
// key asks the player to do, the speed steps, and the time bar at the bottom of the window
// (its quads and labels, and the time a click on it asks for). The screen itself
// (ui/demo_playback) applies the answers; tests call these directly.
#pragma once
#include <cstddef>

#include "game/demo.h"

struct draw2d_list;

// The speeds the number keys 1 to 6 choose and + and - step through.
constexpr float DEMO_SPEEDS[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
constexpr int DEMO_SPEED_COUNT = 6;
// How far the arrow keys seek (seconds).
constexpr double DEMO_SEEK_STEP = 10.0;

// What a key asks for. Several fields may be set at once (Space at the end of a demo starts
// it again from the beginning).
struct demo_key_result {
    bool handled = false;  // the key means something on the playback screen
    bool leave = false;    // back to the Demos list
    bool set_paused = false;
    bool paused = false;
    bool set_speed = false;
    float speed = 1;
    bool seek = false;
    double time = 0;
};

// The playback keys, by key code and window-library action: Space pauses and resumes, 1-6
// (the top row or the keypad) choose a speed, + and - (also on the keypad) step through the
// speeds, the left and right arrows seek 10 s back and forward, Escape leaves. The arrows and
// + and - repeat while held; everything else acts once, on the press.
demo_key_result demo_view_key(const demo_playback_view& view, int key, int action);

// The next speed up (direction > 0) or down from `speed`, staying at the ends. A speed
// between two steps goes to the next step in that direction.
float demo_speed_step(float speed, int direction);

// "m:ss", or "h:mm:ss" from an hour on; negative and non-numbers count as 0.
void demo_format_time(double seconds, char* out, size_t size);
// "0.25x", "0.5x", "1x", "2x", ...
void demo_format_speed(float speed, char* out, size_t size);

// The time bar, in window pixels with the origin at the bottom-left (the 2D pass's), laid
// out for 800 x 600 and scaled by the window's height (horizontal margins by its width).
struct demo_timebar {
    // The strip behind everything, across the whole window at the bottom.
    float strip_top = 0, strip_h = 0;
    // The track: the whole length of the demo.
    float track_x = 0, track_top = 0, track_w = 0, track_h = 0;
    // The played part from the left end of the track, and the knob at its end.
    float played_w = 0;
    float knob_x = 0, knob_top = 0, knob_w = 0, knob_h = 0;
    // Labels: "time / length" at the left, the speed (and "Paused") at the right, and the
    // state line (the end or the cut of the demo) centred above the strip.
    char time_text[48] = {};
    char speed_text[32] = {};
    char state_text[160] = {};
    float text_top = 0, text_size = 0;
    float state_top = 0, state_size = 0;
};

demo_timebar demo_timebar_layout(const demo_playback_view& view, float width, float height);
// How long the bar stays after the viewer last did something while the demo plays on.
constexpr double DEMO_TIMEBAR_LINGER = 3.0;
// Whether the bar shows: always while paused or at the end (the pointer is free for it then),
// otherwise for DEMO_TIMEBAR_LINGER seconds after the viewer's last key or click, so while a
// demo plays untouched it leaves the watched player's health and ammunition clear.
bool demo_timebar_shown(const demo_playback_view& view, double seconds_since_input);
// Appends the bar's quads and labels to `out`. Uses the Fixedsys font.
void demo_timebar_build(const demo_timebar& bar, draw2d_list& out);
// A click at window pixel (x, y_from_top), as the window reports the pointer: true with the
// time it asks for when it lands on the track (or within a few pixels around it), clamped
// to 0 .. length.
bool demo_timebar_hit(const demo_timebar& bar, double length, float height, double x, double y_from_top,
                      double& time);
