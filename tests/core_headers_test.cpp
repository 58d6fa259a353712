// The core library must build and link without a window, a GL context or a sound device, so
// none of its files may reach a GL, GLFW or OpenAL header, directly or through a header of
// src/. The platform files (main.cpp, window.cpp, *_gl.cpp, *_al.cpp) are the only exception.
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

bool is_platform_file(const std::string& name) {
    auto ends_with = [&](const char* suffix) {
        std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    return name == "main.cpp" || name == "window.cpp" || ends_with("_gl.cpp") || ends_with("_al.cpp");
}

// One finding per core file: the chain of includes that leads to the platform header.
std::vector<std::string> platform_includes(const fs::path& src) {
    static const std::regex include(R"re(^\s*#\s*include\s*([<"])\s*([^>"]+)[>"])re");
    static const std::regex platform(
        R"re(^(GL/|GLFW/|AL/|OpenGL/|OpenAL/)|^(gl|glu|glew|glext|glfw3|al|alc|alext|efx)\.h$)re", std::regex::icase);
    std::vector<std::string> findings;
    std::vector<fs::path> core;
    for (const auto& entry : fs::directory_iterator(src)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && entry.path().extension() == ".cpp" && !is_platform_file(name))
            core.push_back(entry.path());
    }
    std::sort(core.begin(), core.end());
    for (const fs::path& start : core) {
        // Depth-first through the project's own headers, remembering how each was reached.
        std::vector<std::pair<fs::path, std::string>> pending{{start, start.filename().string()}};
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
    test_write_text(dir.file("sound.h"), "#pragma once\n#include <AL/al.h>\n");
    test_write_text(dir.file("sound.cpp"), "#include \"sound.h\"\n");
    test_write_text(dir.file("clock.cpp"), "  #  include <GLFW/glfw3.h>\n");
    test_write_text(dir.file("mixer.cpp"), "#include \"al.h\"\n#include <vector>\n");
    test_write_text(dir.file("plain.cpp"), "#include <algorithm>\n#include \"sound_names.h\"\n// <GL/gl.h>\n");
    test_write_text(dir.file("sound_names.h"), "#pragma once\n");
    // Platform files may include what they like.
    test_write_text(dir.file("sound_al.cpp"), "#include <AL/alc.h>\n");
    test_write_text(dir.file("texture_gl.cpp"), "#include <GL/glew.h>\n");
    test_write_text(dir.file("window.cpp"), "#include <GLFW/glfw3.h>\n");
    test_write_text(dir.file("main.cpp"), "#include \"sound.h\"\n");
    EXPECT_EQ(platform_includes(dir.path), (std::vector<std::string>{
                                               "clock.cpp includes GLFW/glfw3.h",
                                               "mixer.cpp includes al.h",
                                               "sound.cpp -> sound.h includes AL/al.h",
                                           }));
}

}  // namespace
