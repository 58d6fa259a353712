// The practice server run on a thread of a program test, on 127.0.0.1 with a free port, over
// whatever map the test has put into the world. The loop and the test take turns at the
// server's state through `lock`.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server.h"
#include "server_net.h"

struct server_thread {
    std::unique_ptr<server_state> state = std::make_unique<server_state>();
    std::mutex lock;
    std::thread loop;
    std::atomic<bool> stopping{false};

    // Sets the game up, opens the port (a free one for 0) and starts the loop; false with the
    // reason in `error`.
    bool start(std::string& error, int port = 0) {
        server_options o;
        o.port = static_cast<uint16_t>(port);
        server_game_init(*state, o);
        if (!server_net_open(*state, error))
            return false;
        loop = std::thread([this] {
            while (!stopping) {
                server_net_service(*state, 5);
                std::lock_guard guard(lock);
                server_update(*state, server_net_now());
                server_net_flush(*state);
            }
        });
        return true;
    }
    void stop() {
        stopping = true;
        if (loop.joinable()) {
            loop.join();
            server_net_close(*state);
        }
    }
    ~server_thread() { stop(); }
};
