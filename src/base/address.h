// Parsing of "aos://" server addresses into a host text and a port. Pure text work: name
// resolution and the connection itself belong to the network module.
#pragma once
#include <cstdint>
#include <string_view>

constexpr uint16_t NETWORK_DEFAULT_PORT = 32887;
constexpr size_t NETWORK_HOST_SIZE = 32;  // at most 31 characters

struct network_address {
    char host[NETWORK_HOST_SIZE];
    uint16_t port;
};

// Finds "aos://" anywhere in `text` (so "-aos://..." from the command line works). The host
// runs up to the first ':' and is a name, a dotted IPv4 address, or a decimal 32-bit number
// whose lowest byte is the first octet (16777343 is 127.0.0.1). The port follows the ':'
// (decimal digits up to the first other character), 32887 without one.
// False, with `out` unspecified, when "aos://" is missing, the host is empty or longer than
// 31 characters, the number does not fit 32 bits or the port does not fit 16 bits.
bool network_parse_address(std::string_view text, network_address& out);
