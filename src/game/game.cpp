/*
 * Supplies the game clock and writes the message areas and the centre message, stamping each with
 * that clock so that lines shown during a demo age in demo time.
 */
#include "game/game.h"
#include "base/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "game/match.h"


namespace {
const double* followed_clock = nullptr;
}  // namespace

double game_now() {
    return followed_clock ? *followed_clock : platform_now();
}

void game_clock_follow(const double* source) {
    // The pointer is kept and read at each game_now call, so the double must outlive the
    // following.
    followed_clock = source;
}

void message_log_add(int area, uint32_t color, const char* text) {
    if (area < 0 || area > 1)
        return;
    message_area& a = match.message_log[area];
    for (int i = MESSAGE_LINES - 1; i > 1; i--) {
        memcpy(a.text[i], a.text[i - 1], MESSAGE_LINE_SIZE);
        a.color[i] = a.color[i - 1];
        a.time[i] = a.time[i - 1];
    }
    snprintf(a.text[1], MESSAGE_LINE_SIZE, "%s", text);
    a.color[1] = color;
    a.time[1] = game_now();
    // The text goes through "%s" because a chat line may itself contain percent signs.
    if (area == MESSAGE_AREA_CHAT)
        log_info("%s", a.text[1]);
}

void message_log_addf(int area, uint32_t color, const char* fmt, ...) {
    char line[MESSAGE_LINE_SIZE];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    message_log_add(area, color, line);
}

void message_centre_set(const char* text, uint32_t color, float duration) {
    snprintf(match.message_centre.text, sizeof match.message_centre.text, "%s", text);
    match.message_centre.color = color;
    match.message_centre.duration = duration;
    match.message_centre.start = game_now();
}

void message_start_notice(const char* text) {
    if (!text || !*text)
        return;
    message_centre_set(text, COLOR_RED, START_NOTICE_SECONDS);
    message_log_add(MESSAGE_AREA_CHAT, COLOR_RED, text);
}
