// A server-list answer from the network: parsing never crashes, and every field of every
// entry is a zero-terminated string within its size, with an unmeasured ping.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/serverlist.h"

namespace {

template <size_t N>
void check_field(const char (&field)[N]) {
    if (!memchr(field, 0, N))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const server_entry& e : serverlist_parse(text.c_str())) {
        check_field(e.name);
        check_field(e.map);
        check_field(e.mode);
        check_field(e.identifier);
        check_field(e.country);
        if (e.ping != -1)
            abort();
    }
    return 0;
}
