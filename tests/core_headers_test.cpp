// The core library must build and link without a window, a GL context or a sound device, so
// none of its files may reach a GL, GLFW or OpenAL header, directly or through a header of
// src/. The platform folder (the window, main, every *_gl.cpp and *_al.cpp) is the only
// exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

bool is_platform_file(const fs::path& relative) {
    return !relative.empty() && *relative.begin() == "platform";
}

// One finding per core file: the chain of includes that leads to the platform header.
std::vector<std::string> platform_includes(const fs::path& src) {
    static const std::regex include(R"re(^\s*#\s*include\s*([<"])\s*([^>"]+)[>"])re");
    static const std::regex platform(
        R"re(^(GL/|GLFW/|AL/|OpenGL/|OpenAL/)|^(gl|glu|glew|glext|glfw3|al|alc|alext|efx)\.h$)re", std::regex::icase);
    std::vector<std::string> findings;
    std::vector<fs::path> core;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path relative = fs::relative(entry.path(), src);
        if (entry.is_regular_file() && entry.path().extension() == ".cpp" && !is_platform_file(relative))
            core.push_back(entry.path());
    }
    std::sort(core.begin(), core.end());
    for (const fs::path& start : core) {
        // Depth-first through the project's own headers, remembering how each was reached.
        std::vector<std::pair<fs::path, std::string>> pending{{start, fs::relative(start, src).generic_string()}};
        std::set<fs::path> seen;
        while (!pending.empty()) {
            auto [file, chain] = pending.back();
            pending.pop_back();
            if (!seen.insert(file).second)
                continue;
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, include))
                    continue;
                std::string target = m[2];
                if (std::regex_search(target, platform))
                    findings.push_back(chain + " includes " + target);
                else if (m[1] == "\"" && fs::exists(src / target))
                    pending.push_back({src / target, chain + " -> " + target});
            }
        }
    }
    return findings;
}

TEST(CoreHeadersTest, NoCoreFileReachesAPlatformHeader) {
    std::vector<std::string> findings = platform_includes(fs::path(GH_SOURCE_DIR) / "src");
    std::string all;
    for (const std::string& f : findings)
        all += f + "\n";
    EXPECT_TRUE(findings.empty()) << all;
}

TEST(CoreHeadersTest, ScannerFindsDirectAndIndirectPlatformIncludes) {
    temp_dir dir;
    for (const char* layer : {"base", "media", "game", "platform"})
        fs::create_directory(dir.file(layer));
    test_write_text(dir.file("media/sound.h"), "#pragma once\n#include <AL/al.h>\n");
    test_write_text(dir.file("media/sound.cpp"), "#include \"media/sound.h\"\n");
    test_write_text(dir.file("base/clock.cpp"), "  #  include <GLFW/glfw3.h>\n");
    test_write_text(dir.file("media/mixer.cpp"), "#include \"al.h\"\n#include <vector>\n");
    test_write_text(dir.file("game/plain.cpp"), "#include <algorithm>\n#include \"game/names.h\"\n// <GL/gl.h>\n");
    test_write_text(dir.file("game/names.h"), "#pragma once\n");
    // A GL file outside the platform folder is a core file like any other.
    test_write_text(dir.file("game/stray_gl.cpp"), "#include <GL/glew.h>\n");
    // The platform folder may include what it likes.
    test_write_text(dir.file("platform/sound_al.cpp"), "#include <AL/alc.h>\n");
    test_write_text(dir.file("platform/texture_gl.cpp"), "#include <GL/glew.h>\n");
    test_write_text(dir.file("platform/window.cpp"), "#include <GLFW/glfw3.h>\n");
    test_write_text(dir.file("platform/main.cpp"), "#include \"media/sound.h\"\n");
    EXPECT_EQ(platform_includes(dir.path), (std::vector<std::string>{
                                               "base/clock.cpp includes GLFW/glfw3.h",
                                               "game/stray_gl.cpp includes GL/glew.h",
                                               "media/mixer.cpp includes al.h",
                                               "media/sound.cpp -> media/sound.h includes AL/al.h",
                                           }));
}

}  // namespace
