/*
 * Gives tests scratch folders, whole-file reads and writes, wildcard matching of log lines, and
 * loopback sockets. A log_capture diverts the log's console to a temporary file, and its text can
 * go to test_has_line, which matches it line by line. The working folder and the console belong to
 * the whole process, so the objects that change them put them back in their destructors.
 */
#include "test_util.h"

#include "base/log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

temp_dir::temp_dir(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gravelhorn-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
    if (enter) {
        previous = std::filesystem::current_path().string();
        std::filesystem::current_path(path);
    }
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // An empty previous means the folder was never entered. Otherwise the process steps out before
    // the removal; the error codes keep the destructor from throwing.
    if (!previous.empty())
        std::filesystem::current_path(previous, ec);
    std::filesystem::remove_all(path, ec);
}

std::string test_read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<unsigned char> test_read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void test_write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// In a pattern * stands for any run of characters, even none, and # for one digit; the whole text
// must match, so "a##" fits "a12" but not "a1".
static bool matches_from(const char* t, const char* p) {
    for (; *p; p++, t++) {
        if (*p == '*') {
            for (const char* rest = t;; rest++) {
                // Tried at the terminating zero too, so a trailing * can match nothing.
                if (matches_from(rest, p + 1))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*t)
            return false;
        if (*p == '#' ? !(*t >= '0' && *t <= '9') : *p != *t)
            return false;
    }
    return *t == 0;
}

bool test_matches(const std::string& text, const std::string& pattern) {
    return matches_from(text.c_str(), pattern.c_str());
}

bool test_has_line(const std::string& text, const std::string& pattern) {
    size_t start = 0;
    // With <= the empty piece after a final newline, or an empty text, is tested as a line too.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (test_matches(text.substr(start, end - start), pattern))
            return true;
        start = end + 1;
    }
    return false;
}

log_capture::log_capture() : file(tmpfile()) {
    log_set_console(file, false);
}

log_capture::~log_capture() {
    // The log must let go of the file before it is closed.
    log_set_console(nullptr, false);
    if (file)
        fclose(file);
}

std::string log_capture::text() const {
    std::string out;
    if (!file)
        return out;
    fflush(file);
    long end = ftell(file);
    rewind(file);
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, n);
    // Back to the old end, so later log lines are appended and can be read by another call.
    fseek(file, end, SEEK_SET);
    return out;
}

// Binds the first free port in the range and returns a socket the caller must close, or -1 with
// *port untouched.
int test_bind_loopback(int type, int* port, int first, int last, const char* host) {
    const int s = socket(AF_INET, type, 0);
    if (s < 0)
        return -1;
    const int yes = 1;
    if (type == SOCK_STREAM)
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, host, &a.sin_addr);
    bool bound = false;
    for (int p = first; p <= last && !bound; p++) {
        a.sin_port = htons(static_cast<uint16_t>(p));
        bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    if (!bound) {
        close(s);
        return -1;
    }
    socklen_t length = sizeof a;
    // Asks for the real port, since binding port 0 lets the system choose.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    *port = ntohs(a.sin_port);
    return s;
}

int test_closed_port() {
    int port = 0;
    const int s = test_bind_loopback(SOCK_STREAM, &port);
    // Closing the socket leaves a port that was just free with no listener; 0 comes back if
    // binding failed.
    if (s >= 0)
        close(s);
    return port;
}

std::string test_own_loopback_address() {
    std::random_device random;
    // One of 200 * 250 = 50,000 addresses, so tests running side by side seldom share one.
    return "127." + std::to_string(20 + random() % 200) + "." + std::to_string(1 + random() % 250) + ".1";
}
