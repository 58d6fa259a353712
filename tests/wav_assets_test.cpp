// Checks the generated sound samples in the run folder: every sample the client loads is
// there, decodes as 16-bit PCM with one or two channels, is audible, short, free of clipped
// runs and clicks at its end, and the stereo ones still sound after the mono down-mix.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.h"

namespace {

// Base names only: load() adds the folder and the extension. A sample listed here but absent from
// the folder fails the tests.
const char* const SAMPLES[] = {
    "footstep1",     "footstep2", "footstep3",    "footstep4",     "wade1",     "wade2",     "wade3",
    "wade4",         "jump",      "land",         "waterjump",     "waterland", "explode",   "waterexplode",
    "grenadebounce", "pin",       "fallhurt",     "pickup",        "horn",      "semishoot", "semireload",
    "smgshoot",      "smgreload", "shotgunshoot", "shotgunreload", "cock",      "hitground", "hitplayer",
    "build",         "woosh",     "whack",        "death",         "beep1",     "beep2",     "switch",
    "empty",         "intro",     "debris",       "bounce",        "impact",
};

// The data holds frames x channels values. It may be used only when ok is set, which means that
// every frame named in the header was read.
struct decoded {
    SF_INFO info{};
    std::vector<short> data;  // interleaved
    bool ok = false;
};

// Peak of one channel (or of the pairwise average when `channel` is -1).
int peak_of(const decoded& d, int channel) {
    int peak = 0;
    for (sf_count_t i = 0; i < d.info.frames; i++) {
        int v;
        if (channel < 0) {
            // Summed as int, since two 16-bit values can exceed the range of a short. Values of
            // 10000 and -10000 average to 0.
            int sum = 0;
            for (int c = 0; c < d.info.channels; c++)
                sum += d.data[i * d.info.channels + c];
            v = sum / d.info.channels;
        } else {
            v = d.data[i * d.info.channels + channel];
        }
        // The value is an int by now, so the magnitude of -32768 is 32768 and does not overflow.
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

class WavAssetsTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so a build without generated samples
    // reports skipped tests and no failures.
    void SetUp() override {
        dir = std::string(GH_RUN_DIR) + "/wav";
        if (!file_dir_exists(dir.c_str()))
            GTEST_SKIP() << "no generated samples in " << dir;
    }

    decoded load(const std::string& name) {
        decoded d;
        std::string path = dir + "/" + name + ".wav";
        // libsndfile wants the format field zero when it opens such a file for reading, which the
        // initialiser in the struct ensures.
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &d.info);
        if (!f) {
            // There is no handle after a failed open, so the library's error text for the last
            // open is asked for with null.
            ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
            return d;
        }
        d.data.resize(static_cast<size_t>(d.info.frames) * d.info.channels);
        // This call counts frames, not single values, so a stereo read fills twice as many shorts
        // as the number it returns.
        d.ok = sf_readf_short(f, d.data.data(), d.info.frames) == d.info.frames;
        sf_close(f);
        EXPECT_TRUE(d.ok) << path << " is shorter than its header says";
        return d;
    }

    std::string dir;
};

TEST_F(WavAssetsTest, EverySampleIs16BitPcmWithOneOrTwoChannels) {
    for (const char* name : SAMPLES) {
        decoded d = load(name);
        // An assert ends the whole test at the first unreadable sample, before its empty data is
        // used.
        ASSERT_TRUE(d.ok) << name;
        // The format field packs container and encoding together; the masks take them apart.
        EXPECT_EQ(d.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV) << name;
        EXPECT_EQ(d.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << name;
        EXPECT_TRUE(d.info.channels == 1 || d.info.channels == 2) << name;
        EXPECT_TRUE(d.info.samplerate == 22050 || d.info.samplerate == 44100) << name;
    }
}

TEST_F(WavAssetsTest, EverySampleIsShortAndAudible) {
    for (const char* name : SAMPLES) {
        decoded d = load(name);
        ASSERT_TRUE(d.ok) << name;
        double seconds = static_cast<double>(d.info.frames) / d.info.samplerate;
        EXPECT_GE(seconds, 0.05) << name;
        EXPECT_LE(seconds, 2.5) << name;
        double energy = 0;
        for (short v : d.data)
            energy += static_cast<double>(v) * v;
        // Taken over all channels together and scaled to full range: 0.01 is a level of about 328
        // out of 32768.
        double rms = std::sqrt(energy / d.data.size()) / 32768.0;
        // The peak must reach a fifth of full scale, 6553, in the first channel.
        EXPECT_GE(peak_of(d, 0), 32768 / 5) << name << " is too quiet";
        EXPECT_GE(rms, 0.01) << name << " is nearly silent";
    }
}

TEST_F(WavAssetsTest, NoClippedRunsAndNoClickAtTheEnd) {
    for (const char* name : SAMPLES) {
        decoded d = load(name);
        ASSERT_TRUE(d.ok) << name;
        const int channels = d.info.channels;
        for (int c = 0; c < channels; c++) {
            int run = 0, longest = 0;
            for (sf_count_t i = 0; i < d.info.frames; i++) {
                int v = std::abs(static_cast<int>(d.data[i * channels + c]));
                // Counts neighbouring values of one channel near full scale, and a lower one
                // starts again. Two in a row pass as a natural peak, three fail.
                run = v >= 32700 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            EXPECT_LT(longest, 3) << name << " channel " << c << " clips";
            // The source stops on the last sample: it must already be close to silence.
            sf_count_t tail = d.info.samplerate / 1000;
            // Covers the last millisecond, 44 frames at 44100 Hz or 22 at 22050 Hz, in which every
            // value must stay below 655.
            for (sf_count_t i = d.info.frames - tail; i < d.info.frames; i++)
                ASSERT_LT(std::abs(static_cast<int>(d.data[i * channels + c])), 32768 / 50)
                    << name << " ends with a click";
        }
    }
}

TEST_F(WavAssetsTest, StereoSamplesSurviveTheMonoDownMix) {
    int stereo = 0;
    for (const char* name : SAMPLES) {
        decoded d = load(name);
        ASSERT_TRUE(d.ok) << name;
        if (d.info.channels != 2)
            continue;
        stereo++;
        // Channels in opposite phase would cancel when averaged into one.
        int loudest = std::max(peak_of(d, 0), peak_of(d, 1));
        // One silent channel still passes: 10000 and 0 average to 5000, exactly half of the louder
        // one.
        EXPECT_GE(peak_of(d, -1), loudest / 2) << name << " loses its level in the down-mix";
    }
    // Without this the test would pass with nothing checked if every sample turned mono.
    EXPECT_GE(stereo, 5);
}

}  // namespace
