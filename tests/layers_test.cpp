// Each folder under src/ is a layer that may include only its own headers and those of the
// layers below it. The order is the one CMakeLists.txt builds (GRAVELHORN_LAYERS), with the
// platform folder on top: only the executable builds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// The layers from the bottom, as listed in `set(GRAVELHORN_LAYERS ...)`, then "platform".
std::vector<std::string> layer_order(const fs::path& cmake_lists) {
    // A file that can't be opened raises no error here: the key isn't found and the result is just
    // "platform". The size check in TheBuildListsTheLayersFromTheBottom catches that.
    std::ifstream in(cmake_lists);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::string key = "set(GRAVELHORN_LAYERS";
    std::vector<std::string> order;
    if (const size_t start = all.find(key); start != std::string::npos) {
        // The key already holds the opening bracket, so the first ')' after it ends the list, and
        // a bracket inside the list would cut it short. Without any ')', `end` is npos and substr
        // takes the rest of the text.
        const size_t end = all.find(')', start);
        std::istringstream names(all.substr(start + key.size(), end - start - key.size()));
        for (std::string name; names >> name;)
            order.push_back(name);
    }
    order.push_back("platform");
    return order;
}

// One finding per include of a higher layer's header: "file:line includes layer/x.h".
// Folders that are no layer (and includes of such folders) are findings too, so a new folder
// cannot slip past the order.
std::vector<std::string> upward_includes(const fs::path& src, const std::vector<std::string>& order) {
    // The index in `order`, 0 for the lowest layer, or -1 for a name that is no layer. With base,
    // world, game, platform, world has rank 1.
    auto rank = [&](const std::string& layer) {
        auto it = std::find(order.begin(), order.end(), layer);
        return it == order.end() ? -1 : static_cast<int>(it - order.begin());
    };
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // Directory iteration has no set order. Sorting brings the findings out in path order, which
    // the exact comparison in ScannerFindsUpwardAndStrayIncludes depends on.
    std::sort(files.begin(), files.end());
    std::vector<std::string> findings;
    for (const fs::path& file : files) {
        const fs::path relative = fs::relative(file, src);
        const std::string own = relative.begin()->string();
        const std::string name = relative.generic_string();
        // Only layer/name passes. A file directly under `src` has one part and base/sub/x.h has
        // three, so both are reported and their includes aren't read.
        if (rank(own) < 0 || std::distance(relative.begin(), relative.end()) != 2) {
            findings.push_back(name + " is in no layer");
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); number++) {
            // #include "layer/name.h", spaces allowed around the '#'.
            const size_t hash = line.find_first_not_of(" \t");
            if (hash == std::string::npos || line[hash] != '#')
                continue;
            const size_t word = line.find_first_not_of(" \t", hash + 1);
            if (word == std::string::npos || line.compare(word, 7, "include") != 0)
                continue;
            // Without a quote, `open + 1` wraps to 0 and the next two searches run from the start
            // of the line. Their results don't matter then, since the condition below rejects the
            // line on `open` first.
            const size_t open = line.find('"', word + 7);
            const size_t slash = line.find('/', open + 1);
            const size_t close = line.find('"', open + 1);
            // This passes over names in angle brackets, quoted names without a folder, and lines
            // with other text between the word and the quote.
            if (open == std::string::npos || slash == std::string::npos || close == std::string::npos ||
                slash > close || line.find_first_not_of(" \t", word + 7) != open)
                continue;
            const std::string target = line.substr(open + 1, slash - open - 1);
            // Equal ranks pass, so a layer may include its own headers. Unknown folders need the
            // second test: their -1 is never above `own`, so ui/hud.h would otherwise slip
            // through.
            if (rank(target) > rank(own) || rank(target) < 0)
                findings.push_back(name + ":" + std::to_string(number) + " includes " +
                                   line.substr(open + 1, close - open - 1));
        }
    }
    return findings;
}

TEST(LayersTest, TheBuildListsTheLayersFromTheBottom) {
    const std::vector<std::string> order = layer_order(fs::path(GH_SOURCE_DIR) / "CMakeLists.txt");
    // "platform" is added in any case, so 3 means that at least two names came from the build
    // file.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "base");
    EXPECT_EQ(order.back(), "platform");
}

TEST(LayersTest, NoFileIncludesAHigherLayer) {
    const fs::path source(GH_SOURCE_DIR);
    const std::vector<std::string> findings =
        upward_includes(source / "src", layer_order(source / "CMakeLists.txt"));
    std::string all;
    for (const std::string& f : findings)
        all += f + "\n";
    EXPECT_TRUE(findings.empty()) << all;
}

TEST(LayersTest, ScannerFindsUpwardAndStrayIncludes) {
    temp_dir dir;
    for (const char* layer : {"base", "world", "game", "platform", "extra"})
        fs::create_directory(dir.file(layer));
    test_write_text(dir.file("CMakeLists.txt"), "set(GRAVELHORN_LAYERS base\n  world game)\n");
    test_write_text(dir.file("base/log.cpp"), "#include \"base/log.h\"\n#include <vector>\n");
    test_write_text(dir.file("base/config.cpp"), "#include \"base/log.h\"\n  #  include \"world/map.h\"\n");
    test_write_text(dir.file("world/map.h"), "#pragma once\n// #include \"game/player.h\" in a comment is fine\n");
    test_write_text(dir.file("world/chunk.cpp"), "#include \"game/player.h\"\n#include \"base/log.h\"\n");
    test_write_text(dir.file("game/player.cpp"), "#include \"world/map.h\"\n#include \"ui/hud.h\"\n");
    test_write_text(dir.file("platform/main.cpp"), "#include \"game/player.h\"\n#include \"base/log.h\"\n");
    test_write_text(dir.file("extra/odd.cpp"), "\n");
    const std::vector<std::string> order = layer_order(dir.file("CMakeLists.txt"));
    EXPECT_EQ(order, (std::vector<std::string>{"base", "world", "game", "platform"}));
    // The order has been read by now. `dir.path` plays the part of src below, so this file, left
    // at its top, would be reported as being in no layer.
    fs::remove(dir.file("CMakeLists.txt"));
    EXPECT_EQ(upward_includes(dir.path, order), (std::vector<std::string>{
                                                    "base/config.cpp:2 includes world/map.h",
                                                    "extra/odd.cpp is in no layer",
                                                    "game/player.cpp:2 includes ui/hud.h",
                                                    "world/chunk.cpp:1 includes game/player.h",
                                                }));
}

}  // namespace
