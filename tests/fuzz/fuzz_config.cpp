// config.ini text from a user's disk: reading must never crash, and whatever was read must
// come back unchanged after a change, a save and a second read (the numeric settings and the
// bindings).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/file.h"

namespace {

// The process id keeps fuzzers running side by side from overwriting each other's file.
std::string saved_path() {
    static const std::string path = "/tmp/gh_fuzz_config_" + std::to_string(getpid()) + ".ini";
    return path;
}

struct snapshot {
    config_settings values;
    int keys[64];
    uint32_t count;
};

// Copies the live settings and keys, since the reset before the second read wipes them.
snapshot take() {
    snapshot s;
    s.values = settings;
    s.count = config_key_bindings().count;
    for (uint32_t i = 0; i < s.count && i < 64; i++)
        s.keys[i] = config_key_bindings()[i].key;
    return s;
}

void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "config round trip changed %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's bytes have no terminator; the string adds one, and as a C string the text ends
    // at the first zero byte.
    std::string text(reinterpret_cast<const char*>(data), size);
    config_reset_for_tests();
    config_parse_text(text.c_str());
    config_build_descriptors();
    // Change what was read, as the menus do, so the check below sees whether a save sticks.
    settings.volume = (settings.volume + 3) % 11;
    settings.xres ^= 1;
    settings.fullscreen = !settings.fullscreen;
    for (key_binding& b : config_key_bindings()) {
        // Entries with an empty name are left alone. The largest key goes to 0 because adding 1 to
        // it would overflow a signed int.
        if (b.name[0])
            b.key = b.key == INT32_MAX ? 0 : b.key + 1;
    }
    std::string path = saved_path();
    // Without a saved file there is nothing to compare, so a failed save ends the run quietly.
    if (!config_save_to(path.c_str()))
        return 0;
    snapshot before = take();

    std::vector<unsigned char> written;
    if (!file_read(path.c_str(), written))
        abort();
    written.push_back(0);
    // Reset first, or a setting missing from the file would keep its old value and still compare
    // equal.
    config_reset_for_tests();
    config_parse_text(reinterpret_cast<const char*>(written.data()));
    snapshot after = take();
    remove(path.c_str());

    const config_settings &a = before.values, &b = after.values;
    check(a.xres == b.xres && a.yres == b.yres && a.multisamples == b.multisamples && a.vsync == b.vsync,
          "the window settings");
    check(a.fullscreen == b.fullscreen && a.volume == b.volume && a.inverty == b.inverty, "a switch");
    check(a.greedy_meshing == b.greedy_meshing && a.show_news == b.show_news && a.show_fps == b.show_fps &&
              a.voxlap_models == b.voxlap_models && a.force_displaylist == b.force_displaylist &&
              a.smooth_fog == b.smooth_fog && a.ambient_occlusion == b.ambient_occlusion &&
              a.hold_down_sights == b.hold_down_sights && a.chat_shadow == b.chat_shadow &&
              a.show_player_arms == b.show_player_arms,
          "a rendering switch");
    // The field of view is checked only for its range, not against its value before the save.
    // Volume was changed modulo 11, so 10 became 2 and stayed within 0 to 10.
    check(b.camera_fov >= 70.0f && b.camera_fov <= 100.0f && b.volume >= 0 && b.volume <= 10, "a clamp");
    check(before.count == after.count && memcmp(before.keys, after.keys, sizeof(int) * before.count) == 0, "a binding");
    return 0;
}
