// Picture generator entry: writes every picture of the client's texture catalogue into a
// run folder.
//   gravelhorn_pictures <run folder> <flag picture folder> <title font file>
#include "pictures.h"

#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

// Pairs an output path, relative to the run folder, with the callable that draws it. std::function
// lets plain functions and capturing lambdas share one table.
struct output {
    const char* path;
    std::function<canvas()> make;
};

}  // namespace

// Returns 2 for a wrong argument count and 1 for any failure it detects. The first failure ends
// the run, so pictures written before it stay on disk.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <run folder> <flag picture folder> <title font file>\n", argv[0]);
        return 2;
    }
    std::string run = argv[1], flag_dir = argv[2], err;
    font_face title_font;
    // Loaded before any folder is created, so an unreadable font leaves the run folder untouched.
    if (!font_face_load(title_font, argv[3], err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::error_code ec;
    // Creates the run folder and png along the way; folders that already exist are not an error.
    std::filesystem::create_directories(run + "/png/ui", ec);
    if (ec) {
        std::fprintf(stderr, "%s/png/ui: %s\n", run.c_str(), ec.message().c_str());
        return 1;
    }
    // Declared ahead of the table because the flag sheet's lambda captures it by reference; it
    // stays true for every other picture.
    bool flags_ok = true;
    const output outputs[] = {
        {"png/splash.png", [&] { return pic_splash(title_font); }},
        {"png/health.png", pic_health},
        {"png/block.png", pic_block},
        {"png/grenade.png", pic_grenade},
        {"png/semiammo.png", pic_ammo_semi},
        {"png/smgammo.png", pic_ammo_smg},
        {"png/shotgunammo.png", pic_ammo_shotgun},
        {"png/semi.png", pic_scope_semi},
        {"png/smg.png", pic_scope_smg},
        {"png/shotgun.png", pic_scope_shotgun},
        {"png/white.png", pic_white},
        {"png/target.png", pic_target},
        {"png/indicator.png", pic_indicator},
        {"png/player.png", pic_player},
        {"png/medical.png", pic_medical},
        {"png/intel.png", pic_intel},
        {"png/command.png", pic_command},
        {"png/tracer.png", pic_tracer},
        {"png/ui/wait.png", pic_ui_wait},
        {"png/ui/join.png", pic_ui_join},
        {"png/ui/reload.png", pic_ui_reload},
        {"png/ui/bg.png", pic_ui_bg},
        {"png/ui/input.png", pic_ui_input},
        {"png/ui/box_empty.png", pic_ui_box_empty},
        {"png/ui/box_check.png", pic_ui_box_check},
        {"png/ui/collapsed.png", pic_ui_collapsed},
        {"png/ui/expanded.png", pic_ui_expanded},
        {"png/ui/flags.png",
         [&] {
             canvas c = pic_flags(flag_dir, err);
             // A failed pic_flags returns an empty canvas with the reason in err, while a finished
             // sheet is 256 wide.
             flags_ok = c.w > 0;
             return c;
         }},
        {"png/ui/alert.png", pic_ui_alert},
    };
    for (const output& o : outputs) {
        canvas c = o.make();
        // Tested before the write, so an empty flag canvas never reaches canvas_write_png and err
        // still holds the reason from pic_flags.
        if (!flags_ok) {
            std::fprintf(stderr, "flag sheet: %s\n", err.c_str());
            return 1;
        }
        if (!canvas_write_png(c, run + "/" + o.path, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
    }
    return 0;
}
