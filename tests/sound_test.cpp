/*
 * Checks the sound module against a fake device, and the sample decoder against real files on
 * disk. The fixture resets the shared device record, the match and the config, enters a temporary
 * folder with the samples linked in, and only then starts sound. A test then calls the play,
 * update or volume functions and reads in the record what reached the device. The decoder tests
 * need no device: they write a small file, decode it and check the samples or the refusal.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "game/frame.h"
#include "game/match.h"
#include "game/player.h"
#include "media/sound.h"
#include "test_util.h"

namespace {

// A device that records what it is asked and whose sources end when the test says so.
struct fake_device {
    sound_open_result open_result = SOUND_OPEN_OK;
    // Each started source takes one and a delete gives it back; at zero, starts fail.
    int free_sources = 1000;
    // Names count up from 1 because a start that returns 0 means no source was available. A fresh
    // device therefore calls its first two sources 1 and 2, which the tests rely on.
    uint32_t next_name = 1;
    // The sources still sounding, by name. A test ends a sound by erasing its entry, after which
    // source_playing answers false.
    std::map<uint32_t, sound_source_params> playing;
    std::vector<sound_sample> started;
    std::vector<uint32_t> deleted;
    // The last position and velocity sent for each source, in that order.
    std::map<uint32_t, std::pair<std::vector<float>, std::vector<float>>> moved;
    std::vector<float> gains;
    std::vector<float> listener;  // position, velocity, at
    int buffers = 0;
    int closed = 0;
};
// The backend's lambdas capture nothing and reach this one object by name, so assigning a fresh
// fake_device resets the device without installing the backend again.
fake_device dev;

sound_backend fake_backend() {
    sound_backend b = {};
    b.open = [] { return dev.open_result; };
    // The sample data is dropped; only a non-empty buffer and a positive rate are required, and
    // the calls are counted.
    b.buffer = [](sound_sample, const int16_t*, size_t count, int rate) {
        EXPECT_GT(count, 0u);
        EXPECT_GT(rate, 0);
        dev.buffers++;
    };
    b.source_start = [](sound_sample s, const sound_source_params& p) -> uint32_t {
        if (dev.free_sources <= 0)
            return 0;
        dev.free_sources--;
        dev.playing[dev.next_name] = p;
        dev.started.push_back(s);
        return dev.next_name++;
    };
    b.source_playing = [](uint32_t name) { return dev.playing.count(name) > 0; };
    b.source_move = [](uint32_t name, const float* pos, const float* vel) {
        dev.moved[name] = {{pos[0], pos[1], pos[2]}, {vel[0], vel[1], vel[2]}};
    };
    b.source_delete = [](uint32_t name) {
        // The erase reports whether the source was still there, so deleting a name twice cannot
        // give back two sources. The name is recorded either way.
        if (dev.playing.erase(name))
            dev.free_sources++;
        dev.deleted.push_back(name);
    };
    b.listener = [](const float* p, const float* v, const float* at) {
        dev.listener = {p[0], p[1], p[2], v[0], v[1], v[2], at[0], at[1], at[2]};
    };
    b.set_gain = [](float g) { dev.gains.push_back(g); };
    b.close = [] { dev.closed++; };
    return b;
}

class SoundTest : public ::testing::Test {
protected:
    // The order matters: the folder must be entered and the link made before sound_init, which
    // reads the samples through paths relative to the working folder.
    void SetUp() override {
        dev = fake_device{};
        match = {};
        config_reset_for_tests();
        run.emplace(true);
        link_run_folder();
        sound_set_backend(fake_backend());
        sound_init();
    }
    void TearDown() override {
        // Sound shuts down while the fake backend is still installed, so its deletes and its close
        // reach the fake; the folder goes last.
        sound_shutdown();
        sound_set_backend({});
        run.reset();
    }
    // The samples are read from wav/ under the working folder: the run folder's catalogue.
    void link_run_folder() {
        std::string target = std::string(GH_RUN_DIR) + "/wav";
        // A link rather than a copy: removing the temporary folder deletes the link and leaves the
        // shipped samples alone.
        ASSERT_EQ(symlink(target.c_str(), run->file("wav").c_str()), 0);
    }
    // Optional so that the folder is made in SetUp and removed in TearDown, at a chosen point
    // after the shutdown, not with the fixture object.
    std::optional<temp_dir> run;
};

TEST_F(SoundTest, StartUpLoadsEveryShippedSampleAndSetsTheGain) {
    EXPECT_EQ(sound.enabled, 1);
    EXPECT_EQ(dev.buffers, SOUND_COUNT);
    ASSERT_EQ(dev.gains.size(), 1u);
    EXPECT_FLOAT_EQ(dev.gains[0], settings.volume / 10.0f);
    EXPECT_STREQ(sound_samples[SOUND_FOOTSTEP1].path, "wav/footstep1.wav");
    EXPECT_STREQ(sound_samples[SOUND_IMPACT].path, "wav/impact.wav");
    EXPECT_EQ(sound_samples[SOUND_EXPLODE].max_distance, 53);
}

// At exit the playing sources go, then the device itself (which finishes a recording).
TEST_F(SoundTest, ShutdownClosesAnOpenDeviceOnceAndAFailedOneNever) {
    sound_play_local(SOUND_SWITCH);
    ASSERT_EQ(dev.playing.size(), 1u);
    sound_shutdown();
    EXPECT_TRUE(dev.playing.empty());
    EXPECT_EQ(dev.closed, 1);
    sound_shutdown();
    EXPECT_EQ(dev.closed, 1);
    // The new record clears the count of 1 from the first close, so the zero below speaks for the
    // failed device alone.
    dev = fake_device{};
    dev.open_result = SOUND_OPEN_NO_DEVICE;
    sound_init();
    sound_shutdown();
    EXPECT_EQ(dev.closed, 0);
}

TEST_F(SoundTest, ADeviceThatFailsLeavesSoundOffWithItsWarning) {
    struct row {
        sound_open_result result;
        const char* warning;
    } rows[] = {{SOUND_OPEN_NO_DEVICE, "*WARN*Could not open sound device!"},
                {SOUND_OPEN_NO_CONTEXT, "*WARN*Could not enter sound device context!"}};
    for (const row& r : rows) {
        // SetUp has already loaded samples and set a gain on a working device; the fresh record
        // drops those, so the empty lists below cover this failed start only.
        dev = fake_device{};
        dev.open_result = r.result;
        log_capture capture;
        sound_init();
        EXPECT_TRUE(test_has_line(capture.text(), r.warning)) << capture.text();
        EXPECT_EQ(sound.enabled, 0);
        // With sound off, neither a play nor a volume change may reach the device.
        sound_play_local(SOUND_SWITCH);
        sound_set_volume(3);
        EXPECT_TRUE(dev.started.empty());
        EXPECT_TRUE(dev.gains.empty());
        EXPECT_EQ(dev.buffers, 0);
    }
}

TEST_F(SoundTest, LocalAndPositionalSourcesAreScaled) {
    const float at[3] = {10, 20, 30};
    sound_play_local(SOUND_SWITCH);
    sound_play_at(SOUND_EXPLODE, at);
    ASSERT_EQ(dev.playing.size(), 2u);
    // World units become device units by a factor of 0.6, so 10, 20, 30 arrive as 6, 12, 18 and
    // the sample's range of 53 as 31.8. The local sound stays at the listener with its distances
    // unscaled.
    const sound_source_params& local = dev.playing[1];
    EXPECT_TRUE(local.relative);
    EXPECT_EQ(local.reference_distance, 0);
    EXPECT_EQ(local.max_distance, 2048);
    EXPECT_EQ(local.position[0], 0);
    const sound_source_params& placed = dev.playing[2];
    EXPECT_FALSE(placed.relative);
    EXPECT_FLOAT_EQ(placed.reference_distance, 0.1f * 0.6f);
    EXPECT_FLOAT_EQ(placed.max_distance, 53 * 0.6f);
    EXPECT_FLOAT_EQ(placed.position[0], 6);
    EXPECT_FLOAT_EQ(placed.position[1], 12);
    EXPECT_FLOAT_EQ(placed.position[2], 18);
}

TEST_F(SoundTest, AFollowingSoundMovesWithItsPlayerAndStopsWhenTheyLeave) {
    Player& p = match.players[7];
    p.connected = 1;
    p.pos[0] = 100, p.pos[1] = 10, p.pos[2] = 200;
    sound_play_player(SOUND_FOOTSTEP2, 7, p.pos);
    ASSERT_EQ(sound.sources.count, 1u);
    EXPECT_FLOAT_EQ(dev.playing[1].position[0], 60);

    p.pos[0] = 110;
    p.velocity[2] = 5;
    // The update asks the callback where the player is now and sends both values scaled: x 110
    // gives 66 and a velocity of 5 gives 3.
    sound_update_all(frame_locate_player);
    ASSERT_EQ(sound.sources.count, 1u);
    EXPECT_FLOAT_EQ(dev.moved[1].first[0], 66);
    EXPECT_FLOAT_EQ(dev.moved[1].second[2], 3);

    // Once the slot is no longer connected the update deletes the source, although the device
    // still reports it as playing.
    p.connected = 0;
    sound_update_all(frame_locate_player);
    EXPECT_EQ(sound.sources.count, 0u);
    EXPECT_EQ(dev.deleted, std::vector<uint32_t>{1});
}

TEST_F(SoundTest, EndedSourcesAreReclaimedTheFrameAfter) {
    sound_play_local(SOUND_BEEP1);
    sound_play_local(SOUND_BEEP2);
    // Nothing is deleted at the moment a source ends; the next update notices it, and source 2
    // becomes the first entry of the list.
    dev.playing.erase(1);  // the first one ended
    sound_update_all(frame_locate_player);
    ASSERT_EQ(sound.sources.count, 1u);
    EXPECT_EQ(sound.sources.data[0].name, 2u);
    EXPECT_EQ(dev.deleted, std::vector<uint32_t>{1});
}

TEST_F(SoundTest, WithoutFreeSourcesSoundsAreSkippedWithOneWarning) {
    dev.free_sources = 2;
    log_capture capture;
    for (int i = 0; i < 50; i++)
        sound_play_local(SOUND_SMGSHOOT);
    EXPECT_EQ(sound.sources.count, 2u);
    const std::string text = capture.text();
    // Two of the 50 plays get a source and 48 are refused. First and last occurrence being equal
    // means at most one warning, but that also holds for none, so the next check is needed.
    EXPECT_EQ(text.find("No free sound source"), text.rfind("No free sound source")) << text;
    EXPECT_NE(text.find("No free sound source"), std::string::npos);
}

TEST_F(SoundTest, VolumeIsTheListenerGainInTenthsAndZeroStillPlays) {
    // Starting sound has already set one gain, which would otherwise head the list.
    dev.gains.clear();
    sound_set_volume(5);
    sound_set_volume(-3);
    // Out-of-range volumes are clamped to 0 and 10 before the division: -3 gives 0.0 and 42 gives
    // 1.0.
    sound_set_volume(42);
    EXPECT_EQ(dev.gains, (std::vector<float>{0.5f, 0.0f, 1.0f}));
    sound_play_local(SOUND_SWITCH);
    EXPECT_EQ(dev.started.size(), 1u);
}

TEST_F(SoundTest, ListenerFollowsTheCameraScaled) {
    const float pos[3] = {10, 20, 30}, vel[3] = {1, 0, 0};
    // Position and velocity are scaled by 0.6, but the looking direction stays a unit vector:
    // angles 0 and pi/2 give +z.
    sound_listener(pos, vel, 0, 3.14159265f / 2);
    ASSERT_EQ(dev.listener.size(), 9u);
    EXPECT_FLOAT_EQ(dev.listener[0], 6);
    EXPECT_FLOAT_EQ(dev.listener[3], 0.6f);
    EXPECT_NEAR(dev.listener[6], 0, 1e-6);  // sin 0
    EXPECT_NEAR(dev.listener[7], 0, 1e-6);  // cos(pi/2)
    EXPECT_NEAR(dev.listener[8], 1, 1e-6);
}

TEST(SoundDecodeTest, StereoIsAveragedTowardZeroAtFullLength) {
    temp_dir dir;
    const std::string path = dir.file("stereo.wav");
    // Five left and right pairs. 100 and 201 average to 150.5 and give 150, their negatives -150,
    // and 3 with -4 gives 0, where rounding down would give -1. The pairs at the limits have sums
    // that do not fit 16 bits.
    const short frames[] = {100, 201, -100, -201, 32767, 32767, -32768, -32767, 3, -4};
    SF_INFO info = {};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_writef_short(f, frames, 5), 5);
    sf_close(f);

    sound_pcm pcm;
    ASSERT_TRUE(sound_decode_file(path.c_str(), pcm));
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.rate, 22050);
    EXPECT_EQ(pcm.samples.size(), 10u);
    EXPECT_EQ(sound_mix_mono(pcm), (std::vector<int16_t>{150, -150, 32767, -32767, 0}));
    EXPECT_FALSE(sound_decode_file(dir.file("missing.wav").c_str(), pcm));
    test_write_text(dir.file("text.wav"), "not a sound");
    EXPECT_FALSE(sound_decode_file(dir.file("text.wav").c_str(), pcm));
}

// 42 bytes that the decoder takes for a FLAC stream: its header claims `frames` mono frames
// at 22050 Hz, and not one of them follows.
void write_empty_flac_claiming(const std::string& path, uint64_t frames) {
    std::vector<unsigned char> b = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0};
    // The frame count fills the low 36 bits, so it must stay below 2^36 or it would run into the
    // field above.
    const uint64_t packed = uint64_t{22050} << 44 | uint64_t{15} << 36 | frames;
    // Highest byte first, as the format stores its numbers.
    for (int shift = 56; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(packed >> shift));
    // 18 bytes above and 8 packed ones make 26; zeros fill the other 16.
    b.resize(42, 0);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
    fclose(f);
}

// What a header claims is no measure of what may be reserved: the file must hold it.
TEST(SoundDecodeTest, AHeaderClaimingMoreThanTheFileHoldsReservesNothingForIt) {
    temp_dir dir;
    const std::string path = dir.file("jump.wav");
    write_empty_flac_claiming(path, uint64_t{1} << 25);
    sound_pcm pcm;
    // A claim of 2^25 frames is still accepted, and decoding simply ends with no samples.
    ASSERT_TRUE(sound_decode_file(path.c_str(), pcm));
    EXPECT_TRUE(pcm.samples.empty());
    EXPECT_LE(pcm.samples.capacity(), 4096u);

    // Longer than any sample may be: refused without reading.
    write_empty_flac_claiming(path, uint64_t{1} << 27);
    EXPECT_FALSE(sound_decode_file(path.c_str(), pcm));
}

// A named pipe as a sample has no writer; the decoder must refuse it instead of waiting.
TEST(SoundDecodeDeathTest, APipeAsASampleIsRefusedWithoutWaiting) {
    temp_dir dir;
    const std::string path = dir.file("jump.wav");
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    // The decode runs in a child process. If opening the pipe blocks, the alarm kills the child
    // after five seconds and the test fails instead of hanging; exit code 2 would mean the pipe
    // was accepted.
    EXPECT_EXIT(
        {
            alarm(5);
            sound_pcm pcm;
            exit(sound_decode_file(path.c_str(), pcm) ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "'" + path + "' is not a regular file");
}

}  // namespace
