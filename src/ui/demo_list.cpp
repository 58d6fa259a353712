/*
 * Turns a folder into the list of demos to show. The scan takes the file facts first, then asks
 * demo_peek for the header, and sorts once everything is gathered. The sort and the displayed date
 * share sort_time, so the dates shown agree with the order of the rows.
 */
#include "ui/demo_list.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "net/demo_peek.h"
#include "ui/demo_view.h"

namespace {

bool ends_with(const std::string& s, const char* suffix) {
    const std::string t = suffix;
    // The size test must come first: the subtraction is unsigned and would wrap for a name shorter
    // than the suffix.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

int64_t sort_time(const demo_list_entry& e) {
    // A header whose start time is 0 falls back to the file's time as well.
    return e.has_header && e.start_time > 0 ? e.start_time : e.modified;
}

}  // namespace

void demo_list_sort(std::vector<demo_list_entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const demo_list_entry& a, const demo_list_entry& b) {
        const int64_t ta = sort_time(a), tb = sort_time(b);
        if (ta != tb)
            return ta > tb;
        // Equal times put the later name first, so "b.demo" comes before "a.demo".
        return a.name > b.name;
    });
}

std::vector<demo_list_entry> demo_list_scan(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<demo_list_entry> out;
    std::error_code error;
    // With the error code nothing is thrown: a missing folder skips the loop and gives an empty
    // list, and an error midway keeps the entries found so far.
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::directory_entry& f = *it;
        // Kept apart from `error`, so trouble with one file does not end the scan.
        std::error_code e2;
        if (!f.is_regular_file(e2))
            continue;
        demo_list_entry entry;
        entry.name = f.path().filename().string();
        if (!ends_with(entry.name, ".demo") || entry.name[0] == '.')
            continue;
        entry.path = f.path().string();
        entry.bytes = f.file_size(e2);
        struct stat st;
        if (stat(entry.path.c_str(), &st) == 0)
            entry.modified = static_cast<int64_t>(st.st_mtime);
        demo_peek_info info;
        std::string refused;
        if (demo_peek(entry.path, info, refused)) {
            entry.has_header = true;
            entry.start_time = info.header.start_time;
            entry.server = info.header.server_name.empty() ? info.header.server_address : info.header.server_name;
            entry.map = info.header.map_name;
            entry.length = info.length;
        } else {
            // A file with an unreadable header stays in the list, with the reason in place of its
            // details.
            entry.problem = refused;
        }
        out.push_back(std::move(entry));
    }
    demo_list_sort(out);
    return out;
}

std::string demo_list_when(const demo_list_entry& e) {
    const time_t t = static_cast<time_t>(sort_time(e));
    struct tm local;
    if (!localtime_r(&t, &local))
        return "";
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string demo_list_length(const demo_list_entry& e) {
    if (e.length < 0)
        return "";
    char text[24];
    demo_format_time(e.length, text, sizeof text);
    return text;
}
