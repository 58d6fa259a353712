// What the first command-line argument asks for: the usage, a map file to open, a demo to
// play, a server to join, or the server browser when there is none. Only the first argument counts.
#pragma once

enum command_line_kind {
    COMMAND_LINE_BROWSER,  // no argument
    COMMAND_LINE_HELP,     // "--help"
    COMMAND_LINE_VERSION,  // "--version"
    COMMAND_LINE_MAP,      // an existing file
    COMMAND_LINE_DEMO,     // a file whose name ends in ".demo", there or not (playing it says why not)
    COMMAND_LINE_SERVER,   // "-aos://host:port": the address follows the first character
    COMMAND_LINE_INVALID,  // neither a file nor an address
};

struct command_line_request {
    command_line_kind kind;
    // The map or demo path or the server address (without the leading character); the argument
    // itself when invalid; null for the browser and the usage.
    const char* target;
};

// `file_exists` tells whether a path names an existing file.
command_line_request command_line_classify(int argc, const char* const* argv, bool (*file_exists)(const char* path));

// The usage text, each line ending in a newline.
extern const char command_line_usage[];
