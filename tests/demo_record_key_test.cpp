// What the hand record key says at the centre of the screen.
#include <gtest/gtest.h>

#include "game/demo_record_key.h"

// Checks demo_record_key_message against a table of toggle result, recording state and path: a
// start gives a fixed text, a stop shows only what follows the path's last slash, and a failed
// toggle has its own message.
TEST(DemoRecordKeyTest, TheMessageSaysWhatTheKeyDid) {
    struct {
        bool toggled, recording;
        const char* path;
        const char* want;
    } cases[] = {
        {true, true, "demos/2027-01-04_16-30-00_practice.demo", "Recording demo"},
        {true, false, "demos/2027-01-04_16-30-00_practice.demo", "Demo saved: 2027-01-04_16-30-00_practice.demo"},
        {true, false, "/home/p/.local/share/gravelhorn/demos/a.demo", "Demo saved: a.demo"},
        {true, false, "plain.demo", "Demo saved: plain.demo"},
        {false, false, "", "No game to record"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(demo_record_key_message(c.toggled, c.recording, c.path), c.want) << c.path;
}
