#include "game/demo_record_key.h"

#include "base/log.h"
#include "game/demo.h"
#include "game/game.h"

std::string demo_record_key_message(bool toggled, bool recording, const std::string& path) {
    if (!toggled)
        return "No game to record";
    if (recording)
        return "Recording demo";
    // The name alone: the folder is always the same and would push the name off the screen.
    const size_t slash = path.find_last_of('/');
    return "Demo saved: " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

void demo_record_key_pressed() {
    // The path is gone once the recording stops, so it is taken before.
    const std::string before = demo_record_path();
    const bool toggled = demo_record_toggle();
    const bool recording = demo_recording();
    const std::string& path = recording ? demo_record_path() : before;
    const std::string text = demo_record_key_message(toggled, recording, path);
    message_centre_set(text.c_str(), recording || !toggled ? COLOR_RED : COLOR_WHITE, DEMO_RECORD_MESSAGE_SECONDS);
    log_info("%s", recording ? ("Recording demo " + path).c_str() : text.c_str());
}
