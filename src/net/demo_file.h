// The demo file: a recorded game as written by the client and by the server's --record, laid
// out in docs/demo-format.md. A header, the map as it was at the start (zlib), then timed
// records: packets, what a player did, keyframes, and an end mark. Pure: no game state, no
// logging; the client (game/demo*.cpp) and the server share it.
//
// Files come from anywhere, so the reader checks every length and count against what is
// left and against fixed limits before it uses them. A file cut short is read up to the
// last whole record and says so; a file that is no demo, or of a newer format version, is
// refused with a message a player can read.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

struct map_store;
struct Player;

// "GHDEMO" then CR LF: a file that went through a text-mode transfer fails the magic.
constexpr uint8_t DEMO_MAGIC[8] = {'G', 'H', 'D', 'E', 'M', 'O', '\r', '\n'};
constexpr uint16_t DEMO_FORMAT_VERSION = 1;
constexpr size_t DEMO_TEXT_MAX = 255;
// Records larger than this are no record of ours: the largest packet, keyframe or player
// record is far below it.
constexpr uint32_t DEMO_RECORD_MAX = 16u << 20;
// A demo file is read whole; anything larger is refused rather than read.
constexpr uint64_t DEMO_FILE_MAX = uint64_t{1} << 31;
// Keyframes every 10 s of game time.
constexpr double DEMO_KEYFRAME_INTERVAL = 10.0;

enum demo_view : uint8_t { DEMO_VIEW_CLIENT = 0, DEMO_VIEW_SERVER = 1 };

enum demo_record_kind : uint8_t {
    DEMO_RECORD_PACKET = 1,    // a packet, id byte first
    DEMO_RECORD_PLAYER = 2,    // what one player did (demo_player_record)
    DEMO_RECORD_KEYFRAME = 3,  // a snapshot to resume from (zlib of keyframe sections)
    DEMO_RECORD_END = 4,       // the recording ended here, cleanly
};

// Sections of a keyframe, each with its own length; readers skip ids they do not know.
enum demo_section : uint8_t {
    DEMO_SECTION_COLUMNS = 1,   // the map's columns changed since the start
    DEMO_SECTION_PLAYERS = 2,   // the player table
    DEMO_SECTION_GAME = 3,      // team names and colours, game mode and its state
    DEMO_SECTION_MESSAGES = 4,  // the message log and the centre message
    DEMO_SECTION_EFFECTS = 5,   // grenades in flight
    DEMO_SECTION_LOCAL = 6,     // the local player's id and stock
};

struct demo_header {
    uint16_t format_version = DEMO_FORMAT_VERSION;
    uint8_t view = DEMO_VIEW_CLIENT;
    std::string client_version;
    std::string server_name;
    std::string server_address;
    std::string map_name;
    uint32_t map_crc = 0;     // CRC-32 of the VXL bytes
    int64_t start_time = 0;  // seconds since 1970 (UTC)
    // The recorder's game clock at the start: record times and the times inside keyframes
    // are on that clock, so a player running its clock from here reproduces them exactly.
    double clock_start = 0;
};

// What a player did in one frame: body, view, tool, inputs and what the HUD shows of him.
// Positions are world coordinates (y up), the orientation a unit vector.
struct demo_player_record {
    uint8_t id = 0;
    float pos[3] = {};
    float orientation[3] = {};
    uint8_t tool = 0;
    uint8_t input_keys = 0;
    uint8_t fire_input = 0;
    uint8_t alive = 0;
    uint8_t health = 0;
    uint8_t ammo = 0;
    uint8_t ammo_reserve = 0;
    uint8_t blocks = 0;
    uint8_t grenades = 0;
    uint8_t block_color[3] = {};  // red, green, blue
};
constexpr size_t DEMO_PLAYER_RECORD_SIZE = 1 + 12 + 12 + 4 + 5 + 3;
struct Player;
// The record's body, view, tool, inputs and block colour from a player (the HUD's stock is
// the recorder's to fill: the client keeps the local player's apart, the server per client).
demo_player_record demo_player_from(int id, const Player& p);

// ---- Little-endian bytes -----------------------------------------------------------------

struct demo_out {
    std::vector<uint8_t>& bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void f32(float v);
    void f64(double v);
    void raw(const void* data, size_t size);
    void text(const std::string& s);  // u8 length (cut at 255), then the bytes
};

// Reads never pass the end: a read that does not fit gives zeros and clears `ok`.
struct demo_in {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    bool ok = true;
    size_t left() const { return ok ? bytes.size() - at : 0; }
    bool take(size_t n);  // false (and ok cleared) when n bytes are not left
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    float f32();
    double f64();
    bool raw(void* out, size_t size);
    std::string text();
    std::span<const uint8_t> span(size_t size);  // empty when it does not fit
};

// Both directions of a keyframe section's fields, so one visitor per record serves writing and
// reading alike. Times are f64 on the recorder's clock; what is not a number reads as 0 (a
// time: as "never", the lowest float).
struct demo_field_writer {
    demo_out o;
    void u8(const uint8_t& v) { o.u8(v); }
    void i32(const int& v) { o.u32(static_cast<uint32_t>(v)); }
    void u32(const uint32_t& v) { o.u32(v); }
    void f32(const float& v) { o.f32(v); }
    void f64(const double& v) { o.f64(v); }
    void time(const double& v) { o.f64(v); }
    void bytes(const void* p, size_t n) { o.raw(p, n); }
};

struct demo_field_reader {
    demo_in in;
    void u8(uint8_t& v) { v = in.u8(); }
    void i32(int& v) { v = static_cast<int>(in.u32()); }
    void u32(uint32_t& v) { v = in.u32(); }
    void f32(float& v) {
        v = in.f32();
        if (!std::isfinite(v))
            v = 0;
    }
    void f64(double& v) {
        v = in.f64();
        if (!std::isfinite(v))
            v = 0;
    }
    void time(double& v) {
        v = in.f64();
        // The sentinels for "never" are the lowest finite numbers; anything else that is not
        // a number means never too.
        if (!std::isfinite(v))
            v = -3.4e38;
    }
    void bytes(void* p, size_t n) { in.raw(p, n); }
};

// Section 2: the player table, all 256 records. Reading checks what the client indexes tables
// with or floors to cells (teams, weapons, tools, positions, directions); false, and `out`
// partly written, when the section does not read.
void demo_players_write(std::span<const Player> players, std::vector<uint8_t>& out);
bool demo_players_read(std::span<const uint8_t> body, std::span<Player> out);

void demo_player_write(const demo_player_record& r, std::vector<uint8_t>& out);
// False for a record of the wrong size or with a position or orientation that is no number.
bool demo_player_read(std::span<const uint8_t> data, demo_player_record& out);

// Keyframe sections: id, u32 length, body.
void demo_section_begin(std::vector<uint8_t>& out, uint8_t id, size_t& mark);
void demo_section_end(std::vector<uint8_t>& out, size_t mark);
// Calls visit(id, body) for every whole section; false when a length runs past the end.
template <typename F>
bool demo_sections(std::span<const uint8_t> keyframe, F&& visit) {
    demo_in in{keyframe};
    while (in.left() > 0) {
        uint8_t id = in.u8();
        uint32_t length = in.u32();
        std::span<const uint8_t> body = in.span(length);
        if (!in.ok)
            return false;
        visit(id, body);
    }
    return in.ok;
}

uint32_t demo_crc32(std::span<const uint8_t> bytes);
// zlib streams (RFC 1950) through libdeflate. Inflation refuses output beyond `limit`.
std::vector<uint8_t> demo_deflate(std::span<const uint8_t> bytes, int level = 6);
bool demo_inflate(std::span<const uint8_t> compressed, size_t limit, std::vector<uint8_t>& out);

// ---- Map columns -------------------------------------------------------------------------

// The columns (map x, y; a list of x + 512 y) as they are in `map`: the solid levels and the
// colours of the solid cells that can be seen. The caller holds the map's lock.
void demo_columns_write(const map_store& map, std::span<const uint32_t> columns, std::vector<uint8_t>& out);
// Makes those columns of `map` what the section says (onto the map the demo started with, so
// every other column is as it was then). False, with the columns before the bad one applied,
// for a section that does not read. The caller holds the map's write lock.
bool demo_columns_apply(map_store& map, std::span<const uint8_t> section);

// ---- Writing -----------------------------------------------------------------------------

// Records gather in memory and go to the disk on a thread of the writer's own, so a frame
// never waits for the disk. Move-only; the destructor finishes the file like demo_writer_close
// without an end time.
struct demo_writer_state;
struct demo_writer {
    demo_writer_state* state = nullptr;
    demo_writer() = default;
    demo_writer(const demo_writer&) = delete;
    demo_writer& operator=(const demo_writer&) = delete;
    ~demo_writer();
};

// Creates the file (the folder must exist) and writes the header and the map (a zlib
// stream of the VXL bytes). False with `error` when the file cannot be created.
bool demo_writer_open(demo_writer& w, const std::string& path, const demo_header& header,
                      std::span<const uint8_t> map_zlib, std::string& error);
bool demo_writer_is_open(const demo_writer& w);
void demo_writer_record(demo_writer& w, uint8_t kind, double time, std::span<const uint8_t> data);
// Bytes handed to the writer so far, header and map included.
uint64_t demo_writer_bytes(const demo_writer& w);
// Writes the end mark at `end_time` (none when negative), waits for the disk and closes.
// False when any write failed (the disk filled up): what was written reads as cut short.
bool demo_writer_close(demo_writer& w, double end_time);

// ---- Reading -----------------------------------------------------------------------------

struct demo_record_ref {
    uint8_t kind;
    double time;    // on the recorder's game clock (header.clock_start is the demo's 0), never decreasing
    size_t offset;  // into demo_file::bytes
    uint32_t length;
};

struct demo_file {
    demo_header header;
    std::vector<uint8_t> bytes;  // the whole file, the records point into it
    std::vector<uint8_t> map;    // the VXL bytes the demo starts from
    std::vector<demo_record_ref> records;
    std::vector<size_t> keyframes;  // indices into `records`, in time order
    double length = 0;              // seconds from the start to the last record read
    // The recorder's clock at the last record read. Playing up to it plays every record:
    // the start plus the length can round to a little less.
    double end_time = 0;
    bool cut = false;               // no end mark: the file ends early (what was read plays)
    std::string cut_message;        // why, for the player
    std::span<const uint8_t> data(const demo_record_ref& r) const { return {bytes.data() + r.offset, r.length}; }
};

// Reads a whole demo from memory (taking the bytes). False with `error` for a file that is no
// demo, of a newer format, or whose header or map do not read.
bool demo_file_parse(std::vector<uint8_t> bytes, demo_file& out, std::string& error);
// The same from a file, refusing one larger than DEMO_FILE_MAX before reading it.
bool demo_file_load(const std::string& path, demo_file& out, std::string& error);
// Only the header, for a list of demos: reads the file's first few KB. Errors as above.
bool demo_file_read_header(const std::string& path, demo_header& out, std::string& error);
// The index (into `keyframes`) of the last keyframe at or before `time` (demo seconds), or
// -1 when there is none.
int demo_file_keyframe_at(const demo_file& f, double time);

// "2027-01-04_16-30-05_My_Server.demo": the date and time (local) and the server's name
// with everything but letters, digits, '-' and '.' turned into '_', at most 48 of them.
std::string demo_file_name(int64_t unix_time, const std::string& server);
