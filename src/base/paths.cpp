/*
 * Decides at start-up which folders the program reads from and writes to, then makes the process
 * ready to use them. paths_init collects the facts about the process into a probe, and
 * paths_choose turns that probe into a layout without reading the process itself, trying the run
 * folders before installed data. Back in paths_init the order matters: the start folder is
 * recorded and a file argument resolved before the working folder changes, and folders are made
 * before the player's config is copied into one.
 */
#include "base/paths.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/file.h"
#include "base/log.h"

#ifndef GH_INSTALL_DATA_RELATIVE
#define GH_INSTALL_DATA_RELATIVE "../share/gravelhorn"
#endif
#ifndef GH_INSTALL_DATA_ABSOLUTE
#define GH_INSTALL_DATA_ABSOLUTE "/usr/local/share/gravelhorn"
#endif

namespace {

// Written by paths_init and handed out by reference from paths().
paths_layout layout;

bool absolute(const char* path) {
    return path && path[0] == '/';
}

// An XDG variable counts only when it is set to an absolute path: the freedesktop base
// directory rules say a relative one is to be ignored.
std::string xdg_folder(const paths_probe& probe, const char* variable, const std::string& home, const char* fallback) {
    const char* value = probe.env ? probe.env(variable) : nullptr;
    if (absolute(value))
        return value;
    return home + "/" + fallback;
}

std::string program_folder(const char* argv0) {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the returned length alone marks the end of the path.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string exe;
    if (n > 0) {
        // Without /proc, argv0 helps only if it contains a slash; a bare name was found through
        // PATH and says nothing about the folder. A relative argv0 resolves against the current
        // folder, so this must run before any chdir.
        exe.assign(buffer, static_cast<size_t>(n));
    } else if (argv0 && strchr(argv0, '/')) {
        if (realpath(argv0, buffer))
            exe = buffer;
    }
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return "";
    // A program directly under the root keeps "/" instead of an empty string, which would mean
    // unknown.
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string start_folder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::string account_home() {
    const passwd* pw = getpwuid(getuid());
    return pw && absolute(pw->pw_dir) ? pw->pw_dir : "";
}

// Creates the folder and any missing parents; the player's folders are private to them.
void make_folders(const std::string& path) {
    // Starts at 1 to skip the leading slash. "/home/a/b" is handled as "/home", "/home/a", then
    // "/home/a/b", so each parent exists before its child. Folders already there keep their
    // permissions.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (!file_dir_exists(part.c_str()))
                mkdir(part.c_str(), 0700);
        }
    }
}

void create_player_config(const paths_layout& l) {
    // An existing file is left alone, so the player's changes survive later starts.
    if (file_exists(l.config.c_str()))
        return;
    std::vector<unsigned char> text;
    if (!file_read(l.default_config.c_str(), text))
        FATAL("ERROR: failed to open '%s', exiting", l.default_config.c_str());
    // Whole or not at all, so an interrupted first start leaves no half a file that the next
    // start would take for the player's settings.
    if (!file_write_atomic(l.config.c_str(), text.data(), text.size())) {
        // Kept at once, before another call can change errno.
        int code = errno;
        FATAL("ERROR: could not create '%s': %s, exiting", l.config.c_str(), strerror(code));
    }
    log_info("Created %s from %s", l.config.c_str(), l.default_config.c_str());
}

}  // namespace

bool paths_holds_data(const std::string& dir) {
    for (const char* sub : {"png", "kv6", "wav", "fonts"})
        if (!file_dir_exists(paths_join(dir, sub).c_str()))
            return false;
    return true;
}

std::string paths_join(const std::string& dir, const std::string& name) {
    // Relative names stay unprefixed for the current folder: "." and "png" give "png", while "/a"
    // and "png" give "/a/png".
    if (dir.empty() || dir == ".")
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

bool paths_choose(const paths_probe& probe, paths_layout& out, std::string& error) {
    // The folder it was started in wins: that is how the run folder has always worked.
    if (!probe.start.empty() && probe.holds_data(probe.start)) {
        out = paths_layout{};
        return true;
    }
    if (!probe.program.empty() && probe.holds_data(probe.program)) {
        out = paths_layout{};
        // The other names in the layout stay relative; they point into this folder once paths_init
        // has changed into it.
        out.work = probe.program;
        return true;
    }

    std::string data;
    // Resolves the ".." by text alone, without following links: "/usr/bin" with
    // "../share/gravelhorn" becomes "/usr/share/gravelhorn". With no known program folder the
    // result would be relative to the current folder, which is why the test below also requires a
    // program folder.
    std::string beside = std::filesystem::path(paths_join(probe.program, probe.data_relative)).lexically_normal();
    if (!probe.program.empty() && probe.holds_data(beside))
        data = beside;
    else if (probe.holds_data(probe.data_absolute))
        data = probe.data_absolute;
    if (data.empty()) {
        error = "no game data (png, kv6, wav and fonts) in the start folder, beside the program or in " +
                (probe.program.empty() ? probe.data_absolute : beside + " or " + probe.data_absolute);
        return false;
    }
    const char* home_variable = probe.env ? probe.env("HOME") : nullptr;
    // A missing or relative HOME gives way to the account's own home folder.
    std::string home = absolute(home_variable) ? home_variable : probe.home;
    if (home.empty() || home[0] != '/') {
        error = "no home folder to keep the settings in (set HOME or the XDG folders)";
        return false;
    }
    const std::string config = xdg_folder(probe, "XDG_CONFIG_HOME", home, ".config") + "/gravelhorn";
    const std::string state = xdg_folder(probe, "XDG_STATE_HOME", home, ".local/state") + "/gravelhorn";
    const std::string cache = xdg_folder(probe, "XDG_CACHE_HOME", home, ".cache") + "/gravelhorn";
    const std::string own = xdg_folder(probe, "XDG_DATA_HOME", home, ".local/share") + "/gravelhorn";

    // Assigned only after every check has passed, so a failed choice leaves out as it was.
    out = paths_layout{};
    out.kind = PATHS_INSTALLED;
    // Working inside the data folder lets relative asset names resolve there, while the paths the
    // player's files go to are absolute.
    out.work = data;
    out.data = data;
    out.config = config + "/config.ini";
    out.default_config = data + "/config.ini";
    out.logs = state + "/logs";
    out.cache = cache;
    out.screenshots = own + "/screenshots";
    out.maps = own + "/maps";
    out.demos = own + "/demos";
    return true;
}

const paths_layout& paths() {
    return layout;
}

void paths_init(const char* argv0, std::string* argument) {
    paths_probe probe;
    probe.start = start_folder();
    probe.program = program_folder(argv0);
    probe.data_relative = GH_INSTALL_DATA_RELATIVE;
    probe.data_absolute = GH_INSTALL_DATA_ABSOLUTE;
    probe.env = [](const char* name) -> const char* { return getenv(name); };
    probe.home = account_home();
    probe.holds_data = paths_holds_data;
    std::string error;
    if (!paths_choose(probe, layout, error))
        FATAL("ERROR: %s, exiting", error.c_str());
    // Must come before chdir, while a relative name still refers to the start folder. From
    // "/home/a", an existing "x.vxl" becomes "/home/a/x.vxl"; an argument that names no file
    // passes through unchanged.
    if (argument && !layout.work.empty() && !argument->empty() && !absolute(argument->c_str()) &&
        file_exists(argument->c_str()))
        *argument = paths_join(probe.start, *argument);
    if (!layout.work.empty() && chdir(layout.work.c_str()) != 0)
        FATAL("ERROR: cannot enter '%s': %s, exiting", layout.work.c_str(), strerror(errno));

    if (layout.kind == PATHS_RUN_FOLDER) {
        // As before: missing folders are made, failures are left to the writes.
        for (const std::string* dir : {&layout.logs, &layout.cache, &layout.screenshots, &layout.maps})
            file_make_dir(dir->c_str());
        return;
    }
    // An installed layout has an absolute config path, so a slash is found and cutting there
    // leaves the folder that holds config.ini.
    std::string config_dir = layout.config.substr(0, layout.config.rfind('/'));
    for (const std::string* dir : {&config_dir, &layout.logs, &layout.cache, &layout.screenshots, &layout.maps})
        make_folders(*dir);
    create_player_config(layout);
}
