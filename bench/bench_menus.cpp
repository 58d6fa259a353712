// The menu frames with a thousand rows: the server browser with 1,000 listed servers and the
// favourites tab with 1,000 favourites and a full recent list. Each is building the UI,
// turning it into the quad list and laying out its text (the GL replay is not part of it).
// Target: under 2 ms each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/config.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "ui/favourites.h"
#include "ui/menus.h"
#include "ui/serverlist.h"
#include "media/ui.h"

namespace {

void fill_list() {
    std::lock_guard lock(browser.mutex);
    browser.list.clear();
    const char* countries[] = {"DE", "US", "FR", "LAN", "GB", "QQ"};
    for (int i = 0; i < 1000; i++) {
        server_entry e = {};
        snprintf(e.name, sizeof e.name, "Server number %d", i);
        snprintf(e.map, sizeof e.map, "map%d", i % 37);
        snprintf(e.mode, sizeof e.mode, i % 2 ? "ctf" : "tc");
        snprintf(e.identifier, sizeof e.identifier, "aos://10.0.%d.%d:32887", i / 250, i % 250);
        snprintf(e.country, sizeof e.country, "%s", countries[i % 6]);
        e.players_current = i % 33;
        e.players_max = 32;
        e.ping = i % 5 ? 20 + i % 300 : -1;
        browser.list.push_back(e);
        browser.players += e.players_current;
    }
    std::sort(browser.list.begin(), browser.list.end(), serverlist_default_order);
}

void fill_book() {
    favourites_book& book = favourites();
    book = {};
    for (int i = 0; i < 1000; i++) {
        favourite_server f;
        snprintf(f.identifier, sizeof f.identifier, "aos://10.0.%d.%d:32887", i / 250, i % 250);
        snprintf(f.seen_name, sizeof f.seen_name, "Favourite number %d", i);
        snprintf(f.map, sizeof f.map, "map%d", i % 37);
        snprintf(f.mode, sizeof f.mode, i % 2 ? "ctf" : "tc");
        f.players_current = i % 33;
        f.players_max = 32;
        f.ping = i % 5 ? 20 + i % 300 : -1;
        book.favourites.push_back(f);
    }
    for (size_t i = 0; i < FAVOURITES_RECENT_MAX; i++) {
        favourite_server f = book.favourites[i * 7];
        f.played = 1000 - static_cast<int64_t>(i);
        book.recent.push_back(f);
    }
    // Every row asks whether its server is starred; nothing is saved from here.
    const favourites_book filled = book;
    favourites_load("/nonexistent/favourites.txt");
    favourites() = filled;
}

// One menu screen's frame, over and over, at 800 x 600.
void menu_frame(benchmark::State& state, void (*render)(ui_context*, float, float)) {
    font_init("/usr/share/fonts/opentype/unifont/unifont.otf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    settings.xres = 800;
    settings.yres = 600;
    static ui_context ctx;
    ui_init(ctx, ui_text_width, ui_text_height);
    for (auto _ : state) {
        render(&ctx, 1, 1);
        benchmark::DoNotOptimize(menus_last_frame().commands.data());
    }
    state.counters["commands"] = static_cast<double>(menus_last_frame().commands.size());
}

void BM_BrowserFrame1000Servers(benchmark::State& state) {
    fill_list();
    menu_frame(state, menus_serverlist_render);
}
BENCHMARK(BM_BrowserFrame1000Servers)->Unit(benchmark::kMillisecond);

void BM_FavouritesFrame1000(benchmark::State& state) {
    fill_book();
    menu_frame(state, menus_favourites_render);
}
BENCHMARK(BM_FavouritesFrame1000)->Unit(benchmark::kMillisecond);

}  // namespace
