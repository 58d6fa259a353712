// Helpers shared by the unit and program tests.
#pragma once
#include <string>
#include <vector>

// A fresh folder under the system temp dir; with `enter` the process works inside it until
// the object goes away. Removed with its contents on destruction.
struct temp_dir {
    explicit temp_dir(bool enter = false);
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string path;
    std::string previous;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string test_read_text(const std::string& path);
std::vector<unsigned char> test_read_bytes(const std::string& path);
void test_write_text(const std::string& path, const std::string& text);
