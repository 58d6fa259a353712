// The hand record key: starts or stops recording the game being played and says so at the
// centre of the screen. Only the in-game screen takes it; in the menus there is no game to
// record and the centre message would read as the reason of a lost connection.
#pragma once
#include <string>

// How long the key's answer stays at the centre of the screen (seconds).
constexpr float DEMO_RECORD_MESSAGE_SECONDS = 3.0f;

// What the key says: `toggled` is demo_record_toggle's answer, `recording` whether a
// recording runs after it and `path` the file it writes (or wrote). Pure.
std::string demo_record_key_message(bool toggled, bool recording, const std::string& path);

// The key was pressed on the in-game screen: toggles the recording and shows the message.
void demo_record_key_pressed();
