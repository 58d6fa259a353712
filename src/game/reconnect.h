// Coming back after a dropped connection: when a server goes without a word (a timeout) or
// shuts down, the game screen stays and the client tries the same address again after 1, 2,
// 4, 8 and 16 seconds, joining with the team and weapon it had, until an attempt gets in,
// the last one fails (then the browser) or the player presses Escape. A kick, a ban or any
// reason the server gave is final. The schedule is pure; the rest drives the session and the
// network from the main loop. Main thread only.
#pragma once
#include <cstdint>

// Whether a drop with this ENet disconnect data, and the custom reason the server sent
// before it ("" when none), is worth trying again.
bool reconnect_retries(uint32_t data, const char* custom_reason);

// The waits before each attempt, in seconds: RECONNECT_ATTEMPTS of them.
constexpr int RECONNECT_ATTEMPTS = 5;
double reconnect_delay(int attempt);

// When the next attempt is due and how many have failed.
struct reconnect_schedule {
    int failures = 0;
    double due = 0;
};
reconnect_schedule reconnect_schedule_start(double now);
// After a failed attempt at `now`: the next one is scheduled, or false when that was the last.
bool reconnect_schedule_failed(reconnect_schedule& schedule, double now);
// Whole seconds until the attempt, rounded up; 0 when it is due.
int reconnect_seconds_left(const reconnect_schedule& schedule, double now);

// The server a game was joined on, so a drop can go back to it; forgotten for a map file
// and when the browser is shown.
void reconnect_remember(const char* address);
void reconnect_forget();

// The network's disconnect path asks first: true when the drop is taken care of here (a
// schedule begins, or it ended an attempt of ours), false when it ends the game as usual.
bool reconnect_on_drop(uint32_t data, const char* custom_reason);
// Once per frame: the countdown in the centre message, and an attempt when one is due.
void reconnect_update(double now);
// True while waiting to try again.
bool reconnect_waiting();
// Escape while waiting: stops trying and shows the browser. False when nothing was waiting.
bool reconnect_escape();
// The map of a connection is in and the team menu would open: a rejoin sends the join
// request with the team and weapon of before instead.
void reconnect_on_map_ready();
