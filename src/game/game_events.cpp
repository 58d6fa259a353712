// Chat, joins, spawns, departures, kills, intel and territory events.
#include "game/game_events.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "game/camera.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player.h"
#include "media/sound.h"
#include "game/network.h"


namespace {

// Null for an id that weapon_find does not know; game_kill_line then leaves the weapon out.
const char* weapon_name(uint8_t weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->name : nullptr;
}

// A name of 20 characters or more is cut to 19, and the result is terminated either way.
void copy_name(char (&dst)[20], const char* src) {
    snprintf(dst, sizeof dst, "%s", src);
}

// Has to run before enter_game, which sets `connected`: the old value tells a new arrival from a
// respawn. A respawning player is not announced again and keeps the kills and deaths counted so
// far.
void post_join(Player& slot, const char* name, uint8_t team) {
    if (!slot.connected) {
        message_log_addf(MESSAGE_AREA_CHAT, COLOR_RED, "%s joined the %s team", name, game_team_label(team));
        slot.kills = slot.deaths = 0;
    }
}

void post_win(const char* team_name) {
    char text[64];
    snprintf(text, sizeof text, "%s Team Wins!", team_name);
    message_centre_set(text, COLOR_RED, 5.0f);
}

// The death view: a short ballistic flight away from the killer that ends orbiting the body.
// Without another player to fly from (a fall, one's own grenade) it goes straight up.
void start_death_flight(const Player* killer) {
    // The vector points from the killer to the camera, so a camera at x 10 and a killer at x 4
    // give +6, away from the killer. The check on the sum of squares also resets differences too
    // large to be squared in a float.
    float d[3] = {0, 0, 0};
    if (killer) {
        d[0] = camera.x - killer->pos[0];
        d[1] = camera.y - killer->pos[1];
        d[2] = camera.z - killer->pos[2];
        // A position from the wire may be anything; fly straight up rather than along NaN.
        if (!std::isfinite(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]))
            d[0] = d[1] = d[2] = 0;
    }
    camera_start_death_flight(d);
}

}  // namespace

// Bounds a map position by converting it to world coordinates and putting it through the same test
// as player positions. When that test refuses, `out` is not written, so callers can keep their old
// value. The memmove lets `in` and `out` be the same array.
bool game_accept_map_position(const float in[3], float out[3]) {
    float world[3], kept[3];
    packet_position_to_world(in, world);
    if (!player_accept_position(world, kept))
        return false;
    // What lies inside the box is kept bit for bit: the round trip through world
    // coordinates is not exact for every fraction.
    if (memcmp(world, kept, sizeof world) == 0)
        memmove(out, in, sizeof world);
    else
        packet_position_from_world(kept, out);
    return true;
}

// A plain cast would turn 4294967295 into -1; here it becomes 2147483647.
int game_score_from_wire(uint32_t score) {
    return score > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(score);
}

// The sum is formed in 64 bits, where two ints cannot overflow, and then held at the int limits. A
// score at the maximum stays there instead of wrapping to a negative one.
int game_score_add(int score, int points) {
    int64_t sum = int64_t{score} + points;
    return sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : static_cast<int>(sum));
}

// Packs red into the low byte: (255, 128, 0) becomes 0x0080FF. The test for teams above 1 also
// keeps the index inside the two-entry colour table.
uint32_t game_team_colour(uint8_t team) {
    if (team > 1)
        return COLOR_BLACK;
    const uint8_t* c = match.game_state.team_color[team];
    return c[0] | c[1] << 8 | c[2] << 16;
}

// For teams 0 and 1 this points into the live game state, so the text changes when the team name
// does; copy it if it has to last.
const char* game_team_label(uint8_t team) {
    return team <= 1 ? match.game_state.team_name[team] : "Spectator";
}

void game_chat_line(const PacketChatMessage& chat, char* out, size_t size, uint32_t* colour) {
    const Player& p = match.players[chat.player_id];
    char prefix[64] = "";
    if (chat.chat_type <= 1) {
        // A name of 19 characters with a team name of 10 makes a label of 32, so both label and
        // prefix fit their buffers with room to spare.
        char label[48] = "";
        if (p.connected) {
            if (p.team <= 1)
                snprintf(label, sizeof label, "%s (%s)", p.name, match.game_state.team_name[p.team]);
            else if (p.team == TEAM_SPECTATOR)
                snprintf(label, sizeof label, "%s (Spectator)", p.name);
        }
        snprintf(prefix, sizeof prefix, "%s: ", label);
    }
    // Joining in a buffer of one log line cuts the result to 255 characters, even where the
    // caller's buffer is larger.
    char line[MESSAGE_LINE_SIZE];
    snprintf(line, sizeof line, "%s%s", prefix, chat.text);
    snprintf(out, size, "%s", line);
    // Team chat takes the sender's team colour. When the sender's slot is not connected its team
    // means nothing, so the local player's team stands in.
    if (chat.chat_type == 1)
        *colour = game_team_colour(p.connected ? p.team : local_player().team);
    else if (chat.chat_type == 2)
        *colour = COLOR_RED;
    else
        *colour = COLOR_WHITE;
}

// On false neither `out` nor `colour` has been written, so the caller must not use them. A kill
// that involves the local player is always reported, in red; another one needs a killer on team 0
// or 1, since the line takes that team's colour.
bool game_kill_line(const PacketKillAction& kill, char* out, size_t size, uint32_t* colour) {
    if (kill.kill_type > 6)
        return false;
    const Player& k = match.players[kill.killer_id];
    const Player& v = match.players[kill.victim_id];
    bool involved = kill.killer_id == match.local_player_id || kill.victim_id == match.local_player_id;
    if (!involved && k.team > 1)
        return false;
    *colour = involved ? COLOR_RED : game_team_colour(k.team);
    // Types 4 to 6 name only the victim. The range check above leaves type 6 as the one value that
    // reaches the default.
    switch (kill.kill_type) {
    case 0:
        if (const char* weapon = weapon_name(k.weapon))
            snprintf(out, size, "%s killed %s (%s)", k.name, v.name, weapon);
        else
            snprintf(out, size, "%s killed %s", k.name, v.name);
        break;
    case 1: snprintf(out, size, "%s killed %s (Headshot)", k.name, v.name); break;
    case 2: snprintf(out, size, "%s killed %s (Spade)", k.name, v.name); break;
    case 3: snprintf(out, size, "%s killed %s (Grenade)", k.name, v.name); break;
    case 4: snprintf(out, size, "%s fell too far", v.name); break;
    case 5: snprintf(out, size, "%s changed teams", v.name); break;
    default: snprintf(out, size, "%s changed weapons", v.name); break;
    }
    return true;
}

// Each square is 64 units wide: x 200 gives 3 and so D, y 70 gives 1 and so 2, together "D2". The
// range is tested before the cast, so a NaN fails both comparisons and lands in A or 1, while a
// value past the edge lands in H or 8.
void game_grid_name(float x, float y, char out[3]) {
    // Bad positions (outside the map, not finite) still name a square of the 8 x 8 grid.
    auto cell = [](float v) {
        float c = floorf(v / 64.0f);
        return c >= 0 && c <= 7 ? static_cast<int>(c) : (c > 7 ? 7 : 0);
    };
    out[0] = static_cast<char>('A' + cell(x));
    out[1] = static_cast<char>('1' + cell(y));
    out[2] = 0;
}

namespace {

// What a join and a spawn have in common: a living, connected, motionless player of the
// team, holding `tool`, with a full weapon (nothing for an unknown weapon id).
void enter_game(Player& p, uint8_t team, uint8_t weapon, uint8_t tool) {
    p.velocity[0] = p.velocity[1] = p.velocity[2] = 0;
    p.jump = 0;
    p.airborne = 0;
    p.wading = 0;
    p.alive = 1;
    p.connected = 1;
    p.team = team;
    // Keys and fire held before the spawn are dropped, otherwise the new body would go on moving
    // or shooting until the next input packet.
    p.input_keys = 0;
    p.fire_input = 0;
    p.weapon = weapon;
    p.tool = tool;
    p.ammo = weapon_magazine(weapon);
    p.ammo_reserve = weapon_reserve(weapon);
}

}  // namespace

void game_on_existing_player(match_state& m, const uint8_t* payload, size_t length) {
    PacketExistingPlayer e;
    if (!network_read(PACKET_EXISTING_PLAYER, read_PacketExistingPlayer, payload, length, e))
        return;
    Player& p = m.players[e.player_id];
    // Announces with the packet's name because the slot still holds the previous occupant's until
    // copy_name below.
    post_join(p, e.name, e.team);
    // Tools beyond the grenade do not exist; as with the set-tool packet, the record keeps
    // the one it holds (and the local player never sends such a tool back).
    enter_game(p, e.team, e.weapon, e.tool <= TOOL_GRENADE ? e.tool : p.tool);
    // The packet's kill count goes into the score. The separate kills counter is not filled from
    // it; post_join sets it to 0 for a new arrival.
    p.score = game_score_from_wire(e.kills);
    p.block_color[0] = e.color.red;
    p.block_color[1] = e.color.green;
    p.block_color[2] = e.color.blue;
    copy_name(p.name, e.name);
}

void game_on_create_player(match_state& m, const uint8_t* payload, size_t length) {
    PacketCreatePlayer c;
    if (!network_read(PACKET_CREATE_PLAYER, read_PacketCreatePlayer, payload, length, c))
        return;
    Player& p = m.players[c.player_id];
    post_join(p, c.name, c.team);
    enter_game(p, c.team, c.weapon, TOOL_GUN);
    p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
    float spawn[3];
    packet_position_to_world(c.pos, spawn);
    // On success the bounded position is written straight into the player. The eye is copied from
    // p.pos afterwards, so it matches the body in the refused case as well.
    if (!player_accept_position(spawn, p.pos))
        log_warn("Player %i created at a position that is not a number; left where it was", c.player_id);
    // The eye follows the body from the first physics step on; until then it is the body's
    // spawn point, so a first-person camera starts where the player appeared.
    for (int i = 0; i < 3; i++)
        p.eye[i] = p.pos[i];
    copy_name(p.name, c.name);
    // Team 0 starts looking along +x and the others along -x. The smoothed view is set to the same
    // direction, so it does not swing round from where the slot looked before.
    float facing = c.team == 0 ? 1.0f : -1.0f;
    p.orientation[0] = p.view_smoothed[0] = facing;
    p.orientation[1] = p.view_smoothed[1] = 0;
    p.orientation[2] = p.view_smoothed[2] = 0;

    // From here on the camera, the connection and the local state change, which only the local
    // player's own spawn may do.
    if (c.player_id != m.local_player_id)
        return;
    if (c.team == TEAM_SPECTATOR) {
        camera.mode = CAMERA_SPECTATOR;
        camera.x = p.pos[0];
        camera.y = p.pos[1];
        camera.z = p.pos[2];
    } else {
        camera.mode = CAMERA_FIRST_PERSON;
    }
    camera.rot_y = 1.57075f;
    // The two yaw angles are half a turn apart, matching the opposite facings given to the teams
    // above.
    camera.rot_x = c.team == 0 ? 1.57075f : 4.71225f;
    connection.logged_in = 1;
    local_state_spawn(m.local, c.weapon);
    // Set after local_state_spawn, so that the gun is the previous tool whatever that call leaves
    // there.
    m.local.previous_tool = TOOL_GUN;
}

void game_on_player_left(match_state& m, const uint8_t* payload, size_t length) {
    PacketPlayerLeft l;
    if (!network_read(PACKET_PLAYER_LEFT, read_PacketPlayerLeft, payload, length, l))
        return;
    Player& p = m.players[l.player_id];
    p.alive = 0;
    // Clearing this makes the next join on the slot count as new in post_join, which announces it.
    // The name is left in place, and the message below still reads it.
    p.connected = 0;
    p.score = 0;
    p.kills = p.deaths = 0;
    message_log_addf(MESSAGE_AREA_CHAT, COLOR_RED, "%s disconnected", p.name);
}

void game_on_kill(match_state& m, const uint8_t* payload, size_t length) {
    PacketKillAction kill;
    if (!network_read(PACKET_KILL_ACTION, read_PacketKillAction, payload, length, kill))
        return;
    // Checked before anything is changed: game_kill_line refuses such a type too, but by then the
    // victim would already be dead and counted.
    if (kill.kill_type > 6)
        return;
    Player& v = m.players[kill.victim_id];
    Player& k = m.players[kill.killer_id];
    // A server reports a death without another player by naming the victim as the killer. Score,
    // flight direction and damage marker all depend on this difference.
    bool by_other = kill.killer_id != kill.victim_id;
    if (kill.victim_id == m.local_player_id) {
        double now = game_now();
        m.feedback.death_time = now;
        m.feedback.respawn_delay = kill.respawn_time;
        m.feedback.respawn_announced = 255;
        sound_play_local(SOUND_DEATH);
        start_death_flight(by_other ? &k : nullptr);
        // -1 means there is no killer to show: the player's own doing, or a change of team or
        // weapon.
        m.feedback.killer = by_other && kill.kill_type <= 4 ? kill.killer_id : -1;
        if (by_other) {
            m.feedback.damage_time = now;
            // World x and z, the horizontal plane; the height is left out.
            m.feedback.damage_source[0] = k.pos[0];
            m.feedback.damage_source[1] = k.pos[2];
        }
    }
    v.alive = 0;
    v.input_keys = 0;
    v.fire_input = 0;
    if (by_other)
        k.score = game_score_add(k.score, 1);
    // A change of team or weapon (types 5 and 6) is nobody's kill and nobody's death.
    if (kill.kill_type <= 4) {
        if (by_other)
            k.kills = game_score_add(k.kills, 1);
        v.deaths = game_score_add(v.deaths, 1);
    }
    char line[MESSAGE_LINE_SIZE];
    uint32_t colour;
    // False here means a kill between others whose killer is on neither team. It is still counted
    // above but gets no line, and `colour` stays unset and unread.
    if (game_kill_line(kill, line, sizeof line, &colour))
        message_log_add(MESSAGE_AREA_KILLS, colour, line);
}

void game_on_chat(match_state&, const uint8_t* payload, size_t length) {
    PacketChatMessage chat;
    if (!network_read(PACKET_CHAT_MESSAGE, read_PacketChatMessage, payload, length, chat))
        return;
    // Types 3 to 6 appear at the centre for five seconds and return, so they do not enter the chat
    // log.
    switch (chat.chat_type) {
    case 3: message_centre_set(chat.text, COLOR_RED, 5.0f); return;
    case 4: message_centre_set(chat.text, COLOR_WHITE, 5.0f); return;
    case 5:
        message_centre_set(chat.text, COLOR_YELLOW, 5.0f);
        sound_play_local(SOUND_BEEP1);
        return;
    case 6:
        message_centre_set(chat.text, COLOR_RED, 5.0f);
        sound_play_local(SOUND_BEEP2);
        return;
    default: break;
    }
    // A system message from id 255 is the reason for a coming disconnect. It is stored with the
    // connection instead of being shown as chat.
    if (chat.chat_type == 2 && chat.player_id == 255) {
        // Bounded to one less than the destination, which leaves room for the terminator written
        // below.
        size_t n = strnlen(chat.text, sizeof connection.disconnect_reason - 1);
        memcpy(connection.disconnect_reason, chat.text, n);
        connection.disconnect_reason[n] = 0;
        return;
    }
    char line[MESSAGE_LINE_SIZE];
    uint32_t colour;
    game_chat_line(chat, line, sizeof line, &colour);
    message_log_add(MESSAGE_AREA_CHAT, colour, line);
}

void game_on_intel_pickup(match_state& m, const uint8_t* payload, size_t length) {
    PacketIntelPickup e;
    if (!network_read(PACKET_INTEL_PICKUP, read_PacketIntelPickup, payload, length, e))
        return;
    const Player& p = m.players[e.player_id];
    if (m.game_state.mode != PACKET_MODE_CTF || p.team > 1)
        return;
    // The team test above matters here: with a team above 1 this index would leave the two-entry
    // arrays.
    int intel = 1 - p.team;  // a team carries the other team's intel
    m.game_state.intel_flags |= 1 << intel;
    // This byte shares its storage with the x coordinate, so the flag set above has to say that
    // the record holds a carrier and not a position. A pickup by a team 0 player sets bit 1 and
    // writes into intel[1].
    m.game_state.intel[intel][0] = e.player_id;
    message_log_addf(MESSAGE_AREA_CHAT, COLOR_RED, "%s has the %s Intel", p.name, m.game_state.team_name[intel]);
    sound_play_local(SOUND_PICKUP);
}

void game_on_intel_drop(match_state& m, const uint8_t* payload, size_t length) {
    PacketIntelDrop e;
    if (!network_read(PACKET_INTEL_DROP, read_PacketIntelDrop, payload, length, e))
        return;
    const Player& p = m.players[e.player_id];
    if (m.game_state.mode != PACKET_MODE_CTF || p.team > 1)
        return;
    int intel = 1 - p.team;
    // With the bit cleared the twelve bytes are read as three floats again. Only this intel's bit
    // goes; the other team's may still be carried.
    m.game_state.intel_flags &= ~(1 << intel);
    float pos[3];
    // An intel dropped nowhere keeps lying where it was last seen.
    if (game_accept_map_position(e.pos, pos))
        memcpy(m.game_state.intel[intel], pos, sizeof pos);
    message_log_addf(MESSAGE_AREA_CHAT, COLOR_RED, "%s has dropped the %s Intel", p.name, m.game_state.team_name[intel]);
}

void game_on_intel_capture(match_state& m, const uint8_t* payload, size_t length) {
    PacketIntelCapture e;
    if (!network_read(PACKET_INTEL_CAPTURE, read_PacketIntelCapture, payload, length, e))
        return;
    Player& p = m.players[e.player_id];
    if (m.game_state.mode != PACKET_MODE_CTF || p.team > 1)
        return;
    // The point is the team's; the ten added below go to the player's own score.
    m.game_state.score[p.team]++;
    sound_play_local(e.winning ? SOUND_HORN : SOUND_PICKUP);
    p.score = game_score_add(p.score, 10);
    message_log_addf(MESSAGE_AREA_CHAT, COLOR_RED, "%s has captured the %s Intel", p.name,
                     m.game_state.team_name[1 - p.team]);
    // The server decides when the game is won; the capture limit is not consulted here. Both
    // scores then return to 0 for the next round.
    if (e.winning) {
        post_win(m.game_state.team_name[p.team]);
        m.game_state.score[0] = m.game_state.score[1] = 0;
    }
}

void game_on_territory_capture(match_state& m, const uint8_t* payload, size_t length) {
    PacketTerritoryCapture e;
    if (!network_read(PACKET_TERRITORY_CAPTURE, read_PacketTerritoryCapture, payload, length, e))
        return;
    // The count is part of the received state, so the index is also held below the fixed maximum.
    if (m.game_state.mode != PACKET_MODE_TC || e.territory >= m.game_state.territory_count ||
        e.territory >= PACKET_TERRITORY_MAX)
        return;
    game_territory& t = m.game_state.territory[e.territory];
    t.team = e.team;
    sound_play_local(e.winning ? SOUND_HORN : SOUND_PICKUP);
    // The new owner is stored as received, but the name is looked up with 0 or 1 only, which keeps
    // the index within the two names.
    const char* team_name = m.game_state.team_name[e.team == 1 ? 1 : 0];
    char grid[3];
    game_grid_name(t.x, t.y, grid);
    message_log_addf(MESSAGE_AREA_CHAT, COLOR_RED, "%s have captured %s", team_name, grid);
    if (e.winning)
        post_win(team_name);
}
