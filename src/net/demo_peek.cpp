#include "net/demo_peek.h"

#include <cmath>
#include <cstdio>

namespace {

// An end mark: the kind, its time and an empty body.
constexpr size_t END_MARK_BYTES = 1 + 8 + 4;

struct file_closer {
    FILE* f;
    ~file_closer() {
        if (f)
            fclose(f);
    }
};

}  // namespace

bool demo_peek(const std::string& path, demo_peek_info& out, std::string& error) {
    out = demo_peek_info{};
    if (!demo_file_read_header(path, out.header, error))
        return false;
    demo_header& d = out.header;
    // The end mark is the last record of a finished file.
    file_closer file{fopen(path.c_str(), "rb")};
    uint8_t tail[END_MARK_BYTES];
    if (file.f && fseek(file.f, -static_cast<long>(END_MARK_BYTES), SEEK_END) == 0 &&
        fread(tail, 1, sizeof tail, file.f) == sizeof tail) {
        demo_in t{tail};
        const uint8_t kind = t.u8();
        const double time = t.f64();
        const uint32_t length = t.u32();
        if (t.ok && kind == DEMO_RECORD_END && length == 0 && std::isfinite(time) && time >= d.clock_start)
            out.length = time - d.clock_start;
    }
    return true;
}
