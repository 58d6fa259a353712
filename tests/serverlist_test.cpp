/*
 * Exercises the server browser from the parsing of its downloads up to the pings, HTTP requests
 * and web links behind it. The parsing tests pass text in and check the returned vectors, while
 * the service tests run one round trip: serverlist_refresh starts the requests, serverlist_poll
 * takes in the answers, and a ping_worker then sends "HELLO" to the listed addresses. Tests share
 * the global browser, ping_queue and settings, so each sets up the state it needs, and the
 * ServerListServices fixture saves and restores the two host settings. Network peers are loopback
 * sockets owned by the test, and times are mostly passed in as numbers, which makes the expected
 * pings exact.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <lodepng.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/config.h"
#include "http_fixture.h"
#include "base/address.h"
#include "test_util.h"
#include "ui/ping.h"
#include "ui/serverlist.h"
#include "ui/web.h"
#include "ui/weblink.h"

namespace {

// Builds a row for the sorting and ping tests. Everything not passed in stays zero, so the
// identifier is empty until a test fills it. A ping of -1 means not measured yet.
server_entry entry(const char* name, const char* country, int players, int ping) {
    server_entry e = {};
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.country, sizeof e.country, "%s", country);
    e.players_current = players;
    e.ping = ping;
    return e;
}

// The text starts with a UTF-8 byte order mark, which must not stop the parse. Elements that are
// not objects still take a row, so the trailing 7 makes the count 3. A fraction is cut rather than
// rounded (12.9 gives 12), and "ctf-extended" is cut to the 7 characters the mode field holds.
TEST(ServerListTest, ParsesEntriesWithTheirLimitsAndIgnoresOtherShapes) {
    const char* text =
        "\xEF\xBB\xBF[{\"name\":\"A very long server name that goes on and on\",\"identifier\":"
        "\"aos://16777343:32887\",\"map\":\"hallway\",\"game_mode\":\"ctf-extended\","
        "\"country\":\"DEU\",\"players_current\":12.9,\"players_max\":32},"
        "{\"name\":5,\"players_current\":\"many\"}, 7]";
    const std::vector<server_entry> list = serverlist_parse(text);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].name, "A very long server name that go");  // 31 characters
    EXPECT_STREQ(list[0].mode, "ctf-ext");
    EXPECT_STREQ(list[0].country, "DEU");
    EXPECT_STREQ(list[0].identifier, "aos://16777343:32887");
    EXPECT_EQ(list[0].players_current, 12);
    EXPECT_EQ(list[0].players_max, 32);
    EXPECT_EQ(list[0].ping, -1);
    EXPECT_STREQ(list[1].name, "");  // not a string: empty
    EXPECT_EQ(list[1].players_current, 0);
    EXPECT_STREQ(list[2].name, "");  // not an object: an empty row
    for (const char* other : {"[]", "{\"name\":\"x\"}", "not json", ""})
        EXPECT_TRUE(serverlist_parse(other).empty()) << other;
}

TEST(ServerListTest, DefaultOrderAndColumnSorts) {
    {
        // The list is also written by the ping worker, so it is replaced under the mutex. The
        // inner block releases the lock before serverlist_update is called.
        std::lock_guard lock(browser.mutex);
        browser.list = {entry("b", "DE", 5, 80), entry("a", "DE", 5, 80), entry("c", "LAN", 0, 3),
                      entry("d", "US", 9, -1), entry("e", "US", 5, 20)};
    }
    // No entry has the identifier "none", so no ping is stored and only the sort is left to see.
    serverlist_update(nullptr, 0, "none");  // re-sorts by the default order
    auto names = [] {
        std::string s;
        for (const server_entry& e : browser.list)
            s += e.name;
        return s;
    };
    // c leads as the LAN entry in spite of its 0 players, then d with 9 players. e, a and b tie at
    // 5, with e at 20 ms ahead of the two at 80 ms. a and b differ only in name, so a comes first.
    EXPECT_EQ(names(), "cdeab");
    serverlist_sort(SERVERLIST_PING);
    EXPECT_EQ(names(), "dceab");  // unmeasured first
    serverlist_sort(SERVERLIST_NAME);
    EXPECT_EQ(names(), "abcde");
    // f has one player against c's none, so it goes in front of c within the LAN group, and the
    // rest return to the order seen at the start.
    server_entry lan = entry("f", "LAN", 1, 5);
    serverlist_update(&lan, 0, nullptr);  // a local answer sorts by default again
    EXPECT_EQ(names(), "fcdeab");
}

TEST(ServerListTest, PingResultsAreRoundedUpMilliseconds) {
    {
        std::lock_guard lock(browser.mutex);
        browser.list = {entry("a", "DE", 1, -1)};
        snprintf(browser.list[0].identifier, sizeof browser.list[0].identifier, "aos://1.2.3.4");
    }
    // The time is in seconds: 0.0421 s is 42.1 ms, which is rounded up to 43. The entry to update
    // is found by its identifier text.
    serverlist_update(nullptr, 0.0421f, "aos://1.2.3.4");
    EXPECT_EQ(browser.list[0].ping, 43);
}

// The version must match to the last character: a trailing newline, a shorter number or an empty
// answer each count as outdated. The Base64 text is broken by a newline between its groups, "aGVs"
// giving "hel" and "bG8=" giving "lo".
TEST(ServerListTest, VersionAndBase64) {
    EXPECT_FALSE(serverlist_version_outdated("v0.1.5"));
    EXPECT_TRUE(serverlist_version_outdated("v0.1.5\n"));
    EXPECT_TRUE(serverlist_version_outdated("v0.1.6"));
    EXPECT_TRUE(serverlist_version_outdated("v0.1"));
    EXPECT_TRUE(serverlist_version_outdated(""));
    const std::vector<unsigned char> hello = serverlist_base64_decode("aGVs\nbG8=");
    EXPECT_EQ(std::string(hello.begin(), hello.end()), "hello");
}

// Encodes three bytes at a time as a 24-bit number cut into four 6-bit indexes. Bytes missing at
// the end count as zero and their characters become '='. For the single byte "M" (0x4D), v is
// 0x4D0000, the indexes are 19 and 16, and the result is "TQ==".
std::string base64(const unsigned char* data, size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        uint32_t v = data[i] << 16 | (i + 1 < size ? data[i + 1] << 8 : 0) | (i + 2 < size ? data[i + 2] : 0);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += i + 1 < size ? alphabet[v >> 6 & 63] : '=';
        out += i + 2 < size ? alphabet[v & 63] : '=';
    }
    return out;
}

// A grey PNG picture of w x h in Base64.
std::string png_base64(unsigned w, unsigned h) {
    // Four bytes a pixel, alpha included. The width is widened to size_t first so that the product
    // is not computed in 32 bits.
    const std::vector<unsigned char> pixels(size_t{w} * h * 4, 128);
    unsigned char* png = nullptr;
    size_t png_size = 0;
    EXPECT_EQ(lodepng_encode32(&png, &png_size, pixels.data(), w, h), 0u);
    std::string out = base64(png, png_size);
    // lodepng allocates the output with malloc and hands it to the caller, so it is released with
    // free once base64 has copied it into a string.
    free(png);
    return out;
}

// The picture takes the whole way back: pixels to PNG, PNG to Base64, Base64 into the JSON, and
// the parser undoes all of it. A picture that cannot be decoded costs the tile its image, not its
// place in the list.
TEST(ServerListTest, NewsTilesWithPicturesAndTheEmptyTile) {
    unsigned char* png = nullptr;
    size_t png_size = 0;
    // Two opaque pixels, red and blue, as RGBA bytes. The differing width and height would show a
    // swap of the two.
    const unsigned char pixels[2 * 1 * 4] = {255, 0, 0, 255, 0, 0, 255, 255};
    ASSERT_EQ(lodepng_encode32(&png, &png_size, pixels, 2, 1), 0u);
    const std::string b64 = base64(png, png_size);
    free(png);
    const std::string text =
        "[{\"caption\":\"Hello\",\"url\":\"aos://1.2.3.4\",\"tilesize\":2,"
        "\"color\":255,\"image\":\"" +
        b64 + "\"},{\"image\":\"!!!\"}]";
    const std::vector<news_entry> news = serverlist_parse_news(text.c_str());
    ASSERT_EQ(news.size(), 2u);
    EXPECT_STREQ(news[0].caption, "Hello");
    EXPECT_STREQ(news[0].url, "aos://1.2.3.4");
    EXPECT_EQ(news[0].tilesize, 2);
    EXPECT_EQ(news[0].color, 255);
    EXPECT_EQ(news[0].image.width, 2);
    EXPECT_TRUE(news[1].image.pixels.empty());  // does not decode: untextured
    // An empty array, a plain object and text that is not JSON all give one blank tile, so the
    // news has something to show in each of these cases.
    for (const char* other : {"[]", "{}", "oops"}) {
        const std::vector<news_entry> one = serverlist_parse_news(other);
        ASSERT_EQ(one.size(), 1u) << other;
        EXPECT_STREQ(one[0].caption, "");
    }
}

// The limit is 1024 pixels on each side, and 1024 itself still passes. Each side is tested alone
// with the other at 1, so 1025x1 is refused for its width and not for its area. A refused picture
// leaves the tile in place with a width of 0 and no pixels.
TEST(ServerListTest, NewsPicturesLargerThanATileNeedsAreRefusedBeforeDecoding) {
    struct row {
        unsigned w, h;
        bool kept;
    };
    for (const row& r : {row{1, 1, true}, row{1024, 1, true}, row{1, 1024, true}, row{1025, 1, false},
                         row{1, 1025, false}}) {
        const std::string text = "[{\"caption\":\"c\",\"tilesize\":1,\"image\":\"" + png_base64(r.w, r.h) + "\"}]";
        const std::vector<news_entry> news = serverlist_parse_news(text.c_str());
        ASSERT_EQ(news.size(), 1u);
        EXPECT_EQ(news[0].image.width, r.kept ? static_cast<int>(r.w) : 0) << r.w << "x" << r.h;
        // pixels holds one element per pixel, not one per colour byte, so 1024x1 gives 1024
        // elements.
        EXPECT_EQ(news[0].image.pixels.size(), r.kept ? size_t{r.w} * r.h : 0u) << r.w << "x" << r.h;
    }
}

// Fractions inside the range are kept as they are, negative sizes and text become 0, and large
// ones stop at the maximum. 1e300 does not fit a float at all, so that row checks that the limit
// holds for values beyond the type's range too.
TEST(ServerListTest, NewsTilesizesStayInRangeAndAtMost31TilesAreKept) {
    struct row {
        const char* tilesize;
        float kept;
    };
    for (const row& r : {row{"1.5", 1.5f}, row{"1e12", SERVERLIST_NEWS_MAX_TILESIZE}, row{"1e300", 8}, row{"0", 0},
                         row{"-1", 0}, row{"-1e12", 0}, row{"\"wide\"", 0}}) {
        const std::string text = std::string("[{\"caption\":\"c\",\"tilesize\":") + r.tilesize + "}]";
        const std::vector<news_entry> news = serverlist_parse_news(text.c_str());
        ASSERT_EQ(news.size(), 1u);
        EXPECT_EQ(news[0].tilesize, r.kept) << r.tilesize;
    }
    std::string many = "[";
    // 40 tiles are offered and 31 kept. The tile at index 30 is "News 30", which shows that the
    // cut takes the end of the list and keeps the order.
    for (int i = 0; i < 40; i++)
        many += std::string(i ? "," : "") + "{\"caption\":\"News " + std::to_string(i) + "\",\"tilesize\":1}";
    many += "]";
    const std::vector<news_entry> news = serverlist_parse_news(many.c_str());
    ASSERT_EQ(news.size(), SERVERLIST_NEWS_MAX);
    EXPECT_STREQ(news[30].caption, "News 30");
}

// 60000 rows are more than the list takes. Names carry their index, so the last kept row must be
// "s" followed by the maximum less one, which proves that the first rows are kept without gaps.
TEST(ServerListTest, AHugeListIsCutToTheFirstEntries) {
    std::string text = "[";
    for (int i = 0; i < 60000; i++)
        text += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"identifier\":\"aos://127.0.0.1:1\"}";
    text += "]";
    const std::vector<server_entry> list = serverlist_parse(text.c_str());
    ASSERT_EQ(list.size(), SERVERLIST_MAX_ENTRIES);
    EXPECT_STREQ(list[0].name, "s0");
    EXPECT_STREQ(list.back().name, ("s" + std::to_string(SERVERLIST_MAX_ENTRIES - 1)).c_str());
}

// A one-shot HTTP server on loopback: answers the first request with `answer` and closes.
struct http_once {
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns and waits in the backlog until accept runs. The answer is captured by
    // copy because the thread outlives the parameter. The thread also holds this, so the object
    // must stay where it was built.
    explicit http_once(std::string answer) {
        listener = test_bind_loopback(SOCK_STREAM, &port);
        listen(listener, 1);
        thread = std::thread([this, answer] {
            int c = accept(listener, nullptr, nullptr);
            char buffer[2048];
            ssize_t n = recv(c, buffer, sizeof buffer - 1, 0);
            // Stored before the answer goes out, so a test that has received the answer finds the
            // request here without joining the thread. A failed or empty recv leaves it empty.
            request.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            send(c, answer.data(), answer.size(), 0);
            close(c);
        });
    }
    // The join waits for the one request to be served. Without a client the thread would stay in
    // accept and the destructor would not return, so a test must connect to each server it
    // creates.
    ~http_once() {
        thread.join();
        close(listener);
    }
    int listener;
    int port;
    std::string request;
    std::thread thread;
};

// Polls about once a millisecond for up to 5000 rounds. If the request is still running after
// that, WEB_PENDING is returned, which matches none of the expected results and fails the test
// instead of hanging it.
web_status wait(web_request* r) {
    web_status s = WEB_PENDING;
    for (int i = 0; i < 5000 && s == WEB_PENDING; i++) {
        s = web_request_poll(r);
        usleep(1000);
    }
    return s;
}

// The body is what follows the blank line after the headers. A 404 turns the request into
// WEB_FAILED although the answer arrived in full. Addresses that cannot be used yield a null
// request at once, so there is nothing to poll or free for them.
TEST(WebTest, GetsABodyAndRefusesErrorsAndOtherSchemes) {
    {
        http_once server("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nv0.1.5");
        web_request* r =
            web_request_start(("http://127.0.0.1:" + std::to_string(server.port) + "/gh/version/").c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(wait(r), WEB_COMPLETED);
        EXPECT_EQ(web_request_body(r), "v0.1.5");
        web_request_free(r);
        // rfind with position 0 can only match at the start, so this tests that the request begins
        // with this line.
        EXPECT_EQ(server.request.rfind("GET /gh/version/ HTTP/1.0", 0), 0u) << server.request;
    }
    {
        http_once server("HTTP/1.0 404 Not Found\r\n\r\nnope");
        web_request* r = web_request_start(("http://127.0.0.1:" + std::to_string(server.port) + "/").c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(wait(r), WEB_FAILED);
        web_request_free(r);
    }
    // These cover another scheme, a missing host, a port with far too many digits and a port with
    // a letter in it.
    for (const char* bad :
         {"https://127.0.0.1/", "file:///etc/passwd", "http://", "http://h:1234567890123456/", "http://h:80x/"})
        EXPECT_EQ(web_request_start(bad), nullptr) << bad;
}

// A UDP socket on loopback for the worker to talk to.
struct udp_peer {
    // Without arguments the loop runs once with port 0, which lets the system choose a free port.
    // With a range it takes the first port that can be bound.
    udp_peer(int from_port = 0, int to_port = 0, const char* host = "127.0.0.1") {
        s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
        for (int p = from_port; p <= to_port; p++) {
            ENetAddress a;
            enet_address_set_host_ip(&a, host);
            a.port = static_cast<enet_uint16>(p);
            if (enet_socket_bind(s, &a) == 0) {
                port = p;
                break;
            }
        }
        // Binding to port 0 does not tell which port was chosen, so the real one is read back from
        // the socket.
        ENetAddress bound;
        enet_socket_get_address(s, &bound);
        port = bound.port;
    }
    ~udp_peer() { enet_socket_destroy(s); }
    // Waits for one datagram, with 2000 tries half a millisecond apart, so a second or a little
    // more. Returns an empty string when nothing came, and otherwise leaves the sender in from,
    // which is the address to answer to.
    std::string receive(ENetAddress& from) {
        char data[600];
        // ENet's Unix header declares the data pointer first and the length second, and this
        // initializer depends on that order.
        ENetBuffer b = {data, sizeof data};
        for (int i = 0; i < 2000; i++) {
            int n = enet_socket_receive(s, &from, &b, 1);
            if (n > 0)
                return std::string(data, static_cast<size_t>(n));
            usleep(500);
        }
        return "";
    }
    void send(const ENetAddress& to, const std::string& text) {
        ENetBuffer b = {const_cast<char*>(text.data()), text.size()};
        enet_socket_send(s, &to, &b, 1);
    }
    ENetSocket s;
    int port = 0;
};

// Follows two jobs through one worker on times made up by the test. One peer answers and gets its
// ping, the other stays silent, is asked three more times and is then dropped with its ping still
// at -1.
TEST(PingTest, AnsweredPingsAreReportedAndSilentOnesRetriedThreeTimes) {
    ASSERT_EQ(enet_initialize(), 0);
    ping_init();
    udp_peer server, silent;
    {
        std::lock_guard lock(browser.mutex);
        browser.list = {entry("answers", "DE", 1, -1), entry("silent", "DE", 0, -1)};
        snprintf(browser.list[0].identifier, 32, "aos://127.0.0.1:%d", server.port);
        snprintf(browser.list[1].identifier, 32, "aos://127.0.0.1:%d", silent.port);
    }
    ping_worker w;
    w.ping_socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_socket_set_option(w.ping_socket, ENET_SOCKOPT_NONBLOCK, 1);
    // The worker's start time is 100 on the same made-up clock as the jobs, and the discovery is
    // directed at loopback.
    ping_worker_begin(w, 100, "127.0.0.1");
    for (udp_peer* p : {&server, &silent}) {
        ping_job job = {};
        enet_address_set_host_ip(&job.address, "127.0.0.1");
        job.address.port = static_cast<enet_uint16>(p->port);
        snprintf(job.identifier, sizeof job.identifier, "aos://127.0.0.1:%d", p->port);
        // The round trip is counted from this time. The answer is read at 100.0625, so the ping is
        // 62.5 ms. A sixteenth of a second is exact in a float, so rounding up cannot be upset by
        // a stray digit.
        job.sent = 100;
        queue_push(ping_queue, job);
        ENetBuffer b = {const_cast<char*>("HELLO"), 5};
        enet_socket_send(w.ping_socket, &job.address, &b, 1);
    }
    ENetAddress from;
    EXPECT_EQ(server.receive(from), "HELLO");
    // The length is given because the answer's third byte is a zero, where a string built from the
    // bare literal would end.
    server.send(from, std::string("HI\0", 3));
    // The worker's socket does not block, so a step taken before the answer has arrived would find
    // nothing.
    usleep(20000);
    EXPECT_TRUE(ping_worker_step(w, 100.0625f));
    EXPECT_EQ(browser.list[0].ping, 63);  // 62.5 ms, rounded up
    EXPECT_EQ(w.pending.count, 1u);     // the silent one
    EXPECT_EQ(silent.receive(from), "HELLO");
    // The steps are at about 102.1, 104.2 and 106.3, each 2.1 s after the last, and each must
    // bring another "HELLO" to the silent peer.
    for (int retry = 1; retry <= 3; retry++) {
        ping_worker_step(w, 100 + 2.1f * retry);
        EXPECT_EQ(silent.receive(from), "HELLO") << retry;
    }
    EXPECT_EQ(w.pending.count, 1u);
    // Past the local-network window, nothing pending: the worker may wait.
    EXPECT_FALSE(ping_worker_step(w, 100 + 2.1f * 4));
    // At about 108.4 the three retries are used up, so the job is dropped instead of being sent
    // again.
    EXPECT_EQ(w.pending.count, 0u);
    EXPECT_EQ(browser.list[1].ping, -1);
    enet_socket_destroy(w.ping_socket);
}

// Plays a local game server: it waits on a discovery port, receives "HELLOLAN" and answers with
// JSON. That answer has no country, ping or identifier, so the worker has to supply "LAN", the
// measured time and an address made from the sender.
TEST(PingTest, LocalServersAnswerTheBroadcastAndAreListedAsLan) {
    ASSERT_EQ(enet_initialize(), 0);
    // Broadcast to an address of the test's own: a practice server running on this machine
    // listens on a discovery port of 127.0.0.1 and would answer as well.
    const std::string own = test_own_loopback_address();
    // Takes the first free port of the discovery range. If none could be bound, the two range
    // checks below stop the test.
    udp_peer local(PING_LAN_FIRST_PORT, PING_LAN_LAST_PORT, own.c_str());
    ASSERT_GE(local.port, PING_LAN_FIRST_PORT);
    ASSERT_LE(local.port, PING_LAN_LAST_PORT);
    {
        std::lock_guard lock(browser.mutex);
        browser.list.clear();
    }
    ping_worker w;
    w.lan_socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_socket_set_option(w.lan_socket, ENET_SOCKOPT_NONBLOCK, 1);
    ping_worker_begin(w, 10, own.c_str());
    ENetAddress from;
    EXPECT_EQ(local.receive(from), "HELLOLAN");
    local.send(from,
               "{\"name\":\"Practice\",\"game_mode\":\"ctf\",\"map\":\"hills\","
               "\"players_current\":2,\"players_max\":16}");
    // The worker reads at most one reply a pass, and only once it has arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass uses the same time, 10.0123 against a start of 10, so the ping is 12.3 ms rounded
    // up to 13 however many passes the reply takes to arrive.
    while (browser.list.empty() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_TRUE(ping_worker_step(w, 10.0123f));
        usleep(1000);
    }
    ASSERT_EQ(browser.list.size(), 1u);
    const server_entry& e = browser.list[0];
    EXPECT_STREQ(e.country, "LAN");
    EXPECT_STREQ(e.name, "Practice");
    EXPECT_EQ(e.players_current, 2);
    EXPECT_EQ(e.ping, 13);
    // The sender's host as one number in network byte order read as is (lowest byte first).
    in_addr host{};
    ASSERT_EQ(inet_pton(AF_INET, own.c_str(), &host), 1);
    char expected[32];
    snprintf(expected, sizeof expected, "aos://%u:%u", host.s_addr, local.port);
    EXPECT_STREQ(e.identifier, expected);
    enet_socket_destroy(w.lan_socket);
}

// Fields of one entry for a table of answers: what is kept, cut or left empty.
TEST(ServerListTest, EntryFieldsFromMissingKeysWrongKindsAndLongText) {
    struct row {
        const char* json;
        const char* name;
        const char* map;
        const char* mode;
        const char* country;
        int players, max;
    };
    const row rows[] = {
        {"{}", "", "", "", "", 0, 0},
        {"{\"name\":null,\"map\":true,\"game_mode\":[\"ctf\"],\"country\":{}}", "", "", "", "", 0, 0},
        {"{\"players_current\":\"7\",\"players_max\":[8]}", "", "", "", "", 0, 0},
        {"{\"players_current\":-3,\"players_max\":1e20}", "", "", "", "", -3, 2147483647},
        {"{\"map\":\"a_map_name_of_thirty_letters!\",\"country\":\"LANX\"}", "", "a_map_name_of_thirty", "", "LAN", 0,
         0},
        {"{\"name\":\"caf\\u00e9\",\"game_mode\":\"tc\"}", "caf\xC3\xA9", "", "tc", "", 0, 0},
    };
    for (const row& r : rows) {
        // Each row is parsed with and without a byte order mark and must give the same result.
        for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
            const std::string text = prefix + "[" + r.json + "]";
            const std::vector<server_entry> list = serverlist_parse(text.c_str());
            ASSERT_EQ(list.size(), 1u) << text;
            EXPECT_STREQ(list[0].name, r.name) << text;
            EXPECT_STREQ(list[0].map, r.map) << text;
            EXPECT_STREQ(list[0].mode, r.mode) << text;
            EXPECT_STREQ(list[0].country, r.country) << text;
            EXPECT_EQ(list[0].players_current, r.players) << text;
            EXPECT_EQ(list[0].players_max, r.max) << text;
            EXPECT_EQ(list[0].ping, -1);
        }
    }
}

// Padding does not end the text: in "TW=Fu" the '=' is passed over and the four letters still give
// "Man". Without padding, the 7 characters of "aGVsbG8" carry 42 bits, which make 5 whole bytes
// with 2 bits dropped. "+/8=" covers the last two letters of the alphabet, 62 and 63.
TEST(ServerListTest, Base64SkipsPaddingAndCharactersOutsideTheAlphabet) {
    struct row {
        const char* text;
        const char* bytes;
    };
    const row rows[] = {
        {"", ""},         {"TQ==", "M"},       {"TWE=", "Ma"},       {"TWFu", "Man"},      {"T W\nF u", "Man"},
        {"TW=Fu", "Man"}, {"!!TWFu$$", "Man"}, {"aGVsbG8", "hello"}, {"+/8=", "\xFB\xFF"},
    };
    for (const row& r : rows) {
        const std::vector<unsigned char> out = serverlist_base64_decode(r.text);
        EXPECT_EQ(std::string(out.begin(), out.end()), r.bytes) << r.text;
    }
}

TEST(ServerListTest, RetryDelaysGrowFromOneSecondToThirty) {
    // The delay doubles with each failure and is capped: 16 s after index 4, then 30 instead of
    // 32.
    const float expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int failures = 0; failures < 8; failures++)
        EXPECT_EQ(serverlist_retry_delay(failures), expected[failures]) << failures;
    // A very high count must still give the cap, so the doubling may not overflow on the way.
    EXPECT_EQ(serverlist_retry_delay(1000000), 30);
}

// The time that serverlist code sees in the ServerListServices tests. It moves only when a test
// adds to it, so retry delays pass without real waiting.
double fake_now = 0;
double fake_clock() {
    return fake_now;
}

// Polls until no request is left running (or the rounds run out).
void poll_until_idle() {
    for (int i = 0; i < 4000 && serverlist_busy(); i++) {
        serverlist_poll();
        usleep(1000);
    }
}

// Gives each test a reset server list, the fake clock at 100 and its own host settings. Since
// settings is global, the two hosts are copied in SetUp and written back in TearDown, after the
// reset and with the clock handed back.
struct ServerListServices : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(enet_initialize(), 0);
        ping_init();
        serverlist_reset_for_tests();
        serverlist_set_clock(fake_clock);
        fake_now = 100;
        snprintf(saved_list, sizeof saved_list, "%s", settings.serverlist_host);
        snprintf(saved_services, sizeof saved_services, "%s", settings.services_host);
    }
    void TearDown() override {
        serverlist_reset_for_tests();
        serverlist_set_clock(nullptr);
        snprintf(settings.serverlist_host, sizeof settings.serverlist_host, "%s", saved_list);
        snprintf(settings.services_host, sizeof settings.services_host, "%s", saved_services);
    }
    // Can be called in the middle of a test: requests started later go to the new addresses. Text
    // longer than the settings fields is cut.
    void point_at(const std::string& list, const std::string& services) {
        snprintf(settings.serverlist_host, sizeof settings.serverlist_host, "%s", list.c_str());
        snprintf(settings.services_host, sizeof settings.services_host, "%s", services.c_str());
    }
    char saved_list[32], saved_services[32];
};

// Walks through the retry cycle: the list fails, waits 1, 2 and then 4 seconds on the fake clock,
// and recovers once a service answers. Each step moves the clock just past the current delay, so
// the next poll must start a request.
TEST_F(ServerListServices, AnUnreachableListIsAskedForAgainAfterAGrowingDelay) {
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(test_closed_port());
    point_at(nowhere, nowhere);
    serverlist_refresh();
    poll_until_idle();
    EXPECT_TRUE(serverlist_unreachable());
    EXPECT_FALSE(serverlist_fetching());
    // The first failure sets a delay of 1 s, and each further one doubles it.
    EXPECT_EQ(serverlist_retry_in(), 1);
    // The clock stands still: however often the frame polls, nothing starts.
    for (int i = 0; i < 50; i++)
        serverlist_poll();
    EXPECT_FALSE(serverlist_fetching());
    // A retry asks for the list alone: an address being typed stays.
    snprintf(browser.address, sizeof browser.address, "aos://10.0.0");
    fake_now += 1.01f;
    serverlist_poll();
    EXPECT_TRUE(serverlist_fetching());
    EXPECT_STREQ(browser.address, "aos://10.0.0");
    poll_until_idle();
    EXPECT_EQ(serverlist_retry_in(), 2);
    fake_now += 2.01f;
    serverlist_poll();
    poll_until_idle();
    EXPECT_EQ(serverlist_retry_in(), 4);

    // Once the service answers, the list is there and the delay starts over.
    http_fixture service({{"/serverlist.json", "[]"}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
    point_at(service.url(), service.url());
    fake_now += 4.01f;
    serverlist_poll();
    poll_until_idle();
    EXPECT_FALSE(serverlist_unreachable());
    EXPECT_EQ(serverlist_retry_in(), 0);
    // The earlier attempts went to the closed port, so the service has seen exactly the one retry
    // that succeeded.
    EXPECT_EQ(service.requests("/serverlist.json"), 1);
}

// The answer is 6 + 64 = 70 bytes, too long for a version. It must not be compared at all, or it
// would count as outdated for not being "v0.1.5". The same version without the spaces is then
// accepted and reported.
TEST_F(ServerListServices, AnOversizedVersionAnswerCountsAsFailed) {
    http_fixture service(
        {{"/serverlist.json", "[]"}, {"/gh/version/", "v0.1.6" + std::string(64, ' ')}, {"/gh/news/", "[]"}});
    point_at(service.url(), service.url());
    serverlist_refresh();
    poll_until_idle();
    // Shows that the version was really asked for, so the flag below is false because of the
    // answer and not for lack of one.
    EXPECT_EQ(service.requests("/gh/version/"), 1);
    EXPECT_FALSE(browser.version_outdated);
    service.set("/gh/version/", "v0.1.6");
    serverlist_refresh();
    poll_until_idle();
    EXPECT_TRUE(browser.version_outdated);
}

// The first two entries name the same host, once as a single number and once with dots, but with
// different ports, so each peer can tell that its own form was understood. The third stays in the
// list without being queued.
TEST_F(ServerListServices, ListedServersArePingedAtTheirAddresses) {
    udp_peer numeric, dotted;
    const std::string list = "[{\"name\":\"n\",\"identifier\":\"aos://16777343:" + std::to_string(numeric.port) +
                             "\"},{\"name\":\"d\",\"identifier\":\"aos://127.0.0.1:" + std::to_string(dotted.port) +
                             "\"},{\"name\":\"x\",\"identifier\":\"nowhere\"}]";
    http_fixture service({{"/serverlist.json", list}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
    point_at(service.url(), service.url());
    serverlist_refresh();
    poll_until_idle();
    ASSERT_EQ(browser.list.size(), 3u);
    EXPECT_EQ(queue_count(ping_queue), 2u);  // the entry without an address is not pinged
    // The worker sends the "HELLO"s.
    ping_worker w;
    w.ping_socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_socket_set_option(w.ping_socket, ENET_SOCKOPT_NONBLOCK, 1);
    ping_worker_step(w, 100);
    enet_socket_destroy(w.ping_socket);
    for (udp_peer* p : {&numeric, &dotted}) {
        ENetAddress from;
        EXPECT_EQ(p->receive(from), "HELLO");
    }
    // Both forms get port 32887 when the address names none.
    network_address a;
    ASSERT_TRUE(network_parse_address("aos://16777343", a));
    EXPECT_STREQ(a.host, "127.0.0.1");
    EXPECT_EQ(a.port, 32887);
    ASSERT_TRUE(network_parse_address("aos://10.1.2.3", a));
    EXPECT_EQ(a.port, 32887);
    // The queue is global, and jobs left in it would be picked up by a later test's worker.
    ping_queue_clear();
}

// Follows a local server that the public list names as well. The two are matched by identifier,
// the local entry wins, and it stays ahead of a public server with more players.
TEST_F(ServerListServices, LocalServersStayListedFirstWhenThePublicListArrives) {
    // The local server is on the public list too: it is listed once, as the local one.
    const std::string list =
        "[{\"name\":\"Public\",\"identifier\":\"aos://10.9.8.7\",\"players_current\":9},"
        "{\"name\":\"Also local\",\"identifier\":\"aos://16777343:32887\"}]";
    http_fixture service({{"/serverlist.json", list}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
    point_at(service.url(), service.url());
    serverlist_refresh();
    // The local server answers the discovery twice (start-up and the refresh both ask)
    // before the public list is in.
    server_entry lan = entry("Local", "LAN", 1, 4);
    // The same identifier as "Also local" in the public list. The updates come after the refresh
    // and before the first poll, so the entry is already there when the public list is taken in.
    snprintf(lan.identifier, sizeof lan.identifier, "aos://16777343:32887");
    serverlist_update(&lan, 0, nullptr);
    lan.ping = 3;
    serverlist_update(&lan, 0, nullptr);
    ASSERT_EQ(browser.list.size(), 1u);
    // The second answer replaced the first, so there is still one entry, now with the newer ping.
    EXPECT_EQ(browser.list[0].ping, 3);
    poll_until_idle();
    ASSERT_EQ(browser.list.size(), 2u);
    EXPECT_STREQ(browser.list[0].name, "Local");
    EXPECT_STREQ(browser.list[1].name, "Public");
    EXPECT_STREQ(browser.list[0].country, "LAN");
    EXPECT_EQ(queue_count(ping_queue), 2u);  // the list's entries are pinged
    // A refresh starts the discovery over: until the local server answers again it is the
    // public list's entry.
    serverlist_refresh();
    poll_until_idle();
    ASSERT_EQ(browser.list.size(), 2u);
    EXPECT_STREQ(browser.list[0].name, "Public");
    EXPECT_STREQ(browser.list[1].name, "Also local");
    ping_queue_clear();
}

// An object in place of the array counts as an answer without servers and not as a failure, so the
// list is not reported as unreachable.
TEST_F(ServerListServices, EmptyArraysAndObjectsGiveAnEmptyList) {
    for (const char* answer : {"[]", "{\"servers\":[1,2]}", "\xEF\xBB\xBF[]"}) {
        http_fixture service({{"/serverlist.json", answer}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
        point_at(service.url(), service.url());
        serverlist_refresh();
        poll_until_idle();
        EXPECT_TRUE(browser.list.empty()) << answer;
        EXPECT_FALSE(serverlist_unreachable()) << answer;
        EXPECT_EQ(browser.players, 0);
    }
}

// Processor time used by the calling thread alone, in seconds. Time spent sleeping or waiting for
// a processor is left out.
double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Polls until nothing is left running: the longest single serverlist_poll, by the wall clock
// and by this thread's own clock (what the frame spends itself, however busy the machine).
struct slowest_poll {
    double wall = 0, own = 0;
};
slowest_poll slowest_poll_until_idle() {
    slowest_poll slowest;
    for (int i = 0; i < 20000 && serverlist_busy(); i++) {
        const auto start = std::chrono::steady_clock::now();
        const double own_start = thread_seconds();
        serverlist_poll();
        slowest.own = std::max(slowest.own, thread_seconds() - own_start);
        slowest.wall =
            std::max(slowest.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        usleep(500);
    }
    return slowest;
}

// Sends 31 tiles with pictures of the largest accepted size. Each is 1024 * 1024 * 4 bytes, or 4
// MiB, once decoded, 124 MiB together, and no single poll may take 100 ms by the wall clock or 30
// ms of its own processor time. Work done on another thread does not count towards the second
// limit.
TEST_F(ServerListServices, NewsPicturesAreDecodedWithoutHoldingUpTheFrame) {
    const std::string picture = png_base64(1024, 1024);
    std::string news = "[";
    for (size_t i = 0; i < SERVERLIST_NEWS_MAX; i++)
        news += std::string(i ? "," : "") + "{\"caption\":\"c\",\"tilesize\":1,\"image\":\"" + picture + "\"}";
    news += "]";
    http_fixture service({{"/serverlist.json", "[]"}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", news}});
    point_at(service.url(), service.url());
    serverlist_refresh();
    const slowest_poll slowest = slowest_poll_until_idle();
    EXPECT_LT(slowest.wall, 0.1);
    EXPECT_LT(slowest.own, 0.03);
    ASSERT_TRUE(browser.news_loaded);
    ASSERT_EQ(browser.news.size(), SERVERLIST_NEWS_MAX);
    for (const news_entry& e : browser.news)
        EXPECT_EQ(e.image.width, 1024);
}

std::atomic<int> lookups{0};
// Stands in for a resolver that takes its time; every name is this machine.
int slow_resolver(ENetAddress* address, const char*) {
    lookups++;
    usleep(50000);
    return enet_address_set_host_ip(address, "127.0.0.1");
}

TEST_F(ServerListServices, HostNamesAreLookedUpByTheWorkerNotTheFrame) {
    ping_set_resolver(slow_resolver);
    lookups = 0;
    // Held by pointer because a udp_peer closes its socket when destroyed. A growing vector of
    // plain objects would copy them and destroy the old ones, closing sockets still in use.
    std::vector<std::unique_ptr<udp_peer>> servers;
    std::string list = "[";
    for (int i = 0; i < 10; i++) {
        servers.push_back(std::make_unique<udp_peer>());
        list += std::string(i ? "," : "") + "{\"name\":\"n" + std::to_string(i) + "\",\"identifier\":\"aos://localhost:" +
                std::to_string(servers.back()->port) + "\"}";
    }
    list += "]";
    http_fixture service({{"/serverlist.json", list}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
    point_at(service.url(), service.url());
    serverlist_refresh();
    EXPECT_LT(slowest_poll_until_idle().wall, 0.1);
    EXPECT_EQ(browser.list.size(), 10u);
    // A single lookup of 50 ms would stay under the time limit above, so the count is what shows
    // that polling made none.
    EXPECT_EQ(lookups, 0);
    // The worker looks them up one at a time, between its other work, and pings each.
    ping_worker w;
    w.ping_socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_socket_set_option(w.ping_socket, ENET_SOCKOPT_NONBLOCK, 1);
    ping_worker_step(w, 100);
    // Lookups alternate with steps until ping_worker_resolve returns false. All ten names must
    // then have been looked up once, and each peer must get its "HELLO".
    while (ping_worker_resolve(w))
        ping_worker_step(w, 100);
    EXPECT_EQ(lookups, 10);
    for (const auto& p : servers) {
        ENetAddress from;
        EXPECT_EQ(p->receive(from), "HELLO");
    }
    enet_socket_destroy(w.ping_socket);
    // The resolver is global, so it is taken out again before the next test.
    ping_set_resolver(nullptr);
    ping_queue_clear();
}

// 302 entries name one address, so the worker must send a single "HELLO" and give its answer to
// all of them. The entries themselves are not merged.
TEST_F(ServerListServices, EntriesForOneAddressShareOneHelloAndItsAnswer) {
    udp_peer target;
    const std::string port = std::to_string(target.port);
    // One server under three spellings, and many times under the first.
    std::string list = "[{\"name\":\"numeric\",\"identifier\":\"aos://16777343:" + port +
                       "\"},{\"name\":\"prefixed\",\"identifier\":\"xaos://127.0.0.1:" + port + "\"}";
    for (int i = 0; i < 300; i++)
        list += ",{\"name\":\"copy\",\"identifier\":\"aos://127.0.0.1:" + port + "\"}";
    list += "]";
    http_fixture service({{"/serverlist.json", list}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
    point_at(service.url(), service.url());
    serverlist_refresh();
    poll_until_idle();
    ASSERT_EQ(browser.list.size(), 302u);
    ping_worker w;
    w.ping_socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_socket_set_option(w.ping_socket, ENET_SOCKOPT_NONBLOCK, 1);
    ping_worker_step(w, 100);
    // Everything sent before the marker has arrived when the marker does.
    ENetAddress to;
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = static_cast<enet_uint16>(target.port);
    ENetBuffer mark = {const_cast<char*>("MARK"), 4};
    enet_socket_send(w.ping_socket, &to, &mark, 1);
    int hellos = 0;
    ENetAddress from = {}, hello_from = {};
    // Ends at the marker, or at an empty string if nothing more comes. The sender is kept apart
    // because reading the marker writes to from again.
    for (std::string d; (d = target.receive(from)) != "MARK" && !d.empty();) {
        hellos += d == "HELLO";
        hello_from = from;
    }
    EXPECT_EQ(hellos, 1);
    // One answer has to settle every entry. It is read at 100.25, a quarter second after the step
    // that sent the "HELLO", which gives exactly 250 ms.
    target.send(hello_from, std::string("HI\0", 3));
    for (int i = 0; i < 2000 && w.pending.count > 0; i++) {
        ping_worker_step(w, 100.25f);
        usleep(500);
    }
    for (const server_entry& e : browser.list)
        EXPECT_EQ(e.ping, 250) << e.name;
    enet_socket_destroy(w.ping_socket);
    ping_queue_clear();
}

// Resolves each name to this machine without delay, so "localhost" ends up at the same address as
// the entries written in numbers.
int loopback_lookup(ENetAddress* address, const char*) {
    return enet_address_set_host_ip(address, "127.0.0.1");
}

// The worker on its own thread while the frame replaces the list again and again: every entry
// ends up with the one answer of its address, which is asked once per list.
TEST_F(ServerListServices, ThreadedWorkerPingsWhileTheListIsReplaced) {
    ping_set_resolver(loopback_lookup);
    udp_peer target;
    // Shared between the test's thread, the answering thread and the worker, hence atomic.
    std::atomic<int> hellos{0};
    std::atomic<bool> stop{false};
    // A quiet receive returns after about a second, so this thread can take that long to notice
    // stop.
    std::thread answering([&] {
        while (!stop) {
            ENetAddress from;
            if (target.receive(from) == "HELLO") {
                hellos++;
                target.send(from, std::string("HI\0", 3));
            }
        }
    });
    const std::string port = std::to_string(target.port);
    std::string list = "[{\"name\":\"named\",\"identifier\":\"aos://localhost:" + port + "\"}";
    for (int i = 0; i < 50; i++)
        list += ",{\"name\":\"s" + std::to_string(i) + "\",\"identifier\":\"aos://127.0.0.1:" + port + "\"}";
    list += "]";
    http_fixture service({{"/serverlist.json", list}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}});
    point_at(service.url(), service.url());
    std::thread worker([&] {
        // The worker's sockets and pending jobs belong to this thread alone. It meets the frame
        // only through the shared queue and list, which is what this test puts under load.
        ping_worker w;
        w.ping_socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        enet_socket_set_option(w.ping_socket, ENET_SOCKOPT_NONBLOCK, 1);
        while (!stop) {
            // Real time here, not the fake clock, as the worker runs freely beside the test.
            ping_worker_step(w, ping_now());
            ping_worker_resolve(w);
            usleep(1000);
        }
        enet_socket_destroy(w.ping_socket);
    });
    const int lists = 5;
    for (int i = 0; i < lists; i++) {
        serverlist_refresh();
        poll_until_idle();
    }
    // The worker may be storing pings at this moment, so the list is read under its mutex. An
    // empty list does not count as done.
    auto all_pinged = [] {
        std::lock_guard lock(browser.mutex);
        return !browser.list.empty() &&
               std::all_of(browser.list.begin(), browser.list.end(), [](const server_entry& e) { return e.ping >= 0; });
    };
    for (int i = 0; i < 4000 && !all_pinged(); i++)
        usleep(1000);
    EXPECT_TRUE(all_pinged());
    // Must be set before the joins, since both threads loop until they see it. The resolver is put
    // back only after the worker has ended.
    stop = true;
    worker.join();
    answering.join();
    EXPECT_GE(hellos, 1);
    // All 51 entries share one address, so each of the 5 lists causes one "HELLO" at most. There
    // can be fewer, because a list may be replaced before the worker gets to it.
    EXPECT_LE(hellos, lists);
    ping_set_resolver(nullptr);
    ping_queue_clear();
}

// The request has a limit of 0.2 s, while wait gives up only after about 5 s and would then return
// WEB_PENDING. WEB_FAILED therefore comes from the request's own limit.
TEST(WebTest, ARequestThatNeverCompletesFailsAtItsTimeLimit) {
    http_fixture silent({}, true);
    web_request* r = web_request_start((silent.url() + "/serverlist.json").c_str(), WEB_MAX_BODY, 0.2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(wait(r), WEB_FAILED);
    web_request_free(r);
}

// The limit is inclusive: 64 bytes pass a limit of 64 and 65 fail.
TEST(WebTest, BodiesOverTheLimitFail) {
    http_fixture service({{"/64", std::string(64, 'x')}, {"/65", std::string(65, 'x')}});
    struct row {
        const char* path;
        web_status expected;
    };
    for (const row& r : {row{"/64", WEB_COMPLETED}, row{"/65", WEB_FAILED}}) {
        web_request* request = web_request_start((service.url() + r.path).c_str(), 64);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(wait(request), r.expected) << r.path;
        web_request_free(request);
    }
}

TEST(WeblinkTest, OnlyWebAddressesWithoutControlCharactersAreOpened) {
    struct row {
        const char* url;
        bool allowed;
    };
    // Characters that mean something to a shell, such as & and $( ), are allowed, while spaces and
    // newlines are not. A scheme without a host is refused, and so is text starting with a dash,
    // which a program could take for an option.
    const row rows[] = {
        {"https://example.org/", true},
        {"http://example.org/a?b=c&d=$(e)", true},
        {"https://", false},
        {"ftp://example.org/", false},
        {"file:///etc/passwd", false},
        {"aos://1.2.3.4", false},
        {"-help", false},
        {"http://a b", false},
        {"http://a\nb", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(weblink_allowed(r.url), r.allowed) << r.url;
    EXPECT_FALSE(weblink_allowed(nullptr));
}

// Uses a small script as the opener that records how many arguments it got and what they were. The
// address must arrive as one argument with its quotes, backticks and $ signs unchanged.
TEST(WeblinkTest, TheAddressReachesTheOpenerAsOneArgumentUntouched) {
    char dir[] = "/tmp/gh_weblink_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string opener = std::string(dir) + "/opener";
    const std::string out = std::string(dir) + "/args";
    {
        FILE* f = fopen(opener.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The script writes to a .part file and renames it when done, so the loop below sees
        // either no file or a complete one.
        fprintf(f, "#!/bin/sh\nprintf '%%s|' \"$#\" \"$@\" > %s.part && mv %s.part %s\n", out.c_str(), out.c_str(),
                out.c_str());
        // Closed before it is run, because Linux refuses to execute a file that is still open for
        // writing.
        fclose(f);
        chmod(opener.c_str(), 0755);
    }
    const char* url = "https://example.org/a;b&c|d$(touch x)`y` 'q'";
    EXPECT_FALSE(weblink_open_with(opener.c_str(), url));  // a space: refused
    // The same kind of address without spaces. A shell would expand ${IFS} to white space and run
    // the touch, so the text would not reach the opener unchanged.
    const char* clean = "https://example.org/a;b&c|d$(touch${IFS}x)`y`'q'";
    ASSERT_TRUE(weblink_open_with(opener.c_str(), clean));
    std::string args;
    // The opener may still be running when weblink_open_with returns, so its output is waited for,
    // for about 5 s at most.
    for (int i = 0; i < 5000 && args.empty(); i++) {
        if (FILE* f = fopen(out.c_str(), "r")) {
            char buffer[512] = {};
            fread(buffer, 1, sizeof buffer - 1, f);
            fclose(f);
            args = buffer;
        }
        usleep(1000);
    }
    // "1|" is the argument count, followed by the address and the separator the script prints
    // after each argument.
    EXPECT_EQ(args, std::string("1|") + clean + "|");
    EXPECT_NE(access((std::string(dir) + "/x").c_str(), F_OK), 0);
    // An opener that does not exist is reported to the caller as false.
    EXPECT_FALSE(weblink_open_with((std::string(dir) + "/missing").c_str(), "https://example.org/"));
    // The files go first, since rmdir removes only an empty directory.
    remove(out.c_str());
    remove(opener.c_str());
    rmdir(dir);
}

}  // namespace
