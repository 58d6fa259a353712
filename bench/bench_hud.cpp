// The in-game overlay's CPU side: building the quad list of one frame with a full scoreboard
// (32 players), six chat and kill-feed lines with the input open, the minimap with both
// bases, intels, team-mates and tracers, the scope, the statistics graph and the readout.
// Target: under 0.5 ms per frame. The GL replay is not measured (software GL here).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "game/effects.h"
#include "game/game.h"
#include "game/player.h"
#include "media/font.h"
#include "game/network.h"
#include "ui/hud_overlay.h"

namespace {

// Owns all the data one HUD frame reads. The view holds pointers into this same object (log,
// centre, game, table, me, history, tracers), so the object must stay in place and outlive each
// build; a copy's view would still point into the original.
struct busy_frame {
    Player table[PLAYERS_MAX];
    game_state_record game{};
    message_area log[2]{};
    local_state me{};
    network_sample history[NETWORK_HISTORY]{};
    centre_message centre{};
    locked_list<tracer> tracers;
    hud_view view;

    busy_frame() {
        // The table has no initialiser of its own, so it is cleared first; whatever the loop
        // leaves unset, and any slot from 32 up, stays zero.
        std::memset(table, 0, sizeof table);
        for (int id = 0; id < 32; id++) {
            Player& p = table[id];
            std::snprintf(p.name, sizeof p.name, "Player_%02d", id);
            p.connected = p.alive = 1;
            p.team = id % 2;
            // Scatters the scores over 0 to 22 so the table is not already in order: ids 1, 2, 3
            // and 4 get 7, 14, 21 and 5.
            p.score = (id * 7) % 23;
            p.pos[0] = 200 + id * 4.0f, p.pos[1] = 40, p.pos[2] = 220 + id * 3.0f;
            p.orientation[0] = 1;
            p.tool = TOOL_GUN;
        }
        table[0].fire_input = FIRE_SECONDARY;
        me = {100, 50, 3, 10, 50, 0, 0, 0};
        std::strcpy(game.team_name[0], "Blue");
        std::strcpy(game.team_name[1], "Green");
        const float base0[3] = {100, 250, 30}, base1[3] = {400, 260, 30};
        std::memcpy(game.base[0], base0, sizeof base0);
        std::memcpy(game.base[1], base1, sizeof base1);
        const float intel[3] = {300, 280, 30};
        std::memcpy(game.intel[0], intel, sizeof intel);
        game.intel_flags = 2;
        game.intel[1][0] = 5;
        for (int area = 0; area < 2; area++)
            for (int k = 1; k < MESSAGE_LINES; k++) {
                std::snprintf(log[area].text[k], MESSAGE_LINE_SIZE, "Player_%02d: a line of chat number %d", k, k);
                log[area].color[k] = 0xFFFFFF;
                // With view.now at 100.2 each line is 1.2 old.
                log[area].time[k] = 99;
            }
        for (int i = 0; i < NETWORK_HISTORY; i++)
            history[i] = {1000 + i * 10, 4000 + i * 30, 60};
        std::strcpy(centre.text, "Blue Team Wins!");
        // Runs from 99 to 109, so the message is still current at 100.2.
        centre.start = 99, centre.duration = 10;
        locked_list_init(tracers, 16);
        for (int i = 0; i < 8; i++) {
            tracer t{};
            t.pos[0] = 230 + i * 5.0f, t.pos[2] = 240, t.velocity[0] = 8;
            locked_list_add(tracers, t);
        }

        view.width = 800, view.height = 600, view.sx = 1, view.sy = 1;
        // A fixed time keeps the ages of messages the same in every iteration, so each build gets
        // the same input.
        view.now = 100.2f;
        view.fps = 60;
        view.view_score = view.network_stats = view.show_fps = view.chat_shadow = true;
        view.camera_mode = 1;
        view.camera_pos[0] = 256, view.camera_pos[1] = 42, view.camera_pos[2] = 256;
        view.chat_mode = 1;
        view.chat_input = "hello everyone";
        view.message_log = log;
        view.centre = &centre;
        view.game = &game;
        view.players = table;
        view.local_id = 0;
        view.local = &me;
        // Player 2 is a team-mate of local player 0, since even ids share team 0.
        view.crosshair_player = 2;
        view.crosshair_part = 1;
        view.network_history = history;
        view.connected = view.logged_in = true;
        view.latency = 60;
        view.tracers = &tracers;
    }
};

void BM_HudBuildBusyFrame(benchmark::State& state) {
    font_init(GH_RUN_DIR "/fonts/Fixedsys.ttf", GH_RUN_DIR "/fonts/Terminal.ttf");
    // Static, so it is filled once even if the library calls this function again to settle the
    // iteration count, and its setup stays outside the timed loop.
    static busy_frame frame_state;
    draw2d_list list;
    size_t commands = 0;
    for (auto _ : state) {
        // Emptied before each build, so the counters below describe the last frame and not a
        // running total.
        draw2d_clear(list);
        hud_build(frame_state.view, list);
        commands = list.commands.size();
        benchmark::DoNotOptimize(list.commands.data());
    }
    state.counters["commands"] = static_cast<double>(commands);
    // Each vertex takes two entries in positions, x and y, hence the halving.
    state.counters["glyph_vertices"] = static_cast<double>(list.positions.size() / 2);
}
BENCHMARK(BM_HudBuildBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
