#include "server_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "version.h"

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
    "  --help           this text\n"
    "  --version        the server's version\n"
    "Values may also follow an equals sign: --port=32887.\n";

const char SERVER_VERSION_TEXT[] = "gravelhorn-server " GRAVELHORN_VERSION "\n";

namespace {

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
        std::string option = argv[i];
        std::string joined;  // the value of --name=value
        const bool has_equals = option.rfind("--", 0) == 0 && option.find('=') != std::string::npos;
        if (has_equals) {
            joined = option.substr(option.find('=') + 1);
            option = option.substr(0, option.find('='));
        }
        if (option == "--help" || option == "-h" || option == "--version") {
            if (has_equals) {
                error = option + " takes no value";
                return SERVER_OPTIONS_ERROR;
            }
            return option == "--version" ? SERVER_OPTIONS_VERSION : SERVER_OPTIONS_HELP;
        }
        if (option.rfind("--", 0) != 0) {
            error = "unknown option " + option;
            return SERVER_OPTIONS_ERROR;
        }
        if (!has_equals && i + 1 >= argc) {
            error = "missing value for " + option;
            return SERVER_OPTIONS_ERROR;
        }
        const char* value = has_equals ? joined.c_str() : argv[++i];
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
