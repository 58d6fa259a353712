// The Demos list: which files of the folder are listed, in which order, and how a row reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "ui/demo_list.h"

namespace {

// Sets the file's time in whole seconds, so the order does not hang on how fast the test runs. The
// one byte written is the size the scan test expects.
void write_at(const std::string& path, int64_t modified) {
    test_write_text(path, "x");
    struct utimbuf t = {static_cast<time_t>(modified), static_cast<time_t>(modified)};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
}

std::vector<std::string> names(const std::vector<demo_list_entry>& list) {
    std::vector<std::string> out;
    for (const demo_list_entry& e : list)
        out.push_back(e.name);
    return out;
}

}  // namespace

TEST(DemoListTest, OnlyDemoFilesAreListedNewestFirst) {
    temp_dir dir;
    write_at(dir.file("old.demo"), 1000);
    write_at(dir.file("new.demo"), 3000);
    write_at(dir.file("middle.demo"), 2000);
    write_at(dir.file("same-b.demo"), 2000);
    write_at(dir.file("notes.txt"), 4000);
    write_at(dir.file("map.vxl"), 4000);
    write_at(dir.file(".writing.demo"), 4000);  // a recording being written under a hidden name
    write_at(dir.file("demo"), 4000);
    ASSERT_EQ(mkdir(dir.file("folder.demo").c_str(), 0755), 0);
    const std::vector<demo_list_entry> list = demo_list_scan(dir.path);
    // The unwanted files are dated 4000, later than every listed one, so a wrongly accepted one
    // would come first. The two files of time 2000 are expected in descending order of name.
    EXPECT_EQ(names(list), (std::vector<std::string>{"new.demo", "same-b.demo", "middle.demo", "old.demo"}));
    EXPECT_EQ(list[0].path, dir.file("new.demo"));
    EXPECT_EQ(list[0].modified, 3000);
    EXPECT_EQ(list[0].bytes, 1u);
}

TEST(DemoListTest, AMissingFolderListsNothing) {
    temp_dir dir;
    EXPECT_TRUE(demo_list_scan(dir.file("no-such-folder")).empty());
}

TEST(DemoListTest, TheRecordingsStartOrdersBeforeTheFilesTime) {
    // An entry with a header sorts by its start time and one without by its file time, so the keys
    // are 1000, 5000 and 7000. File times alone would put copied-later.demo first.
    std::vector<demo_list_entry> list(3);
    list[0].name = "copied-later.demo";
    list[0].modified = 9000;
    list[0].has_header = true;
    list[0].start_time = 1000;
    list[1].name = "no-header.demo";
    list[1].modified = 5000;
    list[2].name = "recorded.demo";
    list[2].has_header = true;
    list[2].start_time = 7000;
    list[2].modified = 100;
    demo_list_sort(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"recorded.demo", "no-header.demo", "copied-later.demo"}));
}

TEST(DemoListTest, ARowReadsTheDateAndTheLength) {
    demo_list_entry e;
    e.modified = 0;
    e.has_header = true;
    e.start_time = 1767542400;  // a moment in 2026
    const std::string when = demo_list_when(e);
    ASSERT_EQ(when.size(), 16u) << when;
    // The file time of 0 would read as a year around 1970, so this prefix shows that the
    // recording's start was used. The hour depends on the time zone, so only the shape is checked.
    EXPECT_EQ(when.substr(0, 3), "202") << when;
    EXPECT_EQ(when[4], '-');
    EXPECT_EQ(when[13], ':');
    EXPECT_EQ(demo_list_length(e), "") << "unknown length";
    // 754.2 s is 12 * 60 + 34.2, and the fraction is dropped.
    e.length = 754.2;
    EXPECT_EQ(demo_list_length(e), "12:34");
}
