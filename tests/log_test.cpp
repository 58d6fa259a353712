/*
 * Checks the logger's output line by line and the loading of whole files into memory. The logger
 * tests share a fixture that points the console and file outputs at temporary files; each test
 * logs something, then reads those files back and compares the text. Time stamps vary, so whole
 * lines are matched against patterns instead of fixed strings. The file tests need no fixture:
 * they write a file into a temporary folder, or name a missing one, and call file_load directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/file.h"
#include "base/log.h"
#include "test_util.h"

namespace {

// Reads from the start of the same stream the logger writes to. The loop runs until end of file,
// and C allows writing straight after a read only at that point, so a test can log again and call
// this a second time.
std::string read_all(FILE* f) {
    fflush(f);
    rewind(f);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

struct LogTest : ::testing::Test {
    FILE* console = tmpfile();
    FILE* file = tmpfile();
    void SetUp() override {
        log_set_console(console, false);
        log_set_file(file);
        // The level outlives a test and TearDown doesn't restore it, so a LOG_DEBUG set by an
        // earlier test has to be undone here.
        log_set_level(LOG_INFO);
    }
    void TearDown() override {
        // The logger lets go of both streams before they are closed, so that it is never left
        // holding a closed FILE.
        log_set_console(nullptr, false);
        log_set_file(nullptr);
        fclose(console);
        fclose(file);
    }
};

}  // namespace

TEST_F(LogTest, ConsoleAndFileLineFormats) {
    struct {
        int level;
        const char* console_level;  // the name and its padding
        const char* file_level;
    } cases[] = {
        {LOG_DEBUG, "DEBUG ", "DEBUG "}, {LOG_INFO, "INFO  ", "INFO  "},  {LOG_WARN, "WARN  ", "WARN  "},
        {LOG_ERROR, "ERROR ", "ERROR "}, {LOG_FATAL, "FATAL ", "FATAL "},
    };
    // SetUp leaves the level at LOG_INFO, which would drop the first case.
    log_set_level(LOG_DEBUG);
    for (auto& c : cases)
        log_message(c.level, "main.cpp", 42, "hello %d", 7);
    std::string out = read_all(console);
    std::string in_file = read_all(file);
    for (auto& c : cases) {
        EXPECT_TRUE(test_has_line(out, "##:##:## " + std::string(c.console_level) + "main.cpp:42: hello 7"))
            << c.console_level << "\n"
            << out;
        EXPECT_TRUE(test_has_line(in_file, "####-##-## ##:##:## " + std::string(c.file_level) + "main.cpp:42: hello 7"))
            << c.file_level << "\n"
            << in_file;
    }
}

TEST_F(LogTest, DebugLevelBelowTheMinimumIsDropped) {
    log_debug("not shown %d", 1);
    log_trace("not shown either");
    EXPECT_EQ(read_all(console), "");
    EXPECT_EQ(read_all(file), "");
    log_set_level(LOG_DEBUG);
    log_debug("now shown");
    std::string out = read_all(console);
    EXPECT_NE(out.find(" DEBUG log_test.cpp:"), std::string::npos) << out;
}

TEST_F(LogTest, MacrosUseTheSourceBaseName) {
    log_warn("x");
    std::string out = read_all(console);
    EXPECT_NE(out.find("WARN  log_test.cpp:"), std::string::npos) << out;
    // The message itself has no slash, so one found here could only come from a source path.
    EXPECT_EQ(out.find("/"), std::string::npos) << out;
}

TEST_F(LogTest, ColouredConsoleKeepsTheTextLayout) {
    log_set_console(console, true);
    log_info("coloured");
    std::string out = read_all(console);
    // Strip the colour sequences: what remains is the plain line.
    std::string plain;
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '\033') {
            // Stops on the closing 'm', which the loop's own i++ then steps over: in
            // "\033[92mINFO" the next character looked at is 'I'.
            while (i < out.size() && out[i] != 'm')
                i++;
            continue;
        }
        plain += out[i];
    }
    EXPECT_TRUE(test_matches(plain, "##:##:## INFO  log_test.cpp:*: coloured\n")) << plain;
    EXPECT_NE(out.find("\033[92mINFO"), std::string::npos);
}

TEST(FileTest, EmptyFileGivesJustTheTerminator) {
    temp_dir dir;
    std::string path = dir.file("empty");
    test_write_text(path, "");
    // Starts at a wrong value, so the check fails if file_load doesn't set it.
    size_t size = 99;
    char* data = file_load(path.c_str(), &size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data[0], 0);
    free(data);
}

TEST(FileTest, LoadsBytesUnchanged) {
    temp_dir dir;
    std::string path = dir.file("crlf");
    // The explicit length keeps the zero byte and the 'c' after it; without it the string would
    // end at "a\r\nb".
    std::string text("a\r\nb\0c", 6);
    test_write_text(path, text);
    size_t size = 0;
    char* data = file_load(path.c_str(), &size);
    EXPECT_EQ(std::string(data, size), text);
    EXPECT_EQ(data[size], 0);
    free(data);
}

TEST(FileDeathTest, MissingFileIsFatal) {
    EXPECT_EXIT(file_load("/nonexistent/gravelhorn/config.ini"), ::testing::ExitedWithCode(1),
                "ERROR: failed to open '/nonexistent/gravelhorn/config.ini', exiting");
}

TEST_F(LogTest, ControlBytesInMessagesAreEscapedInBothOutputs) {
    // A chat line that tries to forge a second log line and colour the terminal.
    log_message(LOG_INFO, "game.cpp", 9, "Eve: %s",
                "hi\n2026-01-01 00:00:00 ERROR  x.cpp:1: forged\r\x1b[31mred\x7f\t.");
    const std::string want = "Eve: hi\\x0A2026-01-01 00:00:00 ERROR  x.cpp:1: forged\\x0D\\x1B[31mred\\x7F\\x09.";
    std::string out = read_all(console);
    std::string in_file = read_all(file);
    EXPECT_TRUE(test_has_line(out, "##:##:## INFO  game.cpp:9: " + want)) << out;
    EXPECT_TRUE(test_has_line(in_file, "####-##-## ##:##:## INFO  game.cpp:9: " + want)) << in_file;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(std::count(in_file.begin(), in_file.end(), '\n'), 1);
    // Everything printable, UTF-8 included, passes unchanged.
    EXPECT_EQ(log_escape("J\xC3\xB6rg ~!"), "J\xC3\xB6rg ~!");
}
