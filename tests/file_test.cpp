#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "file.h"
#include "test_util.h"
#include "texture.h"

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

TEST(FileTest, ReadRefusesWhatIsNotARegularFile) {
    temp_dir dir;
    std::vector<unsigned char> out{1, 2, 3};
    EXPECT_FALSE(file_read(dir.path.c_str(), out));
    EXPECT_FALSE(file_read("/dev/zero", out));  // would never end
    test_write_text(dir.file("plain"), "abc");
    ASSERT_TRUE(file_read(dir.file("plain").c_str(), out));
    EXPECT_EQ(out, (std::vector<unsigned char>{'a', 'b', 'c'}));
}

}  // namespace
