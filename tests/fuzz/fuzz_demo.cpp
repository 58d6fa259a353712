// A demo file from anywhere: the reader never crashes or reads past what it was given, every
// record it hands out lies inside the file, and what the player makes of the records (player
// records, keyframes with their sections and map columns) keeps the match and the map sane.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/demo_state.h"
#include "game/match.h"
#include "net/demo_file.h"
#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        world_init();
        return true;
    }();
    (void)ready;
    demo_file f;
    std::string error;
    if (!demo_file_parse(std::vector<uint8_t>(data, data + size), f, error)) {
        if (error.empty())
            abort();
        return 0;
    }
    if (f.map.empty() || (f.cut && f.cut_message.empty()))
        abort();
    double last = f.header.clock_start;
    for (const demo_record_ref& r : f.records) {
        if (r.offset + r.length > f.bytes.size() || r.time < last)
            abort();
        last = r.time;
        if (r.kind == DEMO_RECORD_PLAYER) {
            demo_player_record p;
            demo_player_read(f.data(r), p);
        } else if (r.kind == DEMO_RECORD_KEYFRAME) {
            std::vector<uint8_t> keyframe;
            if (demo_inflate(f.data(r), 1 << 20, keyframe)) {
                demo_state_apply_columns(keyframe);
                demo_state_apply(match, keyframe);
                if (match.local_player_id < 0 || match.local_player_id >= PLAYERS_MAX)
                    abort();
                for (const Player& p : match.players)
                    if (p.tool > TOOL_GRENADE || p.weapon > WEAPON_SHOTGUN)
                        abort();
            }
        }
    }
    match = {};
    return 0;
}
