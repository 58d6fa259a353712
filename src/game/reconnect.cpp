// The reconnect schedule and its drive from the main loop.
#include "game/match.h"
#include "game/reconnect.h"

#include <cmath>
#include <cstdio>

#include "base/log.h"
#include "game/controls.h"
#include "game/game.h"
#include "game/input.h"
#include "game/network.h"
#include "game/player.h"
#include "game/screen.h"

bool reconnect_retries(uint32_t data, const char* custom_reason) {
    if (custom_reason && custom_reason[0])
        return false;  // the server said why; trying again would only hear it again
    // 0 is what ENet reports for a peer that stopped answering; 5 is a server shutting
    // down, which is how a restart begins.
    return data == 0 || data == 5;
}

double reconnect_delay(int attempt) {
    return attempt >= 0 && attempt < RECONNECT_ATTEMPTS ? static_cast<double>(1 << attempt) : -1;
}

reconnect_schedule reconnect_schedule_start(double now) {
    return {0, now + reconnect_delay(0)};
}

bool reconnect_schedule_failed(reconnect_schedule& schedule, double now) {
    schedule.failures++;
    if (schedule.failures >= RECONNECT_ATTEMPTS)
        return false;
    schedule.due = now + reconnect_delay(schedule.failures);
    return true;
}

int reconnect_seconds_left(const reconnect_schedule& schedule, double now) {
    double left = schedule.due - now;
    return left > 0 ? static_cast<int>(std::ceil(left)) : 0;
}

namespace {

// One drop's worth of coming back; the address outlives it, for the next drop.
struct reconnect_record {
    char address[256] = {};
    bool waiting = false;     // a schedule runs
    bool announced = false;   // "Reconnecting..." has been drawn for the due attempt
    bool rejoin = false;      // the next map start sends the join request by itself
    uint8_t team = 0;
    uint8_t weapon = 0;
    reconnect_schedule schedule;
};
reconnect_record state;

// Refused within the attempt's first second: the attempt fails, the game screen stays.
void attempt_refused(uint32_t) {
    network_reset_connection();
}

void show_countdown(double now) {
    char text[64];
    snprintf(text, sizeof text, "Connection lost. Reconnecting in %i s", reconnect_seconds_left(state.schedule, now));
    message_centre_set(text, COLOR_RED, 1.5f);
}

}  // namespace

void reconnect_remember(const char* address) {
    snprintf(state.address, sizeof state.address, "%s", address ? address : "");
}

void reconnect_forget() {
    state = {};
}

bool reconnect_on_drop(uint32_t data, const char* custom_reason) {
    if (!state.address[0] || screens.current != &screens.game || !reconnect_retries(data, custom_reason))
        return false;
    const Player& me = local_player();
    state.rejoin = connection.logged_in != 0;
    state.team = me.team;
    state.weapon = me.weapon;
    network_reset_connection();
    state.waiting = true;
    state.announced = false;
    state.schedule = reconnect_schedule_start(game_now());
    log_error("server disconnected! reason: %s; reconnecting", network_reason_text(data));
    show_countdown(game_now());
    return true;
}

void reconnect_update(double now) {
    if (!state.waiting)
        return;
    if (screens.current != &screens.game) {
        // Left the game some other way (the quit prompt): nothing to come back to.
        state.waiting = false;
        state.rejoin = false;
        return;
    }
    if (reconnect_seconds_left(state.schedule, now) > 0) {
        show_countdown(now);
        return;
    }
    if (!state.announced) {
        // The attempt blocks the loop; this frame shows why.
        message_centre_set("Reconnecting...", COLOR_RED, 10.0f);
        state.announced = true;
        return;
    }
    state.announced = false;
    log_info("Reconnecting, attempt %i of %i", state.schedule.failures + 1, RECONNECT_ATTEMPTS);
    const bool ok = network_connect_address(state.address, attempt_refused);
    if (ok) {
        state.waiting = false;
        message_centre_set("Reconnected", COLOR_WHITE, 3.0f);
        log_info("Reconnected to %s", state.address);
        return;
    }
    if (reconnect_schedule_failed(state.schedule, game_now())) {
        show_countdown(game_now());
        return;
    }
    state.waiting = false;
    state.rejoin = false;
    log_error("Could not reconnect to %s", state.address);
    hud_change(screens.leave_target);
    message_centre_set("Could not reconnect", COLOR_RED, 10.0f);
}

bool reconnect_waiting() {
    return state.waiting;
}

bool reconnect_escape() {
    if (!state.waiting)
        return false;
    state.waiting = false;
    state.rejoin = false;
    log_info("Stopped reconnecting");
    hud_change(screens.leave_target);
    return true;
}

void reconnect_on_map_ready() {
    if (!state.rejoin)
        return;
    state.rejoin = false;
    input.selection_menu = 0;
    controls_send_join(state.team, state.team == TEAM_SPECTATOR ? 0 : state.weapon);
    log_info("Rejoining team %i with weapon %i", state.team, state.weapon);
}
