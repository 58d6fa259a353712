// Wire layouts of the game protocol: readers, writers and the packet catalogue.
// Every reader tests the payload length against its layout first and only then reads
// fixed offsets, so no reader can look past the end of a packet.
#include "net/packets.h"

#include <cstdio>
#include <cstring>

namespace {

// The fixed-width get_ helpers index the payload with no bounds check of their own. The caller
// must already have tested that the last byte of the field lies inside p.
uint8_t get_u8(std::span<const uint8_t> p, size_t at) {
    return p[at];
}

// Assembles the value least significant byte first whatever the host's byte order, so the bytes 78
// 56 34 12 give 0x12345678. Each byte is widened to uint32_t before its shift: a plain uint8_t
// would be promoted to int, and a top byte of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t get_u32(std::span<const uint8_t> p, size_t at) {
    return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
}

// Signed fields travel as the same four bytes, reinterpreted as two's complement: FF FF FF FF
// reads as -1.
int32_t get_i32(std::span<const uint8_t> p, size_t at) {
    return static_cast<int32_t>(get_u32(p, at));
}

// The four bytes are the float's bit pattern, not a number to convert, so they are copied rather
// than cast. The bytes 00 00 80 3F give 0x3F800000, which is 1.0. No value is filtered out here:
// NaN and infinity arrive as they were sent.
float get_f32(std::span<const uint8_t> p, size_t at) {
    uint32_t bits = get_u32(p, at);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// Three consecutive floats, 12 bytes from `at`. The fixed offsets in the readers below count on
// that size.
void get_vec(std::span<const uint8_t> p, size_t at, float v[3]) {
    for (int i = 0; i < 3; i++)
        v[i] = get_f32(p, at + 4 * i);
}

// The integer twin of get_vec, used for block coordinates. It also takes 12 bytes, so mixing the
// two up would pass the length tests and still give wrong values.
void get_ivec(std::span<const uint8_t> p, size_t at, int32_t v[3]) {
    for (int i = 0; i < 3; i++)
        v[i] = get_i32(p, at + 4 * i);
}

// Filled by position, so the result depends on the order in which PacketColor declares its
// members. put_color writes blue, green, red by name, and the two must agree for a color to
// survive a round trip.
PacketColor get_color(std::span<const uint8_t> p, size_t at) {
    return PacketColor{p[at], p[at + 1], p[at + 2]};
}

// Text from `at` up to its NUL or the end of the payload, cut to the field.
void get_text(std::span<const uint8_t> p, size_t at, char* field, size_t field_size) {
    // The field must have room for at least one byte, because the terminator is written in any
    // case. A start equal to the payload size is allowed and gives an empty text.
    size_t n = 0;
    // The bounds test comes first so that p is not indexed at its end. The n + 1 keeps one byte
    // for the NUL: a 16-byte field takes at most 15 characters, and the rest of a longer text is
    // dropped.
    while (at + n < p.size() && p[at + n] != 0 && n + 1 < field_size) {
        field[n] = static_cast<char>(p[at + n]);
        n++;
    }
    field[n] = 0;
}

// The put_ helpers append and never clear, so the order of calls in a writer is the wire layout.
// Swapping two calls changes the format and must be matched by the offsets in the reader.
void put_u8(std::vector<uint8_t>& out, uint8_t v) {
    out.push_back(v);
}

// The inverse of get_u32, low byte first: 0x12345678 is appended as 78 56 34 12.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_i32(std::vector<uint8_t>& out, int32_t v) {
    put_u32(out, static_cast<uint32_t>(v));
}

// Sends the bit pattern unchanged, so a float read by get_f32 and written again gives back the
// same bits without rounding.
void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    put_u32(out, bits);
}

void put_vec(std::vector<uint8_t>& out, const float v[3]) {
    for (int i = 0; i < 3; i++)
        put_f32(out, v[i]);
}

void put_ivec(std::vector<uint8_t>& out, const int32_t v[3]) {
    for (int i = 0; i < 3; i++)
        put_i32(out, v[i]);
}

// Blue goes first on the wire, the reverse of the usual red, green, blue order.
void put_color(std::vector<uint8_t>& out, PacketColor c) {
    out.push_back(c.blue);
    out.push_back(c.green);
    out.push_back(c.red);
}

// Bounded by the field size, so a field filled to the brim with no NUL counts as its full width
// instead of being read past its end.
size_t text_length(const char* field, size_t field_size) {
    return strnlen(field, field_size);
}

// A NUL-terminated text, as every string that ends a packet is sent.
void put_text(std::vector<uint8_t>& out, const char* field, size_t field_size) {
    // The terminator is appended here and not copied from the field, so a text without one still
    // ends properly. An empty field is sent as a single zero byte.
    size_t n = text_length(field, field_size);
    out.insert(out.end(), field, field + n);
    out.push_back(0);
}

// A fixed-width field: the text, then zeros up to the width.
void put_fixed_text(std::vector<uint8_t>& out, const char* field, size_t width) {
    // Pads to exactly the width so that whatever follows keeps its fixed offset. With a width of
    // 10, "Blue" gives 4 characters and 6 zeros, while a 10-character name gets no NUL at all.
    size_t n = text_length(field, width);
    out.insert(out.end(), field, field + n);
    out.insert(out.end(), width - n, 0);
}

// Cuts a text that is too long and terminates it within the field. Passing it through "%s" keeps
// percent signs in the text from being taken as format directives.
void copy_text(char* field, size_t field_size, const char* text) {
    snprintf(field, field_size, "%s", text);
}

// Two vectors of 12 bytes each: position, then orientation.
constexpr size_t WORLD_ENTRY_SHORT = 24;
// The same two vectors behind a one-byte player id, which is why their offsets in an entry are 1
// and 13 instead of 0 and 12.
constexpr size_t WORLD_ENTRY_LONG = 25;
constexpr size_t WORLD_ENTRY_SHORT_MAX = 256;  // ids of the short form are entry indices

}  // namespace

// ---- fixed-size packets -------------------------------------------------------------

bool read_PacketPositionData(std::span<const uint8_t> p, PacketPositionData& out) {
    // Three floats of 4 bytes. As in the other fixed-size readers, the test is a minimum: a longer
    // payload is accepted and its extra bytes are ignored.
    if (p.size() < 12)
        return false;
    get_vec(p, 0, out.pos);
    return true;
}

void write_PacketPositionData(const PacketPositionData& v, std::vector<uint8_t>& out) {
    put_vec(out, v.pos);
}

bool read_PacketOrientationData(std::span<const uint8_t> p, PacketOrientationData& out) {
    if (p.size() < 12)
        return false;
    get_vec(p, 0, out.dir);
    return true;
}

void write_PacketOrientationData(const PacketOrientationData& v, std::vector<uint8_t>& out) {
    put_vec(out, v.dir);
}

bool read_PacketWorldUpdate(std::span<const uint8_t> p, PacketWorldUpdate& out) {
    // Cleared before any test, so a reused packet keeps no old entries even when the payload is
    // refused.
    out.entries.clear();
    // A length that fits both forms is the 24-byte form.
    if (p.size() % WORLD_ENTRY_SHORT == 0) {
        // An empty payload lands here too, since 0 % 24 is 0, and succeeds with no entries. The
        // first nonzero length that fits both forms is 600 bytes, which is read as 25 short
        // entries and not as 24 long ones.
        out.with_ids = false;
        size_t n = p.size() / WORLD_ENTRY_SHORT;
        // The id is a uint8_t, so entry 256 would wrap round to player 0. Entries beyond the first
        // 256, that is bytes from 6144 on, are ignored and the packet is still accepted.
        if (n > WORLD_ENTRY_SHORT_MAX)
            n = WORLD_ENTRY_SHORT_MAX;
        out.entries.resize(n);
        for (size_t i = 0; i < n; i++) {
            PacketWorldUpdateEntry& e = out.entries[i];
            // The short form has no id on the wire; the place in the list is the id. The third
            // entry, at byte 48, belongs to player 2.
            e.player_id = static_cast<uint8_t>(i);
            get_vec(p, i * WORLD_ENTRY_SHORT, e.pos);
            get_vec(p, i * WORLD_ENTRY_SHORT + 12, e.orientation);
        }
        return true;
    }
    if (p.size() % WORLD_ENTRY_LONG == 0) {
        out.with_ids = true;
        // No cap is needed here because each entry names its own player. Entries stay in wire
        // order, and an id that occurs twice gives two entries.
        size_t n = p.size() / WORLD_ENTRY_LONG;
        out.entries.resize(n);
        for (size_t i = 0; i < n; i++) {
            PacketWorldUpdateEntry& e = out.entries[i];
            size_t at = i * WORLD_ENTRY_LONG;
            e.player_id = get_u8(p, at);
            get_vec(p, at + 1, e.pos);
            get_vec(p, at + 13, e.orientation);
        }
        return true;
    }
    // A length that is a multiple of neither 24 nor 25, such as 30, cannot be split into whole
    // entries, so nothing is taken from it.
    return false;
}

void write_PacketWorldUpdate(const PacketWorldUpdate& v, std::vector<uint8_t>& out) {
    // Without ids the entry's own player_id is not sent, and a reader takes its index instead. The
    // list must then be in id order with no gaps: the entry at index 3 comes back as player 3
    // whatever its player_id said.
    for (const PacketWorldUpdateEntry& e : v.entries) {
        if (v.with_ids)
            put_u8(out, e.player_id);
        put_vec(out, e.pos);
        put_vec(out, e.orientation);
    }
}

bool read_PacketInputData(std::span<const uint8_t> p, PacketInputData& out) {
    if (p.size() < 2)
        return false;
    out.player_id = p[0];
    out.keys = p[1];
    return true;
}

void write_PacketInputData(const PacketInputData& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.keys);
}

bool read_PacketWeaponInput(std::span<const uint8_t> p, PacketWeaponInput& out) {
    if (p.size() < 2)
        return false;
    out.player_id = p[0];
    out.input = p[1];
    return true;
}

void write_PacketWeaponInput(const PacketWeaponInput& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.input);
}

bool read_PacketSetHP(std::span<const uint8_t> p, PacketSetHP& out) {
    // Two single bytes and one vector: 1 + 1 + 12. The vector therefore starts at offset 2 and is
    // not aligned, which does no harm because get_u32 works byte by byte.
    if (p.size() < 14)
        return false;
    out.health = p[0];
    out.damage_type = p[1];
    get_vec(p, 2, out.source);
    return true;
}

void write_PacketSetHP(const PacketSetHP& v, std::vector<uint8_t>& out) {
    put_u8(out, v.health);
    put_u8(out, v.damage_type);
    put_vec(out, v.source);
}

bool read_PacketHit(std::span<const uint8_t> p, PacketHit& out) {
    if (p.size() < 2)
        return false;
    out.target_id = p[0];
    out.hit_type = p[1];
    return true;
}

void write_PacketHit(const PacketHit& v, std::vector<uint8_t>& out) {
    put_u8(out, v.target_id);
    put_u8(out, v.hit_type);
}

bool read_PacketGrenade(std::span<const uint8_t> p, PacketGrenade& out) {
    // The id, the fuse and two vectors: 1 + 4 + 12 + 12 = 29, which gives the offsets 0, 1, 5 and
    // 17 below.
    if (p.size() < 29)
        return false;
    out.player_id = p[0];
    out.fuse = get_f32(p, 1);
    get_vec(p, 5, out.pos);
    get_vec(p, 17, out.velocity);
    return true;
}

void write_PacketGrenade(const PacketGrenade& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_f32(out, v.fuse);
    put_vec(out, v.pos);
    put_vec(out, v.velocity);
}

bool read_PacketSetTool(std::span<const uint8_t> p, PacketSetTool& out) {
    if (p.size() < 2)
        return false;
    out.player_id = p[0];
    out.tool = p[1];
    return true;
}

void write_PacketSetTool(const PacketSetTool& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.tool);
}

bool read_PacketSetColor(std::span<const uint8_t> p, PacketSetColor& out) {
    if (p.size() < 4)
        return false;
    // The id comes before the color, so the three color bytes start at offset 1.
    out.player_id = p[0];
    out.color = get_color(p, 1);
    return true;
}

void write_PacketSetColor(const PacketSetColor& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_color(out, v.color);
}

// The name may be missing altogether (11 bytes): it then reads as empty.
bool read_PacketExistingPlayer(std::span<const uint8_t> p, PacketExistingPlayer& out) {
    if (p.size() < 11)
        return false;
    // Here the team comes before the weapon; in PacketCreatePlayer the weapon comes first. Both
    // are single bytes, so a mix-up would not fail any length test.
    out.player_id = p[0];
    out.team = p[1];
    out.weapon = p[2];
    out.tool = p[3];
    out.kills = get_u32(p, 4);
    out.color = get_color(p, 8);
    get_text(p, 11, out.name, sizeof out.name);
    return true;
}

void write_PacketExistingPlayer(const PacketExistingPlayer& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.team);
    put_u8(out, v.weapon);
    put_u8(out, v.tool);
    put_u32(out, v.kills);
    put_color(out, v.color);
    // The terminator is always sent, so an 11-byte packet with no name grows to 12 bytes when it
    // is read and written again.
    put_text(out, v.name, sizeof v.name);
}

// Its layout is not part of this protocol; the handler only warns about it.
bool read_PacketShortPlayerData(std::span<const uint8_t>, PacketShortPlayerData&) {
    return true;
}

// Appends nothing, since the reader keeps nothing: a payload of whatever length is accepted and
// comes out empty when rewritten.
void write_PacketShortPlayerData(const PacketShortPlayerData&, std::vector<uint8_t>&) {}

bool read_PacketMoveObject(std::span<const uint8_t> p, PacketMoveObject& out) {
    if (p.size() < 14)
        return false;
    out.object_id = p[0];
    out.team = p[1];
    get_vec(p, 2, out.pos);
    return true;
}

void write_PacketMoveObject(const PacketMoveObject& v, std::vector<uint8_t>& out) {
    put_u8(out, v.object_id);
    put_u8(out, v.team);
    put_vec(out, v.pos);
}

bool read_PacketCreatePlayer(std::span<const uint8_t> p, PacketCreatePlayer& out) {
    // Three single bytes and a vector, 3 + 12. The name starts at offset 15 and, as in
    // PacketExistingPlayer, may be absent and then reads as empty.
    if (p.size() < 15)
        return false;
    out.player_id = p[0];
    out.weapon = p[1];
    out.team = p[2];
    get_vec(p, 3, out.pos);
    get_text(p, 15, out.name, sizeof out.name);
    return true;
}

void write_PacketCreatePlayer(const PacketCreatePlayer& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.weapon);
    put_u8(out, v.team);
    put_vec(out, v.pos);
    put_text(out, v.name, sizeof v.name);
}

bool read_PacketBlockAction(std::span<const uint8_t> p, PacketBlockAction& out) {
    if (p.size() < 14)
        return false;
    out.player_id = p[0];
    out.action = p[1];
    // Block positions are 32-bit integers, unlike the float positions of players and objects, so
    // this must stay get_ivec.
    get_ivec(p, 2, out.pos);
    return true;
}

void write_PacketBlockAction(const PacketBlockAction& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.action);
    put_ivec(out, v.pos);
}

bool read_PacketBlockLine(std::span<const uint8_t> p, PacketBlockLine& out) {
    // The id and two integer vectors: 1 + 12 + 12. Both ends of the line are stored as sent, with
    // no ordering between start and end.
    if (p.size() < 25)
        return false;
    out.player_id = p[0];
    get_ivec(p, 1, out.start);
    get_ivec(p, 13, out.end);
    return true;
}

void write_PacketBlockLine(const PacketBlockLine& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_ivec(out, v.start);
    put_ivec(out, v.end);
}

// ---- state data ---------------------------------------------------------------------

namespace {

// Both cases describe the same 12 bytes, so the fields after an intel keep their offsets. A
// carried intel uses only the first byte, as the carrier's id; one that is not carried uses them
// all as a position. The unused member is zeroed so that no value from an earlier packet stays
// behind. A carrier of 0 is also a possible player id, so `carried` has to be asked first.
void get_intel(std::span<const uint8_t> p, size_t at, bool carried, PacketIntel& intel) {
    if (carried) {
        intel.carrier = p[at];
        intel.pos[0] = intel.pos[1] = intel.pos[2] = 0.0f;
    } else {
        intel.carrier = 0;
        get_vec(p, at, intel.pos);
    }
}

void put_intel(std::vector<uint8_t>& out, bool carried, const PacketIntel& intel) {
    if (carried) {
        put_u8(out, intel.carrier);
        // One id byte and 11 zeros make up the 12 bytes of the position they stand in for. With
        // any other count the second intel and the bases would be read from the wrong place.
        out.insert(out.end(), 11, 0);
    } else {
        put_vec(out, intel.pos);
    }
}

}  // namespace

bool read_PacketStateData(std::span<const uint8_t> p, PacketStateData& out) {
    if (p.size() < PACKET_STATE_HEAD_SIZE)
        return false;
    // The mode is read ahead of the other fields because it decides how long the payload must be.
    // The length tests all run before the first write to out, so a refused packet leaves out as it
    // was.
    uint8_t mode = p[30];
    if (mode == PACKET_MODE_CTF && p.size() < PACKET_STATE_HEAD_SIZE + PACKET_CTF_DATA_SIZE)
        return false;
    if (mode == PACKET_MODE_TC && p.size() < PACKET_STATE_HEAD_SIZE + PACKET_TC_DATA_SIZE)
        return false;

    out.player_id = p[0];
    out.fog = get_color(p, 1);
    out.team_color[0] = get_color(p, 4);
    out.team_color[1] = get_color(p, 7);
    for (int t = 0; t < 2; t++) {
        // Exactly 10 bytes, not terminated on the wire.
        memcpy(out.team_name[t], p.data() + 10 + 10 * t, 10);
        out.team_name[t][10] = 0;
    }
    // A mode that is neither CTF nor TC is not an error: the head is kept, has_mode_data is false
    // and both mode blocks stay untouched. Consumers should test has_mode_data or the mode before
    // they use out.ctf or out.tc.
    out.mode = mode;
    out.has_mode_data = mode == PACKET_MODE_CTF || mode == PACKET_MODE_TC;
    if (mode == PACKET_MODE_CTF) {
        PacketCtfData& c = out.ctf;
        c.score[0] = p[31];
        c.score[1] = p[32];
        c.capture_limit = p[33];
        c.intel_flags = p[34];
        // Bit 0 of the flags belongs to the first intel and bit 1 to the second. The conversion to
        // bool makes the 2 from the second mask count as true. With flags of 2, bytes 35 to 46 are
        // a position and byte 47 is a carrier id.
        get_intel(p, 35, c.intel_flags & 1, c.intel[0]);
        get_intel(p, 47, c.intel_flags & 2, c.intel[1]);
        get_vec(p, 59, c.base[0]);
        // The last field covers bytes 71 to 82, so the CTF block is 52 bytes long, counted from
        // offset 31.
        get_vec(p, 71, c.base[1]);
    } else if (mode == PACKET_MODE_TC) {
        PacketTcData& t = out.tc;
        // Handlers index the 16 territories by this count: never let it exceed them.
        t.territory_count = p[31] > PACKET_TERRITORY_MAX ? PACKET_TERRITORY_MAX : p[31];
        // Reads the full table whatever the count says, because the wire carries a slot for each
        // possible territory. Slots past the count are filled too, but are not meant to be used.
        for (size_t i = 0; i < PACKET_TERRITORY_MAX; i++) {
            // A slot is a 12-byte position and a team byte, 13 in all, and the first follows the
            // count at byte 31. Slot 2 starts at 32 + 26 = 58 and has its team at 70.
            size_t at = 32 + 13 * i;
            get_vec(p, at, t.territories[i].pos);
            t.territories[i].team = p[at + 12];
        }
    }
    return true;
}

void write_PacketStateData(const PacketStateData& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_color(out, v.fog);
    put_color(out, v.team_color[0]);
    put_color(out, v.team_color[1]);
    // Ten bytes each with no guaranteed terminator, as the reader expects; put_text here would
    // shift the mode byte and all that follows it.
    put_fixed_text(out, v.team_name[0], 10);
    put_fixed_text(out, v.team_name[1], 10);
    put_u8(out, v.mode);
    // The choice rests on the mode alone and has_mode_data is not looked at. A caller who builds a
    // packet by hand must therefore fill the block that belongs to the mode.
    if (v.mode == PACKET_MODE_CTF) {
        const PacketCtfData& c = v.ctf;
        put_u8(out, c.score[0]);
        put_u8(out, c.score[1]);
        put_u8(out, c.capture_limit);
        put_u8(out, c.intel_flags);
        put_intel(out, c.intel_flags & 1, c.intel[0]);
        put_intel(out, c.intel_flags & 2, c.intel[1]);
        put_vec(out, c.base[0]);
        put_vec(out, c.base[1]);
    } else if (v.mode == PACKET_MODE_TC) {
        const PacketTcData& t = v.tc;
        put_u8(out, t.territory_count);
        // Goes through the whole array and not just territory_count entries, which keeps the block
        // at the fixed length that the reader demands.
        for (const PacketTerritory& e : t.territories) {
            put_vec(out, e.pos);
            put_u8(out, e.team);
        }
    }
}

// ---- events -------------------------------------------------------------------------

bool read_PacketKillAction(std::span<const uint8_t> p, PacketKillAction& out) {
    // Four single bytes with the victim first and the killer second, an order that is easy to
    // reverse by accident.
    if (p.size() < 4)
        return false;
    out.victim_id = p[0];
    out.killer_id = p[1];
    out.kill_type = p[2];
    out.respawn_time = p[3];
    return true;
}

void write_PacketKillAction(const PacketKillAction& v, std::vector<uint8_t>& out) {
    put_u8(out, v.victim_id);
    put_u8(out, v.killer_id);
    put_u8(out, v.kill_type);
    put_u8(out, v.respawn_time);
}

bool read_PacketChatMessage(std::span<const uint8_t> p, PacketChatMessage& out) {
    if (p.size() < 2)
        return false;
    out.player_id = p[0];
    out.chat_type = p[1];
    // A message with no text, just the two leading bytes, is valid and reads as empty. A text
    // longer than the field is cut, so rewriting it sends the shorter one.
    get_text(p, 2, out.text, sizeof out.text);
    return true;
}

void write_PacketChatMessage(const PacketChatMessage& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.chat_type);
    put_text(out, v.text, sizeof v.text);
}

// The long form needs its CRC, so it starts at 8 bytes (the name may be empty). 5 to 7
// bytes carry no CRC to look up: they are read as the short form, so a map start still
// begins a new transfer rather than leaving the previous one's state behind.
bool read_PacketMapStart(std::span<const uint8_t> p, PacketMapStart& out) {
    if (p.size() < 4)
        return false;
    out.total_size = get_u32(p, 0);
    out.long_form = p.size() >= 8;
    // The CRC and name are reset for the short form as well, so a reused packet cannot show those
    // of an earlier map. Zero is also a possible CRC, so long_form is what tells whether one was
    // sent.
    out.crc = 0;
    out.name[0] = 0;
    if (out.long_form) {
        out.crc = get_u32(p, 4);
        get_text(p, 8, out.name, sizeof out.name);
    }
    return true;
}

void write_PacketMapStart(const PacketMapStart& v, std::vector<uint8_t>& out) {
    put_u32(out, v.total_size);
    // Sends 4 bytes in the short form. The long form is at least 9 bytes, as even an empty name
    // brings its terminator.
    if (v.long_form) {
        put_u32(out, v.crc);
        put_text(out, v.name, sizeof v.name);
    }
}

bool read_PacketMapChunk(std::span<const uint8_t> p, PacketMapChunk& out) {
    // The payload as a whole is the chunk. It has no header, so there is no length to refuse, and
    // an empty chunk is accepted.
    out.data = p;
    return true;
}

void write_PacketMapChunk(const PacketMapChunk& v, std::vector<uint8_t>& out) {
    out.insert(out.end(), v.data.begin(), v.data.end());
}

bool read_PacketPlayerLeft(std::span<const uint8_t> p, PacketPlayerLeft& out) {
    if (p.size() < 1)
        return false;
    out.player_id = p[0];
    return true;
}

void write_PacketPlayerLeft(const PacketPlayerLeft& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
}

bool read_PacketTerritoryCapture(std::span<const uint8_t> p, PacketTerritoryCapture& out) {
    if (p.size() < 3)
        return false;
    out.territory = p[0];
    out.winning = p[1];
    out.team = p[2];
    return true;
}

void write_PacketTerritoryCapture(const PacketTerritoryCapture& v, std::vector<uint8_t>& out) {
    put_u8(out, v.territory);
    put_u8(out, v.winning);
    put_u8(out, v.team);
}

bool read_PacketProgressBar(std::span<const uint8_t> p, PacketProgressBar& out) {
    if (p.size() < 7)
        return false;
    out.territory = p[0];
    out.team = p[1];
    // The rate is signed and travels as one byte: 0xFF is -1. Without the cast through int8_t a
    // negative rate could not be told from a large positive one.
    out.rate = static_cast<int8_t>(p[2]);
    out.progress = get_f32(p, 3);
    return true;
}

void write_PacketProgressBar(const PacketProgressBar& v, std::vector<uint8_t>& out) {
    put_u8(out, v.territory);
    put_u8(out, v.team);
    // Undoes the reader's cast, so -1 goes out as 0xFF again.
    put_u8(out, static_cast<uint8_t>(v.rate));
    put_f32(out, v.progress);
}

bool read_PacketIntelCapture(std::span<const uint8_t> p, PacketIntelCapture& out) {
    if (p.size() < 2)
        return false;
    out.player_id = p[0];
    out.winning = p[1];
    return true;
}

void write_PacketIntelCapture(const PacketIntelCapture& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.winning);
}

bool read_PacketIntelPickup(std::span<const uint8_t> p, PacketIntelPickup& out) {
    if (p.size() < 1)
        return false;
    out.player_id = p[0];
    return true;
}

void write_PacketIntelPickup(const PacketIntelPickup& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
}

bool read_PacketIntelDrop(std::span<const uint8_t> p, PacketIntelDrop& out) {
    if (p.size() < 13)
        return false;
    out.player_id = p[0];
    get_vec(p, 1, out.pos);
    return true;
}

void write_PacketIntelDrop(const PacketIntelDrop& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_vec(out, v.pos);
}

bool read_PacketRestock(std::span<const uint8_t> p, PacketRestock& out) {
    if (p.size() < 1)
        return false;
    out.player_id = p[0];
    return true;
}

void write_PacketRestock(const PacketRestock& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
}

bool read_PacketFogColor(std::span<const uint8_t> p, PacketFogColor& out) {
    if (p.size() < 4)
        return false;
    // Kept only so that a rewritten packet repeats the byte it came with; the color starts after
    // it, at offset 1.
    out.unused = p[0];
    out.color = get_color(p, 1);
    return true;
}

void write_PacketFogColor(const PacketFogColor& v, std::vector<uint8_t>& out) {
    put_u8(out, v.unused);
    put_color(out, v.color);
}

bool read_PacketWeaponReload(std::span<const uint8_t> p, PacketWeaponReload& out) {
    if (p.size() < 3)
        return false;
    out.player_id = p[0];
    out.ammo = p[1];
    out.reserve = p[2];
    return true;
}

void write_PacketWeaponReload(const PacketWeaponReload& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.ammo);
    put_u8(out, v.reserve);
}

bool read_PacketChangeTeam(std::span<const uint8_t> p, PacketChangeTeam& out) {
    if (p.size() < 2)
        return false;
    out.player_id = p[0];
    out.team = p[1];
    return true;
}

void write_PacketChangeTeam(const PacketChangeTeam& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.team);
}

bool read_PacketChangeWeapon(std::span<const uint8_t> p, PacketChangeWeapon& out) {
    if (p.size() < 2)
        return false;
    out.player_id = p[0];
    out.weapon = p[1];
    return true;
}

void write_PacketChangeWeapon(const PacketChangeWeapon& v, std::vector<uint8_t>& out) {
    put_u8(out, v.player_id);
    put_u8(out, v.weapon);
}

// ---- handshake, version and extensions ----------------------------------------------

bool read_PacketHandshakeInit(std::span<const uint8_t> p, PacketHandshakeInit& out) {
    // The content is opaque here: it is neither interpreted nor checked, and the writer sends it
    // back byte for byte. PacketHandshakeReturn is treated the same way.
    out.data = p;
    return true;
}

void write_PacketHandshakeInit(const PacketHandshakeInit& v, std::vector<uint8_t>& out) {
    out.insert(out.end(), v.data.begin(), v.data.end());
}

bool read_PacketHandshakeReturn(std::span<const uint8_t> p, PacketHandshakeReturn& out) {
    out.data = p;
    return true;
}

void write_PacketHandshakeReturn(const PacketHandshakeReturn& v, std::vector<uint8_t>& out) {
    out.insert(out.end(), v.data.begin(), v.data.end());
}

bool read_PacketMapCached(std::span<const uint8_t> p, PacketMapCached& out) {
    if (p.size() < 1)
        return false;
    out.cached = p[0];
    return true;
}

void write_PacketMapCached(const PacketMapCached& v, std::vector<uint8_t>& out) {
    put_u8(out, v.cached);
}

bool read_PacketVersionGet(std::span<const uint8_t>, PacketVersionGet&) {
    return true;
}

void write_PacketVersionGet(const PacketVersionGet&, std::vector<uint8_t>&) {}

// The text fills the rest of the payload; it carries no NUL of its own.
bool read_PacketVersionSend(std::span<const uint8_t> p, PacketVersionSend& out) {
    if (p.size() < 4)
        return false;
    out.client = p[0];
    out.major = p[1];
    out.minor = p[2];
    out.revision = p[3];
    get_text(p, 4, out.os, sizeof out.os);
    return true;
}

void write_PacketVersionSend(const PacketVersionSend& v, std::vector<uint8_t>& out) {
    put_u8(out, v.client);
    put_u8(out, v.major);
    put_u8(out, v.minor);
    put_u8(out, v.revision);
    // No terminator is appended, unlike put_text, because the end of the payload ends the text. An
    // empty text gives a packet of just 4 bytes, the shortest that the reader accepts.
    size_t n = text_length(v.os, sizeof v.os);
    out.insert(out.end(), v.os, v.os + n);
}

// A list shorter than its count says is refused as a whole.
bool read_PacketExtInfo(std::span<const uint8_t> p, PacketExtInfo& out) {
    // The first test guards the read of p[0] in the second, so their order matters. A count of 3
    // needs 1 + 2 * 3 = 7 bytes; bytes beyond the counted pairs are ignored.
    if (p.size() < 1 || p.size() < 1 + 2 * size_t{p[0]})
        return false;
    out.count = p[0];
    for (size_t i = 0; i < out.count; i++)
        out.entries[i] = PacketExtension{p[1 + 2 * i], p[2 + 2 * i]};
    return true;
}

void write_PacketExtInfo(const PacketExtInfo& v, std::vector<uint8_t>& out) {
    put_u8(out, v.count);
    // The count alone decides how many pairs are sent, so it must match the number of entries that
    // were filled in.
    for (size_t i = 0; i < v.count; i++) {
        put_u8(out, v.entries[i].id);
        put_u8(out, v.entries[i].version);
    }
}

bool read_PacketPlayerProperties(std::span<const uint8_t> p, PacketPlayerProperties& out) {
    // Seven single bytes and a 32-bit score: 7 + 4 = 11. The sub_id is stored without being
    // checked, so telling one kind from another is left to the caller.
    if (p.size() < 11)
        return false;
    out.sub_id = p[0];
    out.player_id = p[1];
    out.health = p[2];
    out.blocks = p[3];
    out.grenades = p[4];
    out.ammo = p[5];
    out.reserve = p[6];
    out.score = get_u32(p, 7);
    return true;
}

void write_PacketPlayerProperties(const PacketPlayerProperties& v, std::vector<uint8_t>& out) {
    put_u8(out, v.sub_id);
    put_u8(out, v.player_id);
    put_u8(out, v.health);
    put_u8(out, v.blocks);
    put_u8(out, v.grenades);
    put_u8(out, v.ammo);
    put_u8(out, v.reserve);
    put_u32(out, v.score);
}

// The version answer that this client gives: client letter G, major 0, minor 1, revision 5. The
// system text is cut if it does not fit its field.
PacketVersionSend packet_version_client() {
    PacketVersionSend v{};
    v.client = 'G';
    v.major = 0;
    v.minor = 1;
    v.revision = 5;
    copy_text(v.os, sizeof v.os, PACKET_VERSION_OS_TEXT);
    return v;
}

PacketExtInfo packet_ext_info_client() {
    PacketExtInfo v{};
    // Must be kept in step with the entries below: a larger count would announce zeroed pairs, a
    // smaller one would leave the last ones out. Four entries make a payload of 1 + 2 * 4 = 9
    // bytes.
    v.count = 4;
    v.entries[0] = {0x00, 1};
    v.entries[1] = {0xC0, 1};
    v.entries[2] = {0xC1, 1};
    v.entries[3] = {0xC2, 1};
    return v;
}

// ---- catalogue ----------------------------------------------------------------------

namespace {

// Gives the differently typed reader and writer pairs one common signature, so that the catalogue
// can hold them in a plain table. The functions are template arguments, which means each row gets
// its own instance and no packet object has to be passed around.
template <typename T, bool (*Read)(std::span<const uint8_t>, T&), void (*Write)(const T&, std::vector<uint8_t>&)>
bool reencode(std::span<const uint8_t> payload, std::vector<uint8_t>* rewritten) {
    // Value-initialised because some readers leave members alone, such as the mode blocks of
    // PacketStateData for an unknown mode; the writer then does not meet indeterminate values.
    T packet{};
    if (!Read(payload, packet))
        return false;
    // A null pointer asks only whether the payload reads. Otherwise the bytes are appended to what
    // the vector already holds, and a refused payload adds nothing. The result may differ from the
    // input: trailing bytes are gone, and long texts are cut.
    if (rewritten)
        Write(packet, *rewritten);
    return true;
}

// Builds a row from the type name: #Name gives the printed name, and read_##Name and write_##Name
// pick the functions. A new packet must follow that naming to compile here. The values are given
// by position, so their order must match the members of packet_info.
#define ROW(id, Name, direction, min_length)                                        \
    packet_info {                                                                   \
        id, #Name, direction, min_length, reencode<Name, read_##Name, write_##Name> \
    }

// The minimum lengths repeat the readers' own tests by hand, so a change to one must be made in
// the other. They are necessary but not sufficient: a world update of 10 bytes is over its minimum
// of 0 and is still refused, and a state packet needs more than its head in the CTF and TC modes.
const packet_info catalogue_rows[] = {
    ROW(PACKET_POSITION_DATA, PacketPositionData, PACKET_BOTH_WAYS, 12),
    ROW(PACKET_ORIENTATION_DATA, PacketOrientationData, PACKET_BOTH_WAYS, 12),
    ROW(PACKET_WORLD_UPDATE, PacketWorldUpdate, PACKET_FROM_SERVER, 0),
    ROW(PACKET_INPUT_DATA, PacketInputData, PACKET_BOTH_WAYS, 2),
    ROW(PACKET_WEAPON_INPUT, PacketWeaponInput, PACKET_BOTH_WAYS, 2),
    ROW(PACKET_SET_HP, PacketSetHP, PACKET_FROM_SERVER, 14),
    ROW(PACKET_HIT, PacketHit, PACKET_FROM_CLIENT, 2),
    ROW(PACKET_GRENADE, PacketGrenade, PACKET_BOTH_WAYS, 29),
    ROW(PACKET_SET_TOOL, PacketSetTool, PACKET_BOTH_WAYS, 2),
    ROW(PACKET_SET_COLOR, PacketSetColor, PACKET_BOTH_WAYS, 4),
    ROW(PACKET_EXISTING_PLAYER, PacketExistingPlayer, PACKET_BOTH_WAYS, 11),
    ROW(PACKET_SHORT_PLAYER_DATA, PacketShortPlayerData, PACKET_FROM_SERVER, 0),
    ROW(PACKET_MOVE_OBJECT, PacketMoveObject, PACKET_FROM_SERVER, 14),
    ROW(PACKET_CREATE_PLAYER, PacketCreatePlayer, PACKET_FROM_SERVER, 15),
    ROW(PACKET_BLOCK_ACTION, PacketBlockAction, PACKET_BOTH_WAYS, 14),
    ROW(PACKET_BLOCK_LINE, PacketBlockLine, PACKET_BOTH_WAYS, 25),
    ROW(PACKET_STATE_DATA, PacketStateData, PACKET_FROM_SERVER, PACKET_STATE_HEAD_SIZE),
    ROW(PACKET_KILL_ACTION, PacketKillAction, PACKET_FROM_SERVER, 4),
    ROW(PACKET_CHAT_MESSAGE, PacketChatMessage, PACKET_BOTH_WAYS, 2),
    ROW(PACKET_MAP_START, PacketMapStart, PACKET_FROM_SERVER, 4),
    ROW(PACKET_MAP_CHUNK, PacketMapChunk, PACKET_FROM_SERVER, 0),
    ROW(PACKET_PLAYER_LEFT, PacketPlayerLeft, PACKET_FROM_SERVER, 1),
    ROW(PACKET_TERRITORY_CAPTURE, PacketTerritoryCapture, PACKET_FROM_SERVER, 3),
    ROW(PACKET_PROGRESS_BAR, PacketProgressBar, PACKET_FROM_SERVER, 7),
    ROW(PACKET_INTEL_CAPTURE, PacketIntelCapture, PACKET_FROM_SERVER, 2),
    ROW(PACKET_INTEL_PICKUP, PacketIntelPickup, PACKET_FROM_SERVER, 1),
    ROW(PACKET_INTEL_DROP, PacketIntelDrop, PACKET_FROM_SERVER, 13),
    ROW(PACKET_RESTOCK, PacketRestock, PACKET_FROM_SERVER, 1),
    ROW(PACKET_FOG_COLOR, PacketFogColor, PACKET_FROM_SERVER, 4),
    ROW(PACKET_WEAPON_RELOAD, PacketWeaponReload, PACKET_BOTH_WAYS, 3),
    ROW(PACKET_CHANGE_TEAM, PacketChangeTeam, PACKET_FROM_CLIENT, 2),
    ROW(PACKET_CHANGE_WEAPON, PacketChangeWeapon, PACKET_BOTH_WAYS, 2),
    ROW(PACKET_HANDSHAKE_INIT, PacketHandshakeInit, PACKET_FROM_SERVER, 0),
    ROW(PACKET_MAP_CACHED, PacketMapCached, PACKET_FROM_CLIENT, 1),
    ROW(PACKET_HANDSHAKE_RETURN, PacketHandshakeReturn, PACKET_FROM_CLIENT, 0),
    ROW(PACKET_VERSION_GET, PacketVersionGet, PACKET_FROM_SERVER, 0),
    ROW(PACKET_VERSION_SEND, PacketVersionSend, PACKET_FROM_CLIENT, 4),
    ROW(PACKET_EXT_INFO, PacketExtInfo, PACKET_BOTH_WAYS, 1),
    ROW(PACKET_PLAYER_PROPERTIES, PacketPlayerProperties, PACKET_FROM_SERVER, 11),
};

#undef ROW

}  // namespace

// A view of the static table, so it stays valid for the whole run and the caller has nothing to
// free.
std::span<const packet_info> packet_catalogue() {
    return catalogue_rows;
}

// The direction is compared as bits, so a row matches when it shares at least one with the
// request. The first match wins: rows with the same id would need directions that do not overlap,
// or the later one could not be reached. An unknown id, or a known one in the wrong direction,
// gives null, which the caller must test for.
const packet_info* packet_catalogue_find(uint8_t id, packet_direction direction) {
    for (const packet_info& row : catalogue_rows)
        if (row.id == id && (row.direction & direction))
            return &row;
    return nullptr;
}

// Names the file after the CRC with its lowest byte first, the order in which the bytes travel on
// the wire: 0x12345678 gives cache/78563412.vxl. Each byte is padded to two digits, so the name
// has a fixed length of 18 characters and fits the buffer. The path is relative to the working
// directory, and the folder is not created here.
std::string packet_map_cache_path(uint32_t crc) {
    char name[32];
    snprintf(name, sizeof name, "cache/%02X%02X%02X%02X.vxl", crc & 0xFF, (crc >> 8) & 0xFF, (crc >> 16) & 0xFF,
             crc >> 24);
    return name;
}
