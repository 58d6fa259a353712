// The practice server's command line: what it serves, where, and to how many.
#pragma once
#include <cstdint>
#include <string>

struct server_options {
    std::string map = "maps/hills.vxl";
    uint16_t port = 32887;
    // Loopback by default: a practice game is nobody else's business unless the person
    // running it opens it on purpose (--bind 0.0.0.0).
    std::string bind = "127.0.0.1";
    std::string name = "Gravelhorn practice";
    uint8_t mode = 0;  // 0 capture the flag, 1 territory control
    int bots = 0;
    // --fill: bots come and go to keep the game at this many players (0: off).
    int fill = 0;
    uint8_t bot_skill = 1;  // server_bot_level: 0 easy, 1 normal, 2 hard
    int max_players = 32;
    int capture_limit = 5;
    // A file the log lines are appended to as well as the console ("" none).
    std::string log;
    // A folder every game is recorded into as a demo, from the server's view ("" none).
    std::string record;
};

enum server_options_result {
    SERVER_OPTIONS_RUN,
    SERVER_OPTIONS_HELP,     // usage printed on request
    SERVER_OPTIONS_VERSION,  // version printed on request
    SERVER_OPTIONS_ERROR,    // `error` says what was wrong
};

// Reads argv[1..]. Every option takes one value, as the next argument or after '='
// (--port 4000 or --port=4000): --map FILE, --port N (1..65535),
// --bind ADDRESS, --name TEXT (at most 31 characters), --mode ctf|tc, --bots N (0..31),
// --fill N (0..32), --bot-skill easy|normal|hard,
// --players N (1..32), --captures N (1..255), --log FILE, --record DIR, --config FILE; --help,
// --version.
// A --config file holds the same options as "name = value" lines (blank lines and lines
// starting with '#' or ';' are skipped); it is read first, so the command line overrides it.
server_options_result server_options_parse(int argc, const char* const* argv, server_options& out, std::string& error);
extern const char SERVER_USAGE[];

// One option by name without its dashes ("port", "map"), as a --config line gives it.
bool server_options_apply(const std::string& name, const std::string& value, server_options& out, std::string& error);
// Reads a --config file into `out`; errors name the file and the line.
bool server_options_read_file(const std::string& path, server_options& out, std::string& error);
