// The real client's sound through OpenAL Soft's wave-file device: the intro after a map
// download is heard, the volume setting silences it, and a machine without a device plays
// on quietly after one warning.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "peer.h"
#include "test_util.h"

namespace {

struct SoundProgramTest : program_fixture {
    test_peer* peer = nullptr;

    void TearDown() override {
        client.kill_now();
        if (peer)
            peer_stop(peer);
        program_fixture::TearDown();
    }
    std::string log() { return test_read_text(client.dir + "/logs/" + harness_todays_log_name()); }
    // The device writes what it plays into out.wav, as mono 16-bit samples.
    void use_wave_device() {
        test_write_text(client.dir + "/alsoft.conf",
                        "[general]\ndrivers = wave\nfrequency = 44100\nchannels = mono\n"
                        "sample-type = int16\n[wave]\nfile = " +
                            client.dir + "/out.wav\n");
        client.environment.push_back("ALSOFT_CONF=" + client.dir + "/alsoft.conf");
        client.environment.push_back("ALSOFT_DRIVERS=wave");
    }
    // Joins the scripted server and takes its map; the intro plays when the map is in.
    void join() {
        std::vector<uint8_t> map;
        ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
        peer = peer_start();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(client.start(x.display, {"-aos://127.0.0.1:" + std::to_string(peer_port(peer))}));
        const unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
        ASSERT_NE(window, 0u) << client.output();
        ASSERT_TRUE(peer_wait_connected(peer, 30)) << client.output();
        ASSERT_TRUE(peer_run_join(peer, map, {})) << client.output();
        ASSERT_TRUE(harness_wait_for([&] { return log().find("map data was") != std::string::npos; }, 20)) << log();
        // The intro lasts about a second; let the device write it out, then close so the
        // file's header is complete.
        harness_wait_for([] { return false; }, 2.5);
        ASSERT_TRUE(harness_close_window(x.display, window));
        ASSERT_TRUE(client.wait(20)) << client.output();
    }
    // The largest sample written by the device, or -1 when the file cannot be read.
    int loudest() {
        SF_INFO info = {};
        SNDFILE* f = sf_open((client.dir + "/out.wav").c_str(), SFM_READ, &info);
        if (!f)
            return -1;
        std::vector<short> samples(static_cast<size_t>(info.frames) * info.channels);
        sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(f);
        int peak = 0;
        for (short s : samples)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        return peak;
    }
};

TEST_F(SoundProgramTest, TheIntroIsHeardAfterTheMapDownload) {
    use_wave_device();
    join();
    EXPECT_GT(loudest(), 1000) << log();
    EXPECT_EQ(log().find("Could not open sound device"), std::string::npos);
}

// Leaving the game closes the device: OpenAL has no device left open to complain of, and
// the recording's header counts every byte written.
TEST_F(SoundProgramTest, AtExitTheDeviceIsClosedAndTheRecordingFinished) {
    use_wave_device();
    join();
    EXPECT_EQ(client.exit_status, 0);
    EXPECT_EQ(client.output().find("not closed"), std::string::npos) << client.output();
    const std::string wav = test_read_text(client.dir + "/out.wav");
    ASSERT_GE(wav.size(), 44u);
    ASSERT_EQ(wav.compare(0, 4, "RIFF"), 0);
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(wav[i])); };
    const uint32_t riff = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
    EXPECT_EQ(riff, wav.size() - 8) << "the header was never finished";
}

TEST_F(SoundProgramTest, VolumeZeroKeepsItSilent) {
    use_wave_device();
    harness_set_config_value(client.dir, "vol", "0");
    join();
    // The device dithers its output by a step or two; a sample would be far louder.
    const int peak = loudest();
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, 16) << log();
}

TEST_F(SoundProgramTest, WithoutADeviceTheGameGoesOnAfterOneWarning) {
    client.environment.push_back("ALSOFT_DRIVERS=no-such-driver");
    join();
    const std::string text = log();
    const size_t first = text.find("Could not open sound device!");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Could not open sound device!", first + 1), std::string::npos);
    EXPECT_EQ(client.exit_status, 0);
}

}  // namespace
