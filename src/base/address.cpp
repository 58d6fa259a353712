// "aos://" server addresses.
#include "base/address.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Leading decimal digits of `s`; false when the value exceeds `limit`.
bool parse_decimal(std::string_view s, uint64_t limit, uint64_t& value) {
    // The limit is checked after each digit, so the value stays far below what 64 bits hold,
    // however long the text. No digits at all gives 0 and succeeds.
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit)
            return false;
    }
    return true;
}

}  // namespace

bool network_parse_address(std::string_view text, network_address& out) {
    static constexpr std::string_view scheme = "aos://";
    // The scheme may stand anywhere; text before it is ignored.
    size_t start = text.find(scheme);
    if (start == std::string_view::npos)
        return false;
    std::string_view rest = text.substr(start + scheme.size());
    size_t colon = rest.find(':');
    std::string_view host = rest.substr(0, colon);

    // Set before the host is checked, so `out` may be partly changed when the parse fails.
    out.port = NETWORK_DEFAULT_PORT;
    if (colon != std::string_view::npos) {
        uint64_t port;
        // Only the leading digits count: text after them is ignored, and a colon with nothing
        // behind it gives port 0.
        if (!parse_decimal(rest.substr(colon + 1), 0xFFFF, port))
            return false;
        out.port = static_cast<uint16_t>(port);
    }

    if (host.empty())
        return false;
    // A host that is one plain number is an IPv4 address with its first part in the lowest byte:
    // 16777343 becomes 127.0.0.1.
    if (host.find('.') == std::string_view::npos && all_digits(host)) {
        uint64_t n;
        if (!parse_decimal(host, 0xFFFFFFFFu, n))
            return false;
        snprintf(out.host, sizeof out.host, "%u.%u.%u.%u", unsigned(n & 255), unsigned((n >> 8) & 255),
                 unsigned((n >> 16) & 255), unsigned(n >> 24));
        return true;
    }
    // A dotted address, or a name for the resolver.
    if (host.size() >= sizeof out.host)
        return false;
    // The size check above leaves room for the closing zero, which the view does not bring along.
    memcpy(out.host, host.data(), host.size());
    out.host[host.size()] = 0;
    return true;
}

// Also takes an address without the scheme, but checks it more strictly before adding the scheme
// and passing it to network_parse_address.
bool network_parse_any_address(std::string_view text, network_address& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.find("aos://") != std::string_view::npos)
        return network_parse_address(text, out);
    size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    // A leading dash is an option, not a name.
    if (host.empty() || host.front() == '-' || host.front() == '.')
        return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    if (colon != std::string_view::npos) {
        std::string_view port = text.substr(colon + 1);
        // Five digits can still exceed 65535; network_parse_address refuses those.
        if (!all_digits(port) || port.size() > 5)
            return false;
    }
    std::string full = "aos://";
    full.append(text);
    if (!network_parse_address(full, out))
        return false;
    // A port written as 0 is refused, while a missing one has received the default.
    return colon == std::string_view::npos || out.port != 0;
}

// Writes the form network_parse_address reads; snprintf cuts it to `size`.
void network_format_address(const network_address& a, char* out, size_t size) {
    snprintf(out, size, "aos://%s:%u", a.host, static_cast<unsigned>(a.port));
}
