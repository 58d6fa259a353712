/*
 * Checks the texture module's results in main memory: palette, gradient, load catalogue, resizing
 * and PNG decoding. Images are rows of packed 32-bit pixels, so expected values are built with the
 * same packing and compared directly. The fixture redirects the log for as long as a test runs,
 * which lets the resize and decode tests check messages beside results. Decoding goes through real
 * files in a temporary folder.
 */
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "media/texture.h"
#include "test_util.h"

namespace {

// Red goes into the lowest byte and alpha into the highest. Nothing is masked, so each part must
// be 0 to 255.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Collects what the module logs, so messages can be checked word for word.
struct TextureTest : ::testing::Test {
    log_capture log;
    std::string logged() { return log.text(); }
};

TEST_F(TextureTest, PaletteMatchesTheTableForEveryCell) {
    // RRGGBB per hue row, shade columns 0..7.
    const uint32_t table[8][8] = {
        {0x0F0F0F, 0x2F2F2F, 0x4F4F4F, 0x6F6F6F, 0x8F8F8F, 0xAFAFAF, 0xCFCFCF, 0xEFEFEF},
        {0x1F0000, 0x5F0000, 0x9F0000, 0xDF0000, 0xFF1F1F, 0xFF5F5F, 0xFF9F9F, 0xFFDFDF},
        {0x1F0F00, 0x5F2F00, 0x9F4F00, 0xDF6F00, 0xFF8F1F, 0xFFAF5F, 0xFFCF9F, 0xFFEFDF},
        {0x1F1F00, 0x5F5F00, 0x9F9F00, 0xDFDF00, 0xFFFF1F, 0xFFFF5F, 0xFFFF9F, 0xFFFFDF},
        {0x001F00, 0x005F00, 0x009F00, 0x00DF00, 0x1FFF1F, 0x5FFF5F, 0x9FFF9F, 0xDFFFDF},
        {0x001F1F, 0x005F5F, 0x009F9F, 0x00DFDF, 0x1FFFFF, 0x5FFFFF, 0x9FFFFF, 0xDFFFFF},
        {0x00001F, 0x00005F, 0x00009F, 0x0000DF, 0x1F1FFF, 0x5F5FFF, 0x9F9FFF, 0xDFDFFF},
        {0x1F001F, 0x5F005F, 0x9F009F, 0xDF00DF, 0xFF1FFF, 0xFF5FFF, 0xFF9FFF, 0xFFDFFF},
    };
    for (int hue = 0; hue < 8; hue++)
        for (int shade = 0; shade < 8; shade++) {
            uint32_t rrggbb = table[hue][shade];
            // The table is written with red highest while the module keeps it lowest, so red and
            // blue trade places: 0x1F0F00 becomes 0x000F1F.
            uint32_t packed = (rrggbb >> 16) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
            EXPECT_EQ(texture_block_color(shade, hue), packed) << "shade " << shade << " hue " << hue;
        }
    // Red sits in the lowest byte.
    EXPECT_EQ(texture_block_color(0, 1), 0x00001Fu);
    EXPECT_EQ(texture_block_color(7, 7), 0xFFDFFFu);
    EXPECT_EQ(texture_block_color(8, 0), 0u);
    EXPECT_EQ(texture_block_color(0, -1), 0u);
}

TEST_F(TextureTest, PaletteImagePutsASquareAtTheTopLeftOfEachCell) {
    std::vector<uint32_t> image = texture_palette_image();
    ASSERT_EQ(image.size(), 64u * 64u);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // A cell is 8 pixels each way and its square 6, which leaves a clear gap of two to the
            // right and below. Pixel 61 has remainder 5, the last coloured column of cell 7; pixel
            // 6 already lies in a gap.
            bool inside = x % 8 < 6 && y % 8 < 6;
            uint32_t expected = inside ? texture_block_color(x / 8, y / 8) | 0xFF000000u : 0u;
            ASSERT_EQ(image[y * 64 + x], expected) << "pixel " << x << "," << y;
        }
    EXPECT_EQ(image[0], rgba(0x0F, 0x0F, 0x0F, 255));
    EXPECT_EQ(image[8 * 64 + 5], rgba(0x1F, 0, 0, 255));  // second row is red
    EXPECT_EQ(image[61 * 64 + 61], rgba(0xFF, 0xDF, 0xFF, 255));
    EXPECT_EQ(image[6], 0u);
}

TEST_F(TextureTest, GradientRisesFromTheCentreToWhite) {
    std::vector<uint32_t> image = texture_gradient_image();
    ASSERT_EQ(image.size(), 512u * 512u);
    // Brightness is the distance from (256, 256) times 255/256, cut to a whole number and capped
    // at 255. Row 259, column 260 is 3 and 4 away, so distance 5 gives 4.98 and then 4. The
    // corners lie beyond distance 256 and exercise the cap.
    struct {
        int row, column;
        uint32_t expected;
    } cases[] = {
        {256, 256, rgba(0, 0, 0, 255)},
        {259, 260, rgba(4, 4, 4, 255)},        // d 5: 4.98
        {256, 128, rgba(127, 127, 127, 255)},  // d 128: 127.5
        {256 + 255, 256, rgba(254, 254, 254, 255)},
        {256, 0, rgba(255, 255, 255, 255)},  // d 256 reaches 255: white
        {0, 0, rgba(255, 255, 255, 255)},
        {511, 511, rgba(255, 255, 255, 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image[c.row * 512 + c.column], c.expected) << c.row << "," << c.column;
}

TEST_F(TextureTest, CatalogueListsEveryFileInLoadOrder) {
    auto catalogue = texture_catalogue();
    ASSERT_EQ(catalogue.size(), 29u);
    EXPECT_EQ(catalogue.front().global, &textures.splash);
    EXPECT_STREQ(catalogue.front().file, "png/splash.png");
    EXPECT_EQ(catalogue[17].global, &textures.tracer);
    EXPECT_STREQ(catalogue[18].file, "png/ui/wait.png");
    EXPECT_EQ(catalogue.back().global, &textures.ui_alert);
    std::vector<std::string> linear;
    for (const auto& e : catalogue)
        if (e.linear)
            linear.push_back(e.file);
    EXPECT_EQ(linear, (std::vector<std::string>{"png/ui/wait.png", "png/ui/flags.png", "png/ui/alert.png"}));
}

struct resize_case {
    const char* name;
    int width, height, requested, max_size;
    bool npot;
    int new_width, new_height;
};

TEST_F(TextureTest, ResizeFollowsTheDriverRules) {
    // The limit is the larger of the requested size and the driver maximum. Without the extension
    // each side rises to a power of two and is then cut to that limit: for 40 x 20 with 40
    // requested and 32 allowed, 40 rises to 64 and is cut to 40, while 20 becomes 32. With the
    // extension sides are cut but not raised.
    const resize_case cases[] = {
        {"power of two without extension", 100, 60, 0, 16384, false, 128, 64},
        {"already powers of two", 64, 32, 0, 16384, false, 64, 32},
        {"one stays one", 1, 3, 0, 16384, false, 1, 4},
        {"extension keeps odd sizes", 100, 60, 0, 16384, true, 100, 60},
        {"extension reduces only the oversized side", 40, 20, 0, 32, true, 32, 20},
        {"without extension both rise, then limited", 40, 20, 0, 32, false, 32, 32},
        {"requested above the maximum raises the limit (extension)", 40, 20, 40, 32, true, 40, 20},
        {"requested above the maximum raises the limit", 40, 20, 40, 32, false, 40, 32},
    };
    for (const auto& c : cases) {
        texture t;
        t.width = c.width;
        t.height = c.height;
        t.pixels.assign(static_cast<size_t>(c.width * c.height), rgba(10, 20, 30, 40));
        texture_resize_pow2(t, c.requested, c.max_size, c.npot);
        EXPECT_EQ(t.width, c.new_width) << c.name;
        EXPECT_EQ(t.height, c.new_height) << c.name;
        EXPECT_EQ(t.pixels.size(), static_cast<size_t>(c.new_width * c.new_height)) << c.name;
        // A uniform image stays uniform whatever the resampling.
        EXPECT_EQ(t.pixels.front(), rgba(10, 20, 30, 40)) << c.name;
        EXPECT_EQ(t.pixels.back(), rgba(10, 20, 30, 40)) << c.name;
    }
}

TEST_F(TextureTest, ResizeLogsOldNewAndLimit) {
    texture t;
    t.width = 100;
    t.height = 60;
    t.pixels.assign(6000, 0);
    texture_resize_pow2(t, 0, 16384, false);
    EXPECT_NE(logged().find("INFO  texture.cpp:"), std::string::npos);
    EXPECT_NE(logged().find(": texture original: 100:60 now: 128:64 limit: 16384\n"), std::string::npos) << logged();

    texture unchanged;
    unchanged.width = 100;
    unchanged.height = 60;
    unchanged.pixels.assign(6000, 0);
    // The log still holds the first message, so an equal length before and after shows that an
    // unchanged image logs nothing.
    size_t before = logged().size();
    texture_resize_pow2(unchanged, 0, 16384, true);
    EXPECT_EQ(logged().size(), before);
}

TEST_F(TextureTest, ResizeIgnoresRecordsWithoutMatchingPixels) {
    texture empty;
    empty.width = 100;
    empty.height = 60;
    texture_resize_pow2(empty, 0, 16384, false);
    EXPECT_EQ(empty.width, 100);
    EXPECT_TRUE(empty.pixels.empty());

    // Nine pixels are promised and four present. Sampling would read past the end, so the record
    // must stay as it is and not become 4 x 4.
    texture short_pixels;
    short_pixels.width = 3;
    short_pixels.height = 3;
    short_pixels.pixels.assign(4, 0);
    texture_resize_pow2(short_pixels, 0, 16384, false);
    EXPECT_EQ(short_pixels.width, 3);
    EXPECT_EQ(short_pixels.pixels.size(), 4u);
}

// A target pixel reads the source at 0.75 times its position and mixes four pixels: the one there,
// the next by index, and the same two one row width later. Going by index alone is why a row's
// last pixel blends with the following row's first. Indexes past the end become the last pixel.
TEST_F(TextureTest, ResizeSamplesBilinearlyWithTheNextRowAsRightNeighbour) {
    // 3 x 3 becomes 4 x 4: source steps of 0.75, so the weights are exact in binary.
    const uint32_t red[9] = {0, 100, 7, 13, 200, 50, 255, 1, 99};
    texture t;
    t.width = 3;
    t.height = 3;
    for (uint32_t r : red)
        t.pixels.push_back(rgba(r, 255 - r, 0x40, 255));
    texture_resize_pow2(t, 0, 64, false);
    ASSERT_EQ(t.width, 4);
    ASSERT_EQ(t.height, 4);
    struct {
        int x, y;
        uint32_t r, g;  // green is 255 - red before truncation
    } cases[] = {
        {0, 0, 0, 255},    // exactly on the source pixel
        {1, 1, 133, 121},  // .1875*100 + .5625*200 + .1875*13 = 133.6875
        {3, 0, 8, 246},    // .75*7 + .25*13: the last pixel of row 0 blends with row 1's first
        {2, 3, 62, 192},   // neighbours past the end take the last pixel: .375*1 + .625*99
        {3, 3, 99, 156},   // every neighbour is the last pixel
    };
    for (const auto& c : cases) {
        uint32_t p = t.pixels[c.y * 4 + c.x];
        EXPECT_EQ(p & 0xFF, c.r) << c.x << "," << c.y;
        EXPECT_EQ((p >> 8) & 0xFF, c.g) << c.x << "," << c.y;
        // Blue and alpha are the same in all source pixels, so getting them back unchanged shows
        // that the four weights add up to one.
        EXPECT_EQ((p >> 16) & 0xFF, 0x40u);
        EXPECT_EQ(p >> 24, 255u);
    }
}

TEST_F(TextureTest, DecodesAPngIntoRgbaRows) {
    const uint32_t source[6] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 128), rgba(0, 0, 255, 0),
                                rgba(1, 2, 3, 4),     rgba(5, 6, 7, 8),     rgba(9, 10, 11, 12)};
    unsigned char* png = nullptr;
    size_t size = 0;
    // The encoder reads bytes as red, green, blue, alpha, which is how these packed words lie in
    // memory on a little-endian machine.
    ASSERT_EQ(lodepng_encode32(&png, &size, reinterpret_cast<const unsigned char*>(source), 3, 2), 0u);
    temp_dir dir;
    std::string path = dir.file("small.png");
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(png, 1, size, f);
    fclose(f);
    free(png);

    texture t;
    ASSERT_TRUE(texture_decode_png(t, path.c_str()));
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(t.pixels, std::vector<uint32_t>(source, source + 6));
    EXPECT_EQ(t.id, 0u);
}

TEST_F(TextureTest, UndecodableFileWarnsAndLeavesTheRecordEmpty) {
    temp_dir dir;
    // Each file fails at a different check: 40 bytes are long enough for a header but lack the
    // signature, the second has no bytes, and the third ends inside the header. The explicit
    // length 16 keeps the zero bytes, which would otherwise end the string.
    struct {
        const char* name;
        std::string bytes;
        unsigned code;
    } cases[] = {
        {"garbage.png", std::string(40, 'x'), 28},
        {"empty.png", "", 48},
        {"truncated.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), 27},
    };
    for (const auto& c : cases) {
        test_write_text(dir.file(c.name), c.bytes);
        texture t;
        EXPECT_FALSE(texture_decode_png(t, dir.file(c.name).c_str())) << c.name;
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.height, 0);
        EXPECT_EQ(t.id, 0u);
        EXPECT_TRUE(t.pixels.empty());
        std::string expected = "WARN  texture.cpp:";
        EXPECT_NE(logged().find(expected), std::string::npos);
        // The log grows over the loop, so the file name in the message is what ties it to this
        // case.
        std::string message = "Could not load texture (" + std::to_string(c.code) + "): " + lodepng_error_text(c.code) +
                              ", in '" + dir.file(c.name) + "'\n";
        EXPECT_NE(logged().find(message), std::string::npos) << c.name << ": " << logged();
    }
}

}  // namespace
