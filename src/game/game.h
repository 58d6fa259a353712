// Game-wide state that the server's events change and the HUD reads: the two message
// areas (chat and events, kill feed), the centre message and the game-mode state.
#pragma once
#include <cstdint>

constexpr int MESSAGE_AREA_CHAT = 0;
constexpr int MESSAGE_AREA_KILLS = 1;
constexpr int MESSAGE_LINES = 10;
constexpr int MESSAGE_LINE_SIZE = 256;

// Colours as 0xBBGGRR (red in the low byte).
constexpr uint32_t COLOR_RED = 0x0000FF;
constexpr uint32_t COLOR_WHITE = 0xFFFFFF;
constexpr uint32_t COLOR_YELLOW = 0x00FFFF;
constexpr uint32_t COLOR_BLACK = 0x000000;

struct message_area {
    char text[MESSAGE_LINES][MESSAGE_LINE_SIZE];
    uint32_t color[MESSAGE_LINES];
    double time[MESSAGE_LINES];
};

struct centre_message {
    char text[256];
    uint32_t color;
    float duration;
    double start;
};

// Seconds since start-up, from the platform's clock (0 without one), or the followed clock.
double game_now();
// While `source` is set the game clock reads it instead of the platform's: a demo being
// played runs the game on its own clock, so message times and fuses count in demo time, at
// the demo's speed. Null goes back to the platform's clock.
void game_clock_follow(const double* source);

// Shifts lines 1..8 of the area down (line 9 is dropped) and writes `text` into line 1 with
// the colour and the current time. Chat-area lines are also logged, so the day's log file
// records every chat and event line.
void message_log_add(int area, uint32_t color, const char* text);
void message_log_addf(int area, uint32_t color, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void message_centre_set(const char* text, uint32_t color, float duration);
// A notice from whoever started the client (GRAVELHORN_NOTICE: say, that the practice server
// it meant to join did not start), shown once the game is up: in red at the centre for
// START_NOTICE_SECONDS and as a chat line, so the window says what only the terminal said.
constexpr float START_NOTICE_SECONDS = 12.0f;
void message_start_notice(const char* text);

struct game_territory {
    float x, y, z;
    uint8_t team;
};

struct game_state_record {
    char team_name[2][11];
    uint8_t team_color[2][3];  // red, green, blue
    uint8_t mode;              // 0 capture the flag, 1 territory control
    // Capture the flag.
    uint8_t score[2];
    uint8_t capture_limit;
    uint8_t intel_flags;
    uint8_t intel[2][12];  // carrier id in byte 0 while carried, else x, y, z floats
    float base[2][3];
    // Territory control.
    uint8_t territory_count;
    game_territory territory[16];
    // The progress bar of a territory being captured.
    uint8_t progress_territory;
    uint8_t progress_team;
    float progress_rate;
    float progress;
    double progress_time;
};

