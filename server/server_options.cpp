/*
 * Turns the command line into a server_options record, one option and its value at a time from
 * left to right. Options not given keep what the caller put in the record, and a repeated option
 * overwrites the earlier value. Reading stops at the first mistake, with `error` filled in and the
 * options before it already stored. Numbers pass through one range-checked helper, so the
 * narrowing casts afterwards cannot lose anything.
 */
#include "server_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char SERVER_USAGE[] =
    "Usage: gravelhorn-server [options]\n"
    "  --map FILE       VXL map to serve (default maps/hills.vxl)\n"
    "  --port N         UDP port of the game and of its ping answers (default 32887)\n"
    "  --bind ADDRESS   address to listen on (default 127.0.0.1; 0.0.0.0 opens it to the LAN)\n"
    "  --name TEXT      server name shown in the browser (at most 31 characters)\n"
    "  --mode ctf|tc    game mode: capture the flag or territory control\n"
    "  --bots N         practice opponents (0..31, default 0)\n"
    "  --players N      player limit (1..32, default 32)\n"
    "  --captures N     captures that win a round (1..255, default 5)\n"
    "  --help           this text\n";

namespace {

// The whole text must be one decimal number: strtol's end pointer has to reach the terminator, so
// "12x" fails, and an empty text is refused first because strtol would return 0 for it. errno is
// cleared beforehand since strtol sets it on overflow but does not reset it. `out` is left alone
// on failure.
bool parse_int(const char* text, long low, long high, long& out) {
    if (!*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno || *end || value < low || value > high)
        return false;
    out = value;
    return true;
}

}  // namespace

server_options_result server_options_parse(int argc, const char* const* argv, server_options& out, std::string& error) {
    for (int i = 1; i < argc; i++) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
            return SERVER_OPTIONS_HELP;
        // An argument in last place has no value to read. "--port" there is reported as missing
        // its value, while a stray "foo" is called an unknown option.
        if (i + 1 >= argc) {
            error = option.rfind("--", 0) == 0 ? "missing value for " + option : "unknown option " + option;
            return SERVER_OPTIONS_ERROR;
        }
        // The next argument is taken as the value whatever it looks like: "--map --port" sets the
        // map to "--port".
        const char* value = argv[++i];
        long n = 0;
        if (option == "--map") {
            out.map = value;
        } else if (option == "--port") {
            if (!parse_int(value, 1, 65535, n)) {
                error = "bad port " + std::string(value);
                return SERVER_OPTIONS_ERROR;
            }
            out.port = static_cast<uint16_t>(n);
        } else if (option == "--bind") {
            out.bind = value;
        } else if (option == "--name") {
            // strlen counts bytes, so a name with multi-byte UTF-8 characters reaches the limit
            // earlier.
            if (!*value || std::strlen(value) > 31) {
                error = "the server name must have 1 to 31 characters";
                return SERVER_OPTIONS_ERROR;
            }
            out.name = value;
        } else if (option == "--mode") {
            if (std::strcmp(value, "ctf") == 0) {
                out.mode = 0;
            } else if (std::strcmp(value, "tc") == 0) {
                out.mode = 1;
            } else {
                error = "unknown game mode " + std::string(value) + " (ctf or tc)";
                return SERVER_OPTIONS_ERROR;
            }
        } else if (option == "--bots") {
            if (!parse_int(value, 0, 31, n)) {
                error = "bad number of practice opponents " + std::string(value);
                return SERVER_OPTIONS_ERROR;
            }
            out.bots = static_cast<int>(n);
        } else if (option == "--players") {
            if (!parse_int(value, 1, 32, n)) {
                error = "bad player limit " + std::string(value);
                return SERVER_OPTIONS_ERROR;
            }
            out.max_players = static_cast<int>(n);
        } else if (option == "--captures") {
            if (!parse_int(value, 1, 255, n)) {
                error = "bad capture limit " + std::string(value);
                return SERVER_OPTIONS_ERROR;
            }
            out.capture_limit = static_cast<int>(n);
        } else {
            error = "unknown option " + option;
            return SERVER_OPTIONS_ERROR;
        }
    }
    return SERVER_OPTIONS_RUN;
}
