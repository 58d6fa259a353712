// A scripted game server for tests: a real ENet host on 127.0.0.1 (range coder, one
// channel) that accepts the client's connection, sends whatever packets a test asks for,
// and records every packet the client sends with its arrival time.
//
// Its byte layouts are written here from scratch, deliberately sharing nothing with the
// client's own packet code, so a layout mistake in one cannot hide behind the other.
//
// The ENet host lives on a service thread of its own; every function here may be called
// from the test's thread. Sends are queued and go out, in order, reliably on channel 0, to
// the current accepted connection (they wait for one if there is none yet).
//
// A program-level test typically does:
//   test_peer* peer = peer_start();                    // any free port: peer_port(peer)
//   ... start the client with "aos://16777343:<port>" ...
//   peer_wait_connected(peer, 5);
//   peer_run_join(peer, vxl, {});                      // handshake ... map ... state data
//   peer_packet join;
//   peer_wait_packet(peer, 9, 10, &join);              // the client's join request
//   peer_send_create_player(peer, player, spawn);
//   ...
//   peer_stop(peer);
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Little-endian payload builder used by the senders below and by tests that need a packet
// the peer has no helper for.
struct peer_bytes {
    std::vector<uint8_t> data;
    peer_bytes& u8(unsigned v);
    peer_bytes& u32(uint32_t v);
    peer_bytes& f32(float v);
    peer_bytes& vec(const float v[3]);
    peer_bytes& raw(std::span<const uint8_t> bytes);
    peer_bytes& text(const std::string& s, bool nul = true);
    peer_bytes& fixed_text(const std::string& s, size_t width);  // cut or zero-padded
};

// Reads the fields of a recorded payload; out-of-range reads give 0 and clear `ok`.
struct peer_reader {
    std::span<const uint8_t> data;
    size_t at = 0;
    bool ok = true;
    uint8_t u8();
    uint32_t u32();
    float f32();
    std::string text();  // up to a NUL or the end
};

struct peer_packet {
    uint8_t id;
    std::vector<uint8_t> payload;
    double time;  // seconds since peer_start
};

struct peer_connection {
    uint32_t version;  // the connect data
    bool accepted;
    double time;
    double end_time;    // < 0 while the connection is open
    uint32_t end_data;  // disconnect data sent by the client, if it ended
};

struct peer_options {
    uint16_t port = 0;  // 0: any free port, see peer_port
    bool accept_version_3 = true;
    bool accept_version_4 = true;
    uint32_t refuse_code = 3;  // disconnect data for a refused version ("Wrong protocol")
    // A server that takes in the client's acknowledgement of a refusal late: what the client
    // sends to the refused connection is not read, so the refusal stays pending, and it goes
    // out once more the moment the client's next connection attempt arrives (as ENet's
    // repeat of an unacknowledged refusal may), before that attempt is answered.
    bool late_refusal_ack = false;
};

struct test_peer;

// Null when the host cannot be created (port taken).
test_peer* peer_start(const peer_options& options = {});
// Tells an open connection "Server shutdown" (5) and ends the service thread.
void peer_stop(test_peer* peer);
uint16_t peer_port(const test_peer* peer);
// Seconds since peer_start, the clock of peer_packet::time.
double peer_time(const test_peer* peer);

// Waits until an accepted connection is open; false on timeout.
bool peer_wait_connected(test_peer* peer, double timeout);
// Waits until no accepted connection is open.
bool peer_wait_disconnected(test_peer* peer, double timeout);
std::vector<peer_connection> peer_connections(test_peer* peer);

// Everything the client sent, from index `from` on.
std::vector<peer_packet> peer_packets(test_peer* peer, size_t from = 0);
// Waits until at least `count` packets are recorded; gives the recorded count.
size_t peer_wait_count(test_peer* peer, size_t count, double timeout);
// Waits for the first packet with `id` at or after index `from`.
bool peer_wait_packet(test_peer* peer, uint8_t id, double timeout, peer_packet* out = nullptr, size_t from = 0);
// Waits until every queued send has been handed to ENet.
bool peer_wait_sent(test_peer* peer, double timeout);

void peer_send(test_peer* peer, uint8_t id, std::span<const uint8_t> payload);
// Disconnects the current connection with `data` once the packets queued before it have
// been delivered.
void peer_disconnect(test_peer* peer, uint32_t data);

// ---- script steps --------------------------------------------------------------------

void peer_send_handshake(test_peer* peer, std::span<const uint8_t> challenge);
void peer_send_version_get(test_peer* peer);
struct peer_extension {
    uint8_t id;
    uint8_t version;
};
void peer_send_ext_info(test_peer* peer, std::span<const peer_extension> extensions);

void peer_send_map_start_short(test_peer* peer, uint32_t total_size);
void peer_send_map_start_long(test_peer* peer, uint32_t total_size, uint32_t crc, const std::string& name);
// zlib stream (RFC 1950) of `vxl`.
std::vector<uint8_t> peer_compress(std::span<const uint8_t> vxl);
uint32_t peer_crc32(std::span<const uint8_t> bytes);
// Sends `compressed` in pieces of at most `piece` bytes.
void peer_send_map_chunks(test_peer* peer, std::span<const uint8_t> compressed, size_t piece);

struct peer_map_options {
    bool long_form = true;
    std::string name = "test map";
    bool crc_of_data = true;  // CRC-32 of the VXL bytes; otherwise `crc`
    uint32_t crc = 0;
    size_t piece = 8192;
};
// Map start, then the compressed map in pieces. Gives the compressed size.
size_t peer_send_map(test_peer* peer, std::span<const uint8_t> vxl, const peer_map_options& options = {});
bool peer_read_file(const std::string& path, std::vector<uint8_t>& out);

struct peer_state {
    uint8_t player_id = 0;
    uint8_t fog_bgr[3] = {0xFF, 0xE0, 0x80};
    uint8_t team_bgr[2][3] = {{0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}};
    std::string team_name[2] = {"Blue", "Green"};
};
struct peer_ctf {
    uint8_t score[2] = {0, 0};
    uint8_t capture_limit = 10;
    uint8_t intel_flags = 0;
    uint8_t carrier[2] = {0, 0};  // used for a carried intel
    float intel[2][3] = {{100, 256, 40}, {400, 256, 40}};
    float base[2][3] = {{64, 256, 40}, {448, 256, 40}};
};
struct peer_territory {
    float pos[3];
    uint8_t team;
};
struct peer_tc {
    uint8_t count = 0;
    peer_territory territories[16] = {};
};
// The 31 bytes every state data starts with, for any mode byte.
std::vector<uint8_t> peer_state_head(const peer_state& state, uint8_t mode);
void peer_send_state_ctf(test_peer* peer, const peer_state& state, const peer_ctf& ctf);
void peer_send_state_tc(test_peer* peer, const peer_state& state, const peer_tc& tc);

struct peer_player {
    uint8_t id = 1;
    uint8_t team = 0;
    uint8_t weapon = 0;
    uint8_t tool = 2;
    uint32_t kills = 0;
    uint8_t bgr[3] = {0x6F, 0x6F, 0x6F};
    std::string name = "Bot";
};
void peer_send_existing_player(test_peer* peer, const peer_player& player);
void peer_send_create_player(test_peer* peer, const peer_player& player, const float pos[3]);

struct peer_world_entry {
    uint8_t id;  // written only in the 25-byte form
    float pos[3];
    float orientation[3];
};
// 24-byte entries (players 0, 1, ... in order) or 25-byte entries led by their id.
void peer_send_world_update(test_peer* peer, std::span<const peer_world_entry> entries, bool with_ids);

// Events and state changes. Positions and vectors are map coordinates; colours blue,
// green, red as on the wire.
void peer_send_chat(test_peer* peer, uint8_t player_id, uint8_t type, const std::string& text);
void peer_send_kill(test_peer* peer, uint8_t victim, uint8_t killer, uint8_t type, uint8_t respawn);
void peer_send_player_left(test_peer* peer, uint8_t player_id);
void peer_send_intel_pickup(test_peer* peer, uint8_t player_id);
void peer_send_intel_drop(test_peer* peer, uint8_t player_id, const float pos[3]);
void peer_send_intel_capture(test_peer* peer, uint8_t player_id, bool winning);
void peer_send_territory_capture(test_peer* peer, uint8_t territory, bool winning, uint8_t team);
void peer_send_progress_bar(test_peer* peer, uint8_t territory, uint8_t team, int8_t rate, float progress);
void peer_send_move_object(test_peer* peer, uint8_t object, uint8_t team, const float pos[3]);
void peer_send_block_action(test_peer* peer, uint8_t player_id, uint8_t action, int32_t x, int32_t y, int32_t z);
void peer_send_block_line(test_peer* peer, uint8_t player_id, const int32_t start[3], const int32_t end[3]);
void peer_send_position(test_peer* peer, const float pos[3]);
void peer_send_orientation(test_peer* peer, const float dir[3]);
void peer_send_input(test_peer* peer, uint8_t player_id, uint8_t keys);
void peer_send_weapon_input(test_peer* peer, uint8_t player_id, uint8_t input);
void peer_send_set_hp(test_peer* peer, uint8_t health, uint8_t damage_type, const float source[3]);
void peer_send_grenade(test_peer* peer, uint8_t player_id, float fuse, const float pos[3], const float velocity[3]);
void peer_send_set_tool(test_peer* peer, uint8_t player_id, uint8_t tool);
void peer_send_set_color(test_peer* peer, uint8_t player_id, const uint8_t bgr[3]);
void peer_send_restock(test_peer* peer, uint8_t player_id);
void peer_send_fog_color(test_peer* peer, const uint8_t bgr[3]);
void peer_send_weapon_reload(test_peer* peer, uint8_t player_id, uint8_t ammo, uint8_t reserve);
void peer_send_change_weapon(test_peer* peer, uint8_t player_id, uint8_t weapon);
void peer_send_player_properties(test_peer* peer, uint8_t player_id, uint8_t health, uint8_t blocks, uint8_t grenades,
                                 uint8_t ammo, uint8_t reserve, uint32_t score);

// The usual join sequence: optional handshake (waits for its echo), version request
// (waits for the reply), extension list (waits for the reply), the map, then the state
// data in CTF (or TC with `tc`). False when a reply did not come within `timeout` each.
struct peer_join_script {
    bool handshake = true;
    bool version = true;
    bool extensions = true;
    peer_map_options map;
    peer_state state;
    bool tc = false;
    peer_ctf ctf;
    peer_tc territories;
    double timeout = 5.0;
};
bool peer_run_join(test_peer* peer, std::span<const uint8_t> vxl, const peer_join_script& script);
