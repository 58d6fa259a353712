// The practice server's connections: joining, the map download, sending and the world
// updates.
#include "server.h"

#include <cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "base/log.h"
#include "game/player.h"
#include "rules/movement.h"
#include "server_net.h"
#include "server_record.h"

namespace {

constexpr uint8_t DEFAULT_GREY = 111;
constexpr PacketColor TEAM_COLOURS[2] = {{255, 0, 0}, {0, 255, 0}};  // blue, green, red
constexpr PacketColor FOG_COLOUR = {255, 232, 128};
// Only a client without a peer has its packets kept in the outbox; past this many, the oldest goes
// first.
constexpr size_t OUTBOX_MAX = 512;

}  // namespace

// The payload names its receiver's own slot in player_id, so it has to be built anew for each
// client. Territory control fills its own part and returns early; otherwise the flag scores,
// carriers and bases are filled in.
std::vector<uint8_t> server_state_data(const server_state& s, int id) {
    PacketStateData st{};
    st.player_id = static_cast<uint8_t>(id);
    st.fog = FOG_COLOUR;
    for (int t = 0; t < 2; t++) {
        st.team_color[t] = TEAM_COLOURS[t];
        std::snprintf(st.team_name[t], sizeof st.team_name[t], "%s", SERVER_TEAM_NAMES[t]);
    }
    st.mode = s.mode;
    st.has_mode_data = true;
    if (s.mode == PACKET_MODE_TC) {
        server_tc_state(s, st.tc);
        std::vector<uint8_t> out;
        write_PacketStateData(st, out);
        return out;
    }
    st.ctf.score[0] = s.ctf.score[0];
    st.ctf.score[1] = s.ctf.score[1];
    st.ctf.capture_limit = s.ctf.capture_limit;
    // Bit t tells how intel[t] is to be read: set, it holds the carrier's slot; clear, it holds a
    // position. With carrier[0] at -1 and carrier[1] at 4 the flags are 2, and only intel[1] names
    // a carrier.
    st.ctf.intel_flags = 0;
    for (int t = 0; t < 2; t++) {
        if (s.ctf.carrier[t] >= 0) {
            st.ctf.intel_flags |= static_cast<uint8_t>(1 << t);
            st.ctf.intel[t].carrier = static_cast<uint8_t>(s.ctf.carrier[t]);
        } else {
            std::memcpy(st.ctf.intel[t].pos, s.ctf.intel[t], sizeof st.ctf.intel[t].pos);
        }
        std::memcpy(st.ctf.base[t], s.ctf.base[t], sizeof st.ctf.base[t]);
    }
    std::vector<uint8_t> out;
    write_PacketStateData(st, out);
    return out;
}

namespace {

// `credited` is the number of this player's kills that reach the newcomer as separate kill
// packets. A score of 5 with 2 credited is sent as 3, and the two deaths bring it back to 5. The
// floor of 0 keeps a negative difference from turning into a huge unsigned count.
std::vector<uint8_t> encode_existing(const server_state& s, int id, int credited) {
    const Player& p = s.players[id];
    PacketExistingPlayer e{};
    e.player_id = static_cast<uint8_t>(id);
    e.team = p.team;
    e.weapon = p.weapon;
    e.tool = p.tool;
    e.kills = static_cast<uint32_t>(std::max(p.score - credited, 0));
    // The packet's colour runs blue, green, red while the player's runs red, green, blue, hence
    // the reversed indices.
    e.color = {p.block_color[2], p.block_color[1], p.block_color[0]};
    server_copy_text(e.name, sizeof e.name, p.name);
    std::vector<uint8_t> out;
    write_PacketExistingPlayer(e, out);
    return out;
}

// Whether the latest image serves a client: it holds every change made before he came.
bool image_fits(const server_state& s, const server_client& c) {
    // While the map is unchanged the latest image serves anyone. Otherwise its version decides: an
    // image of version 12 fits a client who came at 12 or before, but not one who came at 15.
    return s.image && (!s.map_changed || s.image->version >= c.wants_version);
}

// Needs an image in s.image, which callers establish through image_fits. The client keeps the
// image it began with, so a newer s.image cannot change the bytes halfway through its download.
void start_download(server_state& s, int id) {
    server_client& c = s.clients[id];
    c.image = s.image;
    c.map_sent = 0;
    // The stage stays at asking, with its clock restarted, so that the client has the full waiting
    // time to answer before stream_map sends the map regardless.
    c.stage = STAGE_CACHE_ASK;
    c.stage_time = s.now;
    PacketMapStart m{};
    m.total_size = static_cast<uint32_t>(c.image->compressed.size());
    m.long_form = true;
    m.crc = c.image->crc;
    std::snprintf(m.name, sizeof m.name, "%s", s.map_name.c_str());
    std::vector<uint8_t> out;
    write_PacketMapStart(m, out);
    server_send(s, id, PACKET_MAP_START, out);
}

// The order matters: the state first, then the players, then the deaths that refer to those
// players, and last the block changes held back during the download, which go on top of the image.
void finish_download(server_state& s, int id) {
    server_client& c = s.clients[id];
    c.stage = STAGE_CHOOSING;
    c.stage_time = s.now;
    // stream_map still has a reference into this image when it calls here, so it must not touch
    // that data after the call.
    c.image.reset();
    server_send(s, id, PACKET_STATE_DATA, server_state_data(s, id));
    // Existing players arrive alive: the dead among them follow with their deaths, whose
    // kills the killers' counts leave out, so that the newcomer's counts come out right.
    std::vector<PacketKillAction> deaths;
    int credited[SERVER_SLOTS] = {};
    for (int other = 0; other < SERVER_SLOTS; other++) {
        if (other == id || s.clients[other].stage != STAGE_PLAYING || s.players[other].alive ||
            !server_is_team(s.players[other].team))
            continue;
        deaths.push_back(server_death_of(s, other));
        // A death whose killer is the victim himself is credited to nobody, so his score goes out
        // undiminished.
        if (deaths.back().killer_id != other)
            credited[deaths.back().killer_id]++;
    }
    for (int other = 0; other < SERVER_SLOTS; other++)
        if (other != id && s.clients[other].stage == STAGE_PLAYING)
            server_send(s, id, PACKET_EXISTING_PLAYER, encode_existing(s, other, credited[other]));
    for (const PacketKillAction& death : deaths) {
        std::vector<uint8_t> out;
        write_PacketKillAction(death, out);
        server_send(s, id, PACKET_KILL_ACTION, out);
    }
    // Taken out of the record before sending and replayed in the order they happened, so that a
    // later change to a block wins over an earlier one. Some may already be in the image, when it
    // was begun after the client connected.
    std::vector<server_packet> held = std::move(c.held);
    c.held.clear();
    for (const server_packet& p : held)
        server_send(s, id, p.id, p.payload);
}

// A finished image replaces the latest; clients waiting for one it fits start their
// download, and when some still wait and nothing is being built, a new one is begun.
void update_images(server_state& s) {
    // A wait of zero only polls, so a step never blocks on the build. Taking the result also makes
    // image_job invalid, which is what allows another job to start below.
    if (s.image_job.valid() && s.image_job.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        s.image = s.image_job.get();
        // If the map changed while the image was being built, the versions differ and the mark
        // stays, so that later clients are still checked against the image's version.
        if (s.image && s.image->version == s.map_version)
            s.map_changed = false;
    }
    bool waiting = false;
    for (int id = 0; id < SERVER_SLOTS; id++) {
        const server_client& c = s.clients[id];
        // Asking without an image means waiting for a build; with an image the download has
        // already been announced.
        if (c.stage != STAGE_CACHE_ASK || c.image)
            continue;
        if (image_fits(s, c))
            start_download(s, id);
        else
            waiting = true;
    }
    // One job at a time: clients that its image does not fit wait for the next. The version is
    // copied when the job starts, so later changes are not claimed by the image, while the world
    // is captured by reference and must outlive the job.
    if (waiting && !s.image_job.valid())
        s.image_job = std::async(std::launch::async, [&world = s.world, version = s.map_version] {
            return server_map_snapshot(world, version);
        });
}

// Runs at each step for a client that is still downloading and takes it from asking, through
// sending, to choosing a team. Several of these changes can happen in a single call.
void stream_map(server_state& s, int id) {
    server_client& c = s.clients[id];
    if (!c.image)
        return;  // its image is being built
    // Silence counts as not having the map: after the wait the pieces start in this same call.
    if (c.stage == STAGE_CACHE_ASK && s.now - c.stage_time > SERVER_CACHE_ANSWER_WAIT)
        c.stage = STAGE_MAP;
    if (c.stage != STAGE_MAP)
        return;
    const std::vector<uint8_t>& data = c.image->compressed;
    // The download goes at the pace the client takes it; one that takes nothing for long is
    // holding a slot, not downloading.
    if (c.map_sent < data.size() && c.peer && server_net_backlog(c.peer) >= SERVER_MAP_QUEUE)
        return;
    // Reached only when the queue had room or all is sent, so the stall deadline in
    // missed_deadline counts from the last time the client took something.
    c.stage_time = s.now;
    // Without a peer there is no queue to fill, so the whole map goes out in one call. The last
    // piece is cut to what remains.
    while (c.map_sent < data.size() && (!c.peer || server_net_backlog(c.peer) < SERVER_MAP_QUEUE)) {
        const size_t n = std::min(SERVER_MAP_PIECE, data.size() - c.map_sent);
        server_send(s, id, PACKET_MAP_CHUNK,
                    std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(c.map_sent),
                                         data.begin() + static_cast<std::ptrdiff_t>(c.map_sent + n)));
        c.map_sent += n;
    }
    if (c.map_sent >= data.size())
        finish_download(s, id);
}

// Builds two forms of one update. The compact one has an entry for each slot up to the highest
// playing one, since a player is known by his place in the list; the other lists only the living,
// each with his id. With living players in slots 0 and 5 alone, the first has six entries and the
// second two.
void send_world_updates(server_state& s) {
    PacketWorldUpdate compact{false, {}}, with_ids{true, {}};
    int highest = -1;
    for (int id = 0; id < SERVER_SLOTS; id++)
        if (s.clients[id].stage == STAGE_PLAYING)
            highest = id;
    if (highest < 0)
        return;
    // Every entry carries the player's last known place, so that a client which believes a
    // dead player alive (existing players arrive alive) leaves the body where it was.
    auto entry_of = [&](int id) {
        PacketWorldUpdateEntry e{};
        e.player_id = static_cast<uint8_t>(id);
        if (s.clients[id].stage == STAGE_PLAYING) {
            packet_position_from_world(s.players[id].pos, e.pos);
            packet_vector_from_world(s.players[id].orientation, e.orientation);
        }
        return e;
    };
    auto live = [&](int id) { return s.clients[id].stage == STAGE_PLAYING && s.players[id].alive; };
    for (int id = 0; id <= highest; id++) {
        compact.entries.push_back(entry_of(id));
        if (live(id))
            with_ids.entries.push_back(entry_of(id));
    }
    // 24 entries of 25 bytes would read as 25 entries of 24: one more, of a player who is
    // not alive, avoids it.
    if (!with_ids.entries.empty() && with_ids.entries.size() % 24 == 0) {
        // 25 times n divides by 24 only when n does, so a single extra entry is enough. The search
        // stops at the last slot, which keeps the index in range even if everyone is alive.
        int spare = 0;
        while (spare < SERVER_SLOTS - 1 && live(spare))
            spare++;
        with_ids.entries.push_back(entry_of(spare));
    }
    std::vector<uint8_t> v3, v4;
    write_PacketWorldUpdate(compact, v3);
    write_PacketWorldUpdate(with_ids, v4);
    // The recording takes the compact form once, whatever versions the clients speak.
    server_record_packet(s, PACKET_WORLD_UPDATE, v3);
    for (int id = 0; id < SERVER_SLOTS; id++) {
        const server_client& c = s.clients[id];
        // Relies on the order of the stages: those before choosing are free slots and clients
        // still downloading.
        if (c.stage < STAGE_CHOOSING)
            continue;
        if (c.version == 3)
            server_send(s, id, PACKET_WORLD_UPDATE, v3);
        else if (!with_ids.entries.empty())
            server_send(s, id, PACKET_WORLD_UPDATE, v4);
    }
}

void reset_client(server_client& c, double now) {
    // Wipes whatever the slot's last holder left, held packets and outbox included. The times and
    // buckets have to be set afterwards, from the current clock.
    c = server_client{};
    c.connected_at = now;
    c.flood_window = now;
    c.ground = server_bucket_make(SERVER_RUN_SPEED * SERVER_REPORT_GAP_MAX, SERVER_RUN_SPEED, now);
    c.builds = server_bucket_make(3, 2.5f, now);
    c.lines = server_bucket_make(2, 2, now);
    c.digs = server_bucket_make(2, 1.2f, now);
    c.throws = server_bucket_make(2, 1, now);
    c.chats = server_bucket_make(5, 1, now);
}

// Ends a connection at once: the slot is free for the next one at the next step.
void drop_now(server_state& s, int id, const char* why) {
    server_client& c = s.clients[id];
    log_warn("dropping client %d: %s", id, why);
    // The peer must be let go before the leave, which resets the record and with it the pointer.
    if (c.peer)
        server_net_release(c.peer, 10);
    server_client_leave(s, id);
}

// The deadline the client's stage of joining has missed, or null.
const char* missed_deadline(const server_state& s, const server_client& c) {
    if (c.bot)
        return nullptr;
    // Counted from the connection and not from the stage, so it also ends a client in the middle
    // of its download.
    if (!c.answered && s.now - c.connected_at > SERVER_HANDSHAKE_WAIT)
        return "no answer to the handshake";
    // A client whose image is still being built is at the asking stage and is not timed here.
    if (c.stage == STAGE_MAP && s.now - c.stage_time > SERVER_DOWNLOAD_STALL)
        return "the map download stalls";
    if (c.stage == STAGE_CHOOSING && s.now - c.stage_time > SERVER_CHOOSE_WAIT)
        return "no team chosen";
    return nullptr;
}

// A client with too much waiting unsent is dropped; one still downloading gets its pieces.
void update_client(server_state& s, int id) {
    server_client& c = s.clients[id];
    if (const char* why = missed_deadline(s, c)) {
        drop_now(s, id, why);
        return;
    }
    // A client that takes nothing off its queue would make the server hoard its packets.
    if (c.peer && !c.kicked && server_net_backlog(c.peer) > SERVER_STALL_BACKLOG) {
        log_warn("dropping client %d: it does not keep up", id);
        // Marks the client so that its packets are ignored and later steps do not drop it again.
        // Unlike drop_now, this leaves the slot taken until server_client_leave runs.
        c.kicked = true;
        server_net_drop(c.peer, 10);
        return;
    }
    if (c.stage == STAGE_CACHE_ASK || c.stage == STAGE_MAP)
        stream_map(s, id);
}

// The lowest free slot within the player limit, its client record reset and its player a
// grey-handed spectator holding the gun; -1 when every slot is taken.
int claim_slot(server_state& s) {
    int id = -1;
    for (int i = 0; i < s.options.max_players && id < 0; i++)
        if (s.clients[i].stage == STAGE_FREE)
            id = i;
    if (id < 0)
        return -1;
    reset_client(s.clients[id], s.now);
    // Two clients that hold the same slot one after the other differ in their serial. The slot
    // still counts as free here: the caller has to set the stage before anything else claims a
    // slot.
    s.clients[id].serial = ++s.serials;
    Player& p = s.players[id];
    std::memset(&p, 0, sizeof p);
    p.team = TEAM_SPECTATOR;
    p.tool = TOOL_GUN;
    p.block_color[0] = p.block_color[1] = p.block_color[2] = DEFAULT_GREY;
    return id;
}

}  // namespace

void server_image_build(server_state& s) {
    server_image_wait(s);
    s.image = server_map_snapshot(s.world, s.map_version);
    s.map_changed = false;
}

// Waits without taking the result, which update_images collects later. The job reads s.world by
// reference, so it must have ended before that world is replaced or destroyed.
void server_image_wait(server_state& s) {
    if (s.image_job.valid())
        s.image_job.wait();
}

// Counts bots and clients still joining too, since each of them holds a slot.
int server_player_count(const server_state& s) {
    int n = 0;
    for (const server_client& c : s.clients)
        n += c.stage != STAGE_FREE;
    return n;
}

// Asked before one more client is let in, so both comparisons are strict. Clients not yet playing
// have their own limit, so that one address cannot fill the server with unfinished joins.
bool server_address_has_room(const server_state& s, uint32_t address) {
    int joining = 0, all = 0;
    for (const server_client& c : s.clients) {
        if (c.stage == STAGE_FREE || c.bot || c.address != address)
            continue;
        all++;
        joining += c.stage != STAGE_PLAYING;
    }
    return joining < SERVER_ADDRESS_JOINING && all < SERVER_ADDRESS_MAX;
}

// Returns the slot, or -1 with `refuse` set to the reason; on success `refuse` is left alone.
int server_client_connect(server_state& s, _ENetPeer* peer, uint32_t version, uint32_t& refuse) {
    if (version != 3 && version != 4) {
        refuse = 3;
        return -1;
    }
    // Has to come before claim_slot, so that a slot given up by a bot can go to this client.
    if (server_player_count(s) >= s.options.max_players)
        server_bots_make_room(s);
    const int id = claim_slot(s);
    if (id < 0) {
        refuse = 4;
        return -1;
    }
    server_client& c = s.clients[id];
    c.peer = peer;
    c.version = version;
    c.stage = STAGE_CACHE_ASK;
    // Divides the map's changes in two: those before this moment must be in the client's image,
    // and those after it are held for him by server_broadcast.
    c.wants_version = s.map_version;
    for (uint8_t& b : c.challenge)
        b = static_cast<uint8_t>(s.random());
    server_send(s, id, PACKET_HANDSHAKE_INIT, std::vector<uint8_t>(c.challenge, c.challenge + 4));
    server_send(s, id, PACKET_VERSION_GET, {});
    std::vector<uint8_t> ext;
    write_PacketExtInfo(PacketExtInfo{}, ext);
    server_send(s, id, PACKET_EXT_INFO, ext);
    // The very first image is built here: nobody has joined yet whom it could keep waiting.
    if (!s.image && !s.image_job.valid()) {
        s.image = server_map_snapshot(s.world, s.map_version);
        s.map_changed = false;
    }
    // When the image is too old, update_images finds this client among the waiting and begins a
    // build unless one is running.
    if (image_fits(s, c))
        start_download(s, id);
    else
        update_images(s);
    log_info("client %d connected with protocol version %u", id, version);
    return id;
}

// A bot has no peer and needs neither handshake nor map, so it counts as answered and starts at
// choosing a team.
int server_bot_connect(server_state& s) {
    const int id = claim_slot(s);
    if (id < 0)
        return -1;
    server_client& c = s.clients[id];
    c.bot = true;
    c.answered = true;
    c.version = 4;
    c.stage = STAGE_CHOOSING;
    return id;
}

void server_client_leave(server_state& s, int id) {
    if (!server_slot_used(s, id))
        return;
    const bool was_playing = s.clients[id].stage == STAGE_PLAYING;
    // The game's own leaving runs while the client record and the player are still whole.
    server_game_leave(s, id);
    // Freed before the broadcast, so that the leaver is passed over. The player is cleared only
    // afterwards, because the log line needs his name. One who never played was never introduced
    // to the others, so nothing is announced for him.
    s.clients[id] = server_client{};
    Player& p = s.players[id];
    if (was_playing) {
        log_info("%s left", p.name);
        std::vector<uint8_t> out;
        write_PacketPlayerLeft({static_cast<uint8_t>(id)}, out);
        server_broadcast(s, PACKET_PLAYER_LEFT, out);
    }
    std::memset(&p, 0, sizeof p);
    p.team = TEAM_SPECTATOR;
}

void server_receive(server_state& s, int id, std::span<const uint8_t> packet) {
    if (!server_slot_used(s, id))
        return;
    server_client& c = s.clients[id];
    if (c.kicked)
        return;
    // A fixed window and not a sliding one: the count starts afresh once a second has passed. A
    // packet of 600 bytes weighs 3, one for itself and two for its full 256-byte parts.
    if (s.now - c.flood_window >= 1) {
        c.flood_window = s.now;
        c.flood_count = 0;
    }
    // Long packets weigh more: nothing a client sends needs more than a chat line.
    c.flood_count += 1 + static_cast<int>(packet.size() / 256);
    if (c.flood_count > SERVER_FLOOD_PACKETS) {
        server_kick(s, id, "Flooding", 10);
        return;
    }
    server_game_dispatch(s, id, packet);
}

void server_update(server_state& s, double now) {
    // A clock that steps back gives 0 and a stall of two seconds gives 0.25, so the game never
    // moves by a huge step; s.now still takes the true time.
    const float dt = static_cast<float>(std::clamp(now - s.now, 0.0, 0.25));
    s.now = now;
    s.steps++;
    update_images(s);
    for (int id = 0; id < SERVER_SLOTS; id++)
        if (s.clients[id].stage != STAGE_FREE)
            update_client(s, id);
    server_bots_fill(s);
    server_bots_step(s, dt);
    server_game_step(s, dt);
    server_record_step(s);
    if (now >= s.next_world_update) {
        // On a fixed schedule, so that steps of 1/60 s keep ten updates a second; after a
        // stall the schedule starts again from now.
        s.next_world_update += SERVER_WORLD_UPDATE_INTERVAL;
        // With updates 0.1 s apart, one due at 10.0 and sent at 10.01 puts the next at 10.1. After
        // a stall until 12.0 that would lie in the past, so the next is set to 12.1 instead of
        // sending a burst.
        if (s.next_world_update < now)
            s.next_world_update = now + SERVER_WORLD_UPDATE_INTERVAL;
        send_world_updates(s);
    }
}

void server_send(server_state& s, int id, uint8_t packet_id, const std::vector<uint8_t>& payload) {
    if (!server_slot_used(s, id))
        return;
    server_client& c = s.clients[id];
    if (c.bot)
        return;  // a bot reads the game's state itself
    if (c.peer) {
        server_net_transmit(c.peer, packet_id, payload);
        return;
    }
    // Drops the oldest packet to make room, so the outbox holds the latest ones in order.
    if (c.outbox.size() >= OUTBOX_MAX)
        c.outbox.erase(c.outbox.begin());
    c.outbox.push_back({packet_id, payload});
}

void server_broadcast(server_state& s, uint8_t packet_id, const std::vector<uint8_t>& payload, int except) {
    server_record_packet(s, packet_id, payload);
    // A client still downloading misses other packets without harm, since finish_download sends
    // the state and the players afresh. Block changes may be absent from its image, so they are
    // held for it.
    const bool block_change = packet_id == PACKET_BLOCK_ACTION || packet_id == PACKET_BLOCK_LINE;
    for (int id = 0; id < SERVER_SLOTS; id++) {
        server_client& c = s.clients[id];
        if (id == except || c.stage == STAGE_FREE)
            continue;
        if (c.stage >= STAGE_CHOOSING)
            server_send(s, id, packet_id, payload);
        else if (block_change)
            c.held.push_back({packet_id, payload});
    }
}

std::string server_discovery_reply(const server_state& s) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "name", s.options.name.c_str());
    cJSON_AddStringToObject(o, "game_mode", s.mode == PACKET_MODE_TC ? "tc" : "ctf");
    cJSON_AddStringToObject(o, "map", s.map_name.c_str());
    cJSON_AddNumberToObject(o, "players_current", server_player_count(s));
    cJSON_AddNumberToObject(o, "players_max", s.options.max_players);
    char* text = cJSON_PrintUnformatted(o);
    // The text is copied before it is freed, and a failed print still gives a valid empty object.
    // The printed text and the tree are separate allocations, each released by its own call.
    std::string out = text ? text : "{}";
    cJSON_free(text);
    cJSON_Delete(o);
    return out;
}

// The reason is sent as a chat line, cut to 16 characters, before the connection is closed with
// `code`. The slot stays taken until server_client_leave; until then the mark makes server_receive
// ignore the client and a second kick do nothing.
void server_kick(server_state& s, int id, const char* reason, uint32_t code) {
    if (!server_slot_used(s, id) || s.clients[id].kicked)
        return;
    log_warn("dropping client %d: %s", id, reason);
    PacketChatMessage c{};
    c.player_id = 255;
    c.chat_type = 2;
    std::snprintf(c.text, sizeof c.text, "%.16s", reason);
    std::vector<uint8_t> out;
    write_PacketChatMessage(c, out);
    server_send(s, id, PACKET_CHAT_MESSAGE, out);
    s.clients[id].kicked = true;
    if (s.clients[id].peer)
        server_net_disconnect(s.clients[id].peer, code);
}
