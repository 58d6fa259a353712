// gravelhorn-server: a practice game server on the player's own machine. Loads the map,
// opens the game port and runs the game at 60 steps a second until interrupted.
#include <csignal>
#include <cstdio>
#include <string>

#include "base/build_info.h"
#include "base/log.h"
#include "server.h"
#include "server_net.h"
#include "server_record.h"

namespace {

// The handler only sets this flag, as little else is allowed inside a signal; the main loop tests
// it once a pass and shuts down in the ordinary way.
volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) {
    stop_requested = 1;
}

constexpr double STEP = 1.0 / 60;

}  // namespace

int main(int argc, char** argv) {
    server_options options;
    std::string error;
    // Exit status is 0 for help and version, 2 for a bad command line and 1 for a later start-up
    // failure.
    switch (server_options_parse(argc, argv, options, error)) {
    case SERVER_OPTIONS_HELP: std::fputs(SERVER_USAGE, stdout); return 0;
    case SERVER_OPTIONS_VERSION: std::puts(build_info_version_line("gravelhorn-server").c_str()); return 0;
    case SERVER_OPTIONS_ERROR: std::fprintf(stderr, "gravelhorn-server: %s\n%s", error.c_str(), SERVER_USAGE); return 2;
    case SERVER_OPTIONS_RUN: break;
    }
    if (!options.log.empty()) {
        FILE* log_file = std::fopen(options.log.c_str(), "a");
        if (!log_file) {
            std::fprintf(stderr, "gravelhorn-server: cannot open %s for the log\n", options.log.c_str());
            return 1;
        }
        log_set_file(log_file);
    }
    // Static storage keeps the state off the stack and at one address, which server_net_open holds
    // on to.
    static server_state s;
    if (!server_map_load(s.world, options.map, error)) {
        std::fprintf(stderr, "gravelhorn-server: %s\n", error.c_str());
        return 1;
    }
    server_game_init(s, options);
    if (!options.record.empty() && !server_record_start(s, options.record, error)) {
        std::fprintf(stderr, "gravelhorn-server: %s\n", error.c_str());
        return 1;
    }
    server_image_build(s);
    if (options.bots > 0) {
        const int added = server_bots_add(s, options.bots);
        log_info("%d practice opponent%s in the game", added, added == 1 ? "" : "s");
        if (added < options.bots)
            log_warn("room for only %d of %d practice opponents", added, options.bots);
    }
    // Opened last, so the map, its download image and the opponents are in place before anyone can
    // connect.
    if (!server_net_open(s, error)) {
        std::fprintf(stderr, "gravelhorn-server: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    log_info("serving %s as \"%s\" on %s port %u", options.map.c_str(), options.name.c_str(), options.bind.c_str(),
             server_net_port(s));
    double next_step = server_net_now();
    while (!stop_requested) {
        const double now = server_net_now();
        const double wait = next_step - now;
        // The wait is cut to whole milliseconds: with 16.7 ms left it blocks for at most 16, and
        // the remainder gives a timeout of 0, so the loop polls until the step is due.
        server_net_service(s, wait > 0 ? static_cast<uint32_t>(wait * 1000) : 0);
        if (server_net_now() >= next_step) {
            server_update(s, server_net_now());
            // Counting from the due time, not from now, holds the average rate: a step 5 ms late
            // shortens the next wait by 5 ms. After a 0.5 s stall about 30 steps run back to back.
            next_step += STEP;
            // After a long stall, steps are not caught up one by one.
            if (server_net_now() - next_step > 1)
                next_step = server_net_now() + STEP;
        }
        server_net_flush(s);
    }
    log_info("shutting down");
    server_record_end(s);
    server_net_close(s);
    return 0;
}
