// The server's recorder.
#include "server_record.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/paths.h"
#include "base/version.h"
#include "net/demo_file.h"
#include "server.h"

// Exists only while a recording runs: s.recording owns it, and the functions below take an empty
// pointer as "not recording".
struct server_recording {
    demo_writer writer;
    std::string path;
    // The latest time stamped so far; it also closes the file when the recording is dropped
    // without server_record_end.
    double last_time = 0;
    double last_keyframe = 0;
    // What each player's last record said, and when his body was last written.
    std::vector<uint8_t> last[SERVER_SLOTS];
    // Game time of each slot's last written record, from which BODY_INTERVAL is counted.
    double body_time[SERVER_SLOTS] = {};
    std::vector<uint8_t> scratch;
};

// Also runs after server_record_end has closed the writer and after a start that opened no file,
// so demo_writer_close has to accept a writer that is not open.
void server_recording_deleter::operator()(server_recording* r) const {
    if (r)
        demo_writer_close(r->writer, r->last_time);
    delete r;
}

namespace {

// A body that only moved is written this often; the world updates carry it in between.
constexpr double BODY_INTERVAL = 0.5;
// The slot a spectator of the recording watches from: no player ever has it.
constexpr uint8_t VIEWER_ID = 255;

// Keeps record times from running backwards: after 12.5 a record asked for at 12.4 is stamped
// 12.5.
double stamp(server_recording& r, double t) {
    if (t < r.last_time)
        t = r.last_time;
    r.last_time = t;
    return t;
}

// Section 3 in the client's layout, from the state data a newcomer would get.
void write_game(const server_state& s, std::vector<uint8_t>& out) {
    // The game's state is packed as for a joining player and read back, so the section follows
    // what the packet says; if it cannot be read, the section is left out.
    PacketStateData st;
    const std::vector<uint8_t> payload = server_state_data(s, VIEWER_ID);
    if (!read_PacketStateData(payload, st))
        return;
    size_t mark;
    demo_section_begin(out, DEMO_SECTION_GAME, mark);
    demo_out o{out};
    for (int t = 0; t < 2; t++) {
        char name[11] = {};
        // Ten bytes go into eleven zeroed ones, so the name keeps an ending zero even at full
        // length.
        memcpy(name, st.team_name[t], 10);
        o.raw(name, sizeof name);
    }
    for (int t = 0; t < 2; t++) {
        o.u8(st.team_color[t].red);
        o.u8(st.team_color[t].green);
        o.u8(st.team_color[t].blue);
    }
    o.u8(st.mode);
    // The fields of both modes are written either way, with zeros for the one not played, so the
    // section keeps one layout and size.
    const bool ctf = st.mode == PACKET_MODE_CTF;
    o.u8(ctf ? st.ctf.score[0] : 0);
    o.u8(ctf ? st.ctf.score[1] : 0);
    o.u8(ctf ? st.ctf.capture_limit : 0);
    o.u8(ctf ? st.ctf.intel_flags : 0);
    for (int t = 0; t < 2; t++) {
        // Twelve bytes per team: the carrier's id in the first when bit t of the flags is set,
        // otherwise the position on the ground. Flags of 2 mean that only the second entry has a
        // carrier.
        uint8_t intel[12] = {};
        if (ctf && (st.ctf.intel_flags & (1 << t)))
            intel[0] = st.ctf.intel[t].carrier;
        else if (ctf)
            memcpy(intel, st.ctf.intel[t].pos, sizeof intel);
        o.raw(intel, sizeof intel);
    }
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < 3; i++)
            o.f32(ctf ? st.ctf.base[t][i] : 0);
    o.u8(ctf ? 0 : st.tc.territory_count);
    // Every entry up to the maximum is written, not just the counted ones, to keep the size fixed.
    for (size_t i = 0; i < PACKET_TERRITORY_MAX; i++) {
        const PacketTerritory& t = st.tc.territories[i];
        for (int k = 0; k < 3; k++)
            o.f32(ctf ? 0 : t.pos[k]);
        o.u8(ctf ? 0 : t.team);
    }
    o.u8(0);  // no territory being captured as far as a newcomer knows
    o.u8(0);
    o.f32(0);
    o.f32(0);
    o.f64(0);
    o.u8(st.fog.red);
    o.u8(st.fog.green);
    o.u8(st.fog.blue);
    demo_section_end(out, mark);
}

// Builds all sections in one buffer and writes them as a single compressed record. It needs
// s.recording to be set.
void write_keyframe(server_state& s) {
    server_recording& r = *s.recording;
    std::vector<uint8_t> sections;
    size_t mark;
    demo_section_begin(sections, DEMO_SECTION_COLUMNS, mark);
    {
        std::vector<uint32_t> columns;
        world_take_recent_columns(s.world, columns);
        // Holds off threads that change the map while its columns are copied; the block ends the
        // lock before the slower compression.
        std::shared_lock lock(s.world.lock);
        demo_columns_write(s.world.map, columns, sections);
    }
    demo_section_end(sections, mark);
    demo_section_begin(sections, DEMO_SECTION_PLAYERS, mark);
    demo_players_write(s.players, sections);
    demo_section_end(sections, mark);
    write_game(s, sections);
    // The viewer's own slot: nobody's, with nothing in hand.
    demo_section_begin(sections, DEMO_SECTION_LOCAL, mark);
    demo_out o{sections};
    o.u32(VIEWER_ID);
    for (int i = 0; i < 5; i++)
        o.u8(0);
    o.f32(0);
    o.u32(0);
    o.u32(TOOL_GUN);
    o.f64(-1e9);
    o.f32(0);
    o.f32(0);
    o.f64(-1e9);
    o.u32(0);
    o.u32(255);
    o.u32(static_cast<uint32_t>(-1));
    for (int i = 0; i < 3; i++)
        o.f64(-1e9);
    demo_section_end(sections, mark);
    demo_writer_record(r.writer, DEMO_RECORD_KEYFRAME, stamp(r, s.now), demo_deflate(sections, 1));
    r.last_keyframe = s.now;
}

}  // namespace

// A recording already running is ended first, even if the new one then fails to start.
bool server_record_start(server_state& s, const std::string& folder, std::string& error) {
    s.recording.reset();
    std::error_code ec;
    // The result is not looked at: a folder that could not be made shows when the file is opened
    // in it.
    std::filesystem::create_directories(folder, ec);
    // Owned from here on, so the early return below also releases it.
    auto r = std::unique_ptr<server_recording, server_recording_deleter>(new server_recording);
    std::vector<uint8_t> vxl;
    {
        // Only the copy of the map needs the lock; the checksum and compression work on the copy.
        std::shared_lock lock(s.world.lock);
        vxl = map_write_memory(&s.world.map);
    }
    demo_header h;
    h.view = DEMO_VIEW_SERVER;
    h.client_version = GRAVELHORN_VERSION;
    h.server_name = s.options.name;
    h.server_address = "aos://" + s.options.bind + ":" + std::to_string(s.options.port);
    h.map_name = s.map_name;
    // Taken over the map before compression, not over the deflated bytes stored in the file.
    h.map_crc = demo_crc32(vxl);
    h.start_time = static_cast<int64_t>(time(nullptr));
    h.clock_start = s.now;
    const std::string base = demo_file_name(h.start_time, s.options.name);
    const std::vector<uint8_t> map = demo_deflate(vxl, 6);
    // Tries the plain name, then "-2" to "-9" put in before its last five characters. Only a file
    // that already exists leads to another try, which relies on demo_writer_open leaving its errno
    // in place.
    for (int n = 1; n <= 9; n++) {
        std::string name = base;
        if (n > 1)
            name.insert(name.size() - 5, "-" + std::to_string(n));
        r->path = paths_join(folder, name);
        if (demo_writer_open(r->writer, r->path, h, map, error) || errno != EEXIST)
            break;
    }
    if (!demo_writer_is_open(r->writer))
        return false;
    r->last_time = h.clock_start;
    // Must come before the keyframe, which finds the writer through s.recording.
    s.recording = std::move(r);
    // The keyframe first: playing from the start resumes after it, with what a spectator
    // joining now is told.
    write_keyframe(s);
    std::vector<uint8_t> state{PACKET_STATE_DATA};
    const std::vector<uint8_t> payload = server_state_data(s, VIEWER_ID);
    state.insert(state.end(), payload.begin(), payload.end());
    demo_writer_record(s.recording->writer, DEMO_RECORD_PACKET, s.now, state);
    log_info("recording the game into %s", s.recording->path.c_str());
    return true;
}

std::string server_record_path(const server_state& s) {
    return s.recording ? s.recording->path : std::string();
}

void server_record_packet(server_state& s, uint8_t packet_id, const std::vector<uint8_t>& payload) {
    if (!s.recording)
        return;
    server_recording& r = *s.recording;
    // One byte holding the id, then the payload: the same form as the state packet written at the
    // start.
    r.scratch.assign(1, packet_id);
    r.scratch.insert(r.scratch.end(), payload.begin(), payload.end());
    demo_writer_record(r.writer, DEMO_RECORD_PACKET, stamp(r, s.now), r.scratch);
}

// Compares each playing slot's record with the last one written and writes only what changed, then
// a keyframe if one is due.
void server_record_step(server_state& s) {
    if (!s.recording)
        return;
    server_recording& r = *s.recording;
    for (int id = 0; id < SERVER_SLOTS; id++) {
        const server_client& c = s.clients[id];
        if (c.stage != STAGE_PLAYING) {
            // Forgetting the old record makes the first one after a return differ in size, so it
            // is written at once.
            r.last[id].clear();
            continue;
        }
        const Player& p = s.players[id];
        // The base comes from the player table, but health, blocks and grenades are then taken
        // from the server's own client entry.
        demo_player_record pr = demo_player_from(id, p);
        // A plain cast would wrap 300 to 44; this holds it at 255, and negative counts at 0.
        auto byte = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
        pr.health = byte(c.health);
        pr.ammo = byte(p.ammo);
        pr.ammo_reserve = byte(p.ammo_reserve);
        pr.blocks = byte(c.blocks);
        pr.grenades = byte(c.grenades);
        r.scratch.clear();
        demo_player_write(pr, r.scratch);
        if (r.scratch == r.last[id])
            continue;
        // Only the body moved: not every step, the world updates show it in between.
        const bool body_only = r.last[id].size() == r.scratch.size() &&
                               memcmp(r.last[id].data() + 25, r.scratch.data() + 25, r.scratch.size() - 25) == 0;
        // Bytes before offset 25 may differ without counting as urgent; a change from there on is
        // written at once. With the last record at 10.0, a pure movement is skipped at 10.3 and
        // written at 10.5. A skipped record is not kept in `last`, so the next step still compares
        // with what the file holds.
        if (body_only && s.now - r.body_time[id] < BODY_INTERVAL)
            continue;
        demo_writer_record(r.writer, DEMO_RECORD_PLAYER, stamp(r, s.now), r.scratch);
        r.body_time[id] = s.now;
        // The swap keeps the new record without copying it and leaves the old one's storage in
        // scratch, which is cleared before its next use.
        r.last[id].swap(r.scratch);
    }
    if (s.now - r.last_keyframe >= DEMO_KEYFRAME_INTERVAL)
        write_keyframe(s);
}

void server_record_end(server_state& s) {
    if (!s.recording)
        return;
    // Copied because the reset below destroys the recording that holds it, and the log line still
    // needs it.
    const std::string path = s.recording->path;
    const bool ok = demo_writer_close(s.recording->writer, stamp(*s.recording, s.now));
    s.recording.reset();
    if (ok)
        log_info("the game is recorded in %s", path.c_str());
    else
        log_error("the demo %s could not be written whole", path.c_str());
}
