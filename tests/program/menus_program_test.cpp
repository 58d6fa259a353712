// The menus in the real client, against real services on loopback: an HTTP server with the
// server list, version and news, game servers answering (or not) the pings, a local server
// answering the discovery broadcast, and the scripted game server to join.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "http_fixture.h"
#include "peer.h"
#include "test_util.h"

namespace {

double seconds_now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// A UDP socket on 127.0.0.1 that records what arrives and answers through `reply` (an empty
// answer sends nothing).
struct udp_responder {
    using reply_fn = std::function<std::string(const std::string&)>;
    udp_responder(reply_fn answer, int first_port = 0, int last_port = 0, const std::string& host = "127.0.0.1")
        : reply(std::move(answer)) {
        s = test_bind_loopback(SOCK_DGRAM, &port, first_port, last_port, host.c_str());
        thread = std::thread([this] { serve(); });
    }
    ~udp_responder() {
        stopping = true;
        thread.join();
        close(s);
    }
    std::vector<std::pair<double, std::string>> received() {
        std::lock_guard lock(mutex);
        return log;
    }
    size_t count(const std::string& text) {
        size_t n = 0;
        for (const auto& [t, d] : received())
            n += d == text;
        return n;
    }

    int s = -1;
    int port = 0;

private:
    void serve() {
        while (!stopping) {
            pollfd p = {s, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char data[600];
            sockaddr_in from = {};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(s, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0)
                continue;
            const std::string text(data, static_cast<size_t>(n));
            {
                std::lock_guard lock(mutex);
                log.emplace_back(seconds_now(), text);
            }
            const std::string answer = reply(text);
            if (!answer.empty())
                sendto(s, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
    reply_fn reply;
    std::mutex mutex;
    std::vector<std::pair<double, std::string>> log;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

struct rgb {
    int r, g, b;
};
rgb pixel(const harness_image& image, unsigned x, unsigned y_from_top) {
    const size_t i = (static_cast<size_t>(y_from_top) * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

// Window pixels of the browser at 800 x 600 with the news strip shown: the first server row's
// middle, the distance between rows, the players column, the tabs and the buttons.
constexpr int first_row_y = 275, row_step = 24, players_x = 142;
// The notices' plain window background.
constexpr int notice_grey = 50;


struct MenusProgramTest : program_fixture {
    std::string entry(const std::string& name, const std::string& identifier, int players, const char* country) {
        return "{\"name\":\"" + name + "\",\"identifier\":\"" + identifier +
               "\",\"map\":\"hills\",\"game_mode\":" + "\"ctf\",\"country\":\"" + country +
               "\",\"players_current\":" + std::to_string(players) + ",\"players_max\":16}";
    }
    void point_client_at(const http_fixture& services) {
        harness_set_config_value(client.dir, "serverlist_host", services.url());
        harness_set_config_value(client.dir, "services_host", services.url());
        harness_set_config_value(client.dir, "lan_broadcast", lan_address);
    }
    // Where the client looks for local servers; nothing listens there unless a test binds it.
    const std::string lan_address = test_own_loopback_address();
    unsigned long start_browser() {
        EXPECT_TRUE(client.start(x.display, {}));
        const unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
        EXPECT_NE(window, 0u) << client.output();
        return window;
    }
    void click(unsigned long window, int wx, int wy) {
        const std::string w = std::to_string(window);
        harness_xdotool(x.display, "mousemove --window " + w + " " + std::to_string(wx) + " " + std::to_string(wy));
        usleep(300000);
        harness_xdotool(x.display, "click 1");
    }
    // A control takes a click once the pointer has rested on it for a frame or two; a busy
    // client (a sanitizer build, a loaded machine) may draw fewer frames than that before
    // the button goes down. Clicks again until `done` holds; false after `tries` clicks.
    bool click_until(unsigned long window, int wx, int wy, const std::function<bool()>& done, int tries = 4) {
        for (int i = 0; i < tries; i++) {
            click(window, wx, wy);
            if (harness_wait_for(done, 5))
                return true;
        }
        return false;
    }
    // Whether the window shows at least `count` pixels of the colour test in the rectangle.
    template <typename F>
    bool shows(unsigned long window, unsigned x0, unsigned y0, unsigned x1, unsigned y1, int count, F colour) {
        harness_image image;
        if (!take_screenshot(window, image))
            return false;
        int n = 0;
        for (unsigned y = y0; y < y1; y++)
            for (unsigned x2 = x0; x2 < x1; x2++)
                n += colour(pixel(image, x2, y));
        return n >= count;
    }
};

TEST_F(MenusProgramTest, TheBrowserListsPingsJoinsAServerAndShowsWhyItEnded) {
    udp_responder answering([](const std::string& d) { return d == "HELLO" ? std::string("HI\0", 3) : ""; });
    udp_responder silent([](const std::string&) { return std::string(); });
    udp_responder local(
        [](const std::string& d) {
            return d == "HELLOLAN" ? std::string(
                                         "{\"name\":\"Local practice\",\"game_mode\":\"ctf\",\"map\":\"hills\","
                                         "\"players_current\":1,\"players_max\":8}")
                                   : std::string();
        },
        32882, 32891, lan_address);
    ASSERT_GE(local.port, 32882);
    ASSERT_LE(local.port, 32891);
    test_peer* peer = peer_start();
    ASSERT_NE(peer, nullptr);
    const std::string list = "[" + entry("Answering", "aos://127.0.0.1:" + std::to_string(answering.port), 5, "DE") +
                             "," + entry("Silent", "aos://127.0.0.1:" + std::to_string(silent.port), 0, "US") + "," +
                             entry("Scripted peer", "aos://16777343:" + std::to_string(peer_port(peer)), 1, "FR") + "]";
    http_fixture services({{"/serverlist.json", list}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
    point_client_at(services);
    const unsigned long window = start_browser();
    ASSERT_NE(window, 0u);

    ASSERT_TRUE(harness_wait_for([&] { return answering.count("HELLO") >= 1; }, 30)) << client.output();
    ASSERT_TRUE(harness_wait_for([&] { return local.count("HELLOLAN") >= 1; }, 30)) << client.output();
    // Both answers are in the list: the local server's and the answering one's pings are drawn
    // in full green, which the dimmed background never reaches; the silent one's is "?".
    harness_image image;
    ASSERT_TRUE(harness_wait_for(
        [&] {
            if (!take_screenshot(window, image))
                return false;
            int green_rows = 0;
            for (int row = 0; row < 4; row++) {
                bool green = false;
                const unsigned y0 = static_cast<unsigned>(first_row_y + row * row_step - 8);
                for (unsigned y = y0; y < y0 + 16; y++)
                    for (unsigned x2 = 620; x2 < 700; x2++) {
                        const rgb c = pixel(image, x2, y);
                        green |= c.g >= 250 && c.r <= 5 && c.b <= 5;
                    }
                green_rows += green;
            }
            return green_rows == 2;
        },
        20))
        << client.output();

    // The local server is listed first: clicking the first row connects to it (a datagram
    // that is not the discovery reaches its port). It is no game server, so the attempt
    // fails and the title names no server.
    ASSERT_TRUE(click_until(window, players_x, first_row_y, [&] {
        return local.received().size() > local.count("HELLOLAN");
    })) << client.output();
    EXPECT_TRUE(harness_wait_for([&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5"; }, 20))
        << harness_window_name(x.display, window);

    // The silent server got four HELLOs, two seconds apart, and no fifth once given up.
    ASSERT_TRUE(harness_wait_for([&] { return silent.count("HELLO") >= 4; }, 30)) << client.output();
    // A fifth would come two seconds after the fourth; the wait also outlasts the failed
    // attempt's notice over the rows.
    EXPECT_FALSE(harness_wait_for([&] { return silent.count("HELLO") >= 5; }, 3.5)) << client.output();
    const auto hellos = silent.received();
    ASSERT_EQ(hellos.size(), 4u);
    for (size_t i = 1; i < hellos.size(); i++)
        EXPECT_GT(hellos[i].first - hellos[i - 1].first, 1.5) << i;

    // Rows: the local server, "Answering" (5 players), the scripted peer (1), "Silent" (0).
    ASSERT_TRUE(click_until(window, players_x, first_row_y + 2 * row_step, [&] {
        return !peer_connections(peer).empty();
    })) << client.output();
    ASSERT_TRUE(peer_wait_connected(peer, 30)) << client.output();
    EXPECT_TRUE(harness_wait_for(
        [&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5 - Scripted peer"; }, 20))
        << harness_window_name(x.display, window);

    // A server that ends the connection within its first second is taken for one that
    // refuses the protocol version (the client then tries the other one): the join has
    // settled once that second is over and the browser has given way to the game.
    const harness_image browser = image;
    EXPECT_TRUE(screenshot_until(window, image, [&](const harness_image& i) {
        int changed = 0;
        for (unsigned y = 4; y < 24; y++)
            for (unsigned x2 = 105; x2 < 695; x2++) {
                const rgb p = pixel(browser, x2, y), q = pixel(i, x2, y);
                changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 60;
            }
        return changed > 2000;
    })) << "the browser never gave way to the game: " << image.path;
    // Kicked with a reason: back in the browser, which asks for the list again, with the
    // reason shown in a notice over the list (its plain window background covers the rows).
    peer_send_chat(peer, 255, 2, "Flooding chat");  // the server's own words for the kick
    peer_disconnect(peer, 10);
    EXPECT_TRUE(harness_wait_for([&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5"; }, 20))
        << harness_window_name(x.display, window);
    EXPECT_TRUE(harness_wait_for([&] { return services.requests("/serverlist.json") >= 2; }, 20));
    EXPECT_TRUE(harness_wait_for(
        [&] { return client.output().find("server disconnected! reason: Flooding chat") != std::string::npos; }, 20))
        << client.output();
    ASSERT_TRUE(take_screenshot(window, image)) << client.output();
    int plain = 0;
    for (unsigned y = 320; y < 340; y++)
        for (unsigned x2 = 270; x2 < 530; x2++) {
            const rgb c = pixel(image, x2, y);
            plain += c.r == notice_grey && c.g == notice_grey && c.b == notice_grey;
        }
    EXPECT_GT(plain, 260 * 20 / 2) << image.path;
    // "Reason:" and the reason in its first row.
    int text = 0;
    for (unsigned y = 276; y < 300; y++)
        for (unsigned x2 = 255; x2 < 545; x2++)
            text += pixel(image, x2, y).r > 200;
    EXPECT_GT(text, 60) << image.path;
    peer_stop(peer);
}

TEST_F(MenusProgramTest, AnEmptyArrayOrAnObjectListsNoServers) {
    http_fixture services({{"/serverlist.json", "[" + entry("Only one", "aos://127.0.0.1:9", 3, "DE") + "]"},
                           {"/gh/version/", "v0.1.5"},
                           {"/gh/news/", "[]"}});
    point_client_at(services);
    const unsigned long window = start_browser();
    ASSERT_NE(window, 0u);
    // The label of the tab row and the first server row, as three answers leave them.
    harness_image listed, empty_array, object;
    auto differing = [](const harness_image& a, const harness_image& b, unsigned x0, unsigned x1, unsigned y0,
                        unsigned y1) {
        int n = 0;
        for (unsigned y = y0; y < y1; y++)
            for (unsigned x2 = x0; x2 < x1; x2++) {
                const rgb p = pixel(a, x2, y), q = pixel(b, x2, y);
                n += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 60;
            }
        return n;
    };
    // Inside the label's cell, clear of its edges: the picture behind the menu shows through
    // the gaps between the cells and may differ there by a pixel from one frame to the next.
    const unsigned label_x0 = 532, label_x1 = 644, label_y0 = 4, label_y1 = 24;
    const unsigned row_y0 = first_row_y - 8, row_y1 = first_row_y + 8;
    // Asks for the list once more (unless it is the first answer) and gives what the browser
    // then shows, once `shows` holds of it; false when it never does.
    auto refresh_with = [&](const std::string& answer, int requests, harness_image& out,
                            const std::function<bool(const harness_image&)>& shows, double seconds = 20) {
        if (!answer.empty()) {
            services.set("/serverlist.json", answer);
            EXPECT_TRUE(click_until(window, 650, 222,  // "Refresh"
                                    [&] { return services.requests("/serverlist.json") == requests; }));
        }
        EXPECT_TRUE(harness_wait_for([&] { return services.requests("/serverlist.json") == requests; }, 30));
        return screenshot_until(window, out, shows, seconds);
    };
    // The row is drawn once the answer has been read (a slow machine may take a while).
    EXPECT_TRUE(refresh_with("", 1, listed, [&](const harness_image& i) {
        int bright = 0;
        for (unsigned y = row_y0; y < row_y1; y++)
            for (unsigned x2 = 120; x2 < 400; x2++)
                bright += pixel(i, x2, y).r > 200;
        return bright > 50;
    })) << client.output();
    // The server's row and its label are gone with the empty array...
    EXPECT_TRUE(refresh_with("[]", 2, empty_array, [&](const harness_image& i) {
        return differing(listed, i, label_x0, label_x1, label_y0, label_y1) > 50 &&
               differing(listed, i, 120, 680, row_y0, row_y1) > 100;
    })) << client.output();
    // ... and the object gives the same label ("No servers") and no row either: neither
    // changes in the seconds after the answer.
    EXPECT_FALSE(refresh_with(
        "{\"servers\":[]}", 3, object,
        [&](const harness_image& i) {
            return differing(empty_array, i, label_x0, label_x1, label_y0, label_y1) >= 10 ||
                   differing(empty_array, i, 120, 680, row_y0, row_y1) >= 50;
        },
        2))
        << object.path;
    EXPECT_TRUE(client.pid > 0 && kill(client.pid, 0) == 0);
}

TEST_F(MenusProgramTest, TheSettingsScreenWritesAChangedValueAndKeepsUnknownLines) {
    http_fixture services({{"/serverlist.json", "[]"}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
    point_client_at(services);
    std::string config = test_read_text(client.dir + "/config.ini");
    const size_t client_section = config.find("[client]");
    ASSERT_NE(client_section, std::string::npos);
    config.insert(config.find('\n', client_section) + 1, "future_option = kept as it was\n");
    test_write_text(client.dir + "/config.ini", config);
    ASSERT_NE(config.find("show_fps"), std::string::npos);

    const unsigned long window = start_browser();
    ASSERT_NE(window, 0u);
    // The "Settings" tab turns yellow.
    ASSERT_TRUE(click_until(window, 243, 13, [&] {
        return shows(window, 200, 4, 290, 24, 20, [](rgb c) { return c.r > 200 && c.g > 200 && c.b < 60; });
    })) << client.output();
    // The "Show fps" check box gets its white tick.
    ASSERT_TRUE(click_until(window, 491, 451, [&] {
        return shows(window, 483, 443, 500, 460, 10, [](rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; });
    })) << client.output();
    ASSERT_TRUE(click_until(window, 566, 523,  // "Apply changes"
                            [&] { return harness_config_value(client.dir, "show_fps") == "1"; }))
        << test_read_text(client.dir + "/config.ini");
    EXPECT_EQ(harness_config_value(client.dir, "future_option"), "kept as it was");
}

}  // namespace
