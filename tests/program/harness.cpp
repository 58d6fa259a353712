/*
 * Runs the real client as a child process on a private Xvfb display, steers it from outside, and
 * reads back what it logged, saved and drew. A fixture starts the display, copies the run folder,
 * and leaves it to the test to start the client; input then goes through xdotool or Xlib, and
 * results come back as files in that folder. Nearly all waiting is polling through one helper with
 * a deadline. Each pid is set by a start and reset to -1 once the child is reaped, so that
 * stopping twice does nothing.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <lodepng.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// The steady clock keeps deadlines right when the system time is changed during a run.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Polls every 50 ms. The condition's own running time counts towards the limit but is not
// interrupted, so a slow condition can overrun it.
bool harness_wait_for(const std::function<bool()>& condition, double seconds) {
    auto t0 = std::chrono::steady_clock::now();
    while (seconds_since(t0) < seconds) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline: the condition is tested at least once even with 0 seconds,
    // and a change during the final sleep still counts.
    return condition();
}

// Xvfb picks a free display number itself and writes it to the pipe with a newline, so several
// tests can run side by side. Reading that line also shows that the server is up.
bool xvfb_server::start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid = fork();
    if (pid == 0) {
        // In a process group of its own, the server does not get signals meant for the test's
        // group, such as Ctrl-C in a terminal.
        setpgid(0, 0);
        // The pipe's write end becomes descriptor 3, the number given to -displayfd below.
        dup2(fds[1], 3);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's write end must be closed, or read would not report end of file when Xvfb exits
    // early, and the loop would run its full 20 seconds.
    close(fds[1]);
    char buffer[32] = {};
    size_t used = 0;
    auto t0 = std::chrono::steady_clock::now();
    // Without O_NONBLOCK a silent server would hold read forever and the time limit would not be
    // checked.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (seconds_since(t0) < 20 && used < sizeof buffer - 1) {
        ssize_t n = read(fds[0], buffer + used, sizeof buffer - 1 - used);
        if (n > 0) {
            used += n;
            if (memchr(buffer, '\n', used))
                break;
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    close(fds[0]);
    // Without a newline the number may be incomplete, so the start counts as failed and the child
    // is stopped and reaped.
    if (!memchr(buffer, '\n', used)) {
        stop();
        return false;
    }
    // The bytes "99\n" become the display name ":99".
    display = std::string(":").append(buffer, strcspn(buffer, "\n"));
    return true;
}

void xvfb_server::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
}

// True means only that the fork worked. A failed chdir or exec shows later, when wait stores exit
// status 126 or 127.
bool client_process::start(const std::string& display, const std::vector<std::string>& args) {
    if (output_path.empty())
        output_path = dir + "/client-output.txt";
    const std::string exe = program.empty() ? dir + "/gravelhorn" : program;
    pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        // These defaults give software rendering and no sound device. The caller's environment
        // entries are put in after them and so can override them.
        setenv("DISPLAY", display.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        for (const std::string& e : environment)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid > 0;
}

// True when the client has ended by itself or none is running; in the second case exit_status is
// left as it was. On timeout the client is killed and the result is false.
bool client_process::wait(double seconds) {
    if (pid <= 0)
        return true;
    auto t0 = std::chrono::steady_clock::now();
    while (seconds_since(t0) < seconds) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // An end by signal is stored the way a shell reports it: SIGKILL, number 9, gives 137,
            // so a crash cannot pass for exit status 0.
            exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill_now();
    return false;
}

void client_process::kill_now() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status;
        // SIGKILL cannot be caught, so this wait is short; it reaps the child and leaves no
        // zombie.
        waitpid(pid, &status, 0);
        pid = -1;
    }
}

std::string client_process::output() const {
    std::ifstream in(output_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the first line whose trimmed key matches. A missing key and an empty value both give an
// empty string.
std::string harness_config_value(const std::string& dir, const std::string& key) {
    const std::string text = test_read_text(dir + "/config.ini");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            auto trim = [](std::string t) {
                t.erase(0, t.find_first_not_of(" \t"));
                t.erase(t.find_last_not_of(" \t") + 1);
                return t;
            };
            if (trim(line.substr(0, equals)) == key)
                return trim(line.substr(equals + 1));
        }
        // With \r\n line ends this stops between the two characters; the empty line that results
        // has no '=' and is passed over.
        at = end + 1;
    }
    return "";
}

// Replaces a value that is already in the file; it adds no keys. A missing key fails the test, but
// the assertion returns only from this function and the caller goes on.
void harness_set_config_value(const std::string& dir, const std::string& key, const std::string& value) {
    std::string path = dir + "/config.ini";
    std::string text = test_read_text(path);
    // The key must be padded exactly as in the file: "services_host" has 13 characters, so 18
    // spaces follow before the "= ".
    std::string padded = key + std::string(key.size() < 31 ? 31 - key.size() : 0, ' ') + "= ";
    size_t at = text.find("\n" + padded);
    ASSERT_NE(at, std::string::npos) << key;
    size_t start = at + 1 + padded.size();
    // Stopping at \r or \n keeps the file's own line ending.
    size_t end = text.find_first_of("\r\n", start);
    text.replace(start, end - start, value);
    test_write_text(path, text);
}

std::string harness_copy_run_folder() {
    std::string pattern = (fs::temp_directory_path() / "gravelhorn-run-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on the pattern holds the real folder name.
    if (!mkdtemp(pattern.data()))
        return "";
    fs::copy(GH_RUN_DIR, pattern, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // A copy starts like a fresh install: none of the folders the client creates.
    for (const char* d : {"logs", "cache", "screenshots", "vxl"})
        fs::remove_all(fs::path(pattern) / d);
    return pattern;
}

void harness_remove_folder(const std::string& path) {
    // With an error code, remove_all reports a failure there instead of throwing, so cleaning up
    // cannot end a test.
    std::error_code ec;
    if (!path.empty())
        fs::remove_all(path, ec);
}

void harness_finish_folder(const std::string& path, bool failed) {
    if (!failed)
        harness_remove_folder(path);
    else
        printf("kept %s\n", path.c_str());
}

// The arguments pass through a shell, so callers must quote whatever it would split or expand. The
// call returns when the command has finished.
std::string harness_xdotool(const std::string& display, const std::string& args, int* status) {
    std::string command = "DISPLAY=" + display + " xdotool " + args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

unsigned long harness_wait_window(const std::string& display, const std::string& name, double seconds) {
    unsigned long id = 0;
    harness_wait_for(
        [&] {
            std::string out = harness_xdotool(display, "search --onlyvisible --name '" + name + "'");
            // The search prints one id per line and strtoul reads the first; no output gives 0,
            // which stands for no window yet.
            id = strtoul(out.c_str(), nullptr, 10);
            return id != 0;
        },
        seconds);
    return id;
}

std::string harness_window_name(const std::string& display, unsigned long window) {
    std::string out = harness_xdotool(display, "getwindowname " + std::to_string(window));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool harness_window_size(const std::string& display, unsigned long window, int* width, int* height) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XWindowAttributes attributes;
    bool ok = XGetWindowAttributes(d, window, &attributes) != 0;
    if (ok) {
        *width = attributes.width;
        *height = attributes.height;
    }
    XCloseDisplay(d);
    return ok;
}

// Sends the message a window manager sends for the close button, so the client can shut down in
// its own way. True means the event was sent; callers wait for the exit separately.
bool harness_close_window(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    bool ok = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    XFlush(d);
    XCloseDisplay(d);
    return ok;
}

std::vector<std::string> harness_list_dir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that does not exist yet sets the error code and gives an empty list.
    for (auto& e : fs::directory_iterator(path, ec)) {
        // A hidden name is a file still being written (a saved map before it is complete).
        std::string name = e.path().filename().string();
        if (name[0] != '.')
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void program_fixture::SetUp() {
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    client.dir = harness_copy_run_folder();
    ASSERT_FALSE(client.dir.empty());
}

void program_fixture::TearDown() {
    // The client goes before its display, so that it does not see the X connection break.
    // GoogleTest runs this even when SetUp failed.
    client.kill_now();
    x.stop();
    harness_finish_folder(client.dir, HasFailure());
}

// Files named "<stamp>.ext" or, when a second already had one, "<stamp>-<n>.ext": the order
// they were written in is that of the two numbers, not of the names ('-' sorts before '.').
static bool written_before(const std::string& a, const std::string& b) {
    auto numbers = [](const std::string& name) {
        long stamp = 0, n = 1;
        // For "100.png" the scan stops at the dot and n stays 1, so it comes before "100-2.png",
        // and "100-9.png" before "100-10.png".
        sscanf(name.c_str(), "%ld-%ld", &stamp, &n);
        return std::make_pair(stamp, n);
    };
    return numbers(a) < numbers(b);
}

std::string program_fixture::newest(const std::string& folder) const {
    auto names = harness_list_dir(client.dir + "/" + folder);
    if (names.empty())
        return "";
    return client.dir + "/" + folder + "/" + *std::max_element(names.begin(), names.end(), written_before);
}

std::string harness_todays_log_name() {
    char name[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(name, sizeof name, "%m-%d-%Y.log", &local);
    return name;
}

bool program_fixture::take_screenshot(unsigned long window, harness_image& out) {
    // Must be read before the key press, since a new picture is known only by its name differing
    // from this one. With no earlier picture it is empty, and the first file counts.
    std::string before = newest("screenshots");
    harness_xdotool(x.display, "key --window " + std::to_string(window) + " F5");
    if (!harness_wait_for([&] { return !(out.path = newest("screenshots")).empty() && out.path != before; }, 20))
        return false;
    // The file may still be being written: wait until it decodes.
    return harness_wait_for(
        [&] {
            // The decoder appends to the vector, so pixels from an earlier picture or try would
            // stay in front of the new ones.
            out.pixels.clear();
            return lodepng::decode(out.pixels, out.width, out.height, out.path, LCT_RGBA, 8) == 0;
        },
        10);
}

namespace {

bool same_in(const harness_image& a, const harness_image& b, const harness_region& part) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return false;
    // The region is given in fractions of the picture: left 0.5 at width 800 starts at column 400,
    // which is byte 1600 of a row at four bytes per pixel.
    const size_t x0 = static_cast<size_t>(part.left * a.width), x1 = static_cast<size_t>(part.right * a.width);
    const size_t y0 = static_cast<size_t>(part.top * a.height), y1 = static_cast<size_t>(part.bottom * a.height);
    for (size_t y = y0; y < y1 && y < a.height; y++) {
        const size_t row = y * a.width * 4;
        if (!std::equal(a.pixels.begin() + row + x0 * 4, a.pixels.begin() + row + std::min<size_t>(x1, a.width) * 4,
                        b.pixels.begin() + row + x0 * 4))
            return false;
    }
    return true;
}

}  // namespace

// Settled means that two pictures in a row are equal inside the given part; changes elsewhere are
// ignored.
bool program_fixture::settled_screenshot(unsigned long window, harness_image& out, double seconds,
                                         const harness_region& part) {
    harness_image previous;
    if (!take_screenshot(window, previous))
        return false;
    auto t0 = std::chrono::steady_clock::now();
    while (seconds_since(t0) < seconds) {
        // Some frames apart, so that a chunk finished meshing in between shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!take_screenshot(window, out))
            return false;
        if (same_in(out, previous, part))
            return true;
        previous = std::move(out);
    }
    // On timeout the last picture is handed back with the false result, so a failure message can
    // still name its path.
    out = std::move(previous);
    return false;
}

bool program_fixture::screenshot_until(unsigned long window, harness_image& out,
                                       const std::function<bool(const harness_image&)>& done, double seconds) {
    // Every try takes a new picture and calls done at most once for it, so done may also act, such
    // as clicking before the next try. After a timeout, out holds the last try.
    return harness_wait_for([&] { return take_screenshot(window, out) && done(out); }, seconds);
}
