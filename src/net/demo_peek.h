// A look at a demo without reading it whole, for a list of many: the header (when, where,
// which map) as demo_file_read_header reads it from the file's first bytes, and the length
// from the end mark in its last bytes when the file was finished cleanly.
#pragma once
#include <string>

#include "net/demo_file.h"

struct demo_peek_info {
    demo_header header;
    // Seconds from the start to the end mark; negative when the file has none at its end
    // (still being written, or cut short).
    double length = -1;
};

// False with demo_file_read_header's message for a file that is no demo, of a newer format
// version, or whose header does not read.
bool demo_peek(const std::string& path, demo_peek_info& out, std::string& error);
