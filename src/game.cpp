/*
 * Keeps the on-screen messages and starts a game from one target, which is either a map file or a
 * server address. A message area is a fixed list with its newest line in slot 1; formatted lines
 * go through the same insertion as plain ones, which shifts the list and stamps the time. The
 * centre message has a single slot that a new text replaces. Joining switches to the game screen
 * only after the map was accepted or the connection call succeeded.
 */
#include "game.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "file.h"
#include "hud.h"
#include "log.h"
#include "network.h"
#include "platform.h"
#include "player.h"
#include "version.h"
#include "world.h"

message_area message_log[2];
centre_message message_centre;
game_state_record game_state;

float game_now() {
    return static_cast<float>(platform_now());
}

void message_log_add(int area, uint32_t color, const char* text) {
    if (area < 0 || area > 1)
        return;
    message_area& a = message_log[area];
    // Runs from the last slot down so that a line is copied before it is overwritten: 2 moves to
    // 3, then 1 to 2. Slot 0 is not touched.
    for (int i = MESSAGE_LINES - 1; i > 1; i--) {
        memcpy(a.text[i], a.text[i - 1], MESSAGE_LINE_SIZE);
        a.color[i] = a.color[i - 1];
        a.time[i] = a.time[i - 1];
    }
    snprintf(a.text[1], MESSAGE_LINE_SIZE, "%s", text);
    a.color[1] = color;
    a.time[1] = game_now();
    if (area == MESSAGE_AREA_CHAT)
        log_info("%s", a.text[1]);
}

void message_log_addf(int area, uint32_t color, const char* fmt, ...) {
    char line[MESSAGE_LINE_SIZE];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // The finished line is passed on as plain text, so a percent sign that came from an argument
    // is not read as a format again.
    message_log_add(area, color, line);
}

void message_log_clear() {
    memset(message_log, 0, sizeof message_log);
}

void message_centre_set(const char* text, uint32_t color, float duration) {
    snprintf(message_centre.text, sizeof message_centre.text, "%s", text);
    message_centre.color = color;
    message_centre.duration = duration;
    message_centre.start = game_now();
}

static void set_title(const char* name) {
    char title[256];
    if (name)
        snprintf(title, sizeof title, "Gravelhorn %s - %s", GRAVELHORN_VERSION, name);
    else
        snprintf(title, sizeof title, "Gravelhorn %s", GRAVELHORN_VERSION);
    platform_set_title(title);
}

bool game_join(const char* target, const char* name) {
    if (!file_exists(target)) {
        set_title(name);
        if (!network_connect_address(target))
            return false;
    } else {
        std::vector<unsigned char> bytes;
        if (!file_read(target, bytes)) {
            log_error("Could not read map %s", target);
            return false;
        }
        // Read into a store of its own first, so a file that is no map leaves the current
        // one alone.
        {
            map_store check{};
            bool valid = map_create(&check, 512, 512, 64, bytes.data(), bytes.size());
            map_free(&check);
            if (!valid) {
                log_error("Could not open %s: not a valid map", target);
                return false;
            }
        }
        world_map_replace(bytes.data(), bytes.size());
        chunk_rebuild_all();
        Player& p = local_player();
        // The middle of the 512 by 512 map, in the top one of its 64 layers. Position and eye are
        // set together so that they agree.
        p.pos[0] = p.eye[0] = 256;
        p.pos[1] = p.eye[1] = 63;
        p.pos[2] = p.eye[2] = 256;
        camera.mode = CAMERA_FIRST_PERSON;
        set_title(target);
    }
    hud_change(&hud_game);
    return true;
}
