// A game of the player's own: the practice server (gravelhorn-server, beside the client's own
// program) started as a child process from the "Host game" form, joined, and stopped when
// the player leaves the game or quits, as `make run` does. The child is started directly
// (posix_spawn, arguments one by one, never a shell); its output goes to a log in the logs
// folder. Only one at a time. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct host_game_options {
    std::string map;  // a .vxl file
    int mode = 0;     // 0 capture the flag, 1 territory control
    int bots = 0;     // 0..31
    int bot_skill = 0;  // 0 easy, 1 normal, 2 hard
    std::string name = "Gravelhorn practice";
    bool lan = false;  // bind to all addresses instead of 127.0.0.1
    uint16_t port = 32887;
};

constexpr const char* HOST_GAME_LOG = "host-server.log";
constexpr int HOST_GAME_MAX_BOTS = 31;
// The names the server takes for --bot-skill, by level.
constexpr const char* HOST_GAME_BOT_SKILLS[3] = {"easy", "normal", "hard"};
// The ports tried in turn: all of them are the local-network discovery's, so other players
// on the network find the game.
constexpr uint16_t HOST_GAME_PORTS[] = {32887, 32888, 32889, 32890, 32891, 32882, 32883, 32884, 32885, 32886};

// The server's command line after the program, one argument each (pure).
std::vector<std::string> host_game_arguments(const host_game_options& o);
// The .vxl files of a folder, sorted by name.
std::vector<std::string> host_game_maps(const std::string& folder);
// gravelhorn-server in the folder of the running program; "" when it is not there.
std::string host_game_server_program();

// Starts the server on the first free port of HOST_GAME_PORTS, waits until it serves (at most
// a few seconds) and gives its address ("aos://127.0.0.1:PORT"). False with the reason.
bool host_game_start(const host_game_options& o, std::string& address, std::string& error);
// Stops the server (asks, then insists after 3 s) and reaps it. Nothing when none runs.
void host_game_stop();
bool host_game_running();
