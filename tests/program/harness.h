// Program-level test harness: a private Xvfb server, a copy of the run folder, the real
// client started in it, xdotool to drive the window and Xlib to close it as a user would.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct xvfb_server {
    pid_t pid = -1;
    std::string display;  // ":N"
    bool start(int width = 1024, int height = 768);
    void stop();
    ~xvfb_server() { stop(); }
};

struct client_process {
    pid_t pid = -1;
    std::string dir;  // the run-folder copy the client works in
    std::string program;  // the program to start; dir + "/gravelhorn" when empty
    std::string output_path;  // dir + "/client-output.txt" when empty
    int exit_status = -1;
    // Extra "NAME=value" settings for the client's environment.
    std::vector<std::string> environment;
    // Starts the program with `args` inside `dir`, stdout and stderr to one file.
    bool start(const std::string& display, const std::vector<std::string>& args);
    // Waits for the process to end; false on timeout (the process is then killed).
    bool wait(double seconds);
    void kill_now();
    std::string output() const;
    ~client_process() { kill_now(); }
};

// Copies the run folder into a fresh temp folder; returns its path.
std::string harness_copy_run_folder();
void harness_remove_folder(const std::string& path);
// After a test: the run folder is removed when the test passed, and kept (its path printed)
// for a look at its logs and screenshots when it failed.
void harness_finish_folder(const std::string& path, bool failed);

// Runs xdotool with the arguments on the display; returns its standard output.
std::string harness_xdotool(const std::string& display, const std::string& args, int* status = nullptr);
// Waits until a visible window with the name exists; returns its id or 0.
unsigned long harness_wait_window(const std::string& display, const std::string& name, double seconds);
std::string harness_window_name(const std::string& display, unsigned long window);
// Window size as the X server sees it.
bool harness_window_size(const std::string& display, unsigned long window, int* width, int* height);
// Asks the window to close (the window manager's close message).
bool harness_close_window(const std::string& display, unsigned long window);

// Replaces the value of `key` in the run-folder copy's config.ini (the line must exist).
void harness_set_config_value(const std::string& dir, const std::string& key, const std::string& value);
// The value of `key` in the folder's config.ini ("key = value", any spacing), or "".
std::string harness_config_value(const std::string& dir, const std::string& key);

bool harness_wait_for(const std::function<bool()>& condition, double seconds);
// The day's log file name, as the client names it ("%m-%d-%Y.log").
std::string harness_todays_log_name();

// A part of a picture, in fractions of its width and height from the top left.
struct harness_region {
    double left = 0, top = 0, right = 1, bottom = 1;
};
// In a game, everything above the message lines at the bottom left, where each screenshot
// adds a line of its own ("Saved screenshot as ...").
constexpr harness_region harness_above_messages = {0, 0, 1, 0.75};

struct harness_image {
    std::string path;
    std::vector<unsigned char> pixels;  // RGBA, top row first
    unsigned width = 0, height = 0;
};
// The names in a folder, sorted; hidden names (files still being written) are left out.
std::vector<std::string> harness_list_dir(const std::string& path);

// A private X server and a fresh copy of the run folder for each test; the copy is removed
// afterwards unless the test failed (then its path is printed for a look at the logs).
struct program_fixture : ::testing::Test {
    xvfb_server x;
    client_process client;
    void SetUp() override;
    void TearDown() override;
    // The last file (by name) in a folder of the run-folder copy, or "" when it is empty.
    std::string newest(const std::string& folder) const;
    // Presses F5 in the window and waits until the new screenshot has been written whole.
    bool take_screenshot(unsigned long window, harness_image& out);
    // Screenshots until two in a row are the same in `part`: by then every chunk is meshed
    // and uploaded and the camera has come to rest. False when it still changes after
    // `seconds`.
    bool settled_screenshot(unsigned long window, harness_image& out, double seconds = 60,
                            const harness_region& part = {});
    // Screenshots until one shows what `done` looks for; false after `seconds` (`out` holds
    // the last one, for the assertions to report on).
    bool screenshot_until(unsigned long window, harness_image& out,
                          const std::function<bool(const harness_image&)>& done, double seconds = 30);
};
