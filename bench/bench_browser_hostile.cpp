// The server browser against hostile services, all on loopback: a list of 60,000 entries for
// one game server behind ten host names that take 100 ms each to look up, and a news feed of
// 40 entries with a picture whose header claims 12000 x 12000, 39 pictures of 1024 x 1024 and
// tilesizes of 1e12 and -1. The browser frame (UI, quad list, polling the requests) runs for
// three seconds with the real ping worker beside it. Reported: the slowest frame, the peak
// resident memory and the "HELLO"s the game server got. Must hold: no frame over 100 ms,
// under 400 MiB, a few "HELLO"s at most. The GL upload of the pictures is not part of it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <lodepng.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/config.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "ui/menus.h"
#include "ui/ping.h"
#include "ui/serverlist.h"
#include "media/ui.h"

namespace {

int bind_loopback(int type, int* port) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    *port = ntohs(a.sin_port);
    return s;
}

// Answers GETs from a table of paths, one connection at a time.
struct http_service {
    explicit http_service(std::map<std::string, std::string> paths) : routes(std::move(paths)) {
        listener = bind_loopback(SOCK_STREAM, &port);
        listen(listener, 16);
        thread = std::thread([this] { serve(); });
    }
    ~http_service() {
        stopping = true;
        thread.join();
        close(listener);
    }
    void serve() {
        while (!stopping) {
            pollfd p = {listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            const size_t start = request.find(' ') + 1;
            const auto it = routes.find(request.substr(start, request.find(' ', start) - start));
            const std::string reply = it == routes.end() ? "HTTP/1.0 404 Not Found\r\n\r\n"
                                                         : "HTTP/1.0 200 OK\r\nContent-Length: " +
                                                               std::to_string(it->second.size()) + "\r\n\r\n" +
                                                               it->second;
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(c);
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::map<std::string, std::string> routes;
    int listener = -1, port = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A game server that counts the "HELLO"s it gets and answers each with "HI".
struct game_server {
    game_server() {
        s = bind_loopback(SOCK_DGRAM, &port);
        thread = std::thread([this] {
            while (!stopping) {
                pollfd p = {s, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                char data[64];
                sockaddr_in from = {};
                socklen_t length = sizeof from;
                const ssize_t n = recvfrom(s, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n == 5 && memcmp(data, "HELLO", 5) == 0) {
                    hellos++;
                    sendto(s, "HI", 3, 0, reinterpret_cast<sockaddr*>(&from), length);
                }
            }
        });
    }
    ~game_server() {
        stopping = true;
        thread.join();
        close(s);
    }
    int s = -1, port = 0;
    std::atomic<int> hellos{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

std::string base64(const unsigned char* data, size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t v =
            data[i] << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += i + 1 < size ? alphabet[v >> 6 & 63] : '=';
        out += i + 2 < size ? alphabet[v & 63] : '=';
    }
    return out;
}

// A grey picture of w x h; with `claimed_side` its header is rewritten to claim that size and
// 0.8 MB of padding follow, as a picture of that size would weigh.
std::string png_base64(unsigned w, unsigned h, unsigned claimed_side = 0) {
    const std::vector<unsigned char> pixels(size_t{w} * h * 4, 128);
    unsigned char* png = nullptr;
    size_t size = 0;
    lodepng_encode32(&png, &size, pixels.data(), w, h);
    std::vector<unsigned char> bytes(png, png + size);
    free(png);
    if (claimed_side) {
        unsigned char* ihdr = bytes.data() + 8;  // length, "IHDR", width, height, ...
        for (int i = 0; i < 4; i++) {
            ihdr[8 + i] = static_cast<unsigned char>(claimed_side >> (24 - 8 * i));
            ihdr[12 + i] = static_cast<unsigned char>(claimed_side >> (24 - 8 * i));
        }
        lodepng_chunk_generate_crc(ihdr);
        bytes.resize(bytes.size() + 600000, 0);
    }
    return base64(bytes.data(), bytes.size());
}

int slow_lookup(ENetAddress* address, const char*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return enet_address_set_host_ip(address, "127.0.0.1");
}

double peak_mib() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_BrowserAgainstHostileServices(benchmark::State& state) {
    enet_initialize();
    font_init("/usr/share/fonts/opentype/unifont/unifont.otf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    settings.xres = 800;
    settings.yres = 600;
    settings.show_news = 1;
    snprintf(settings.lan_broadcast, sizeof settings.lan_broadcast, "127.0.0.1");
    ping_set_resolver(slow_lookup);
    ping_init();
    ping_start();

    game_server target;
    const std::string port = std::to_string(target.port);
    std::string list = "[";
    for (int i = 0; i < 10; i++)
        list += "{\"name\":\"named " + std::to_string(i) + "\",\"identifier\":\"aos://localhost:" + port + "\"},";
    for (int i = 0; i < 60000; i++)
        list += std::string(i ? "," : "") + "{\"identifier\":\"aos://127.0.0.1:" + port + "\"}";
    list += "]";
    std::string news = "[{\"caption\":\"giant\",\"tilesize\":1,\"image\":\"" + png_base64(1, 1, 12000) + "\"}";
    const std::string tile = png_base64(1024, 1024);
    for (int i = 1; i < 40; i++)
        news += ",{\"caption\":\"n" + std::to_string(i) + "\",\"tilesize\":" + (i % 3 ? "1e12" : "-1") +
                ",\"image\":\"" + tile + "\"}";
    news += "]";
    http_service services({{"/serverlist.json", list}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", news}});
    snprintf(settings.serverlist_host, sizeof settings.serverlist_host, "%s", services.url().c_str());
    snprintf(settings.services_host, sizeof settings.services_host, "%s", services.url().c_str());

    static ui_context ctx;
    ui_init(ctx, ui_text_width, ui_text_height);
    double worst = 0;
    int frames = 0;
    for (auto _ : state) {
        serverlist_refresh();
        using clock = std::chrono::steady_clock;
        const auto end = clock::now() + std::chrono::seconds(3);
        while (clock::now() < end) {
            const auto start = clock::now();
            menus_serverlist_render(&ctx, 1, 1);
            worst = std::max(worst, std::chrono::duration<double, std::milli>(clock::now() - start).count());
            frames++;
            benchmark::DoNotOptimize(menus_last_frame().commands.data());
        }
    }
    size_t listed;
    {
        std::lock_guard lock(browser.mutex);
        listed = browser.list.size();
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["peak_MiB"] = peak_mib();
    state.counters["hellos"] = target.hellos.load();
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["news"] = static_cast<double>(browser.news.size());
    state.counters["frames"] = frames;
    if (worst > 100 || peak_mib() > 400 || target.hellos > 4 || !browser.news_loaded)
        state.SkipWithError("a hostile answer held up the browser, or it took too much memory or pinged too often");
    ping_queue_clear();
}
BENCHMARK(BM_BrowserAgainstHostileServices)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
