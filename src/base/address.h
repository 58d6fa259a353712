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

// What a player types or passes on the command line: an "aos://" address as above, or
// "host:port", or a bare host (port 32887), the host again a name, a dotted address or the
// decimal form. Surrounding blanks are ignored. Without "aos://" the text must be exactly
// that: a host of letters, digits, '-' and '.', and a port of digits only, 1..65535.
bool network_parse_any_address(std::string_view text, network_address& out);
// The canonical "aos://host:port" form of a parsed address (the key favourites, the recent
// list and the pings use).
void network_format_address(const network_address& a, char* out, size_t size);
