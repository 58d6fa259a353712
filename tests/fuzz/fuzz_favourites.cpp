// A favourites file from a user's disk: reading never crashes, and whatever was read comes
// back the same after it is written and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/favourites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    favourites_book first, second;
    int bad = 0;
    if (!favourites_parse(std::string_view(reinterpret_cast<const char*>(data), size), first, bad))
        return 0;
    const std::string text = favourites_format(first);
    int bad_again = 0;
    if (!favourites_parse(text, second, bad_again) || bad_again != 0 || favourites_format(second) != text)
        abort();
    return 0;
}
