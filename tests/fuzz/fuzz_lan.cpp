// A local server's answer to the discovery broadcast, any bytes up to a datagram's size:
// parsing never crashes and an accepted answer is a "LAN" entry with bounded strings.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/ping.h"
#include "ui/serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512)
        size = 512;
    server_entry e;
    if (!ping_parse_lan_reply(reinterpret_cast<const char*>(data), size, 0x0100007F, 32887, 0.5f, e))
        return 0;
    if (strcmp(e.country, "LAN") != 0 || e.ping != 500 || strcmp(e.identifier, "aos://16777343:32887") != 0)
        abort();
    if (!memchr(e.name, 0, sizeof e.name) || !memchr(e.map, 0, sizeof e.map) || !memchr(e.mode, 0, sizeof e.mode))
        abort();
    return 0;
}
