// Packet readers on hostile bytes: the first byte picks the packet id, the rest is the
// payload handed to every layout of that id. A payload that reads must write back to bytes
// that read again to the same bytes, so a reader and its writer cannot drift apart.
// The same bytes also go through the address parser as text.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/address.h"
#include "net/packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    network_address address;
    network_parse_address(std::string_view(reinterpret_cast<const char*>(data), size), address);
    if (size == 0)
        return 0;
    uint8_t id = data[0];
    std::span<const uint8_t> payload(data + 1, size - 1);
    for (const packet_info& row : packet_catalogue()) {
        if (row.id != id)
            continue;
        std::vector<uint8_t> once;
        if (!row.reencode(payload, &once))
            continue;
        std::vector<uint8_t> twice;
        if (!row.reencode(once, &twice) || twice != once) {
            fprintf(stderr, "%s does not read back what it wrote\n", row.name);
            abort();
        }
    }
    return 0;
}
