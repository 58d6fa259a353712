// The match and the world's changes as keyframe sections, and back.
//
// One visitor per record walks its fields for both directions, so what is written and what
// is read cannot drift apart. Reading is of outside input: every value that indexes a table
// or reaches a float-to-int conversion is checked or clamped before it enters the match.
#include "game/demo_state.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "game/match.h"
#include "net/demo_file.h"
#include "world/env.h"
#include "world/world.h"

namespace {

// One template serves both directions: `io` is the writer or the reader, and when writing `G`
// deduces as const. The order of the calls is the layout of the section, so a field added, dropped
// or moved here changes what older recordings read back as.
template <typename IO, typename G>
void game_fields(IO& io, G& g) {
    io.bytes(g.team_name, sizeof g.team_name);
    io.bytes(g.team_color, sizeof g.team_color);
    io.u8(g.mode);
    io.bytes(g.score, sizeof g.score);
    io.u8(g.capture_limit);
    io.u8(g.intel_flags);
    io.bytes(g.intel, sizeof g.intel);
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < 3; i++)
            io.f32(g.base[t][i]);
    // The loop below walks the whole table whatever the count says, so the section's length does
    // not depend on it.
    io.u8(g.territory_count);
    for (auto& t : g.territory) {
        io.f32(t.x);
        io.f32(t.y);
        io.f32(t.z);
        io.u8(t.team);
    }
    io.u8(g.progress_territory);
    io.u8(g.progress_team);
    io.f32(g.progress_rate);
    io.f32(g.progress);
    io.time(g.progress_time);
}

// `M` is the match when writing but a small scratch struct when reading, which has just
// `message_log` and `message_centre`. Touching another member of the match here would stop the
// reading side from compiling.
template <typename IO, typename M>
void message_fields(IO& io, M& m) {
    for (auto& area : m.message_log)
        for (int i = 0; i < MESSAGE_LINES; i++) {
            io.bytes(area.text[i], MESSAGE_LINE_SIZE);
            io.u32(area.color[i]);
            io.time(area.time[i]);
        }
    io.bytes(m.message_centre.text, sizeof m.message_centre.text);
    io.u32(m.message_centre.color);
    io.f32(m.message_centre.duration);
    io.time(m.message_centre.start);
}

// The reader fills the live match through this, and demo_state_apply restores `local_player_id`,
// `local`, `feedback` and `weapon_local` when the section fails. A field taken from another part
// of the match needs a saved copy there too.
template <typename IO, typename M>
void local_fields(IO& io, M& m) {
    io.i32(m.local_player_id);
    io.u8(m.local.health);
    io.u8(m.local.blocks);
    io.u8(m.local.grenades);
    io.u8(m.local.ammo);
    io.u8(m.local.ammo_reserve);
    io.f32(m.local.camera_height);
    io.i32(m.local.reloading);
    io.i32(m.local.previous_tool);
    io.time(m.feedback.damage_time);
    io.f32(m.feedback.damage_source[0]);
    io.f32(m.feedback.damage_source[1]);
    io.time(m.feedback.death_time);
    io.i32(m.feedback.respawn_delay);
    io.i32(m.feedback.respawn_announced);
    io.i32(m.feedback.killer);
    io.time(m.weapon_local.reload_start);
    io.time(m.weapon_local.last_shot);
    io.time(m.weapon_local.last_hit);
}

// One grenade takes 37 bytes: 1 for the team, 4 for the fuse, 8 for the creation time and 12 each
// for position and velocity. The count check in demo_state_apply relies on that size and must
// change with these fields.
template <typename IO, typename G>
void grenade_fields(IO& io, G& g) {
    io.u8(g.team);
    io.f32(g.fuse);
    io.time(g.created);
    for (int i = 0; i < 3; i++)
        io.f32(g.pos[i]);
    for (int i = 0; i < 3; i++)
        io.f32(g.velocity[i]);
}

}  // namespace

// Appends to `out`, so the recorder clears its buffer first. `mark` ties each section's end to its
// beginning; with one variable for all, a section must be closed before the next is opened.
void demo_state_write(const match_state& m, std::vector<uint8_t>& out) {
    size_t mark;
    demo_field_writer w{demo_out{out}};

    demo_section_begin(out, DEMO_SECTION_COLUMNS, mark);
    {
        world_store& world = world_shared();
        std::vector<uint32_t> columns;
        // Taking the list also empties it, so a keyframe holds just the columns changed since the
        // last take. That is why playback lays the columns of all earlier keyframes first.
        world_take_recent_columns(world, columns);
        std::shared_lock lock(world.lock);
        demo_columns_write(world.map, columns, out);
    }
    demo_section_end(out, mark);

    demo_section_begin(out, DEMO_SECTION_PLAYERS, mark);
    demo_players_write(m.players, out);
    demo_section_end(out, mark);

    demo_section_begin(out, DEMO_SECTION_GAME, mark);
    game_fields(w, m.game_state);
    // The fog lives in the environment, not in the match; its three bytes follow the game fields
    // and are read back in the same place.
    uint8_t fog[3];
    env_fog_bytes(env, fog);
    w.bytes(fog, 3);
    demo_section_end(out, mark);

    demo_section_begin(out, DEMO_SECTION_MESSAGES, mark);
    message_fields(w, m);
    demo_section_end(out, mark);

    demo_section_begin(out, DEMO_SECTION_EFFECTS, mark);
    {
        // Held over both the count and the loop: a grenade added or removed in between would make
        // the count disagree with the records after it.
        std::lock_guard lock(m.grenades.mutex);
        w.o.u32(m.grenades.count);
        for (uint32_t i = 0; i < m.grenades.count; i++)
            grenade_fields(w, m.grenades.data[i]);
    }
    demo_section_end(out, mark);

    demo_section_begin(out, DEMO_SECTION_LOCAL, mark);
    local_fields(w, m);
    demo_section_end(out, mark);
}

// A keyframe of one section, written as a file begins. Applying it changes the messages and leaves
// the rest of the match alone.
void demo_state_write_messages(const match_state& m, std::vector<uint8_t>& out) {
    size_t mark;
    demo_field_writer w{demo_out{out}};
    demo_section_begin(out, DEMO_SECTION_MESSAGES, mark);
    message_fields(w, m);
    demo_section_end(out, mark);
}

// Kept apart from demo_state_apply because seeking to keyframe 3 runs this on 0, 1, 2 and 3 in
// order, but the rest on 3 alone.
bool demo_state_apply_columns(std::span<const uint8_t> keyframe) {
    bool ok = true;
    bool sections_ok = demo_sections(keyframe, [&](uint8_t id, std::span<const uint8_t> body) {
        if (id != DEMO_SECTION_COLUMNS)
            return;
        world_store& world = world_shared();
        std::unique_lock lock(world.lock);
        // The call stands left of `&&` so that an earlier failure does not skip it.
        ok = demo_columns_apply(world.map, body) && ok;
    });
    return ok && sections_ok;
}

// Sections succeed or fail on their own: one that does not read is reported by the result, while
// the others still take effect. False therefore does not mean that the match is unchanged.
bool demo_state_apply(match_state& m, std::span<const uint8_t> keyframe) {
    bool ok = true;
    bool sections_ok = demo_sections(keyframe, [&](uint8_t id, std::span<const uint8_t> body) {
        demo_field_reader r{demo_in{body}};
        switch (id) {
        case DEMO_SECTION_COLUMNS: {
            // Laid by demo_state_apply_columns, keyframe after keyframe.
            break;
        }
        case DEMO_SECTION_PLAYERS: {
            // Read into a fresh table, which replaces the present players only when the whole
            // section reads.
            auto players = match_players_fresh();
            if (demo_players_read(body, players))
                m.players = players;
            else
                ok = false;
            break;
        }
        case DEMO_SECTION_GAME: {
            game_state_record g = m.game_state;
            game_fields(r, g);
            uint8_t fog[3];
            r.bytes(fog, 3);
            // A short body is noted in `r.in.ok`, so one check after the last field covers all
            // reads above, before anything reaches the match.
            if (!r.in.ok) {
                ok = false;
                break;
            }
            for (auto& name : g.team_name)
                name[sizeof name - 1] = 0;
            if (g.territory_count > 16)
                g.territory_count = 16;
            m.game_state = g;
            env_set_fog(fog[0], fog[1], fog[2]);
            break;
        }
        case DEMO_SECTION_MESSAGES: {
            // Read into a copy: half a log is worse than the one there was.
            struct {
                message_area message_log[2];
                centre_message message_centre;
            } scratch;
            memcpy(scratch.message_log, m.message_log, sizeof scratch.message_log);
            scratch.message_centre = m.message_centre;
            message_fields(r, scratch);
            if (!r.in.ok) {
                ok = false;
                break;
            }
            for (auto& area : scratch.message_log)
                for (auto& line : area.text)
                    line[MESSAGE_LINE_SIZE - 1] = 0;
            scratch.message_centre.text[sizeof scratch.message_centre.text - 1] = 0;
            memcpy(m.message_log, scratch.message_log, sizeof m.message_log);
            m.message_centre = scratch.message_centre;
            break;
        }
        case DEMO_SECTION_EFFECTS: {
            // With 100 bytes left, 100 / 37 allows 2 grenades and a count of 3 fails. Dividing
            // avoids `count * 37`, which could wrap in 32 bits. The check comes before the
            // clearing, so a bad count keeps the present list.
            uint32_t count = r.in.u32();
            // 37 bytes each: a count beyond what the section holds is a lie.
            if (!r.in.ok || count > r.in.left() / 37) {
                ok = false;
                break;
            }
            std::lock_guard lock(m.grenades.mutex);
            locked_list_clear(m.grenades);
            for (uint32_t i = 0; i < count; i++) {
                grenade g{};
                grenade_fields(r, g);
                float pos[3];
                // A grenade with an unacceptable position is dropped without failing the section;
                // its fields are already consumed, so the reader stands at the next one.
                if (!player_accept_position(g.pos, pos))
                    continue;
                memcpy(g.pos, pos, sizeof pos);
                // fmin and fmax return the other argument for a NaN, so a NaN velocity becomes 100
                // and a NaN fuse 60.
                for (float& v : g.velocity)
                    v = std::fmax(-100.0f, std::fmin(100.0f, v));
                g.fuse = std::fmax(0.0f, std::fmin(60.0f, g.fuse));
                locked_list_add(m.grenades, g);
            }
            break;
        }
        case DEMO_SECTION_LOCAL: {
            // `s` is the match itself, not a copy, hence the saved values below.
            match_state& s = m;
            int old_id = s.local_player_id;
            local_state local = s.local;
            game_feedback_state feedback = s.feedback;
            weapon_local_state weapon = s.weapon_local;
            local_fields(r, s);
            // The id indexes the player table, so a bad one rolls back the whole section; a bad
            // tool or killer below is merely replaced.
            if (!r.in.ok || s.local_player_id < 0 || s.local_player_id >= PLAYERS_MAX) {
                s.local_player_id = old_id;
                s.local = local;
                s.feedback = feedback;
                s.weapon_local = weapon;
                ok = false;
                break;
            }
            if (s.local.previous_tool < 0 || s.local.previous_tool > TOOL_GRENADE)
                s.local.previous_tool = TOOL_GUN;
            if (s.feedback.killer < -1 || s.feedback.killer >= PLAYERS_MAX)
                s.feedback.killer = -1;
            break;
        }
        default: break;  // a later format's section: not ours to read
        }
    });
    return ok && sections_ok;
}
