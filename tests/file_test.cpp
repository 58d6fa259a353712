#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/file.h"
#include "media/model.h"
#include "media/texture.h"
#include "test_util.h"

namespace {

// A folder standing where a file is expected (a stray mkdir, an unpacked archive) must be
// named in the message, not reported as a failed allocation.
TEST(FileDeathTest, FolderInsteadOfAFileIsFatalAndNamed) {
    temp_dir dir;
    struct {
        std::string path;
        void (*load)(const char*);
    } cases[] = {
        {dir.file("config.ini"), [](const char* p) { free(file_load(p)); }},
        {dir.file("splash.png"),
         [](const char* p) {
             texture t;
             texture_decode_png(t, p);
         }},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mkdir(c.path.c_str(), 0755), 0);
        EXPECT_EXIT(c.load(c.path.c_str()), ::testing::ExitedWithCode(1),
                    "ERROR: '" + c.path + "' is not a regular file, exiting")
            << c.path;
    }
    EXPECT_EXIT(free(file_load("/dev/null")), ::testing::ExitedWithCode(1),
                "ERROR: '/dev/null' is not a regular file, exiting");
}

// A named pipe where config.ini or an asset should be has no writer: opening it the plain
// way waits for one for ever. Each load runs in a child with an alarm, so a wait shows as a
// death by the alarm rather than a test that never ends.
TEST(FileDeathTest, APipeInsteadOfAFileIsRefusedWithoutWaiting) {
    temp_dir dir(true);
    ASSERT_EQ(mkfifo("config.ini", 0644), 0);
    ASSERT_EQ(mkfifo("pipe.png", 0644), 0);
    ASSERT_EQ(mkfifo("pipe.kv6", 0644), 0);
    struct {
        const char* path;
        void (*load)(const char*);
    } fatal[] = {
        {"config.ini", [](const char*) { config_reload(); }},
        {"pipe.png",
         [](const char* p) {
             texture t;
             texture_decode_png(t, p);
         }},
        {"pipe.kv6",
         [](const char* p) {
             kv6_model m{};
             kv6_load(&m, p, 0.1f);
         }},
    };
    for (const auto& c : fatal)
        EXPECT_EXIT(
            {
                alarm(5);
                c.load(c.path);
            },
            ::testing::ExitedWithCode(1), "ERROR: '" + std::string(c.path) + "' is not a regular file, exiting")
            << c.path;
    EXPECT_EXIT(
        {
            alarm(5);
            std::vector<unsigned char> out;
            exit(file_read("pipe.png", out) ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FileTest, ReadRefusesWhatIsNotARegularFile) {
    temp_dir dir;
    std::vector<unsigned char> out{1, 2, 3};
    EXPECT_FALSE(file_read(dir.path.c_str(), out));
    EXPECT_FALSE(file_read("/dev/zero", out));  // would never end
    test_write_text(dir.file("plain"), "abc");
    ASSERT_TRUE(file_read(dir.file("plain").c_str(), out));
    EXPECT_EQ(out, (std::vector<unsigned char>{'a', 'b', 'c'}));
}

// What is left in the folder besides the target: a failed or finished write leaves nothing.
std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileTest, AnAtomicWriteIsWholeOrNothing) {
    struct {
        const char* name;
        const char* before;  // null: no file under the name
        file_publish publish;
        bool writer_fails;
        bool ok;
        const char* after;  // null: still no file
    } cases[] = {
        {"a new file", nullptr, FILE_PUBLISH_REPLACE, false, true, "new"},
        {"replacing", "old", FILE_PUBLISH_REPLACE, false, true, "new"},
        {"a new file only while the name is free", nullptr, FILE_PUBLISH_NEW_ONLY, false, true, "new"},
        {"a taken name is kept", "old", FILE_PUBLISH_NEW_ONLY, false, false, "old"},
        {"a failed write keeps the old file", "old", FILE_PUBLISH_REPLACE, true, false, "old"},
        {"a failed write makes no file", nullptr, FILE_PUBLISH_REPLACE, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = dir.file("target");
        if (c.before)
            test_write_text(path, c.before);
        const bool ok = file_write_atomic(path.c_str(), c.publish, 0644, [&](FILE* f) {
            fputs("new", f);
            if (c.writer_fails)
                errno = ENOSPC;
            return !c.writer_fails;
        });
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(errno, c.writer_fails ? ENOSPC : EEXIST);
        }
        if (c.after) {
            EXPECT_EQ(test_read_text(path), c.after);
            EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"target"});
        } else {
            EXPECT_TRUE(folder_names(dir.path).empty());
        }
    }
}

}  // namespace
