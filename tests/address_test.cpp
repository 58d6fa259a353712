// Addresses as players type them: "aos://", "host:port" or a bare host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/address.h"

// Runs a table of typed addresses through the parser and compares verdict, host and port, then
// formats one parsed address back to text. A bare decimal number is an IPv4 address with its first
// octet in the lowest byte: 16777343 is 127 + 1 * 16777216, so 127.0.0.1. Rows without a port
// expect 32887, and 4294967296 is refused as one past 32 bits.
TEST(AddressTest, AnyFormAPlayerTypes) {
    struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"aos://127.0.0.1:32900", true, "127.0.0.1", 32900},
        {"aos://16777343", true, "127.0.0.1", 32887},
        {"127.0.0.1:4000", true, "127.0.0.1", 4000},
        {"127.0.0.1", true, "127.0.0.1", 32887},
        {"16777343:5000", true, "127.0.0.1", 5000},
        {"16777343", true, "127.0.0.1", 32887},
        {"game.example.org", true, "game.example.org", 32887},
        {"localhost:32901", true, "localhost", 32901},
        {"my-server", true, "my-server", 32887},
        {"  10.0.0.2:1234 \n", true, "10.0.0.2", 1234},
        {"", false, "", 0},
        {":32887", false, "", 0},
        {"1.2.3.4:", false, "", 0},
        {"1.2.3.4:0", false, "", 0},
        {"1.2.3.4:65536", false, "", 0},
        {"1.2.3.4:12ab", false, "", 0},
        {"4294967296", false, "", 0},
        {"maps/hills.vxl", false, "", 0},
        {"-option", false, "", 0},
        {"a b", false, "", 0},
        {"http://host", false, "", 0},
    };
    for (auto& c : cases) {
        network_address a;
        bool ok = network_parse_any_address(c.text, a);
        EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
        // Host and port are compared only after an expected success, so the "" and 0 of the
        // refused rows are never checked.
        if (ok && c.ok) {
            EXPECT_STREQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        }
    }
    network_address a;
    // A 32-character host must be refused, although its letters alone would make a valid name.
    EXPECT_FALSE(network_parse_any_address(std::string(32, 'h'), a));
    // Asserted rather than expected, because the formatting below reads what this call leaves in
    // `a`.
    ASSERT_TRUE(network_parse_any_address("16777343", a));
    char text[64];
    network_format_address(a, text, sizeof text);
    EXPECT_STREQ(text, "aos://127.0.0.1:32887");
}

// One leading dash is dropped before an address, while "--" is invalid and keeps its text. Targets
// stay as typed otherwise, with no default port added.
TEST(AddressTest, TheCommandLineTakesPlainAddresses) {
    struct {
        const char* arg;
        command_line_kind kind;
        const char* target;
    } cases[] = {
        {"127.0.0.1:32887", COMMAND_LINE_SERVER, "127.0.0.1:32887"},
        {"-127.0.0.1:32887", COMMAND_LINE_SERVER, "127.0.0.1:32887"},
        {"localhost", COMMAND_LINE_SERVER, "localhost"},
        {"aos://localhost:5", COMMAND_LINE_SERVER, "aos://localhost:5"},
        {"--", COMMAND_LINE_INVALID, "--"},
        {"maps/x.vxl", COMMAND_LINE_INVALID, "maps/x.vxl"},
    };
    for (const auto& c : cases) {
        const char* argv[] = {"gravelhorn", c.arg, nullptr};
        // The count of 2 leaves out the closing nullptr. The callback answers false to everything,
        // so these kinds hold for that answer.
        command_line_request r = command_line_classify(2, argv, [](const char*) { return false; });
        EXPECT_EQ(r.kind, c.kind) << c.arg;
        EXPECT_STREQ(r.target, c.target) << c.arg;
    }
}
