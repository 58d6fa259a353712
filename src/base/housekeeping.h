// Start-up housekeeping of the two folders that would otherwise grow without end: the day
// logs (kept for a number of days) and the map cache (kept under a size, the least recently
// used maps going first). Only files of the client's own names are ever removed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct housekeeping_file {
    std::string name;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since the epoch
};

// The choices, on a listing. Day logs ("MM-DD-YYYY.log") last written more than
// `keep_days` days before `now`; none when keep_days <= 0 (kept forever).
std::vector<std::string> housekeeping_old_logs(const std::vector<housekeeping_file>& files, int64_t now, int keep_days);
// Cache maps ("XXXXXXXX.vxl", eight hexadecimal digits) to remove, oldest use first, until
// the rest fit in `limit_bytes`; none when limit_bytes is 0 (no limit).
std::vector<std::string> housekeeping_cache_overflow(const std::vector<housekeeping_file>& files, uint64_t limit_bytes);

// The same on the folders; each returns how many files it removed.
int housekeeping_prune_logs(const std::string& dir, int keep_days, int64_t now);
int housekeeping_prune_cache(const std::string& dir, int limit_mib);
// Marks a cache map as used now: its modification time is what "least recently used" reads,
// since access times are often not kept.
void housekeeping_touch(const std::string& path);
