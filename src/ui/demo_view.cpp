/*
 * Decides what keys and clicks mean during playback and lays out the time bar, without touching
 * the playback itself. A key goes through demo_view_key, which returns requests for the caller to
 * apply. The bar is computed once by demo_timebar_layout, and both the drawing and the hit test
 * work from that result, so a click lands where the track is seen. Times asked for by the arrows
 * or the bar pass through clamp_time.
 */
#include "ui/demo_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/keycodes.h"
#include "media/draw2d.h"
#include "media/font.h"

namespace {

double clamp_time(double t, double length) {
    // Written as a negation so that a NaN also becomes 0.
    if (!(t > 0))
        return 0;
    return std::min(t, std::max(length, 0.0));
}

// Gives an index into DEMO_SPEEDS, 0 to 5, or -1 for other keys; it relies on the digit codes
// being consecutive.
int speed_key(int key) {
    if (key >= GH_KEY_1 && key <= GH_KEY_6)
        return key - GH_KEY_1;
    if (key >= GH_KEY_KP_1 && key <= GH_KEY_KP_6)
        return key - GH_KEY_KP_1;
    return -1;
}

}  // namespace

float demo_speed_step(float speed, int direction) {
    if (direction > 0) {
        // The small margin keeps a speed that equals a step from being returned as its own
        // neighbour. From 1 the next is 2, from 3 it is 4, and from 8 nothing is larger, so the
        // last step is returned.
        for (float s : DEMO_SPEEDS)
            if (s > speed + 1e-4f)
                return s;
        return DEMO_SPEEDS[DEMO_SPEED_COUNT - 1];
    }
    for (int i = DEMO_SPEED_COUNT - 1; i >= 0; i--)
        if (DEMO_SPEEDS[i] < speed - 1e-4f)
            return DEMO_SPEEDS[i];
    return DEMO_SPEEDS[0];
}

demo_key_result demo_view_key(const demo_playback_view& view, int key, int action) {
    demo_key_result r;
    const bool press = action == GH_PRESS;
    const bool repeat = action == GH_REPEAT;
    if (!press && !repeat)
        return r;
    const bool plus = key == GH_KEY_EQUAL || key == GH_KEY_KP_ADD;
    const bool minus = key == GH_KEY_MINUS || key == GH_KEY_KP_SUBTRACT;
    // The keys that may repeat are handled before the press-only test below; moving one past it
    // would stop it from repeating while held.
    if (plus || minus) {
        r.handled = r.set_speed = true;
        r.speed = demo_speed_step(view.speed, plus ? 1 : -1);
        return r;
    }
    if (key == GH_KEY_LEFT || key == GH_KEY_RIGHT) {
        r.handled = r.seek = true;
        // At 4 s the left arrow asks for 0, and at 90 s of a 95 s demo the right arrow asks for
        // 95.
        r.time = clamp_time(view.time + (key == GH_KEY_LEFT ? -DEMO_SEEK_STEP : DEMO_SEEK_STEP), view.length);
        return r;
    }
    if (!press)
        return r;
    if (const int i = speed_key(key); i >= 0) {
        r.handled = r.set_speed = true;
        r.speed = DEMO_SPEEDS[i];
        return r;
    }
    if (key == GH_KEY_SPACE) {
        r.handled = r.set_paused = true;
        // Both a seek and a pause state are set at the end of a demo; the screen seeks first and
        // then resumes.
        if (view.ended) {
            // At the end (or the cut) Space watches it again from the start.
            r.seek = true;
            r.time = 0;
            r.paused = false;
        } else {
            r.paused = !view.paused;
        }
        return r;
    }
    if (key == GH_KEY_ESCAPE) {
        r.handled = r.leave = true;
        return r;
    }
    return r;
}

void demo_format_time(double seconds, char* out, size_t size) {
    // The finite test also guards the cast, since infinity has no value as a long. 3725 seconds
    // gives 1 hour, 2 minutes and 5 seconds, printed as "1:02:05".
    const long total = seconds > 0 && std::isfinite(seconds) ? static_cast<long>(seconds) : 0;
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (h > 0)
        snprintf(out, size, "%ld:%02ld:%02ld", h, m, s);
    else
        snprintf(out, size, "%ld:%02ld", m, s);
}

void demo_format_speed(float speed, char* out, size_t size) {
    snprintf(out, size, "%gx", static_cast<double>(speed));
}

demo_timebar demo_timebar_layout(const demo_playback_view& view, float width, float height) {
    demo_timebar b;
    const float sx = width / 800.0f, sy = height / 600.0f;
    // Slim, so the watched player's health and ammunition at the bottom still read through it.
    b.strip_h = 32 * sy;
    // Tops are heights above the window's bottom and shapes extend downward from them, so a top
    // equal to the height puts the strip on the bottom edge.
    b.strip_top = b.strip_h;
    b.track_x = 16 * sx;
    b.track_w = std::max(0.0f, width - 32 * sx);
    b.track_h = 6 * sy;
    b.track_top = 12 * sy;
    const double length = std::max(view.length, 0.0);
    const double t = clamp_time(view.time, length);
    // A demo of unknown or zero length keeps the knob at the left end instead of dividing by zero.
    const float fraction = length > 0 ? static_cast<float>(t / length) : 0.0f;
    b.played_w = b.track_w * fraction;
    b.knob_w = 4 * sy;
    b.knob_h = 12 * sy;
    b.knob_x = b.track_x + b.played_w - b.knob_w / 2;
    // Centres the knob on the track: at 600 pixels high the track spans 6 to 12 and the knob 3 to
    // 15, both around 9.
    b.knob_top = b.track_top + (b.knob_h - b.track_h) / 2;
    char now[20], all[20];
    demo_format_time(t, now, sizeof now);
    demo_format_time(length, all, sizeof all);
    snprintf(b.time_text, sizeof b.time_text, "%s / %s", now, all);
    char speed[16];
    demo_format_speed(view.speed, speed, sizeof speed);
    // At the end the state line tells why playback stands still, so "Paused" is left out.
    if (view.paused && !view.ended)
        snprintf(b.speed_text, sizeof b.speed_text, "Paused  %s", speed);
    else
        snprintf(b.speed_text, sizeof b.speed_text, "%s", speed);
    if (view.ended)
        snprintf(b.state_text, sizeof b.state_text, "%s", view.message[0] ? view.message : "End of the demo");
    b.text_size = 12 * sy;
    b.text_top = 30 * sy;
    b.state_size = 18 * sy;
    b.state_top = 80 * sy;
    return b;
}

bool demo_timebar_shown(const demo_playback_view& view, double seconds_since_input) {
    return view.paused || view.ended || seconds_since_input < DEMO_TIMEBAR_LINGER;
}

void demo_timebar_build(const demo_timebar& b, draw2d_list& out) {
    draw2d_color(out, 0, 0, 0, 0.4f);
    // The two margins plus the track make up the window's width: 16 + 768 + 16 = 800.
    draw2d_rect(out, 0, b.strip_top, b.track_x * 2 + b.track_w, b.strip_h, true);
    draw2d_color(out, 0.35f, 0.35f, 0.35f);
    draw2d_rect(out, b.track_x, b.track_top, b.track_w, b.track_h);
    draw2d_color(out, 1, 1, 0);
    if (b.played_w > 0)
        draw2d_rect(out, b.track_x, b.track_top, b.played_w, b.track_h);
    draw2d_color(out, 1, 1, 1);
    draw2d_rect(out, b.knob_x, b.knob_top, b.knob_w, b.knob_h);
    font_select(FONT_FIXEDSYS);
    draw2d_text(out, b.time_text, b.track_x, b.text_top, b.text_size);
    draw2d_text_right(out, b.speed_text, b.track_x + b.track_w, b.text_top, b.text_size);
    if (b.state_text[0]) {
        draw2d_color(out, 1, 1, 0);
        draw2d_text_centred(out, b.state_text, b.track_x + b.track_w / 2, b.state_top, b.state_size);
    }
    draw2d_color(out, 1, 1, 1);
}

bool demo_timebar_hit(const demo_timebar& b, double length, float height, double x, double y_from_top,
                      double& time) {
    // A thin track is hard to hit: the strip's lower part around it counts, and a little
    // past either end (which seeks to that end).
    const double y = height - y_from_top;
    const double slack = b.knob_h;
    // At 600 pixels high this accepts y from 0 to 18, around a track at 6 to 12.
    if (y > b.track_top + slack / 2 || y < b.track_top - b.track_h - slack / 2)
        return false;
    // A track without width is refused here, before the division below.
    if (x < b.track_x - slack / 2 || x > b.track_x + b.track_w + slack / 2 || b.track_w <= 0)
        return false;
    // In an 800 pixel window x = 400 gives (400 - 16) / 768 = 0.5, which is 60 s of a 120 s demo;
    // x = 12 is within the slack and clamps to 0.
    const double fraction = std::clamp((x - b.track_x) / b.track_w, 0.0, 1.0);
    time = clamp_time(fraction * std::max(length, 0.0), length);
    return true;
}
