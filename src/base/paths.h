// Where the client reads its data and writes its files. Two layouts:
//  - a run folder (such as build/run): the data folders beside config.ini, and everything
//    the client writes goes into the same folder under relative names, as it always has;
//  - an installed client: the data under the install's share/gravelhorn, and the player's
//    own files in the XDG folders (settings, logs, cache, screenshots and saved maps).
// Chosen once at start-up by paths_init, before anything is opened; read everywhere else.
#pragma once
#include <functional>
#include <string>

enum paths_kind { PATHS_RUN_FOLDER, PATHS_INSTALLED };

struct paths_layout {
    paths_kind kind = PATHS_RUN_FOLDER;
    // The folder the client works in: asset names ("png/...", "maps/...") are relative to
    // it. Empty: stay in the folder it was started from.
    std::string work;
    std::string data = ".";
    std::string config = "config.ini";
    // Installed only: the shipped config.ini a first start copies for the player.
    std::string default_config;
    std::string logs = "logs";
    std::string cache = "cache";
    std::string screenshots = "screenshots";
    std::string maps = "vxl";  // maps saved with the save-map key
    std::string demos = "demos";
};

// Everything the choice depends on; paths_init gathers it from the process, tests by hand.
struct paths_probe {
    std::string start;    // absolute folder the program was started in
    std::string program;  // absolute folder of the program file, "" when unknown
    // The installed data folder: relative to the program's folder (so a staged or moved
    // install finds its own data) and as configured at build time.
    std::string data_relative;
    std::string data_absolute;
    std::function<const char*(const char* name)> env;
    std::string home;  // the account's home folder, for when HOME is not set
    std::function<bool(const std::string& dir)> holds_data;
};

// Picks the layout. False with `error` set when neither a run folder nor installed data
// can be found, or an installed client has no home folder to write into.
bool paths_choose(const paths_probe& probe, paths_layout& out, std::string& error);

// The process's layout: the run-folder layout until paths_init has run.
const paths_layout& paths();

// Chooses the layout for this process (argv0: the program as started), changes into its
// work folder, creates the folders it writes into and, for an installed client, the
// player's config.ini from the shipped one on the first start. Failures that leave the
// client nothing to run on are fatal, with the reason. `argument` (optional), when it
// names an existing file from the start folder and the client changes folder, is made
// absolute so that it still names that file.
void paths_init(const char* argv0, std::string* argument = nullptr);

// True when `dir` holds the data folders (png, kv6, wav and fonts).
bool paths_holds_data(const std::string& dir);
std::string paths_join(const std::string& dir, const std::string& name);
