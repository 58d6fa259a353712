// The demo file's layout, its writer and its reader.
#include "net/demo_file.h"

#include <libdeflate.h>

#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/packets.h"
#include "rules/movement.h"
#include "rules/weapons.h"
#include "world/map.h"

// ---- Little-endian bytes -----------------------------------------------------------------

void demo_out::u16(uint16_t v) {
    // The low byte goes first whatever the host's own byte order, so 0x1234 is stored as 34 12.
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
}
void demo_out::u32(uint32_t v) {
    for (int i = 0; i < 4; i++)
        u8(static_cast<uint8_t>(v >> (8 * i)));
}
void demo_out::u64(uint64_t v) {
    for (int i = 0; i < 8; i++)
        u8(static_cast<uint8_t>(v >> (8 * i)));
}
void demo_out::f32(float v) {
    uint32_t x;
    // Copies the bit pattern, so the value comes back exactly; a pointer cast would break the
    // aliasing rules.
    memcpy(&x, &v, 4);
    u32(x);
}
void demo_out::f64(double v) {
    uint64_t x;
    memcpy(&x, &v, 8);
    u64(x);
}
void demo_out::raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}
void demo_out::text(const std::string& s) {
    // The length has to fit one byte. A text of 300 bytes is stored as 255 and its first 255
    // bytes, cut by bytes and not by characters.
    size_t n = s.size() < DEMO_TEXT_MAX ? s.size() : DEMO_TEXT_MAX;
    u8(static_cast<uint8_t>(n));
    raw(s.data(), n);
}

// Only checks: the caller moves `at` itself once its bytes are read. The subtraction cannot wrap
// because `at` never passes the end here. A failure sticks, so a caller may read a run of fields
// and test `ok` once at the end.
bool demo_in::take(size_t n) {
    if (!ok || bytes.size() - at < n) {
        ok = false;
        return false;
    }
    return true;
}
uint8_t demo_in::u8() {
    if (!take(1))
        return 0;
    return bytes[at++];
}
uint16_t demo_in::u16() {
    if (!take(2))
        return 0;
    // Both bytes are widened to int before the shift, so the high byte is not lost: 34 12 gives
    // 0x1234.
    uint16_t v = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    at += 2;
    return v;
}
uint32_t demo_in::u32() {
    if (!take(4))
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= uint32_t{bytes[at + i]} << (8 * i);
    at += 4;
    return v;
}
uint64_t demo_in::u64() {
    if (!take(8))
        return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v |= uint64_t{bytes[at + i]} << (8 * i);
    at += 8;
    return v;
}
float demo_in::f32() {
    // When four bytes are not left the bits are 0, which is 0.0f. NaN and infinity pass through
    // unchanged, so callers that need a finite number check for it themselves.
    uint32_t x = u32();
    float v;
    memcpy(&v, &x, 4);
    return v;
}
double demo_in::f64() {
    uint64_t x = u64();
    double v;
    memcpy(&v, &x, 8);
    return v;
}
bool demo_in::raw(void* out, size_t size) {
    if (!take(size)) {
        // The caller's buffer is filled even on failure, so it never holds uninitialised bytes.
        memset(out, 0, size);
        return false;
    }
    memcpy(out, bytes.data() + at, size);
    at += size;
    return true;
}
std::string demo_in::text() {
    size_t n = u8();
    if (!take(n))
        return {};
    std::string s(reinterpret_cast<const char*>(bytes.data() + at), n);
    at += n;
    // A NUL would end the text early wherever it is shown; it ends it here.
    s.resize(strnlen(s.c_str(), s.size()));
    return s;
}
std::span<const uint8_t> demo_in::span(size_t size) {
    // An empty span is also the right answer for a size of 0, so callers tell the two apart by
    // `ok`. The span points into `bytes` and lives no longer than they do.
    if (!take(size))
        return {};
    std::span<const uint8_t> s = bytes.subspan(at, size);
    at += size;
    return s;
}

demo_player_record demo_player_from(int id, const Player& p) {
    // Health, ammo, ammo_reserve, blocks and grenades are not set below and stay 0 from the
    // record's initialisers.
    demo_player_record r;
    r.id = static_cast<uint8_t>(id);
    memcpy(r.pos, p.pos, sizeof r.pos);
    memcpy(r.orientation, p.orientation, sizeof r.orientation);
    r.tool = p.tool;
    r.input_keys = p.input_keys;
    r.fire_input = p.fire_input;
    r.alive = p.alive;
    memcpy(r.block_color, p.block_color, sizeof r.block_color);
    return r;
}

void demo_player_write(const demo_player_record& r, std::vector<uint8_t>& out) {
    // The order here is the layout that demo_player_read expects: 1 + 12 + 12 + 4 + 5 + 3 = 37
    // bytes. A field added or moved must change there and in DEMO_PLAYER_RECORD_SIZE as well.
    demo_out o{out};
    o.u8(r.id);
    for (float v : r.pos)
        o.f32(v);
    for (float v : r.orientation)
        o.f32(v);
    o.u8(r.tool);
    o.u8(r.input_keys);
    o.u8(r.fire_input);
    o.u8(r.alive);
    o.u8(r.health);
    o.u8(r.ammo);
    o.u8(r.ammo_reserve);
    o.u8(r.blocks);
    o.u8(r.grenades);
    o.raw(r.block_color, 3);
}

bool demo_player_read(std::span<const uint8_t> data, demo_player_record& out) {
    // The exact size is settled first, so none of the reads below can run short.
    if (data.size() != DEMO_PLAYER_RECORD_SIZE)
        return false;
    demo_in in{data};
    out.id = in.u8();
    for (float& v : out.pos)
        v = in.f32();
    for (float& v : out.orientation)
        v = in.f32();
    out.tool = in.u8();
    out.input_keys = in.u8();
    out.fire_input = in.u8();
    out.alive = in.u8();
    out.health = in.u8();
    out.ammo = in.u8();
    out.ammo_reserve = in.u8();
    out.blocks = in.u8();
    out.grenades = in.u8();
    in.raw(out.block_color, 3);
    // The fields are already in `out` by now, so after a false return its contents are not to be
    // used.
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(out.pos[i]) || !std::isfinite(out.orientation[i]))
            return false;
    return in.ok;
}

namespace {

// One list of fields for both directions: demo_players_write passes a demo_field_writer and a
// const Player, demo_players_read a demo_field_reader and a mutable one. The order of the calls is
// the file layout, with no tags between fields, so adding, removing or moving one shifts all that
// follow. The reader takes its fields by non-const reference, so each must have exactly the type
// its call names.
template <typename IO, typename P>
void player_fields(IO& io, P& p) {
    io.bytes(p.name, sizeof p.name);
    // The vectors are interleaved by axis: the first component of all seven, then the second, then
    // the third, 84 bytes in all.
    for (int i = 0; i < 3; i++) {
        io.f32(p.pos[i]);
        io.f32(p.orientation[i]);
        io.f32(p.view_smoothed[i]);
        io.f32(p.muzzle[i]);
        io.f32(p.barrel[i]);
        io.f32(p.velocity[i]);
        io.f32(p.eye[i]);
    }
    io.time(p.last_shot);
    io.i32(p.ammo);
    io.i32(p.ammo_reserve);
    io.time(p.spade_time);
    io.u8(p.spade_active);
    io.u8(p.spade_action);
    io.i32(p.score);
    io.i32(p.kills);
    io.i32(p.deaths);
    io.u8(p.team);
    io.u8(p.weapon);
    io.u8(p.tool);
    io.u8(p.alive);
    io.u8(p.connected);
    io.time(p.use_time);
    io.time(p.tool_ready_time);
    io.time(p.toolbar_time);
    io.u8(p.toolbar_shown);
    io.bytes(p.block_color, sizeof p.block_color);
    io.u8(p.input_keys);
    io.u8(p.fire_input);
    io.time(p.primary_time);
    io.time(p.secondary_time);
    io.u8(p.jump);
    io.u8(p.airborne);
    io.u8(p.wading);
    io.time(p.climb_time);
    io.time(p.footstep_time);
    io.time(p.stride_time);
    io.u8(p.stride_phase);
}

// What the rest of the client indexes tables with, or floors to cells, made safe.
void player_make_safe(Player& p) {
    // The name is read as raw bytes and may come without a terminator; the last byte is given up
    // for one.
    p.name[sizeof p.name - 1] = 0;
    // Teams 0 and 1 and the spectator value are kept, and any other number becomes a spectator.
    if (p.team > 1 && p.team != TEAM_SPECTATOR)
        p.team = TEAM_SPECTATOR;
    if (p.weapon > WEAPON_SHOTGUN)
        p.weapon = WEAPON_RIFLE;
    if (p.tool > TOOL_GRENADE)
        p.tool = TOOL_GUN;
    float pos[3];
    if (player_accept_position(p.pos, pos))
        memcpy(p.pos, pos, sizeof pos);
    if (player_accept_position(p.eye, pos))
        memcpy(p.eye, pos, sizeof pos);
    // Both directions go through the same test; one that is refused becomes the zero vector, not
    // whatever the file held.
    for (float* v : {p.orientation, p.view_smoothed}) {
        float dir[3];
        if (player_accept_orientation(v, dir))
            memcpy(v, dir, sizeof dir);
        else
            v[0] = v[1] = v[2] = 0;  // as a fresh slot has it
    }
    // Each component is clamped on its own: 250 becomes 100 and -250 becomes -100.
    for (float& v : p.velocity)
        v = std::fmax(-100.0f, std::fmin(100.0f, v));
}

}  // namespace

void demo_players_write(std::span<const Player> players, std::vector<uint8_t>& out) {
    demo_field_writer w{demo_out{out}};
    // The count goes first so that demo_players_read can refuse a table of another size before it
    // touches a slot.
    w.o.u16(static_cast<uint16_t>(players.size()));
    for (const Player& p : players)
        player_fields(w, p);
}

bool demo_players_read(std::span<const uint8_t> body, std::span<Player> out) {
    demo_field_reader r{demo_in{body}};
    // A body too short for the count reads as 0 and is refused here too, unless `out` is empty.
    if (r.in.u16() != out.size())
        return false;
    for (Player& p : out) {
        player_fields(r, p);
        // Runs for every slot even once the data has run out, when the remaining fields read as
        // zeros; `ok` reports the shortfall after the loop.
        player_make_safe(p);
    }
    return r.in.ok;
}

void demo_section_begin(std::vector<uint8_t>& out, uint8_t id, size_t& mark) {
    out.push_back(id);
    // An offset and not a pointer, because the vector may move its storage while the body is
    // appended. The four zero bytes added next hold the place of the length until demo_section_end
    // fills it in.
    mark = out.size();
    demo_out{out}.u32(0);
}

void demo_section_end(std::vector<uint8_t>& out, size_t mark) {
    // The 4 is the length field itself, which does not count. With the mark at 1 and a body of 10
    // bytes, the size is 15 and 15 - 1 - 4 = 10 is stored.
    uint32_t length = static_cast<uint32_t>(out.size() - mark - 4);
    for (int i = 0; i < 4; i++)
        out[mark + i] = static_cast<uint8_t>(length >> (8 * i));
}

// ---- zlib --------------------------------------------------------------------------------

uint32_t demo_crc32(std::span<const uint8_t> bytes) {
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

std::vector<uint8_t> demo_deflate(std::span<const uint8_t> bytes, int level) {
    struct deleter {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    std::unique_ptr<libdeflate_compressor, deleter> c(libdeflate_alloc_compressor(level));
    std::vector<uint8_t> out;
    // An empty result means failure: even empty input gives a zlib stream with a header and a
    // checksum. A level that libdeflate does not support ends here as well.
    if (!c)
        return out;
    // The bound is the worst case for this input size, so the compression below cannot run out of
    // room; the vector is then cut to the size really used.
    out.resize(libdeflate_zlib_compress_bound(c.get(), bytes.size()));
    size_t n = libdeflate_zlib_compress(c.get(), bytes.data(), bytes.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

bool demo_inflate(std::span<const uint8_t> compressed, size_t limit, std::vector<uint8_t>& out) {
    struct deleter {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    std::unique_ptr<libdeflate_decompressor, deleter> d(libdeflate_alloc_decompressor());
    // Cleared up front and again on failure, so a false return leaves no partial data in `out`.
    out.clear();
    if (!d)
        return false;
    // The stream does not say how large it inflates: start from a guess and grow up to the
    // limit, so a small keyframe costs little and a hostile one no more than the limit.
    size_t room = compressed.size() * 4 + 4096;
    // Each pass inflates the whole stream again, since libdeflate does not resume. For 1000
    // compressed bytes the rooms tried are 8096, 32384, 129536 and so on, the last one cut to the
    // limit.
    while (true) {
        if (room > limit)
            room = limit;
        out.resize(room);
        size_t produced = 0;
        libdeflate_result r =
            libdeflate_zlib_decompress(d.get(), compressed.data(), compressed.size(), out.data(), room, &produced);
        if (r == LIBDEFLATE_SUCCESS) {
            out.resize(produced);
            return true;
        }
        // Only a lack of space is worth another try. Any other result means the stream is bad, and
        // at the limit there is no more room to give, which also ends the loop.
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE || room >= limit) {
            out.clear();
            return false;
        }
        room *= 4;
    }
}

// ---- Map columns -------------------------------------------------------------------------

// Each column: u16 x, u16 y, u64 solid levels (bit z), then u8 count and that many
// (u8 level, u32 colour) for the solid cells that can be seen.
void demo_columns_write(const map_store& map, std::span<const uint32_t> columns, std::vector<uint8_t>& out) {
    demo_out o{out};
    o.u32(static_cast<uint32_t>(columns.size()));
    // One bit per level in a 64-bit mask, so levels from 64 up are not written.
    const int depth = static_cast<int>(map.depth < 64 ? map.depth : 64);
    for (uint32_t c : columns) {
        // Undoes x + 512 y: column 1029 is x = 5, y = 2. The 512 is fixed by the list's format and
        // does not follow the map's width.
        const int x = static_cast<int>(c % 512), y = static_cast<int>(c / 512);
        uint64_t solid = 0;
        uint8_t seen[64];
        int count = 0;
        for (int z = 0; z < depth; z++) {
            if (!map_is_solid(&map, x, y, z))
                continue;
            // Solid levels 1 and 3 give the mask 2 + 8 = 10. The 64-bit one matters: a plain int
            // could not be shifted past bit 31.
            solid |= uint64_t{1} << z;
            if (map_on_surface(&map, x, y, z))
                seen[count++] = static_cast<uint8_t>(z);
        }
        o.u16(static_cast<uint16_t>(x));
        o.u16(static_cast<uint16_t>(y));
        o.u64(solid);
        o.u8(static_cast<uint8_t>(count));
        for (int i = 0; i < count; i++) {
            o.u8(seen[i]);
            o.u32(map_get(&map, x, y, seen[i]));
        }
    }
}

bool demo_columns_apply(map_store& map, std::span<const uint8_t> section) {
    demo_in in{section};
    uint32_t count = in.u32();
    // Every column takes at least 13 bytes: a count past that is a lie.
    if (!in.ok || count > in.left() / 13)
        return false;
    const int depth = static_cast<int>(map.depth < 64 ? map.depth : 64);
    struct seen_cell {
        int x, y, z;
        uint32_t colour;
    };
    std::vector<seen_cell> colours;
    // Solidity first, for every column, so that what can be seen is settled before the
    // colours go in (setting a cell hides or shows its neighbours' faces).
    for (uint32_t i = 0; i < count; i++) {
        int x = in.u16(), y = in.u16();
        uint64_t solid = in.u64();
        int n = in.u8();
        // Checked before the map is touched, since x and y go straight into the map calls below.
        if (!in.ok || x >= static_cast<int>(map.width) || y >= static_cast<int>(map.height) || n > 64)
            return false;
        for (int z = 0; z < depth; z++) {
            // Shift first, then mask: bit z of the column. Cells that already agree are left alone
            // and keep their present colour unless the section lists one for them.
            bool want = solid >> z & 1;
            if (want != map_is_solid(&map, x, y, z)) {
                // The default colour only stands in until the second pass; a solid cell with no
                // listed colour keeps it.
                if (want)
                    map_set(&map, x, y, z, default_block_colour);
                else
                    map_set_air(&map, x, y, z);
            }
        }
        for (int k = 0; k < n; k++) {
            int z = in.u8();
            uint32_t colour = in.u32();
            // Mask bits above the map's depth are ignored, but a colour listed up there makes the
            // whole section unreadable.
            if (!in.ok || z >= depth)
                return false;
            colours.push_back({x, y, z, colour});
        }
    }
    // A colour listed for a cell that ended up as air is skipped, because setting it would make
    // the cell solid. If a cell is listed twice, the later colour wins.
    for (const seen_cell& c : colours)
        if (map_is_solid(&map, c.x, c.y, c.z))
            map_set(&map, c.x, c.y, c.z, c.colour);
    return in.ok;
}

// ---- Writing -----------------------------------------------------------------------------

struct demo_writer_state {
    // Set before the thread starts and closed after it is joined; in between, only the thread uses
    // it.
    FILE* file = nullptr;
    // Guards `pending`, `closing`, `failed` and `bytes` while the thread runs.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<uint8_t> pending;  // filled by the main thread
    bool closing = false;
    bool failed = false;
    uint64_t bytes = 0;
    // Kept between records so that its storage is reused; the disk thread never touches it, so it
    // needs no lock.
    std::vector<uint8_t> building;  // one record being laid out (main thread)
    std::thread thread;
};

namespace {

// The disk thread: takes what has gathered and writes it, until told to close.
void writer_loop(demo_writer_state* s) {
    std::vector<uint8_t> batch;
    while (true) {
        bool last;
        {
            std::unique_lock lock(s->mutex);
            // The condition is tested under the lock before sleeping, so a wake-up sent while the
            // thread was busy writing is not lost.
            s->wake.wait(lock, [&] { return s->closing || !s->pending.empty(); });
            // Swapping keeps the lock short: the main thread goes on filling the other, empty
            // vector while this batch is written outside the lock. The two buffers trade places,
            // so their storage is reused.
            batch.swap(s->pending);
            last = s->closing;
        }
        if (!batch.empty() && fwrite(batch.data(), 1, batch.size(), s->file) != batch.size()) {
            std::lock_guard lock(s->mutex);
            // The loop carries on after a failed write and keeps emptying `pending`; the failure
            // is reported by demo_writer_close.
            s->failed = true;
        }
        batch.clear();
        if (last) {
            std::lock_guard lock(s->mutex);
            // Once closing is seen, the batch taken with it has been written, and the thread
            // leaves only when nothing has been added since.
            if (s->pending.empty())
                return;
        }
    }
}

void hand_over(demo_writer_state* s, const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard lock(s->mutex);
        s->pending.insert(s->pending.end(), bytes.begin(), bytes.end());
        s->bytes += bytes.size();
    }
    // Notified after the lock is released, so the woken thread does not at once block on it.
    s->wake.notify_one();
}

}  // namespace

demo_writer::~demo_writer() {
    demo_writer_close(*this, -1);
}

bool demo_writer_open(demo_writer& w, const std::string& path, const demo_header& header,
                      std::span<const uint8_t> map_zlib, std::string& error) {
    // A writer that is still open is finished first, without an end mark, so its thread and file
    // are not lost when `state` is replaced.
    demo_writer_close(w, -1);
    // The x makes the open fail if the file already exists, so an earlier recording is never
    // overwritten.
    FILE* f = fopen(path.c_str(), "wbx");
    if (!f) {
        error = "Could not create " + path + ": " + strerror(errno);
        return false;
    }
    std::vector<uint8_t> head;
    demo_out o{head};
    o.raw(DEMO_MAGIC, sizeof DEMO_MAGIC);
    o.u16(DEMO_FORMAT_VERSION);
    // The header's fields are laid out apart because their total length is stored in front of
    // them. Their order must match parse_header.
    std::vector<uint8_t> body;
    demo_out b{body};
    b.u8(header.view);
    b.text(header.client_version);
    b.text(header.server_name);
    b.text(header.server_address);
    b.text(header.map_name);
    b.u32(header.map_crc);
    b.u64(static_cast<uint64_t>(header.start_time));
    b.f64(header.clock_start);
    o.u32(static_cast<uint32_t>(body.size()));
    o.raw(body.data(), body.size());
    o.u32(static_cast<uint32_t>(map_zlib.size()));
    o.raw(map_zlib.data(), map_zlib.size());

    w.state = new demo_writer_state;
    // The file must be in place before the thread starts, as writer_loop uses it without a check.
    // The head is handed over before any record can be, so it comes first in the file.
    w.state->file = f;
    w.state->thread = std::thread(writer_loop, w.state);
    hand_over(w.state, head);
    return true;
}

bool demo_writer_is_open(const demo_writer& w) {
    return w.state != nullptr;
}

void demo_writer_record(demo_writer& w, uint8_t kind, double time, std::span<const uint8_t> data) {
    // With no open file, or with data above the limit, the record is dropped without a word.
    // Larger ones would be taken as damage by demo_file_parse.
    if (!w.state || data.size() > DEMO_RECORD_MAX)
        return;
    std::vector<uint8_t>& r = w.state->building;
    r.clear();
    demo_out o{r};
    // Kind, time and length make 13 bytes in front of the data, so 100 bytes of data add 113 to
    // the file. The record is handed over in one piece.
    o.u8(kind);
    o.f64(time);
    o.u32(static_cast<uint32_t>(data.size()));
    o.raw(data.data(), data.size());
    hand_over(w.state, r);
}

uint64_t demo_writer_bytes(const demo_writer& w) {
    if (!w.state)
        return 0;
    std::lock_guard lock(w.state->mutex);
    // Counts what was queued and not what has reached the disk, so it can run ahead of the file's
    // size.
    return w.state->bytes;
}

bool demo_writer_close(demo_writer& w, double end_time) {
    demo_writer_state* s = w.state;
    if (!s)
        return true;
    // The end mark has to be queued before `closing` is set, so that the thread finds it in its
    // last batch.
    if (end_time >= 0)
        demo_writer_record(w, DEMO_RECORD_END, end_time, {});
    {
        std::lock_guard lock(s->mutex);
        s->closing = true;
    }
    s->wake.notify_one();
    s->thread.join();
    // Read without the lock because the thread has been joined. fclose counts too: buffered bytes
    // may reach the disk only there, and fail there.
    bool ok = !s->failed;
    if (fclose(s->file) != 0)
        ok = false;
    delete s;
    w.state = nullptr;
    return ok;
}

// ---- Reading -----------------------------------------------------------------------------

namespace {

// The magic, the version and the header; `in` is left at the map's length.
bool parse_header(demo_in& in, demo_header& out, std::string& error) {
    uint8_t magic[sizeof DEMO_MAGIC];
    if (!in.raw(magic, sizeof magic) || memcmp(magic, DEMO_MAGIC, sizeof magic) != 0) {
        error = "Not a demo file";
        return false;
    }
    uint16_t version = in.u16();
    if (!in.ok) {
        error = "The demo file is cut short before its header";
        return false;
    }
    if (version > DEMO_FORMAT_VERSION || version == 0) {
        error = "The demo was recorded by a newer version (format " + std::to_string(version) + ", this one reads " +
                std::to_string(DEMO_FORMAT_VERSION) + ")";
        return false;
    }
    uint32_t header_length = in.u32();
    std::span<const uint8_t> head = in.span(header_length);
    if (!in.ok) {
        error = "The demo file is cut short in its header";
        return false;
    }
    // The fields get a cursor of their own, limited to the header's length. `in` already stands
    // behind the header, so fields unknown here are passed over and a short header cannot read on
    // into the map.
    demo_in h{head};
    out.format_version = version;
    out.view = h.u8();
    out.client_version = h.text();
    out.server_name = h.text();
    out.server_address = h.text();
    out.map_name = h.text();
    out.map_crc = h.u32();
    out.start_time = static_cast<int64_t>(h.u64());
    out.clock_start = h.f64();
    // Later versions of format 1 may add fields at the header's end: the length skips them.
    if (!h.ok || out.view > DEMO_VIEW_SERVER || !std::isfinite(out.clock_start) || std::fabs(out.clock_start) > 1e12) {
        error = "The demo's header does not read";
        return false;
    }
    return true;
}

}  // namespace

bool demo_file_parse(std::vector<uint8_t> bytes, demo_file& out, std::string& error) {
    out = demo_file{};
    // The bytes move into `out` before `in` is made, since the cursor points at them and must see
    // their final place.
    out.bytes = std::move(bytes);
    demo_in in{out.bytes};
    if (!parse_header(in, out.header, error))
        return false;
    uint32_t map_length = in.u32();
    std::span<const uint8_t> map = in.span(map_length);
    if (!in.ok) {
        error = "The demo file is cut short in its map";
        return false;
    }
    if (!demo_inflate(map, PACKET_MAP_MAX_VXL_BYTES, out.map) || out.map.empty()) {
        error = "The demo's map does not read";
        return false;
    }

    bool ended = false;
    const double start = out.header.clock_start;
    double last = start;
    while (in.left() > 0) {
        uint8_t kind = in.u8();
        double time = in.f64();
        uint32_t length = in.u32();
        // The second half covers a record whose 13 bytes are there but whose data is not. Records
        // read before it are kept, and the file still parses as a cut demo.
        if (!in.ok || length > in.left()) {
            out.cut = true;
            out.cut_message = "The demo is cut short at " + std::to_string(static_cast<int>(last - start)) + " s";
            break;
        }
        // An offset and not a pointer, so the records stay right when the demo_file is copied or
        // moved.
        size_t offset = in.at;
        in.at += length;
        // Refusing a time below the last one keeps the records sorted, which demo_file_keyframe_at
        // depends on; equal times are fine. The 1e7 limit also keeps the seconds in the messages
        // within an int.
        if (kind < DEMO_RECORD_PACKET || kind > DEMO_RECORD_END || !std::isfinite(time) || time < last ||
            time - start > 1e7 || length > DEMO_RECORD_MAX) {
            // Nothing after a record that makes no sense can be trusted to be in step.
            out.cut = true;
            out.cut_message = "The demo is damaged at " + std::to_string(static_cast<int>(last - start)) + " s";
            break;
        }
        // Set before the end mark is looked at, so quiet time between the last event and the end
        // counts towards the length. The mark itself is not stored in `records`, and anything
        // after it is ignored.
        last = time;
        if (kind == DEMO_RECORD_END) {
            ended = true;
            break;
        }
        if (kind == DEMO_RECORD_KEYFRAME)
            out.keyframes.push_back(out.records.size());
        out.records.push_back({kind, time, offset, length});
    }
    if (!ended && !out.cut) {
        out.cut = true;
        out.cut_message = "The demo ends early at " + std::to_string(static_cast<int>(last - start)) + " s";
    }
    out.length = last - start;
    out.end_time = last;
    return true;
}

bool demo_file_load(const std::string& path, demo_file& out, std::string& error) {
    std::error_code ec;
    // Folders and other things that are not plain files are refused here, before their size is
    // asked for.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "Could not open " + path;
        return false;
    }
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > DEMO_FILE_MAX) {
        error = ec ? "Could not open " + path : "The demo file is too large";
        return false;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "Could not open " + path + ": " + strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t n = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    // A file that gave fewer bytes than its stated size is cut to what was read, and the parser
    // reports where it breaks off.
    bytes.resize(n);
    return demo_file_parse(std::move(bytes), out, error);
}

bool demo_file_read_header(const std::string& path, demo_header& out, std::string& error) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "Could not open " + path + ": " + strerror(errno);
        return false;
    }
    // The header is at most 14 + 5 * 256 + 24 bytes in format 1; later fields may follow.
    std::vector<uint8_t> bytes(8192);
    // A file shorter than the buffer just gives fewer bytes; parse_header then says what is
    // absent. The map and the records are not checked, so success here does not mean that
    // demo_file_load will succeed.
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    demo_in in{bytes};
    out = demo_header{};
    return parse_header(in, out, error);
}

int demo_file_keyframe_at(const demo_file& f, double time) {
    int found = -1;
    // A binary search over [lo, hi). With keyframes at 0, 10, 20 and 30 s and a time of 25, it
    // tries 20 (found = 2), then 30 (too late), and returns 2. Of several keyframes at one time it
    // gives the last.
    size_t lo = 0, hi = f.keyframes.size();
    // The last keyframe whose time is <= time.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        // Record times are on the recorder's clock while `time` counts from the demo's start,
        // hence the subtraction.
        if (f.records[f.keyframes[mid]].time - f.header.clock_start <= time) {
            found = static_cast<int>(mid);
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return found;
}

std::string demo_file_name(int64_t unix_time, const std::string& server) {
    time_t t = static_cast<time_t>(unix_time);
    struct tm local = {};
    localtime_r(&t, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    std::string name = stamp;
    std::string part;
    for (char c : server) {
        // Counts bytes, so a letter that takes two bytes in UTF-8 becomes two underscores.
        if (part.size() >= 48)
            break;
        // isalnum is undefined for negative values, which a plain char may have. The test against
        // 128 below keeps out bytes that a locale would count as letters.
        unsigned char u = static_cast<unsigned char>(c);
        part += (isalnum(u) && u < 128) || c == '-' || c == '.' ? c : '_';
    }
    // No name made only of dots: ".." must never be a file name's part.
    if (part.find_first_not_of('.') == std::string::npos)
        part.clear();
    // An empty server name, or one of dots alone, leaves just the date and time.
    if (!part.empty())
        name += "_" + part;
    return name + ".demo";
}
