#include "net/demo_peek.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Magic, version, the header's length and a header of the longest texts.
constexpr size_t HEAD_BYTES = sizeof DEMO_MAGIC + 2 + 4 + 1 + 4 * (1 + DEMO_TEXT_MAX) + 4 + 8 + 8 + 64;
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
    file_closer file{fopen(path.c_str(), "rb")};
    if (!file.f) {
        error = "Could not open " + path + ": " + strerror(errno);
        return false;
    }
    std::vector<uint8_t> head(HEAD_BYTES);
    head.resize(fread(head.data(), 1, head.size(), file.f));
    demo_in in{head};
    uint8_t magic[sizeof DEMO_MAGIC];
    if (!in.raw(magic, sizeof magic) || memcmp(magic, DEMO_MAGIC, sizeof magic) != 0) {
        error = "Not a demo file";
        return false;
    }
    const uint16_t version = in.u16();
    if (!in.ok) {
        error = "The demo file is cut short before its header";
        return false;
    }
    if (version > DEMO_FORMAT_VERSION || version == 0) {
        error = "Recorded by a newer version (format " + std::to_string(version) + ")";
        return false;
    }
    const uint32_t header_length = in.u32();
    demo_in h{in.span(header_length)};
    if (!in.ok && header_length <= HEAD_BYTES) {
        error = "The demo file is cut short in its header";
        return false;
    }
    if (!in.ok) {
        // Longer than any header of this version writes: fields of a later one follow.
        h = demo_in{std::span<const uint8_t>(head).subspan(in.at)};
    }
    demo_header& d = out.header;
    d.format_version = version;
    d.view = h.u8();
    d.client_version = h.text();
    d.server_name = h.text();
    d.server_address = h.text();
    d.map_name = h.text();
    d.map_crc = h.u32();
    d.start_time = static_cast<int64_t>(h.u64());
    d.clock_start = h.f64();
    if (!h.ok || d.view > DEMO_VIEW_SERVER || !std::isfinite(d.clock_start)) {
        error = "The demo's header does not read";
        return false;
    }
    // The end mark is the last record of a finished file.
    uint8_t tail[END_MARK_BYTES];
    if (fseek(file.f, -static_cast<long>(END_MARK_BYTES), SEEK_END) == 0 &&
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
