/*
 * Prunes a folder of day logs by age and a folder of cached maps by total size. Each prune call
 * takes a listing of the folder, hands it to a function that only chooses names, then deletes
 * those names and returns how many went. The choosing functions touch no disk and take the time or
 * limit as arguments, so the same listing gives the same answer. Both choices rest on modification
 * times, which housekeeping_touch renews for a map in use.
 */
#include "base/housekeeping.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/log.h"

namespace {

// A name too short for the range fails before any character is indexed.
bool digits(const std::string& s, size_t from, size_t count, int (*is)(int)) {
    if (s.size() < from + count)
        return false;
    // The cast matters because the ctype functions do not accept negative values other than EOF,
    // which a plain char above 127 could become.
    for (size_t i = from; i < from + count; i++)
        if (!is(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// Checks the shape only, so "99-99-2024.log" passes; the age comes from the modification time, not
// the name.
bool is_day_log(const std::string& n) {
    return n.size() == 14 && digits(n, 0, 2, isdigit) && n[2] == '-' && digits(n, 3, 2, isdigit) && n[5] == '-' &&
           digits(n, 6, 4, isdigit) && n.compare(10, 4, ".log") == 0;
}

bool is_cache_map(const std::string& n) {
    return n.size() == 12 && digits(n, 0, 8, isxdigit) && n.compare(8, 4, ".vxl") == 0;
}

std::vector<housekeeping_file> list_files(const std::string& dir) {
    std::vector<housekeeping_file> out;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (const dirent* e = readdir(d)) {
        struct stat st;
        std::string path = dir + "/" + e->d_name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out.push_back({e->d_name, static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)});
    }
    closedir(d);
    return out;
}

// A failed removal is logged and skipped, so the result counts only files really gone.
int remove_all(const std::string& dir, const std::vector<std::string>& names) {
    int removed = 0;
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        if (remove(path.c_str()) == 0)
            removed++;
        else
            log_warn("Could not remove %s", path.c_str());
    }
    return removed;
}

}  // namespace

std::vector<std::string> housekeeping_old_logs(const std::vector<housekeeping_file>& files, int64_t now,
                                               int keep_days) {
    std::vector<std::string> out;
    if (keep_days <= 0)
        return out;
    // Widened before multiplying, since 24856 days in seconds already exceeds a 32-bit int. A file
    // modified exactly at this moment is kept.
    const int64_t oldest = now - static_cast<int64_t>(keep_days) * 24 * 3600;
    for (const housekeeping_file& f : files)
        if (is_day_log(f.name) && f.modified < oldest)
            out.push_back(f.name);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> housekeeping_cache_overflow(const std::vector<housekeeping_file>& files,
                                                     uint64_t limit_bytes) {
    std::vector<std::string> out;
    if (limit_bytes == 0)
        return out;
    std::vector<housekeeping_file> maps;
    uint64_t total = 0;
    for (const housekeeping_file& f : files) {
        if (is_cache_map(f.name)) {
            maps.push_back(f);
            total += f.size;
        }
    }
    // Oldest use first; the name breaks ties so the choice does not depend on listing order.
    std::sort(maps.begin(), maps.end(), [](const housekeeping_file& a, const housekeeping_file& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
    });
    for (const housekeeping_file& f : maps) {
        // With a limit of 100 and sizes 60, 50 and 30 from oldest to newest, the total of 140
        // drops to 80 after the first, and the other two stay.
        if (total <= limit_bytes)
            break;
        out.push_back(f.name);
        total -= f.size;
    }
    return out;
}

int housekeeping_prune_logs(const std::string& dir, int keep_days, int64_t now) {
    int removed = remove_all(dir, housekeeping_old_logs(list_files(dir), now, keep_days));
    if (removed > 0)
        log_info("Removed %d log file%s older than %d days", removed, removed == 1 ? "" : "s", keep_days);
    return removed;
}

int housekeeping_prune_cache(const std::string& dir, int limit_mib) {
    // Returns before the cast below, which would turn a negative limit into a huge one.
    if (limit_mib <= 0)
        return 0;
    const uint64_t limit = static_cast<uint64_t>(limit_mib) * 1024 * 1024;
    int removed = remove_all(dir, housekeeping_cache_overflow(list_files(dir), limit));
    if (removed > 0)
        log_info("Removed %d cached map%s to keep the cache under %d MiB", removed, removed == 1 ? "" : "s", limit_mib);
    return removed;
}

void housekeeping_touch(const std::string& path) {
    // Null times set both timestamps to the current time; a failure is ignored.
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}
