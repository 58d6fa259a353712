// A news answer from the network, pictures included: parsing never crashes, there is always
// at least one tile, texts are zero-terminated within their sizes and a picture that decoded
// has as many pixels as its size says.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<news_entry> tiles = serverlist_parse_news(text.c_str());
    if (tiles.empty())
        abort();
    for (const news_entry& e : tiles) {
        if (!memchr(e.caption, 0, sizeof e.caption) || strlen(e.url) > 128)
            abort();
        if (e.image.pixels.size() != static_cast<size_t>(e.image.width) * static_cast<size_t>(e.image.height))
            abort();
    }
    return 0;
}
