/*
 * Fills a server_options from the command line and from "name = value" files. Both sources end in
 * server_options_apply, which checks one value and stores it, so an option behaves alike wherever
 * it is given. server_options_parse first collects the arguments without judging their values,
 * then reads the configuration files, then applies the other arguments over them. A failure stops
 * the work with a message in `error`, and whatever was stored before it stays in `out`.
 */
#include "server_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

const char SERVER_USAGE[] =
    "Usage: gravelhorn-server [options]\n"
    "  --map FILE       VXL map to serve (default maps/hills.vxl)\n"
    "  --port N         UDP port of the game and of its ping answers (default 32887)\n"
    "  --bind ADDRESS   address to listen on (default 127.0.0.1; 0.0.0.0 opens it to the LAN)\n"
    "  --name TEXT      server name shown in the browser (at most 31 characters)\n"
    "  --mode ctf|tc    game mode: capture the flag or territory control\n"
    "  --bots N         practice opponents (0..31, default 0)\n"
    "  --fill N         keep the game at N players with bots that leave as people\n"
    "                   join and come back as they leave (0..32, default 0: off)\n"
    "  --bot-skill easy|normal|hard\n"
    "                   how well they play (default normal; easy for learning the game)\n"
    "  --players N      player limit (1..32, default 32)\n"
    "  --captures N     captures that win a round (1..255, default 5)\n"
    "  --log FILE       append the log to FILE as well as to the console\n"
    "  --record DIR     record the game as a demo into DIR (what every player did)\n"
    "  --config FILE    read options from FILE, one \"name = value\" a line with the\n"
    "                   names above (map = hills.vxl); the command line overrides it\n"
    "  --version        the version and the commit it was built from\n"
    "  --help           this text\n"
    "Values may also follow an equals sign: --port=32887.\n";

namespace {

// Accepts the text only when strtol consumes it to its end and the number lies in low..high; `out`
// is untouched on failure.
bool parse_int(const char* text, long low, long high, long& out) {
    // For empty text strtol gives 0 with `end` at the terminator, which would pass as a valid 0
    // for options such as bots.
    if (!*text)
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "12x" leaves `end` at the x and is refused here.
    if (errno || *end || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Removes the carriage return too, which stays on the line when a file with CRLF endings is read
// without translation.
std::string trim(const std::string& s) {
    const size_t begin = s.find_first_not_of(" \t\r");
    // A line of blanks has no first character to keep, and substr with npos would throw.
    if (begin == std::string::npos)
        return "";
    // For "  ab " the first kept index is 2 and the last is 3, so the length is 3 + 1 - 2 = 2.
    return s.substr(begin, s.find_last_not_of(" \t\r") + 1 - begin);
}

}  // namespace

// Sets the one field the name stands for, and only once its value has passed; a refused value
// leaves the field as it was.
bool server_options_apply(const std::string& name, const std::string& value_text, server_options& out,
                          std::string& error) {
    const char* value = value_text.c_str();
    long n = 0;
    if (name == "map") {
        out.map = value;
    } else if (name == "port") {
        // Port 0 is below the range, so a system-chosen port cannot be asked for through the
        // options.
        if (!parse_int(value, 1, 65535, n)) {
            error = "bad port " + value_text;
            return false;
        }
        out.port = static_cast<uint16_t>(n);
    } else if (name == "bind") {
        out.bind = value;
    } else if (name == "name") {
        if (!*value || std::strlen(value) > 31) {
            error = "the server name must have 1 to 31 characters";
            return false;
        }
        out.name = value;
    } else if (name == "mode") {
        if (value_text == "ctf") {
            out.mode = 0;
        } else if (value_text == "tc") {
            out.mode = 1;
        } else {
            error = "unknown game mode " + value_text + " (ctf or tc)";
            return false;
        }
    } else if (name == "bots") {
        if (!parse_int(value, 0, 31, n)) {
            error = "bad number of practice opponents " + value_text;
            return false;
        }
        out.bots = static_cast<int>(n);
    } else if (name == "fill") {
        if (!parse_int(value, 0, 32, n)) {
            error = "bad number of players to fill " + value_text;
            return false;
        }
        out.fill = static_cast<int>(n);
    } else if (name == "bot-skill") {
        static const char* const levels[] = {"easy", "normal", "hard"};
        // The position in the list is the stored level ("hard" gives 2), so its order must follow
        // the numbering of bot_skill; -1 means no match.
        int level = -1;
        for (int i = 0; i < 3; i++)
            if (value_text == levels[i])
                level = i;
        if (level < 0) {
            error = "unknown bot skill " + value_text + " (easy, normal or hard)";
            return false;
        }
        out.bot_skill = static_cast<uint8_t>(level);
    } else if (name == "players") {
        if (!parse_int(value, 1, 32, n)) {
            error = "bad player limit " + value_text;
            return false;
        }
        out.max_players = static_cast<int>(n);
    } else if (name == "captures") {
        if (!parse_int(value, 1, 255, n)) {
            error = "bad capture limit " + value_text;
            return false;
        }
        out.capture_limit = static_cast<int>(n);
    } else if (name == "log") {
        out.log = value;
    } else if (name == "record") {
        // An empty folder means no recording, so accepting it would silently switch off what was
        // asked for.
        if (value_text.empty()) {
            error = "--record needs a folder";
            return false;
        }
        out.record = value_text;
    } else {
        // server_options_parse compares against this exact wording to put the dashes back; change
        // both together.
        error = "unknown option " + name;
        return false;
    }
    return true;
}

// Applies lines as they come: a later line for the same name wins, and a bad line ends the reading
// with the earlier ones already applied.
bool server_options_read_file(const std::string& path, server_options& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        // Only the first equals sign separates, so "name = a=b" gives the value "a=b".
        const size_t equals = line.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (equals == std::string::npos) {
            error = where + "expected name = value";
            return false;
        }
        const std::string name = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
        // Without nesting a file cannot lead back to itself, and the reading always ends.
        if (name == "config") {
            error = where + "a configuration file cannot name another";
            return false;
        }
        if (!server_options_apply(name, value, out, error)) {
            error = where + error;
            return false;
        }
    }
    return true;
}

server_options_result server_options_parse(int argc, const char* const* argv, server_options& out, std::string& error) {
    // Every option with its value, as the next argument or after '=' (--port 4000 or
    // --port=4000); a question (--help, --version) is answered at once.
    std::vector<std::pair<std::string, std::string>> given;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i], value;
        // Split at the first equals sign: "--name=a=b" is the option --name with the value "a=b".
        const bool joined = option.rfind("--", 0) == 0 && option.find('=') != std::string::npos;
        if (joined) {
            value = option.substr(option.find('=') + 1);
            option = option.substr(0, option.find('='));
        }
        // Answered while collecting, before any file is read or value checked, so "--port x
        // --help" still shows the help.
        if (option == "--help" || option == "-h" || option == "--version") {
            if (joined) {
                error = option + " takes no value";
                return SERVER_OPTIONS_ERROR;
            }
            return option == "--version" ? SERVER_OPTIONS_VERSION : SERVER_OPTIONS_HELP;
        }
        // A size of 2 is a bare "--", which would leave an empty name.
        if (option.rfind("--", 0) != 0 || option.size() == 2) {
            error = "unknown option " + option;
            return SERVER_OPTIONS_ERROR;
        }
        if (!joined) {
            if (i + 1 >= argc) {
                error = "missing value for " + option;
                return SERVER_OPTIONS_ERROR;
            }
            // The next argument is taken whatever it looks like: in "--name --help" the server
            // name is "--help".
            value = argv[++i];
        }
        given.emplace_back(option.substr(2), value);
    }
    // The files first, then the rest of the command line over them.
    for (const auto& [name, value] : given)
        if (name == "config" && !server_options_read_file(value, out, error))
            return SERVER_OPTIONS_ERROR;
    // Goes in the order given, so the last of a repeated option wins.
    for (const auto& [name, value] : given) {
        if (name == "config")
            continue;
        if (!server_options_apply(name, value, out, error)) {
            if (error == "unknown option " + name)
                error = "unknown option --" + name;
            return SERVER_OPTIONS_ERROR;
        }
    }
    return SERVER_OPTIONS_RUN;
}
