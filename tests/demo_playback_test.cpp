// The playback screen over a real recording: the viewer's camera stands while the recorded
// packets would move the recorder's (a kill starts his death flight), the keys reach the
// playback once each, a click on the time bar seeks, Escape goes back to the Demos list; and
// the hand record key, which only the in-game screen takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/config.h"
#include "base/keycodes.h"
#include "game/demo.h"
#include "game/screen.h"
#include "mapgen.h"
#include "net/demo_file.h"
#include "network_fixture.h"
#include "test_util.h"
#include "ui/demo_playback.h"
#include "ui/demo_view.h"
#include "ui/hud.h"

namespace {

bool pointer_captured = false;

struct DemoPlaybackTest : NetworkFixture {
    temp_dir dir;
    void SetUp() override {
        NetworkFixture::SetUp();
        // A window whose pointer the playback captures and frees.
        platform_backend window;
        window.now = [] { return net_test::fake_clock(); };
        window.set_cursor_captured = [](bool captured) { pointer_captured = captured; };
        window.cursor_captured = [] { return pointer_captured; };
        platform_set_backend(window);
        pointer_captured = false;
        settings.xres = 800;
        settings.yres = 600;
        demo_record_set_folder(dir.file("demos"));
        demo_record_server("Practice", "aos://16777343:32887");
    }
    void TearDown() override {
        if (demo_playing())
            demo_playback_leave();
        demo_record_end();
        settings.demo_record = 1;
        demo_record_set_folder("");
        screens.current = &hud_menus.serverlist;
        camera = camera_state{};
        NetworkFixture::TearDown();
    }
    void join_map() {
        connection.transfer.buffer = demo_deflate(mapgen_vxl("flat"));
        PacketStateData st{};
        st.player_id = 4;
        st.mode = PACKET_MODE_CTF;
        st.has_mode_data = true;
        net_test::deliver(PACKET_STATE_DATA, st, write_PacketStateData);
    }
    void advance(double seconds) {
        for (double t = 0; t < seconds; t += 0.25) {
            net_test::clock_value() += 0.25f;
            demo_record_frame(game_now());
        }
    }
    // Me (4) and Other (9) on opposite teams; Other kills Me after 2 s; 4 s in all. The
    // recording is begun and ended with the record key on the in-game screen.
    std::string record_a_kill() {
        settings.demo_record = 0;
        join_map();
        add_player(4, "Me", 0);
        add_player(9, "Other", 1);
        screens.current = &screens.game;
        keys(BINDING_RECORD_DEMO, KEY_STATE_PRESSED, 0);
        EXPECT_STREQ(match.message_centre.text, "Recording demo");
        const std::string path = demo_record_path();
        advance(2);
        PacketKillAction kill{4, 9, 0, 5};
        net_test::deliver(PACKET_KILL_ACTION, kill, write_PacketKillAction);
        advance(2);
        keys(BINDING_RECORD_DEMO, KEY_STATE_PRESSED, 0);
        const std::string saved = "Demo saved: " + path.substr(path.find_last_of('/') + 1);
        EXPECT_STREQ(match.message_centre.text, saved.c_str());
        EXPECT_FALSE(demo_recording());
        return path;
    }
    // Back to nothing, as a client that only opens the file.
    void fresh_client() {
        connection = {};
        match = {};
        world_init();
        camera = camera_state{};
    }
    static void press(int id, int key) { demo_playback_screen.keyboard(id, GH_PRESS, 0, key); }
    static void release(int id, int key) { demo_playback_screen.keyboard(id, GH_RELEASE, 0, key); }
    static void play(double seconds) {
        for (double t = 0; t < seconds; t += 0.1)
            demo_playback_frame(0.1);
    }
};

}  // namespace

TEST_F(DemoPlaybackTest, TheRecordKeyAnswersOnlyInTheGame) {
    join_map();
    settings.demo_record = 0;
    screens.current = &hud_menus.serverlist;
    keys(BINDING_RECORD_DEMO, KEY_STATE_PRESSED, 0);
    EXPECT_FALSE(demo_recording()) << "the menus have no game to record";
    EXPECT_STREQ(match.message_centre.text, "");
    screens.current = &screens.game;
    keys(BINDING_RECORD_DEMO, KEY_STATE_PRESSED, 0);
    EXPECT_TRUE(demo_recording());
    EXPECT_NE(logged().find("Recording demo " + demo_record_path()), std::string::npos) << logged();
}

TEST_F(DemoPlaybackTest, TheViewersCameraStandsThroughTheRecordedKill) {
    const std::string path = record_a_kill();
    fresh_client();
    std::string error;
    ASSERT_TRUE(demo_playback_start(path.c_str(), error)) << error;
    EXPECT_EQ(screens.current, &demo_playback_screen);
    // Watching the recorder through his eyes, whoever's team he is on.
    EXPECT_EQ(camera.mode, CAMERA_SPECTATOR);
    EXPECT_EQ(camera.follow, 1);
    EXPECT_EQ(camera.target, 4);
    EXPECT_EQ(camera.any_target, 1);
    play(3);
    EXPECT_NE(strstr(match.message_log[MESSAGE_AREA_KILLS].text[1], "Other killed Me"), nullptr)
        << match.message_log[MESSAGE_AREA_KILLS].text[1];
    EXPECT_EQ(camera.mode, CAMERA_SPECTATOR) << "no death flight: the viewer holds the camera";
    EXPECT_EQ(camera.target, 4);
    // Playing, the pointer is captured and the buttons switch players: the right one goes
    // to the other team's player, and he stays watched as the playback goes on.
    EXPECT_TRUE(pointer_captured);
    demo_playback_screen.mouse_button(400, 300, 2, 0, 0);
    EXPECT_EQ(camera.target, 9);
    play(0.5);
    EXPECT_EQ(camera.target, 9);
    demo_playback_screen.mouse_button(400, 300, 0, 0, 0);
    EXPECT_EQ(camera.target, 4);
}

TEST_F(DemoPlaybackTest, TheCameraTakesUpTheRecorderWhenHeJoinsUnlessTheViewerPickedAnother) {
    settings.demo_record = 0;
    join_map();
    add_player(9, "Other", 1);
    screens.current = &screens.game;
    keys(BINDING_RECORD_DEMO, KEY_STATE_PRESSED, 0);
    const std::string path = demo_record_path();
    advance(1);
    PacketCreatePlayer me{4, WEAPON_RIFLE, 0, {256, 256, 40}, "Me"};
    net_test::deliver(PACKET_CREATE_PLAYER, me, write_PacketCreatePlayer);
    advance(2);
    keys(BINDING_RECORD_DEMO, KEY_STATE_PRESSED, 0);
    ASSERT_FALSE(demo_recording());

    for (const bool picks : {false, true}) {
        SCOPED_TRACE(picks ? "the viewer picks Other" : "the viewer leaves it");
        fresh_client();
        std::string error;
        ASSERT_TRUE(demo_playback_start(path.c_str(), error)) << error;
        EXPECT_EQ(camera.target, 9) << "before the recorder joins only Other can be watched";
        if (picks) {
            ASSERT_TRUE(pointer_captured) << "playing, the buttons switch players";
            demo_playback_screen.mouse_button(400, 300, 2, 0, 0);
        }
        play(2);
        EXPECT_EQ(camera.target, picks ? 9 : 4);
        demo_playback_leave();
    }
}

// The length is the last record's time less the start; added back to the start it can come
// out a little short of that time, which must not keep the last record from playing.
TEST_F(DemoPlaybackTest, TheLastRecordPlaysAndTheDemoEndsWhateverTheRoundingOfItsLength) {
    const double start = 0.542589895, last = 1.722866918;
    ASSERT_LT(start + (last - start), last) << "the times no longer show the rounding";
    demo_header h;
    h.clock_start = start;
    const std::string path = dir.file("short.demo");
    demo_writer w;
    std::string error;
    ASSERT_TRUE(demo_writer_open(w, path, h, demo_deflate(mapgen_vxl("flat")), error)) << error;
    demo_player_record me;
    me.id = 4;
    me.alive = 1;
    std::vector<uint8_t> bytes;
    demo_player_write(me, bytes);
    demo_writer_record(w, DEMO_RECORD_PLAYER, last, bytes);
    ASSERT_TRUE(demo_writer_close(w, last));

    ASSERT_TRUE(demo_play_open(path.c_str(), error)) << error;
    for (int i = 0; i < 100 && !demo_play_view().ended; i++)
        demo_play_update(0.1);
    EXPECT_TRUE(demo_play_view().ended);
    EXPECT_STREQ(demo_play_view().message, "End of the demo");
}

TEST(DemoTimebarTest, TheBarStepsAsideWhileADemoPlaysUntouched) {
    struct {
        bool paused, ended;
        double since_input;
        bool shown;
    } cases[] = {
        {false, false, 0.5, true},   {false, false, DEMO_TIMEBAR_LINGER + 0.1, false},
        {true, false, 100, true},    {false, true, 100, true},
    };
    for (const auto& c : cases) {
        demo_playback_view v;
        v.paused = c.paused;
        v.ended = c.ended;
        EXPECT_EQ(demo_timebar_shown(v, c.since_input), c.shown) << c.paused << c.ended << c.since_input;
    }
}

TEST_F(DemoPlaybackTest, KeysAndTheTimeBarDriveThePlayback) {
    const std::string path = record_a_kill();
    fresh_client();
    std::string error;
    ASSERT_TRUE(demo_playback_start(path.c_str(), error)) << error;
    const double length = demo_play_view().length;
    ASSERT_GT(length, 3.5);
    play(1);
    // Space (the jump binding) pauses and lifts no camera.
    config.key_held[BINDING_JUMP] = 1;
    press(BINDING_JUMP, GH_KEY_SPACE);
    EXPECT_TRUE(demo_play_view().paused);
    EXPECT_EQ(config.key_held[BINDING_JUMP], 0);
    EXPECT_FALSE(pointer_captured) << "paused, the pointer is free for the time bar";
    const double paused_at = demo_play_view().time;
    play(1);
    EXPECT_DOUBLE_EQ(demo_play_view().time, paused_at);
    // 1 carries two bindings; 5 none. Each press acts once.
    press(BINDING_SPADE, GH_KEY_1);
    press(BINDING_CHOICE_1, GH_KEY_1);
    EXPECT_FLOAT_EQ(demo_play_view().speed, 0.25f);
    press(BINDING_NONE, GH_KEY_5);
    EXPECT_FLOAT_EQ(demo_play_view().speed, 4);
    press(BINDING_VOLUME_DOWN, GH_KEY_KP_SUBTRACT);
    EXPECT_FLOAT_EQ(demo_play_view().speed, 2);
    // The arrows seek 10 s, within the demo.
    press(BINDING_COLOR_RIGHT, GH_KEY_RIGHT);
    EXPECT_NEAR(demo_play_view().time, length, 1e-6);
    press(BINDING_COLOR_LEFT, GH_KEY_LEFT);
    EXPECT_NEAR(demo_play_view().time, 0, 1e-6);
    // Paused, the pointer is free: a click half-way along the bar seeks half-way.
    const demo_timebar bar = demo_timebar_layout(demo_play_view(), 800, 600);
    demo_playback_screen.mouse_button(bar.track_x + bar.track_w / 2, 600 - (bar.track_top - bar.track_h / 2), 0, 0, 0);
    EXPECT_NEAR(demo_play_view().time, length / 2, 0.05);
    // The camera keys answer on the release: F3 flies free, F4 orbits, F1 looks down.
    release(BINDING_CAMERA_2, GH_KEY_F3);
    EXPECT_EQ(camera.mode, CAMERA_SPECTATOR);
    EXPECT_EQ(camera.follow, 0);
    release(BINDING_CAMERA_3, GH_KEY_F4);
    EXPECT_EQ(camera.mode, CAMERA_ORBIT);
    press(BINDING_JUMP, GH_KEY_SPACE);
    EXPECT_TRUE(pointer_captured);
    play(1);
    EXPECT_EQ(camera.mode, CAMERA_ORBIT) << "the viewer's choice stands while it plays";
    release(BINDING_CAMERA_0, GH_KEY_F1);
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);
    // Escape goes back to the list, the playback closed.
    press(BINDING_QUIT, GH_KEY_ESCAPE);
    EXPECT_EQ(screens.current, &hud_menus.demos);
    EXPECT_FALSE(demo_playing());
    EXPECT_EQ(camera.any_target, 0);
}

TEST_F(DemoPlaybackTest, ARefusedFileChangesNothing) {
    test_write_text(dir.file("words.demo"), "no demo here");
    screens.current = &hud_menus.serverlist;
    std::string error;
    EXPECT_FALSE(demo_playback_start(dir.file("words.demo").c_str(), error));
    EXPECT_EQ(error, "Not a demo file");
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
    EXPECT_FALSE(demo_playing());
}
