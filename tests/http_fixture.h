// A small HTTP/1.0 server on loopback for the browser's services: answers every GET from a
// table of paths (others get 404), one connection at a time, until it is destroyed. Paths
// can be changed while it runs. With `silent` it accepts connections and never answers.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

// The mutex guards routes and counts, which the test's thread and the server thread share. held
// belongs to the server thread until join() returns.
struct http_fixture {
    explicit http_fixture(std::map<std::string, std::string> paths = {}, bool silent = false)
        : routes(std::move(paths)), never_answer(silent) {
        listener = test_bind_loopback(SOCK_STREAM, &port);
        listen(listener, 16);
        // Started once the socket listens, so a client may connect as soon as the constructor
        // returns and waits in the backlog until serve() accepts it.
        thread = std::thread([this] { serve(); });
    }
    ~http_fixture() {
        stopping = true;
        // Joined before the sockets are closed, because serve() still polls listener and appends
        // to held until it sees stopping.
        thread.join();
        for (int c : held)
            close(c);
        close(listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    void set(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex);
        routes[path] = body;
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex);
        // operator[] adds a missing path with count 0, so a path nobody asked for reads as 0.
        return counts[path];
    }

    int listener = -1;
    int port = 0;

private:
    void serve() {
        while (!stopping) {
            pollfd p = {listener, POLLIN, 0};
            // The 20 ms limit lets an idle loop notice stopping without a connection to wake it.
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                continue;
            if (never_answer) {
                // Kept open, so the client waits for a reply instead of seeing the connection end.
                held.push_back(c);
                continue;
            }
            answer(c);
            close(c);
        }
    }
    void answer(int c) {
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p = {c, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                return;
            const ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        // In "GET /a HTTP/1.0" the first space is at 3, so start is 4; the next is at 6, which
        // leaves the two characters "/a".
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        std::string reply;
        {
            std::lock_guard lock(mutex);
            counts[path]++;
            auto it = routes.find(path);
            if (it == routes.end())
                reply = "HTTP/1.0 404 Not Found\r\n\r\n";
            else
                reply =
                    "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) + "\r\n\r\n" + it->second;
        }
        size_t sent = 0;
        while (sent < reply.size()) {
            // MSG_NOSIGNAL turns a client that hung up into an error return rather than a SIGPIPE
            // that would end the test process.
            const ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }

    std::map<std::string, std::string> routes;
    std::map<std::string, int> counts;
    std::mutex mutex;
    bool never_answer;
    std::vector<int> held;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
