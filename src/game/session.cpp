// Joining, leaving, and the map and connection resets.
#include "game/session.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/version.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/reconnect.h"
#include "game/tools.h"
#include "game/map_transfer.h"
#include "game/network.h"
#include "net/packets.h"
#include "game/screen.h"
#include "world/chunk.h"
#include "world/coords.h"
#include "world/world.h"

namespace {

void set_title(const char* name) {
    char title[256];
    if (name)
        snprintf(title, sizeof title, "Gravelhorn %s - %s", GRAVELHORN_VERSION, name);
    else
        snprintf(title, sizeof title, "Gravelhorn %s", GRAVELHORN_VERSION);
    platform_set_title(title);
}

// The whole file, when its size can be a map: checked before reading, so a huge file is
// never read into memory.
bool read_map_file(const char* path, std::vector<unsigned char>& bytes) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > PACKET_MAP_MAX_VXL_BYTES) {
        log_error("Could not open %s: not a valid map", path);
        return false;
    }
    if (!file_read(path, bytes)) {
        log_error("Could not read map %s", path);
        return false;
    }
    if (!map_vxl_valid(bytes)) {
        log_error("Could not open %s: not a valid map", path);
        return false;
    }
    return true;
}

}  // namespace

bool game_join(const char* target, const char* name) {
    if (!file_exists(target)) {
        set_title(name);
        demo_record_server(name, target);  // the map may be ready before the connect returns
        if (!network_connect_address(target, session_on_drop)) {
            // Not on that server after all: the title names none.
            set_title(nullptr);
            return false;
        }
        reconnect_remember(target);
    } else {
        std::vector<unsigned char> bytes;
        if (!read_map_file(target, bytes))
            return false;
        // A map of our own: no server, and nothing left of a download that did not finish.
        network_disconnect();
        network_reset_connection();
        reconnect_forget();
        world_map_replace(bytes.data(), bytes.size());
        chunk_rebuild_all();
        // Exploring on foot: the local player walks (and digs and builds, though nothing
        // is sent) like a player who has just joined the first team with a rifle.
        Player& p = local_player();
        p.pos[0] = p.eye[0] = 256;
        p.pos[1] = p.eye[1] = coords_top;
        p.pos[2] = p.eye[2] = 256;
        p.connected = p.alive = 1;
        p.team = 0;
        p.weapon = WEAPON_RIFLE;
        p.tool = TOOL_SPADE;
        // Facing where the camera looks: the eased view has nothing to catch up with, so the
        // body is drawn the same from the first frame, whenever the view changes.
        camera_direction(p.orientation);
        for (int i = 0; i < 3; i++)
            p.view_smoothed[i] = p.orientation[i];
        local_state_spawn(match.local, p.weapon);
        match.local.previous_tool = TOOL_GUN;
        camera.mode = CAMERA_FIRST_PERSON;
        set_title(target);
    }
    hud_change(&screens.game);
    return true;
}

void session_leave() {
    reconnect_forget();
    network_disconnect();
    network_reset_connection();
    platform_set_title("Gravelhorn " GRAVELHORN_VERSION);
    if (platform_cursor_captured())
        platform_set_cursor_captured(false);
}

void session_reset_map() {
    connection.transfer = {};
    connection.logged_in = 0;
    match_next_map(match);
}

void session_reset_connection() {
    connection = {};
    match_next_map(match);
}

void session_update(double now) {
    if (!network_update())
        session_on_drop(connection.drop_data);
    reconnect_update(now);
}

void session_on_drop(uint32_t data) {
    char reason[32];
    snprintf(reason, sizeof reason, "%s",
             connection.disconnect_reason[0] ? connection.disconnect_reason : network_reason_text(data));
    if (reconnect_on_drop(data, connection.disconnect_reason))
        return;
    session_on_disconnect(reason);
}

void session_on_disconnect(const char* reason) {
    // Reset first: the server list's init disconnects, which must find nothing to do (the
    // peer is already gone and waiting for its confirmation would stall for 3 s).
    network_reset_connection();
    hud_change(screens.leave_target);
    message_centre_set(reason, COLOR_RED, 10.0f);
    log_error("server disconnected! reason: %s", reason);
}
