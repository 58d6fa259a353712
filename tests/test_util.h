// Helpers shared by the unit and program tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// A fresh folder under the system temp dir; with `enter` the process works inside it until
// the object goes away. Removed with its contents on destruction.
struct temp_dir {
    explicit temp_dir(bool enter = false);
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string path;
    std::string previous;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// While alive, console log lines go to a private file instead of standard error, so a test
// can read what was logged word for word.
struct log_capture {
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;
    std::string text() const;
    FILE* file;
};

std::string test_read_text(const std::string& path);
std::vector<unsigned char> test_read_bytes(const std::string& path);
void test_write_text(const std::string& path, const std::string& text);

// Whether `text` matches `pattern` exactly, where '#' in the pattern stands for any digit and
// '*' for any run of characters (possibly empty); everything else is literal.
bool test_matches(const std::string& text, const std::string& pattern);
// Whether some line of `text` (split at '\n', without it) matches `pattern`.
bool test_has_line(const std::string& text, const std::string& pattern);

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to `host` (a dotted loopback
// address) on the first free port from `first` to `last` (0 and 0: any free port), with
// `*port` set to the port it got; -1 when none was free.
int test_bind_loopback(int type, int* port, int first = 0, int last = 0, const char* host = "127.0.0.1");
// A loopback port nothing listens on (bound a moment ago and let go).
int test_closed_port();
// A loopback address (127.x.y.1) of this run's own, for the local-network discovery: tests
// running side by side, and a player's practice server on the discovery ports of 127.0.0.1,
// answer nobody else's broadcast.
std::string test_own_loopback_address();
