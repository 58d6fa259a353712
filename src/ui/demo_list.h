// The demos a player can pick from: the `.demo` files of a folder (the data folder's
// `demos/`), newest first, each with what the file's header tells (when it was recorded, the
// server, the map) and how long it is when that can be had without reading the whole file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct demo_list_entry {
    std::string path;  // folder + name
    std::string name;  // the file name
    int64_t modified = 0;  // seconds since 1970, the file's
    uint64_t bytes = 0;
    // From the header; empty (and `start_time` 0) when the file has none that can be read.
    bool has_header = false;
    int64_t start_time = 0;  // seconds since 1970 (UTC)
    std::string server, map;
    double length = -1;  // seconds; negative when unknown
    std::string problem;  // why the header could not be read, for the row
};

// Every regular file ending in ".demo" in `folder` (none when it does not exist), sorted
// newest first: by the recording's start time where the header gives one, else by the
// file's modification time, then by name.
std::vector<demo_list_entry> demo_list_scan(const std::string& folder);
// Sorts newest first (pure; demo_list_scan uses it).
void demo_list_sort(std::vector<demo_list_entry>& entries);
// The row's date and time: local "YYYY-MM-DD HH:MM" of the start time, or of the file's
// time when there is no header.
std::string demo_list_when(const demo_list_entry& e);
// The row's length: "m:ss" / "h:mm:ss", or "" when unknown.
std::string demo_list_length(const demo_list_entry& e);
