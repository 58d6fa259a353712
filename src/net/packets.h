// Wire layouts of the game protocol: one record per packet, a reader and a writer for each,
// and the catalogue of packet ids the dispatcher checks lengths against. This module only
// translates bytes; it keeps no state and never touches players, the map or the game state.
// Readers check the payload length before they look at a byte and return false for a
// payload too short for its layout, so a handler never needs to look at raw bytes.
// Writers append the payload (without the id byte) to `out`, little-endian, floats IEEE 754.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "world/coords.h"

enum packet_id : uint8_t {
    PACKET_POSITION_DATA = 0,
    PACKET_ORIENTATION_DATA = 1,
    PACKET_WORLD_UPDATE = 2,
    PACKET_INPUT_DATA = 3,
    PACKET_WEAPON_INPUT = 4,
    PACKET_SET_HP = 5,  // from the server; the client sends PACKET_HIT under the same id
    PACKET_HIT = 5,
    PACKET_GRENADE = 6,
    PACKET_SET_TOOL = 7,
    PACKET_SET_COLOR = 8,
    PACKET_EXISTING_PLAYER = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_MOVE_OBJECT = 11,
    PACKET_CREATE_PLAYER = 12,
    PACKET_BLOCK_ACTION = 13,
    PACKET_BLOCK_LINE = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL_ACTION = 16,
    PACKET_CHAT_MESSAGE = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_LEFT = 20,
    PACKET_TERRITORY_CAPTURE = 21,
    PACKET_PROGRESS_BAR = 22,
    PACKET_INTEL_CAPTURE = 23,
    PACKET_INTEL_PICKUP = 24,
    PACKET_INTEL_DROP = 25,
    PACKET_RESTOCK = 26,
    PACKET_FOG_COLOR = 27,
    PACKET_WEAPON_RELOAD = 28,
    PACKET_CHANGE_TEAM = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_HANDSHAKE_INIT = 31,  // from the server; the client sends PACKET_MAP_CACHED under the same id
    PACKET_MAP_CACHED = 31,
    PACKET_HANDSHAKE_RETURN = 32,
    PACKET_VERSION_GET = 33,
    PACKET_VERSION_SEND = 34,
    PACKET_EXT_INFO = 60,
    PACKET_PLAYER_PROPERTIES = 64,
};

// Text field sizes, terminating NUL included. Received text is cut to these.
constexpr size_t PACKET_NAME_SIZE = 20;       // player names
constexpr size_t PACKET_TEAM_NAME_SIZE = 11;  // 10 characters on the wire, then our NUL
constexpr size_t PACKET_CHAT_SIZE = 256;      // a message log line holds 255 characters
constexpr size_t PACKET_MAP_NAME_SIZE = 256;
constexpr size_t PACKET_OS_TEXT_SIZE = 256;
constexpr size_t PACKET_TERRITORY_MAX = 16;
constexpr size_t PACKET_EXTENSION_MAX = 255;

// The state data's mode-dependent tail.
constexpr uint8_t PACKET_MODE_CTF = 0;
constexpr uint8_t PACKET_MODE_TC = 1;
constexpr size_t PACKET_STATE_HEAD_SIZE = 31;
constexpr size_t PACKET_CTF_DATA_SIZE = 52;
constexpr size_t PACKET_TC_DATA_SIZE = 209;

// Colours travel as blue, green, red.
struct PacketColor {
    uint8_t blue, green, red;
};

struct PacketPositionData {
    float pos[3];  // map coordinates
};

struct PacketOrientationData {
    float dir[3];  // unit view vector, map orientation
};

struct PacketWorldUpdateEntry {
    uint8_t player_id;  // the entry's index in the 24-byte form
    float pos[3];
    float orientation[3];
};

// Two forms told apart by length: 24-byte entries for players 0, 1, 2, ... (older protocol)
// or 25-byte entries each led by its player id.
// Reading into the same record again reuses its entry storage.
struct PacketWorldUpdate {
    bool with_ids;
    std::vector<PacketWorldUpdateEntry> entries;
};

struct PacketInputData {
    uint8_t player_id;
    uint8_t keys;
};

struct PacketWeaponInput {
    uint8_t player_id;
    uint8_t input;
};

struct PacketSetHP {
    uint8_t health;
    uint8_t damage_type;
    float source[3];
};

struct PacketHit {
    uint8_t target_id;
    uint8_t hit_type;
};

struct PacketGrenade {
    uint8_t player_id;
    float fuse;
    float pos[3];
    float velocity[3];
};

struct PacketSetTool {
    uint8_t player_id;
    uint8_t tool;
};

struct PacketSetColor {
    uint8_t player_id;
    PacketColor color;
};

struct PacketExistingPlayer {
    uint8_t player_id;
    uint8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint32_t kills;
    PacketColor color;
    char name[PACKET_NAME_SIZE];
};

struct PacketShortPlayerData {};

struct PacketMoveObject {
    uint8_t object_id;
    uint8_t team;
    float pos[3];
};

struct PacketCreatePlayer {
    uint8_t player_id;
    uint8_t weapon;
    uint8_t team;
    float pos[3];
    char name[PACKET_NAME_SIZE];
};

struct PacketBlockAction {
    uint8_t player_id;
    uint8_t action;
    int32_t pos[3];  // map block coordinates
};

struct PacketBlockLine {
    uint8_t player_id;
    int32_t start[3];
    int32_t end[3];
};

// An intel is either carried (the carrier's id in the first byte of its 12) or lies at a
// position; the state data's flags say which, and only that half is meaningful.
struct PacketIntel {
    uint8_t carrier;
    float pos[3];
};

struct PacketCtfData {
    uint8_t score[2];
    uint8_t capture_limit;
    uint8_t intel_flags;  // bit 0: first team's intel carried, bit 1: second team's
    PacketIntel intel[2];
    float base[2][3];
};

struct PacketTerritory {
    float pos[3];
    uint8_t team;
};

struct PacketTcData {
    uint8_t territory_count;  // cut to PACKET_TERRITORY_MAX on receipt
    PacketTerritory territories[PACKET_TERRITORY_MAX];
};

struct PacketStateData {
    uint8_t player_id;
    PacketColor fog;
    PacketColor team_color[2];
    char team_name[2][PACKET_TEAM_NAME_SIZE];
    uint8_t mode;
    // False for an unknown mode: the packet then carries no mode data we can read.
    bool has_mode_data;
    PacketCtfData ctf;  // meaningful when mode is PACKET_MODE_CTF
    PacketTcData tc;    // meaningful when mode is PACKET_MODE_TC
};

struct PacketKillAction {
    uint8_t victim_id;
    uint8_t killer_id;
    uint8_t kill_type;
    uint8_t respawn_time;
};

struct PacketChatMessage {
    uint8_t player_id;
    uint8_t chat_type;
    char text[PACKET_CHAT_SIZE];
};

// The short form (4 bytes) announces only the size; the long form adds the CRC-32 and the
// name so the map can be looked up in the cache.
struct PacketMapStart {
    uint32_t total_size;
    bool long_form;
    uint32_t crc;
    char name[PACKET_MAP_NAME_SIZE];
};

// A view of the received payload: valid only as long as the packet's bytes are.
struct PacketMapChunk {
    std::span<const uint8_t> data;
};

struct PacketPlayerLeft {
    uint8_t player_id;
};

struct PacketTerritoryCapture {
    uint8_t territory;
    uint8_t winning;
    uint8_t team;
};

struct PacketProgressBar {
    uint8_t territory;
    uint8_t team;
    int8_t rate;
    float progress;
};

struct PacketIntelCapture {
    uint8_t player_id;
    uint8_t winning;
};

struct PacketIntelPickup {
    uint8_t player_id;
};

struct PacketIntelDrop {
    uint8_t player_id;
    float pos[3];
};

struct PacketRestock {
    uint8_t player_id;
};

struct PacketFogColor {
    uint8_t unused;
    PacketColor color;
};

struct PacketWeaponReload {
    uint8_t player_id;
    uint8_t ammo;
    uint8_t reserve;
};

struct PacketChangeTeam {
    uint8_t player_id;
    uint8_t team;
};

struct PacketChangeWeapon {
    uint8_t player_id;
    uint8_t weapon;
};

// Any bytes; the client echoes them unchanged as PacketHandshakeReturn. Views, like
// PacketMapChunk.
struct PacketHandshakeInit {
    std::span<const uint8_t> data;
};

struct PacketHandshakeReturn {
    std::span<const uint8_t> data;
};

struct PacketMapCached {
    uint8_t cached;
};

struct PacketVersionGet {};

struct PacketVersionSend {
    uint8_t client;
    uint8_t major, minor, revision;
    char os[PACKET_OS_TEXT_SIZE];  // sent without a NUL
};

struct PacketExtension {
    uint8_t id;
    uint8_t version;
};

// Extension ids from this value up have no packets of their own.
constexpr uint8_t PACKET_EXTENSION_PACKETLESS = 0xC0;

struct PacketExtInfo {
    uint8_t count;
    PacketExtension entries[PACKET_EXTENSION_MAX];
};

struct PacketPlayerProperties {
    uint8_t sub_id;
    uint8_t player_id;
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t ammo;
    uint8_t reserve;
    uint32_t score;
};

// Readers return false, leaving `out` unspecified, when the payload does not fit the layout.
bool read_PacketPositionData(std::span<const uint8_t> payload, PacketPositionData& out);
void write_PacketPositionData(const PacketPositionData& packet, std::vector<uint8_t>& out);
bool read_PacketOrientationData(std::span<const uint8_t> payload, PacketOrientationData& out);
void write_PacketOrientationData(const PacketOrientationData& packet, std::vector<uint8_t>& out);
bool read_PacketWorldUpdate(std::span<const uint8_t> payload, PacketWorldUpdate& out);
void write_PacketWorldUpdate(const PacketWorldUpdate& packet, std::vector<uint8_t>& out);
bool read_PacketInputData(std::span<const uint8_t> payload, PacketInputData& out);
void write_PacketInputData(const PacketInputData& packet, std::vector<uint8_t>& out);
bool read_PacketWeaponInput(std::span<const uint8_t> payload, PacketWeaponInput& out);
void write_PacketWeaponInput(const PacketWeaponInput& packet, std::vector<uint8_t>& out);
bool read_PacketSetHP(std::span<const uint8_t> payload, PacketSetHP& out);
void write_PacketSetHP(const PacketSetHP& packet, std::vector<uint8_t>& out);
bool read_PacketHit(std::span<const uint8_t> payload, PacketHit& out);
void write_PacketHit(const PacketHit& packet, std::vector<uint8_t>& out);
bool read_PacketGrenade(std::span<const uint8_t> payload, PacketGrenade& out);
void write_PacketGrenade(const PacketGrenade& packet, std::vector<uint8_t>& out);
bool read_PacketSetTool(std::span<const uint8_t> payload, PacketSetTool& out);
void write_PacketSetTool(const PacketSetTool& packet, std::vector<uint8_t>& out);
bool read_PacketSetColor(std::span<const uint8_t> payload, PacketSetColor& out);
void write_PacketSetColor(const PacketSetColor& packet, std::vector<uint8_t>& out);
bool read_PacketExistingPlayer(std::span<const uint8_t> payload, PacketExistingPlayer& out);
void write_PacketExistingPlayer(const PacketExistingPlayer& packet, std::vector<uint8_t>& out);
bool read_PacketShortPlayerData(std::span<const uint8_t> payload, PacketShortPlayerData& out);
void write_PacketShortPlayerData(const PacketShortPlayerData& packet, std::vector<uint8_t>& out);
bool read_PacketMoveObject(std::span<const uint8_t> payload, PacketMoveObject& out);
void write_PacketMoveObject(const PacketMoveObject& packet, std::vector<uint8_t>& out);
bool read_PacketCreatePlayer(std::span<const uint8_t> payload, PacketCreatePlayer& out);
void write_PacketCreatePlayer(const PacketCreatePlayer& packet, std::vector<uint8_t>& out);
bool read_PacketBlockAction(std::span<const uint8_t> payload, PacketBlockAction& out);
void write_PacketBlockAction(const PacketBlockAction& packet, std::vector<uint8_t>& out);
bool read_PacketBlockLine(std::span<const uint8_t> payload, PacketBlockLine& out);
void write_PacketBlockLine(const PacketBlockLine& packet, std::vector<uint8_t>& out);
bool read_PacketStateData(std::span<const uint8_t> payload, PacketStateData& out);
void write_PacketStateData(const PacketStateData& packet, std::vector<uint8_t>& out);
bool read_PacketKillAction(std::span<const uint8_t> payload, PacketKillAction& out);
void write_PacketKillAction(const PacketKillAction& packet, std::vector<uint8_t>& out);
bool read_PacketChatMessage(std::span<const uint8_t> payload, PacketChatMessage& out);
void write_PacketChatMessage(const PacketChatMessage& packet, std::vector<uint8_t>& out);
bool read_PacketMapStart(std::span<const uint8_t> payload, PacketMapStart& out);
void write_PacketMapStart(const PacketMapStart& packet, std::vector<uint8_t>& out);
bool read_PacketMapChunk(std::span<const uint8_t> payload, PacketMapChunk& out);
void write_PacketMapChunk(const PacketMapChunk& packet, std::vector<uint8_t>& out);
bool read_PacketPlayerLeft(std::span<const uint8_t> payload, PacketPlayerLeft& out);
void write_PacketPlayerLeft(const PacketPlayerLeft& packet, std::vector<uint8_t>& out);
bool read_PacketTerritoryCapture(std::span<const uint8_t> payload, PacketTerritoryCapture& out);
void write_PacketTerritoryCapture(const PacketTerritoryCapture& packet, std::vector<uint8_t>& out);
bool read_PacketProgressBar(std::span<const uint8_t> payload, PacketProgressBar& out);
void write_PacketProgressBar(const PacketProgressBar& packet, std::vector<uint8_t>& out);
bool read_PacketIntelCapture(std::span<const uint8_t> payload, PacketIntelCapture& out);
void write_PacketIntelCapture(const PacketIntelCapture& packet, std::vector<uint8_t>& out);
bool read_PacketIntelPickup(std::span<const uint8_t> payload, PacketIntelPickup& out);
void write_PacketIntelPickup(const PacketIntelPickup& packet, std::vector<uint8_t>& out);
bool read_PacketIntelDrop(std::span<const uint8_t> payload, PacketIntelDrop& out);
void write_PacketIntelDrop(const PacketIntelDrop& packet, std::vector<uint8_t>& out);
bool read_PacketRestock(std::span<const uint8_t> payload, PacketRestock& out);
void write_PacketRestock(const PacketRestock& packet, std::vector<uint8_t>& out);
bool read_PacketFogColor(std::span<const uint8_t> payload, PacketFogColor& out);
void write_PacketFogColor(const PacketFogColor& packet, std::vector<uint8_t>& out);
bool read_PacketWeaponReload(std::span<const uint8_t> payload, PacketWeaponReload& out);
void write_PacketWeaponReload(const PacketWeaponReload& packet, std::vector<uint8_t>& out);
bool read_PacketChangeTeam(std::span<const uint8_t> payload, PacketChangeTeam& out);
void write_PacketChangeTeam(const PacketChangeTeam& packet, std::vector<uint8_t>& out);
bool read_PacketChangeWeapon(std::span<const uint8_t> payload, PacketChangeWeapon& out);
void write_PacketChangeWeapon(const PacketChangeWeapon& packet, std::vector<uint8_t>& out);
bool read_PacketHandshakeInit(std::span<const uint8_t> payload, PacketHandshakeInit& out);
void write_PacketHandshakeInit(const PacketHandshakeInit& packet, std::vector<uint8_t>& out);
bool read_PacketHandshakeReturn(std::span<const uint8_t> payload, PacketHandshakeReturn& out);
void write_PacketHandshakeReturn(const PacketHandshakeReturn& packet, std::vector<uint8_t>& out);
bool read_PacketMapCached(std::span<const uint8_t> payload, PacketMapCached& out);
void write_PacketMapCached(const PacketMapCached& packet, std::vector<uint8_t>& out);
bool read_PacketVersionGet(std::span<const uint8_t> payload, PacketVersionGet& out);
void write_PacketVersionGet(const PacketVersionGet& packet, std::vector<uint8_t>& out);
bool read_PacketVersionSend(std::span<const uint8_t> payload, PacketVersionSend& out);
void write_PacketVersionSend(const PacketVersionSend& packet, std::vector<uint8_t>& out);
bool read_PacketExtInfo(std::span<const uint8_t> payload, PacketExtInfo& out);
void write_PacketExtInfo(const PacketExtInfo& packet, std::vector<uint8_t>& out);
bool read_PacketPlayerProperties(std::span<const uint8_t> payload, PacketPlayerProperties& out);
void write_PacketPlayerProperties(const PacketPlayerProperties& packet, std::vector<uint8_t>& out);

// The client's fixed replies to the version request and the extension list.
constexpr char PACKET_VERSION_OS_TEXT[] = "Gravelhorn (Windows) 04df7d5";
PacketVersionSend packet_version_client();
PacketExtInfo packet_ext_info_client();

// One row per packet layout. Ids used in both directions with different layouts (5, 31)
// have a row for each direction.
enum packet_direction : uint8_t {
    PACKET_FROM_SERVER = 1,
    PACKET_FROM_CLIENT = 2,
    PACKET_BOTH_WAYS = 3,
};

struct packet_info {
    uint8_t id;
    const char* name;
    uint8_t direction;  // packet_direction bits
    size_t min_length;  // shorter payloads never parse
    // Reads the payload with the packet's reader; on success, when `rewritten` is given,
    // appends what the writer makes of the record. Lets tests and fuzzing drive any row.
    bool (*reencode)(std::span<const uint8_t> payload, std::vector<uint8_t>* rewritten);
};

// The rows, constant; the fuzz targets and tests walk them.
std::span<const packet_info> packet_catalogue();

// The row describing `id` as sent in `direction` (PACKET_FROM_SERVER for what the client
// receives), or null when no such packet exists.
const packet_info* packet_catalogue_find(uint8_t id, packet_direction direction);

// Coordinate conversions at the packet boundary. Wire positions are map coordinates
// (z down, 0 at the top); the client works in world coordinates (y up). The rule lives in
// coords.h; these are its names at the wire.
inline void packet_position_to_world(const float wire[3], float world[3]) {
    coords_position_to_world(wire, world);
}
inline void packet_position_from_world(const float world[3], float wire[3]) {
    coords_position_to_map(world, wire);
}
// Orientations and velocities.
inline void packet_vector_to_world(const float wire[3], float world[3]) {
    coords_vector_to_world(wire, world);
}
inline void packet_vector_from_world(const float world[3], float wire[3]) {
    coords_vector_to_map(world, wire);
}
inline void packet_block_to_world(const int32_t wire[3], int32_t world[3]) {
    coords_cell_to_world(wire, world);
}
inline void packet_block_from_world(const int32_t world[3], int32_t wire[3]) {
    coords_cell_to_map(world, wire);
}

// Map cache file for a map's CRC-32, lowest byte first: 0x0000ABCD -> "cache/CDAB0000.vxl".
std::string packet_map_cache_path(uint32_t crc);

// Largest VXL encoding of a 512 x 512 x 64 map. A column takes 4 bytes per span header and
// 4 per stored colour (the last span's header included). Each of the 64 levels is coloured
// at most once, and every span after the first starts at a level of its own that has no
// colour (the start of its air, or a hidden solid level), so (spans - 1) + colours <= 64:
// at most 65 words, 260 bytes per column, whatever the mix of air and colours. A map
// transfer that inflates beyond this is not a map and is rejected.
constexpr size_t PACKET_VXL_COLUMN_MAX_BYTES = 4 * (64 + 1);
constexpr size_t PACKET_MAP_MAX_VXL_BYTES = size_t{512} * 512 * PACKET_VXL_COLUMN_MAX_BYTES;
