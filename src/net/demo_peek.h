// A look at a demo without reading it whole, for a list of many: the header (when, where,
// which map) from the file's first bytes, and the length from its end mark when the file
// was finished cleanly. Pure besides the two reads; reads the layout net/demo_file writes.
#pragma once
#include <string>

#include "net/demo_file.h"

struct demo_peek_info {
    demo_header header;
    // Seconds from the start to the end mark; negative when the file has none at its end
    // (still being written, or cut short).
    double length = -1;
};

// False with a message a player can read for a file that is no demo, of a newer format
// version, or whose header does not read.
bool demo_peek(const std::string& path, demo_peek_info& out, std::string& error);
