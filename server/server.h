// The practice server's game state and its two halves. server_session owns the
// connections: who is connected and at which step of joining, the map download, sending and
// broadcasting, the steady world updates and the flood limit. server_game owns the rules:
// what every packet of a joined player does, spawns, kills and damage, the capture-the-flag
// round and grenades in flight (territory control is server_tc; what a claim is checked
// against, eyes, sight lines and bodies, is server_judge). One `server_state` per
// process; the ENet host, discovery answers and the service loop live in server_net, the
// map download image in server_map, the rules as pure functions in server_rules.
//
// The player records are the server's own table (`server_state::players`, world coordinates,
// as the rules keep them); a client slot's index is its player id. The server steps every body itself with the
// rules' movement step and judges every claim on its own map (`server_state::world`) with the
// rules' hit test and projectile step. Everything runs on one thread but the download image, which a worker
// builds while the game goes on.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "net/packets.h"
#include "rules/hitbox.h"
#include "rules/movement.h"
#include "rules/projectile.h"
#include "rules/weapons.h"
#include "world/world.h"
#include "server_bots.h"
#include "server_map.h"
#include "server_options.h"
#include "server_rules.h"
#include "server_tc.h"

struct server_recording;
// Its destructor finishes the file; defined with the recorder.
struct server_recording_deleter {
    void operator()(server_recording* r) const;
};
struct _ENetHost;
struct _ENetPeer;

constexpr int SERVER_SLOTS = 32;
// A world update goes to every client this many times a second.
constexpr float SERVER_WORLD_UPDATE_INTERVAL = 0.1f;
// A client that sends more packets than this within one second is dropped.
constexpr int SERVER_FLOOD_PACKETS = 400;
// Map pieces handed to ENet for one client while fewer than this many wait unsent.
constexpr size_t SERVER_MAP_QUEUE = 32;
// A client with this many packets waiting unsent is dropped: it does not take them.
constexpr size_t SERVER_STALL_BACKLOG = 4096;
// How long the server waits for the client's map-cache answer before streaming anyway.
constexpr float SERVER_CACHE_ANSWER_WAIT = 2.0f;
// Deadlines of joining, so that connections which stop answering cannot hold the slots: the
// handshake answered, the download taking a piece, the team chosen. A client missed by one
// is dropped and its slot freed at once.
constexpr float SERVER_HANDSHAKE_WAIT = 5.0f;
constexpr float SERVER_DOWNLOAD_STALL = 10.0f;
constexpr float SERVER_CHOOSE_WAIT = 60.0f;
// Connections one address may have: still joining, and in all.
constexpr int SERVER_ADDRESS_JOINING = 3;
constexpr int SERVER_ADDRESS_MAX = 8;
// The longest gap between two position reports that counts for the movement bound.
constexpr float SERVER_REPORT_GAP_MAX = 3.0f;
// Touching a base or an intel: horizontal and vertical distance.
constexpr float SERVER_TOUCH_RADIUS = 3.0f;

enum server_stage : uint8_t {
    STAGE_FREE,       // no client in this slot
    STAGE_CACHE_ASK,  // map start sent; waiting for the cache answer
    STAGE_MAP,        // streaming map pieces
    STAGE_CHOOSING,   // state data sent; waiting for the join request
    STAGE_PLAYING,    // joined a team (or the spectators)
};

struct server_packet {
    uint8_t id;
    std::vector<uint8_t> payload;
};

struct server_client {
    server_stage stage = STAGE_FREE;
    _ENetPeer* peer = nullptr;  // null for clients driven in-process (tests, fuzzing)
    bool bot = false;           // a practice opponent: nothing is sent to it
    uint32_t version = 0;
    uint32_t serial = 0;    // this connection's number, never reused while the server runs
    uint32_t address = 0;   // the peer's IPv4 address (0 for clients driven in-process)
    bool answered = false;  // the handshake came back right
    bool kicked = false;    // no further packet of this client is looked at
    double connected_at = 0;
    // Map download: the image (none while the one it needs is built), which must hold every
    // map change made before the client came (`wants_version`); later ones are held for it.
    std::shared_ptr<const server_map_image> image;
    uint64_t wants_version = 0;
    size_t map_sent = 0;
    double stage_time = 0;
    // Block changes made while this client downloads an older image: sent after its state data.
    std::vector<server_packet> held;
    uint8_t challenge[4] = {};
    // Counters the client keeps too; the server's are the ones that count.
    int health = 0;
    int blocks = 0;
    int grenades = 0;
    double respawn_at = -1;  // < 0: no respawn pending
    // The earliest time the player may be back on a team after his last death, whatever he
    // does meanwhile (the spectators and back are no shortcut).
    double back_at = -1;
    // How he last died, told to those who join while he is dead: by whom (with that
    // connection's serial, the slot may have passed on) and how.
    int killer = -1;
    uint32_t killer_serial = 0;
    uint8_t kill_type = 0;
    // The last position accepted from the client (map coordinates) and when it came.
    float good_pos[3] = {};
    double good_time = 0;
    double last_restock = -100;
    server_bucket ground{};  // the way the player may still cover, in units
    // Where a report last found the player standing (map z of the feet) and when the server
    // last knew him on the ground: what a body in the air may still do.
    float ground_z = 64;
    double ground_time = 0;
    // Shots: rounds are counted from hits and gun destroys (misses are not reported), so the
    // server's count never runs below the client's. The clocks hold the weapon's and the
    // spade's rate (server_clock_take).
    double gun_clock = -100;
    double spade_clock = -100;
    int pellets_left = 0;
    double shot_time = -100;
    bool reloading = false;
    double reload_start = 0;
    double reload_done = 0;
    int reload_rounds = 0;
    server_bucket builds{}, lines{}, digs{}, throws{}, chats{};
    // Flood control: packets in the current one-second window.
    double flood_window = 0;
    int flood_count = 0;
    // What an in-process client was sent (kept short).
    std::vector<server_packet> outbox;
};

struct server_grenade {
    uint8_t owner;
    uint32_t owner_serial;  // the thrower's connection: his slot may have passed on since
    uint8_t team;
    double explode_at;
    float pos[3];       // map coordinates
    float velocity[3];  // map orientation, units per 1/32 s
};

struct server_ctf {
    uint8_t score[2] = {0, 0};
    uint8_t capture_limit = 5;
    int carrier[2] = {-1, -1};  // who carries each team's intel, -1: it lies
    float intel[2][3] = {};
    float intel_home[2][3] = {};
    float base[2][3] = {};
};

struct server_state {
    // The server's own map, a flat floor until a map is loaded into it (server_map_load).
    // First, so that it outlives the image job that may still be reading it.
    world_store world;
    server_options options;
    _ENetHost* host = nullptr;
    // On loopback: a socket on the loopback broadcast address and the game port, where the
    // browser's discovery arrives (an ENet socket; -1 when there is none).
    int discovery = -1;
    std::array<server_client, SERVER_SLOTS> clients;
    std::shared_ptr<const server_map_image> image;
    bool map_changed = true;   // the image is older than the live map
    uint64_t map_version = 0;  // map changes so far
    // The next image, built on a worker thread so that a join pauses nobody's game.
    std::future<std::shared_ptr<const server_map_image>> image_job;
    std::string map_name;
    uint8_t mode = PACKET_MODE_CTF;
    server_ctf ctf;
    server_tc tc;
    std::vector<server_grenade> grenades;
    double next_world_update = 0;
    // Seconds since the server started, kept in double so that every timer keeps its
    // resolution for as long as the server runs (a float steps 1/32 s after three days).
    double now = 0;
    std::mt19937 random{12345};
    std::array<server_bot, SERVER_SLOTS> bots;
    uint32_t steps = 0;    // server steps so far; bots look around on every few
    uint32_t serials = 0;  // connections so far
    // The server's own player records (world coordinates, as the rules keep them), indexed by
    // player id like the slots; ids past the slots stay disconnected.
    std::array<Player, PLAYERS_MAX> players{};
    weapon_spread_state spread;  // what the bots' shots draw from
    // The demo being recorded with --record (server_record.h), or none.
    std::unique_ptr<server_recording, server_recording_deleter> recording;

    server_state() { world_store_init(world); }
};

constexpr const char* SERVER_TEAM_NAMES[2] = {"Blue", "Green"};

inline bool server_is_team(int team) {
    return team == 0 || team == 1;
}
inline bool server_slot_used(const server_state& s, int id) {
    return id >= 0 && id < SERVER_SLOTS && s.clients[id].stage != STAGE_FREE;
}
// Copies a NUL-terminated text into a field, cut to fit and always terminated.
inline void server_copy_text(char* out, size_t size, const char* text) {
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The server's map as the rules ask it: for the movement step, for grenades and for the hit
// test.
player_solidity server_player_solidity(const server_state& s);
projectile_solidity server_projectile_solidity(const server_state& s);
hit_map server_hit_map(const server_state& s);

// Sets up the game on the map already loaded into the server's world: teams, bases, intel, the
// players table. Called once after the map is loaded (tests may call it again).
void server_game_init(server_state& s, const server_options& options);

// A new connection with the protocol version it offered. Gives the slot (player id), or -1
// with the disconnect code to answer with (3 wrong protocol, 4 server full).
int server_client_connect(server_state& s, _ENetPeer* peer, uint32_t version, uint32_t& refuse);
// Whether a new connection from `address` stays within the per-address limits.
bool server_address_has_room(const server_state& s, uint32_t address);
// A practice opponent takes the first free slot, as a connection that has the map and is
// choosing its team. Gives the slot, or -1 when the server is full.
int server_bot_connect(server_state& s);
// The connection of slot `id` ended: everyone else is told, the intel it carried is dropped.
void server_client_leave(server_state& s, int id);
// One packet (id byte first) from the client in slot `id`. Anything is accepted as input.
void server_receive(server_state& s, int id, std::span<const uint8_t> packet);
// Builds the download image of the map as it is, at start-up (otherwise the first newcomer's
// connection builds it).
void server_image_build(server_state& s);
// Waits until the download image being built (if any) is done; the next update hands it out.
void server_image_wait(server_state& s);
// Timers, the map downloads, grenades and the world updates, at `now` (seconds).
void server_update(server_state& s, double now);

// The game's side of the session (server_game): a packet of a connected client handed to
// its rule, the timers of one step (respawns, reloads, grenades, territories), and what a
// leaving player leaves behind (the intel).
void server_game_dispatch(server_state& s, int id, std::span<const uint8_t> packet);
void server_game_step(server_state& s, float dt);
void server_game_leave(server_state& s, int id);
// A player the server moves itself stands at a new place: it counts as an accepted position
// report (intel, base, the movement bound's reference).
void server_player_moved(server_state& s, int id);

// Sending: one client, or every client that has the map (`except` left out). Packets to a
// client still downloading are dropped, except block changes, which wait for its map.
void server_send(server_state& s, int id, uint8_t packet_id, const std::vector<uint8_t>& payload);
void server_broadcast(server_state& s, uint8_t packet_id, const std::vector<uint8_t>& payload, int except = -1);

// The state data payload (no id byte) a client in slot `id` gets when its map is sent.
std::vector<uint8_t> server_state_data(const server_state& s, int id);

// The JSON object a "HELLOLAN" gets: name, game_mode, map, players_current, players_max.
std::string server_discovery_reply(const server_state& s);
int server_player_count(const server_state& s);

// Where a player of `team` (0, 1, or the spectators) appears, map coordinates.
void server_spawn_point(server_state& s, int team, float out[3]);
// The first solid map level of a column from the top (63 when only the bottom is solid).
int32_t server_ground_level(const server_state& s, int32_t x, int32_t y);
// A round was won: every player on a team is placed at a spawn again. The mode's own
// state (scores, intel, territories) is reset by the mode before.
void server_new_round(server_state& s);
// The death of a player who is dead now, as a newcomer is told of it: the kill packet with its
// killer (the victim himself when the killer has left since) and the seconds still to wait.
PacketKillAction server_death_of(const server_state& s, int victim);
// Kills player `victim` (credited to `killer`) with a kill type; no effect on the dead.
void server_kill(server_state& s, int victim, int killer, uint8_t type);
// The movement step of player `id` ended in a landing with `events` (player_event bits) at
// `fall_speed` (the speed downward before the step): a hard one hurts, or kills.
void server_player_landed(server_state& s, int id, uint32_t events, float fall_speed);
// Takes `damage` off the player's health, killing them at 0.
void server_damage(server_state& s, int victim, int attacker, int damage, uint8_t kill_type, const float source[3]);

// Kicks a client: tells it the reason (at most 16 characters) and disconnects it with the
// code (10 kicked). In-process clients are only marked.
void server_kick(server_state& s, int id, const char* reason, uint32_t code);
