#include "base/command_line.h"

#include <cstring>

#include "base/address.h"

const char command_line_usage[] =
    "Usage: gravelhorn                     [server browser]\n"
    "       gravelhorn -aos://<ip>:<port>  [custom address]\n"
    "       gravelhorn <host>[:<port>]     [custom address, port 32887 by default]\n"
    "       gravelhorn <map file>          [open a map, e.g. maps/hills.vxl]\n"
    "       gravelhorn <file>.demo         [play a recorded game]\n"
    "       gravelhorn --version           [version and commit]\n";

command_line_request command_line_classify(int argc, const char* const* argv, bool (*file_exists)(const char* path)) {
    if (argc < 2 || !argv[1])
        return {COMMAND_LINE_BROWSER, nullptr};
    const char* arg = argv[1];
    if (strcmp(arg, "--help") == 0)
        return {COMMAND_LINE_HELP, nullptr};
    if (strcmp(arg, "--version") == 0)
        return {COMMAND_LINE_VERSION, nullptr};
    // Before the plain address forms: "game.demo" would also read as a host name.
    const size_t length = strlen(arg);
    const bool aos = strncmp(arg, "aos://", 6) == 0 || strncmp(arg, "-aos://", 7) == 0;
    if (!aos && length > 5 && strcmp(arg + length - 5, ".demo") == 0)
        return {COMMAND_LINE_DEMO, arg};
    if (arg[0] && file_exists && file_exists(arg))
        return {COMMAND_LINE_MAP, arg};
    // The usage writes the address after a dash, so the first character is dropped; an
    // empty argument has none to drop.
    network_address parsed;
    if (arg[0] && network_parse_address(arg + 1, parsed))
        return {COMMAND_LINE_SERVER, arg + 1};
    // A plain "host:port" or host, with the dash or without.
    const char* plain = arg[0] == '-' ? arg + 1 : arg;
    if (network_parse_any_address(plain, parsed))
        return {COMMAND_LINE_SERVER, plain};
    return {COMMAND_LINE_INVALID, arg};
}
