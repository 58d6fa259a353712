// Favourites and recent servers: the book, its file and the direct probe of each server.
#include "ui/favourites.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "base/file.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/address.h"
#include "ui/ping.h"
#include "ui/serverlist.h"

namespace {

// Main thread state. Code that changes the favourites list must call rebuild_starred() and then
// save(), or the stars and the file fall behind the book.
favourites_book book;
// Where save() writes. Empty means that changes stay in memory, as before the first load or when a
// damaged file could not be moved away.
std::string book_path;
// The canonical identifiers of the favourites, so the public list's rows find their star
// without walking the book.
std::unordered_set<std::string> starred;

// Built anew from the list rather than patched, so toggling, adding and loading all share one path
// and the set cannot drift from the book.
void rebuild_starred() {
    starred.clear();
    for (const favourite_server& f : book.favourites)
        starred.insert(f.identifier);
}

template <size_t N>
void copy_field(char (&out)[N], std::string_view text) {
    // One byte is kept back for the terminator: a char[32] takes at most 31 bytes. parse_line has
    // already refused longer fields, so nothing it passes is cut here.
    const size_t n = std::min(text.size(), N - 1);
    memcpy(out, text.data(), n);
    out[n] = 0;
}

// A text field as the file can hold it: no tabs or line breaks, which separate fields and
// lines; other control characters are dropped too, for they draw as nothing.
template <size_t N>
void copy_clean(char (&out)[N], const char* text) {
    // A null text gives an empty field. Dropped characters take no room, and the cast to unsigned
    // keeps bytes from 0x80 up, so UTF-8 names are not taken for control characters.
    size_t n = 0;
    for (const char* c = text ? text : ""; *c && n + 1 < N; c++)
        if (static_cast<unsigned char>(*c) >= 0x20)
            out[n++] = *c;
    out[n] = 0;
}

// Empty fields are kept, so "a\t\tb" gives three and an empty text gives one; parse_line counts on
// this to find its seven. The views point into `line`, whose text must outlive them.
std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (true) {
        const size_t end = line.find(separator, at);
        fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            return fields;
        at = end + 1;
    }
}

// One line of the file; false for one that cannot be read.
bool parse_line(std::string_view line, favourites_book& out) {
    // The order is kind, address, the player's name, seen name, map, mode and time, as format_line
    // writes it; a change to one needs the same change in the other. Every refusal comes before
    // `out` is touched, so a bad line leaves no trace in the book.
    const std::vector<std::string_view> f = split(line, '\t');
    if (f.size() != 7)
        return false;
    const bool favourite = f[0] == "favourite";
    if (!favourite && f[0] != "recent")
        return false;
    for (std::string_view field : f)
        for (char c : field)
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
    // Longer fields than the record holds are not ours.
    if (f[2].size() > 31 || f[3].size() > 31 || f[4].size() > 20 || f[5].size() > 7 || f[6].size() > 18)
        return false;
    favourite_server s;
    // The address goes through the canonical form again, so one edited by hand in another form
    // still compares equal to its identifier elsewhere. The copy gives the null-terminated text
    // that a view lacks.
    const std::string address(f[1]);
    if (!favourites_canonical(address.c_str(), s.identifier, sizeof s.identifier))
        return false;
    copy_field(s.name, f[2]);
    copy_field(s.seen_name, f[3]);
    copy_field(s.map, f[4]);
    copy_field(s.mode, f[5]);
    // At most 18 digits get this far, and 999999999999999999 fits in an int64_t, so the sum cannot
    // overflow. An empty field reads as 0; a sign makes the line bad.
    int64_t played = 0;
    for (char c : f[6]) {
        if (c < '0' || c > '9')
            return false;
        played = played * 10 + (c - '0');
    }
    s.played = played;
    std::vector<favourite_server>& list = favourite ? out.favourites : out.recent;
    const size_t limit = favourite ? FAVOURITES_MAX : FAVOURITES_RECENT_MAX;
    // A server listed twice keeps its first line.
    for (const favourite_server& e : list)
        if (strcmp(e.identifier, s.identifier) == 0)
            return true;
    // A line beyond the limit is dropped but still counts as read, so a list that is merely too
    // long does not get the file set aside.
    if (list.size() < limit)
        list.push_back(s);
    return true;
}

void format_line(std::string& out, const char* kind, const favourite_server& s) {
    char played[24];
    // A negative time is written as 0, because parse_line accepts digits only and would call the
    // line bad at the next start.
    snprintf(played, sizeof played, "%lld", static_cast<long long>(s.played < 0 ? 0 : s.played));
    // Six fields each followed by a tab, then the time, make the seven that parse_line asks for;
    // empty fields are written too, to keep the count.
    for (const char* field : {kind, static_cast<const char*>(s.identifier), static_cast<const char*>(s.name),
                              static_cast<const char*>(s.seen_name), static_cast<const char*>(s.map),
                              static_cast<const char*>(s.mode)}) {
        out += field;
        out += '\t';
    }
    out += played;
    out += '\n';
}

// A name beside `path` that nothing has yet.
std::string set_aside_name(const std::string& path) {
    // With "favourites.txt.damaged" taken, the next tries are "favourites.txt.damaged.1", then
    // ".2" and so on, so earlier damaged files stay as they are.
    std::string name = path + ".damaged";
    for (int n = 1; file_exists(name.c_str()) && n < 1000; n++)
        name = path + ".damaged." + std::to_string(n);
    return name;
}

void save() {
    if (!book_path.empty())
        favourites_save(book_path);
}

// The pointer goes into the vector and is good only until the list next grows or shrinks.
// Identifiers are compared as text, so pass the canonical form.
favourite_server* find(std::vector<favourite_server>& list, const char* identifier) {
    for (favourite_server& f : list)
        if (strcmp(f.identifier, identifier) == 0)
            return &f;
    return nullptr;
}

// ---- The probe --------------------------------------------------------------------------

struct probe_answer {
    std::string identifier;
    // An answer carries either a ping or a description; -1 here and `described` false mark the
    // part that favourites_poll must leave alone.
    int32_t ping = -1;
    bool described = false;  // name, map, mode and players came
    server_entry entry{};
};

// Shared by the main thread and one probe thread; the thread only writes `answers` and
// `running` under `mutex`.
struct probe_state {
    std::mutex mutex;
    std::vector<probe_answer> answers;
    // True from the start, so favourites_probing() already says yes before the new thread has run
    // its first line.
    bool running = true;
    // Set by the main thread and read by the probe thread once per pass of its loop, both under
    // `mutex`.
    bool cancelled = false;
};
// The newest probe only. An older thread keeps its own state alive through its shared_ptr, and
// what it still adds there is never polled.
std::shared_ptr<probe_state> probe;

// The steady clock does not jump when the system time is set, which would spoil both the pings and
// the time limit.
double probe_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs detached, so it works on copies of the identifiers and never touches the book; results
// reach the main thread through `state` alone. It looks up all the hosts, sends to each, then
// listens until everyone has answered, time runs out or it is cancelled.
void probe_main(std::shared_ptr<probe_state> state, std::vector<std::string> identifiers) {
    struct target {
        std::string identifier;
        ENetAddress address{};
        bool resolved = false, answered = false, described = false;
        double first = 0, sent = 0;
    };
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s != ENET_SOCKET_NULL) {
        file_close_on_exec(s);
        // The receive loop below reads until nothing is waiting; on a blocking socket it would
        // hang there and miss both the time limit and the cancel flag.
        enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    }
    std::vector<target> targets;
    for (const std::string& id : identifiers) {
        target t;
        t.identifier = id;
        network_address parsed;
        // The lookup can block for seconds, which is why it is done on this thread. A host that
        // cannot be found stays unresolved: it is sent nothing and its ping stays -1.
        if (network_parse_address(id, parsed) && enet_address_set_host(&t.address, parsed.host) == 0) {
            t.address.port = parsed.port;
            t.resolved = true;
        }
        targets.push_back(t);
    }
    auto send = [&](target& t, const char* text, size_t length) {
        ENetBuffer b;
        b.data = const_cast<char*>(text);
        b.dataLength = length;
        enet_socket_send(s, &t.address, &b, 1);
    };
    // Taken after the lookups, so slow name resolution does not eat into the time for listening.
    const double start = probe_now();
    if (s != ENET_SOCKET_NULL)
        for (target& t : targets)
            if (t.resolved) {
                t.first = t.sent = probe_now();
                send(t, "HELLO", 5);
                send(t, "HELLOLAN", 8);
            }
    while (s != ENET_SOCKET_NULL && probe_now() - start < FAVOURITES_PROBE_SECONDS) {
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled)
                break;
        }
        // Only resolved servers are waited for, and each needs both replies. One that never sends
        // its description keeps the probe going to the time limit.
        bool waiting = false;
        for (const target& t : targets)
            waiting |= t.resolved && (!t.answered || !t.described);
        if (!waiting)
            break;
        char data[512];
        ENetAddress from;
        ENetBuffer b;
        b.data = data;
        b.dataLength = sizeof data;
        int n;
        while ((n = enet_socket_receive(s, &from, &b, 1)) > 0) {
            const double now = probe_now();
            // There is no stop at the first match: two identifiers, such as a host name and its
            // number, may resolve to the same address and port, and both then get the reply.
            for (target& t : targets) {
                if (!t.resolved || t.address.host != from.host || t.address.port != from.port)
                    continue;
                probe_answer a;
                a.identifier = t.identifier;
                // The third byte compared is the zero after "HI", so a longer text that starts
                // with the same letters does not match.
                if (!t.answered && n >= 3 && memcmp(data, "HI\0", 3) == 0) {
                    t.answered = true;
                    // Counted from the latest HELLO and rounded up: 12.3 ms gives 13, and an
                    // answer within 0.2 ms gives 1.
                    a.ping = static_cast<int32_t>(std::ceil((now - t.sent) * 1000));
                } else if (!t.described && ping_parse_lan_reply(data, static_cast<size_t>(n), from.host, from.port,
                                                                 0, a.entry)) {
                    t.described = a.described = true;
                } else {
                    continue;
                }
                std::lock_guard lock(state->mutex);
                state->answers.push_back(a);
            }
        }
        // A lost datagram is asked once a second again.
        const double now = probe_now();
        for (target& t : targets)
            if (t.resolved && !t.answered && now - t.sent >= 1) {
                // Restarting the clock spaces the tries a second apart, at about 0, 1, 2 and 3
                // seconds within the four allowed. A server that has sent its "HI" is not asked
                // again, even if its description is still to come.
                t.sent = now;
                send(t, "HELLO", 5);
                if (!t.described)
                    send(t, "HELLOLAN", 8);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (s != ENET_SOCKET_NULL)
        enet_socket_destroy(s);
    // Last of all and on every way out, also when no socket could be made, or favourites_probing()
    // would stay true.
    std::lock_guard lock(state->mutex);
    state->running = false;
}

}  // namespace

// Changes made through this reference reach neither `starred` nor the file by themselves.
favourites_book& favourites() {
    return book;
}

bool favourites_parse(std::string_view text, favourites_book& out, int& bad_lines) {
    out = {};
    bad_lines = 0;
    // A byte-order mark from an editor is no damage.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string_view> lines = split(text, '\n');
    // Lines ended with CR LF would otherwise fail the header comparison, and parse_line would
    // refuse the CR as a control character.
    for (std::string_view& l : lines)
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
    if (lines.empty() || lines[0] != FAVOURITES_HEADER)
        return false;
    for (size_t i = 1; i < lines.size(); i++) {
        // The empty piece after the last line break lands here too. Comment lines are not held in
        // the book, so the next save drops them.
        if (lines[i].empty() || lines[i][0] == '#')
            continue;
        if (!parse_line(lines[i], out))
            bad_lines++;
    }
    // Stable, so entries with equal times, such as several without one, keep their order in the
    // file.
    std::stable_sort(out.recent.begin(), out.recent.end(),
                     [](const favourite_server& a, const favourite_server& b) { return a.played > b.played; });
    return true;
}

std::string favourites_format(const favourites_book& b) {
    std::string out = std::string(FAVOURITES_HEADER) + "\n";
    for (const favourite_server& f : b.favourites)
        format_line(out, "favourite", f);
    for (const favourite_server& f : b.recent)
        format_line(out, "recent", f);
    return out;
}

const char* favourites_display_name(const favourite_server& f) {
    if (f.name[0])
        return f.name;
    if (f.seen_name[0])
        return f.seen_name;
    return f.identifier;
}

std::string favourites_path() {
    const std::filesystem::path config(paths().config);
    return (config.parent_path() / FAVOURITES_FILE_NAME).string();
}

favourites_load_result favourites_load(const std::string& path) {
    book_path = path;
    book = {};
    std::vector<unsigned char> bytes;
    const file_read_status status = file_read_limited(path.c_str(), bytes, FAVOURITES_MAX_FILE);
    favourites_load_result result = FAVOURITES_LOADED;
    int bad = 0;
    // No file is the normal first start: nothing is written until the book first changes.
    if (status == FILE_READ_MISSING) {
        result = FAVOURITES_NONE;
    } else if (status != FILE_READ_OK) {
        result = FAVOURITES_SET_ASIDE;
    } else {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // With a header but some bad lines the book already holds the good ones; the file is still
        // set aside, so the bad lines survive there once the book is written anew.
        if (!favourites_parse(text, book, bad) || bad > 0)
            result = FAVOURITES_SET_ASIDE;
    }
    if (result == FAVOURITES_SET_ASIDE) {
        const std::string aside = set_aside_name(path);
        std::error_code error;
        std::filesystem::rename(path, aside, error);
        if (error) {
            // Nothing may overwrite what could not be kept: the book stays in memory only.
            log_warn("Favourites file %s cannot be read and cannot be set aside (%s): changes are not saved",
                     path.c_str(), error.message().c_str());
            // From here on save() does nothing, since its path is empty.
            book_path.clear();
        } else {
            log_warn("Favourites file %s is damaged or not ours: kept as %s, %i favourites and %i recent servers "
                     "read from it",
                     path.c_str(), aside.c_str(), static_cast<int>(book.favourites.size()),
                     static_cast<int>(book.recent.size()));
            save();
        }
    }
    rebuild_starred();
    return result;
}

bool favourites_save(const std::string& path) {
    const std::string text = favourites_format(book);
    const bool ok = file_write_atomic(path.c_str(), text.data(), text.size());
    if (!ok)
        log_warn("Could not write the favourites to %s", path.c_str());
    return ok;
}

void favourites_init() {
    favourites_load(favourites_path());
}

bool favourites_canonical(const char* address, char* out, size_t size) {
    network_address parsed;
    if (!address || !network_parse_any_address(address, parsed))
        return false;
    // `out` is written only on success; callers must not read it after false.
    network_format_address(parsed, out, size);
    return true;
}

bool favourites_is_favourite(const char* address) {
    char id[64];
    return favourites_canonical(address, id, sizeof id) && starred.count(id) > 0;
}

void favourites_toggle(const char* address, const char* seen_name, const char* map, const char* mode) {
    char id[32];
    if (!favourites_canonical(address, id, sizeof id))
        return;
    auto it = std::find_if(book.favourites.begin(), book.favourites.end(),
                           [&](const favourite_server& f) { return strcmp(f.identifier, id) == 0; });
    // Unstarring removes the whole record, including the player's own name for the server;
    // starring it again appends a new one at the end with that name empty.
    if (it != book.favourites.end()) {
        book.favourites.erase(it);
    } else if (book.favourites.size() < FAVOURITES_MAX) {
        favourite_server f;
        snprintf(f.identifier, sizeof f.identifier, "%s", id);
        copy_clean(f.seen_name, seen_name);
        copy_clean(f.map, map);
        copy_clean(f.mode, mode);
        book.favourites.push_back(f);
    }
    rebuild_starred();
    save();
}

bool favourites_add(const char* address, const char* name) {
    char id[32];
    if (!favourites_canonical(address, id, sizeof id))
        return false;
    favourite_server* f = find(book.favourites, id);
    if (!f) {
        // The limit stops new entries only; a server already pinned can be renamed in a full book.
        if (book.favourites.size() >= FAVOURITES_MAX)
            return false;
        book.favourites.emplace_back();
        f = &book.favourites.back();
        snprintf(f->identifier, sizeof f->identifier, "%s", id);
    }
    copy_clean(f->name, name);
    rebuild_starred();
    save();
    return true;
}

void favourites_played(const char* address, const char* seen_name, int64_t when) {
    char id[32];
    if (!favourites_canonical(address, id, sizeof id))
        return;
    favourite_server s;
    if (favourite_server* old = find(book.recent, id)) {
        // Copied before the erase, which makes `old` invalid. The copy carries the map, mode and
        // last probe results over to the new front entry.
        s = *old;
        book.recent.erase(book.recent.begin() + (old - book.recent.data()));
    }
    snprintf(s.identifier, sizeof s.identifier, "%s", id);
    // Without a name from the caller, the one seen before stays.
    if (seen_name && seen_name[0])
        copy_clean(s.seen_name, seen_name);
    s.played = when;
    book.recent.insert(book.recent.begin(), s);
    // A new server on a full list makes 21 entries, and the resize drops the last, which was
    // played longest ago.
    if (book.recent.size() > FAVOURITES_RECENT_MAX)
        book.recent.resize(FAVOURITES_RECENT_MAX);
    save();
}

void favourites_refresh() {
    if (probe) {
        std::lock_guard lock(probe->mutex);
        // The old thread notices this on its next pass; it is not waited for, as it may be in the
        // middle of a name lookup.
        probe->cancelled = true;
    }
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (std::vector<favourite_server>* list : {&book.favourites, &book.recent})
        for (favourite_server& f : *list) {
            f.ping = -1;
            // A server that is both a favourite and recent is asked once; favourites_poll gives
            // the answer to both rows.
            if (seen.insert(f.identifier).second)
                ids.emplace_back(f.identifier);
        }
    probe = std::make_shared<probe_state>();
    if (ids.empty()) {
        probe->running = false;
        return;
    }
    std::thread(probe_main, probe, std::move(ids)).detach();
}

bool favourites_poll() {
    if (!probe)
        return false;
    std::vector<probe_answer> answers;
    {
        std::lock_guard lock(probe->mutex);
        // Swapped out under the lock, so the log and file writes below do not hold up the probe
        // thread.
        answers.swap(probe->answers);
    }
    bool changed = false;
    for (const probe_answer& a : answers)
        for (std::vector<favourite_server>* list : {&book.favourites, &book.recent}) {
            favourite_server* f = find(*list, a.identifier.c_str());
            if (!f)
                continue;
            changed = true;
            if (a.ping >= 0)
                f->ping = a.ping;
            if (a.described) {
                // Text from the network goes through copy_clean: a tab or line break in a server's
                // name would break its line in the file. The player's own `name` is left alone.
                copy_clean(f->seen_name, a.entry.name);
                copy_clean(f->map, a.entry.map);
                copy_clean(f->mode, a.entry.mode);
                f->players_current = a.entry.players_current;
                f->players_max = a.entry.players_max;
            }
            if (f->ping >= 0)
                log_info("Favourites: %s is \"%s\" on %s, %i/%i players, %i ms", f->identifier,
                         favourites_display_name(*f), f->map, f->players_current, f->players_max, f->ping);
        }
    // What the servers said of themselves is worth keeping for the next start.
    if (changed)
        save();
    return changed;
}

bool favourites_probing() {
    if (!probe)
        return false;
    std::lock_guard lock(probe->mutex);
    // Answers are queued before this turns false, so poll once more after it does to get the last
    // of them.
    return probe->running;
}
