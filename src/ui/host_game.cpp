// The child practice server of "Host game".
#include "ui/host_game.h"

#include <enet/enet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "base/paths.h"

// The environment of this process, handed on to the server unchanged.
extern char** environ;

namespace {

// Above 0 only from a successful spawn until reap() collects the process. The system may give a
// collected pid to another process, so it must not be signalled after that.
pid_t child = -1;

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Whether nothing holds the UDP port on the address the server will bind.
bool port_free(const char* bind, uint16_t port) {
    // Binding is itself the test, and the socket is closed again at once so that the server can
    // take the port. If no socket can be made, the port counts as taken.
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL)
        return false;
    file_close_on_exec(s);
    ENetAddress a;
    enet_address_set_host(&a, bind);
    a.port = port;
    const bool ok = enet_socket_bind(s, &a) == 0;
    enet_socket_destroy(s);
    return ok;
}

// With WNOHANG it returns false at once while the server runs; with 0 it waits for the end. True
// means that no child is left, also when there was none or it was already collected elsewhere
// (ECHILD).
bool reap(int options) {
    if (child <= 0)
        return true;
    int status = 0;
    const pid_t r = waitpid(child, &status, options);
    if (r == child || (r < 0 && errno == ECHILD)) {
        child = -1;
        return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> host_game_arguments(const host_game_options& o) {
    // 40 bots become 31 and a skill of 5 becomes 2, "hard"; the skill is an index into the table
    // of names, so it must stay within 0 to 2.
    const int bots = std::clamp(o.bots, 0, HOST_GAME_MAX_BOTS);
    const int skill = std::clamp(o.bot_skill, 0, 2);
    return {"--map",  o.map,         "--mode",
            o.mode == 1 ? "tc" : "ctf",        "--bots", std::to_string(bots), "--bot-skill", HOST_GAME_BOT_SKILLS[skill],
            "--name", o.name.empty() ? "Gravelhorn practice" : o.name.substr(0, 31),
            "--bind", o.lan ? "0.0.0.0" : "127.0.0.1",
            "--port", std::to_string(o.port)};
}

std::vector<std::string> host_game_maps(const std::string& folder) {
    std::vector<std::string> maps;
    std::error_code error;
    // A folder that cannot be opened sets `error` and gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& p = entry.path();
        if (p.extension() == ".vxl" && entry.is_regular_file(error))
            maps.push_back(p.string());
    }
    std::sort(maps.begin(), maps.end());
    return maps;
}

std::string host_game_server_program() {
    std::error_code error;
    // On Linux this link names the running executable, so the server is found whatever the current
    // folder is.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "";
    const std::string server = (self.parent_path() / "gravelhorn-server").string();
    return access(server.c_str(), X_OK) == 0 ? server : "";
}

bool host_game_start(const host_game_options& options, std::string& address, std::string& error) {
    // The old server goes first, even if the new start then fails; this also frees its port for
    // the search below.
    host_game_stop();
    const std::string program = host_game_server_program();
    if (program.empty()) {
        error = "gravelhorn-server is not beside the game";
        return false;
    }
    if (!file_exists(options.map.c_str())) {
        error = "no map " + options.map;
        return false;
    }
    // A copy, because the port found below replaces the caller's.
    host_game_options o = options;
    const char* bind = o.lan ? "0.0.0.0" : "127.0.0.1";
    bool found = false;
    for (uint16_t port : HOST_GAME_PORTS)
        if (port_free(bind, port)) {
            o.port = port;
            found = true;
            break;
        }
    if (!found) {
        error = "every game port is taken";
        return false;
    }

    const std::string log_path = paths_join(paths().logs, HOST_GAME_LOG);
    std::vector<std::string> args = host_game_arguments(o);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // argv points into the strings of `args`, so `args` must not change until the spawn is done.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Truncating matters beyond tidiness: a ": serving " left from the last game would make the
    // wait below end too early. Standard error is joined to the log after this, since dup2 needs
    // the open file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns the error number itself rather than setting errno.
        error = std::string("could not start gravelhorn-server: ") + strerror(spawned);
        return false;
    }
    child = pid;
    log_info("Hosting %s on port %u (server %i, log in %s)", o.map.c_str(), static_cast<unsigned>(o.port),
             static_cast<int>(pid), log_path.c_str());

    // Ready once it says so in its log, as `make run` waits.
    const double deadline = seconds_now() + 10;
    while (seconds_now() < deadline) {
        // Looked at before the log, so a server that ends early is reported at once instead of
        // after ten seconds.
        if (reap(WNOHANG)) {
            error = "gravelhorn-server stopped at once (see " + log_path + ")";
            return false;
        }
        std::vector<unsigned char> text;
        if (file_read_limited(log_path.c_str(), text, 1 << 20) == FILE_READ_OK &&
            std::string(text.begin(), text.end()).find(": serving ") != std::string::npos) {
            address = "aos://127.0.0.1:" + std::to_string(o.port);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A server that is too slow is stopped, so a failed start leaves no child behind.
    host_game_stop();
    error = "gravelhorn-server did not start serving (see " + log_path + ")";
    return false;
}

void host_game_stop() {
    if (child <= 0)
        return;
    // A server that has already ended is only collected, with no signal sent.
    if (reap(WNOHANG))
        return;
    log_info("Stopping the hosted server %i", static_cast<int>(child));
    kill(child, SIGTERM);
    const double deadline = seconds_now() + 3;
    while (seconds_now() < deadline) {
        if (reap(WNOHANG))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL cannot be caught or ignored, so the blocking wait after it comes to an end.
    kill(child, SIGKILL);
    reap(0);
}

bool host_game_running() {
    // Asking also collects a server that has ended, after which `child` is -1.
    return child > 0 && !reap(WNOHANG);
}
