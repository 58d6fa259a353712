// The server browser's frame with 1,000 listed servers: building the UI, turning it into the
// quad list and laying out its text (the GL replay is not part of it). Target: under 2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "base/config.h"
#include "media/draw2d.h"
#include "media/font.h"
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

void BM_BrowserFrame1000Servers(benchmark::State& state) {
    font_init("/usr/share/fonts/opentype/unifont/unifont.otf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    settings.xres = 800;
    settings.yres = 600;
    fill_list();
    static ui_context ctx;
    ui_init(ctx, ui_text_width, ui_text_height);
    for (auto _ : state) {
        menus_serverlist_render(&ctx, 1, 1);
        benchmark::DoNotOptimize(menus_last_frame().commands.data());
    }
    state.counters["commands"] = static_cast<double>(menus_last_frame().commands.size());
}
BENCHMARK(BM_BrowserFrame1000Servers)->Unit(benchmark::kMillisecond);

}  // namespace
