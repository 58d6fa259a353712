// A look at a demo's header and length without reading it whole, against files the demo
// writer made: finished, unfinished, cut inside the header, of a newer version, no demo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/demo_file.h"
#include "net/demo_peek.h"
#include "test_util.h"

namespace {

demo_header sample_header() {
    demo_header h;
    h.client_version = "0.1.5";
    h.server_name = "Practice on hills";
    h.server_address = "aos://16777343:32887";
    h.map_name = "hills";
    h.map_crc = 0x12345678;
    h.start_time = 1767542400;
    // The end time is on the same clock, so a demo closed at 125.5 lasts 125.5 - 50.5 = 75 s.
    h.clock_start = 50.5;
    return h;
}

// A demo with a few records, finished at `end` (not finished when negative).
std::string write_demo(const temp_dir& dir, const char* name, double end) {
    const std::string path = dir.file(name);
    demo_writer w;
    std::string error;
    // Not a real map, only bytes to pack. The tests pass with it because a peek has no need to
    // build the map.
    const std::vector<uint8_t> map(1000, 7);
    EXPECT_TRUE(demo_writer_open(w, path, sample_header(), demo_deflate(map), error)) << error;
    const uint8_t packet[3] = {17, 1, 2};
    demo_writer_record(w, DEMO_RECORD_PACKET, 51, packet);
    demo_writer_record(w, DEMO_RECORD_PACKET, 80, packet);
    // The end time goes into the end mark, and a negative one leaves the mark out.
    EXPECT_TRUE(demo_writer_close(w, end));
    return path;
}

}  // namespace

TEST(DemoPeekTest, AFinishedDemoGivesItsHeaderAndLength) {
    temp_dir dir;
    demo_peek_info info;
    std::string error;
    ASSERT_TRUE(demo_peek(write_demo(dir, "a.demo", 125.5), info, error)) << error;
    EXPECT_EQ(info.header.server_name, "Practice on hills");
    EXPECT_EQ(info.header.server_address, "aos://16777343:32887");
    EXPECT_EQ(info.header.map_name, "hills");
    EXPECT_EQ(info.header.start_time, 1767542400);
    EXPECT_DOUBLE_EQ(info.length, 75.0);
}

TEST(DemoPeekTest, AnUnfinishedDemoHasAHeaderButNoLength) {
    temp_dir dir;
    demo_peek_info info;
    std::string error;
    const std::string path = write_demo(dir, "b.demo", -1);
    ASSERT_TRUE(demo_peek(path, info, error)) << error;
    EXPECT_EQ(info.header.map_name, "hills");
    // A negative length stands for unknown. It is no error: demo_peek still succeeds and the
    // header can be shown.
    EXPECT_LT(info.length, 0);
    // Cut in the middle of its records: the same.
    std::string bytes = test_read_text(path);
    // The last record carries 3 bytes of data, so taking 5 off also cuts into its head.
    test_write_text(dir.file("c.demo"), bytes.substr(0, bytes.size() - 5));
    ASSERT_TRUE(demo_peek(dir.file("c.demo"), info, error)) << error;
    EXPECT_LT(info.length, 0);
}

TEST(DemoPeekTest, FilesThatAreNoDemoOfOursAreRefusedWithAReason) {
    temp_dir dir;
    std::string demo = test_read_text(write_demo(dir, "d.demo", 90));
    std::string newer = demo;
    // Only the low byte of the version changes. The value counts as newer only as long as
    // DEMO_FORMAT_VERSION is 1, so it has to rise with the format.
    newer[8] = 2;  // the format version, right after the magic
    struct {
        const char* name;
        std::string bytes;
        // Part of the message to look for, not the whole of it. Eight bytes keep the full magic,
        // so that case gets past the "Not a demo file" check and fails for want of a header; 30
        // bytes end inside the header.
        const char* reason;
    } cases[] = {
        {"text.demo", "just some text, longer than a header would be", "Not a demo file"},
        {"empty.demo", "", "Not a demo file"},
        {"newer.demo", newer, "newer version"},
        {"magic-only.demo", demo.substr(0, 8), "cut short"},
        {"in-header.demo", demo.substr(0, 30), "cut short"},
    };
    for (const auto& c : cases) {
        test_write_text(dir.file(c.name), c.bytes);
        // Fresh for each file, so an error text left by the case before cannot satisfy the search.
        demo_peek_info info;
        std::string error;
        EXPECT_FALSE(demo_peek(dir.file(c.name), info, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    demo_peek_info info;
    // A file that is not there gets a different reason from one that is there but empty.
    EXPECT_FALSE(demo_peek(dir.file("missing.demo"), info, error));
    EXPECT_NE(error.find("Could not open"), std::string::npos) << error;
}
