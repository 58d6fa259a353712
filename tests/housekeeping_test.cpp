// Start-up housekeeping: old day logs and the map cache's size limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/housekeeping.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t day = 24 * 3600;
constexpr int64_t now = 1767225600;  // 2026-01-01

}  // namespace

// Only names in the form of a date with the .log ending are candidates, whatever the age of the
// others. The age must exceed the limit: with 1 day, the file exactly one day old stays, and with
// 30 days the one a minute short of it stays.
TEST(HousekeepingTest, DayLogsOlderThanTheLimitGo) {
    const std::vector<housekeeping_file> files = {
        {"12-31-2025.log", 10, now - 1 * day},  {"12-01-2025.log", 10, now - 31 * day},
        {"12-02-2025.log", 10, now - 30 * day + 60}, {"notes.log", 10, now - 90 * day},
        {"practice-server.log", 10, now - 90 * day}, {"01-01-2020.txt", 10, now - 900 * day},
    };
    struct {
        int keep_days;
        std::vector<std::string> removed;
    } cases[] = {
        {30, {"12-01-2025.log"}},
        {1, {"12-01-2025.log", "12-02-2025.log"}},
        {0, {}},  // kept forever
        {-5, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(housekeeping_old_logs(files, now, c.keep_days), c.removed) << c.keep_days;
}

// The three maps with eight-digit names total 300 bytes, and the other two files are neither
// counted nor removed. At 299 dropping the oldest, B, is enough; at 150 C must go too, which
// leaves 100.
TEST(HousekeepingTest, TheCacheLosesItsLeastRecentlyUsedMapsFirst) {
    const std::vector<housekeeping_file> files = {
        {"AAAAAAAA.vxl", 100, now - 10}, {"BBBBBBBB.vxl", 100, now - 30}, {"CCCCCCCC.vxl", 100, now - 20},
        {"mine.vxl", 1000, now - 99},    {"DDDDDDDD.txt", 1000, now - 99},
    };
    struct {
        uint64_t limit;
        std::vector<std::string> removed;
    } cases[] = {
        {300, {}},
        {299, {"BBBBBBBB.vxl"}},
        {150, {"BBBBBBBB.vxl", "CCCCCCCC.vxl"}},
        {1, {"BBBBBBBB.vxl", "CCCCCCCC.vxl", "AAAAAAAA.vxl"}},
        {0, {}},  // no limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(housekeeping_cache_overflow(files, c.limit), c.removed) << c.limit;
}

TEST(HousekeepingTest, PruningWorksOnTheFolders) {
    temp_dir dir;
    auto make = [&](const std::string& name, size_t size, int64_t modified) {
        std::ofstream(dir.path + "/" + name) << std::string(size, 'x');
        // The temporary stream is closed by the end of the previous statement, so no later write
        // replaces the time set here.
        struct timespec times[2] = {{modified, 0}, {modified, 0}};
        utimensat(AT_FDCWD, (dir.path + "/" + name).c_str(), times, 0);
    };
    make("11-01-2025.log", 1, now - 61 * day);
    make("12-31-2025.log", 1, now - day);
    EXPECT_EQ(housekeeping_prune_logs(dir.path, 30, now), 1);
    EXPECT_FALSE(fs::exists(dir.path + "/11-01-2025.log"));
    EXPECT_TRUE(fs::exists(dir.path + "/12-31-2025.log"));

    const size_t mib = 1024 * 1024;
    make("0000000A.vxl", mib, now - 300);
    make("0000000B.vxl", mib, now - 200);
    make("0000000C.vxl", mib, now - 100);
    // Using a map makes it the most recent.
    housekeeping_touch(dir.path + "/0000000A.vxl");
    // The limit is in MiB, so one of the three maps must go. A was the oldest until it was
    // touched, which leaves B.
    EXPECT_EQ(housekeeping_prune_cache(dir.path, 2), 1);
    EXPECT_FALSE(fs::exists(dir.path + "/0000000B.vxl"));
    EXPECT_TRUE(fs::exists(dir.path + "/0000000A.vxl"));
    EXPECT_TRUE(fs::exists(dir.path + "/0000000C.vxl"));
    // A folder that does not exist counts as nothing removed.
    EXPECT_EQ(housekeeping_prune_cache(dir.path + "/missing", 2), 0);
}
