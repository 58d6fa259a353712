// The installed client: the build installed into a temporary prefix, started from an empty
// folder with a temporary home, and what a packager checks in the installed files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "harness.h"
#include "test_util.h"

// Last: Xlib defines names (None, Status) that other headers use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

// The run folder is taken to sit directly inside the build tree, so its parent is the tree that
// gets installed: "/b/run" gives "/b". GH_RUN_DIR must not end in a slash, because parent_path
// would then only drop the slash and give "/b/run".
const std::string build_dir = fs::path(GH_RUN_DIR).parent_path().string();

// Runs a shell command; its standard output (and standard error with `with_errors`).
std::string run(const std::string& command, int* status, bool with_errors = true) {
    // The redirection is appended to the command text, so in "cd a && b" it applies to b alone.
    FILE* p = popen((command + (with_errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buffer[512];
    size_t n;
    // Reads until the command closes its output, so a command that keeps running holds the test
    // here; there is no timeout.
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    // pclose waits for the shell and returns a raw wait status, not the exit code: exit code 3
    // comes back as 0x300 and is unpacked to 3. A shell ended by a signal gives -1, which no check
    // for 0 accepts.
    int raw = pclose(p);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Asks the shell itself, whose "command -v" exits with 0 only when it can resolve the name. The
// printed path is dropped.
bool tool_exists(const std::string& name) {
    int status = 0;
    run("command -v " + name, &status);
    return status == 0;
}

// The icon sizes the window offers its window manager (_NET_WM_ICON: width, height, pixels).
std::vector<int> window_icon_widths(const std::string& display, unsigned long window) {
    std::vector<int> widths;
    // A connection of its own, separate from the client's. Window ids belong to the server, so the
    // id found through xdotool is valid here too.
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return widths;
    Atom icon = XInternAtom(d, "_NET_WM_ICON", False), type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. Square icons of 16, 32, 48,
    // 64 and 128 need 24,074 units with their size fields, well within one read.
    if (XGetWindowProperty(d, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Xlib hands out 32-bit property items as an array of C long, even where long has 64 bits.
        // Reading them as 32-bit integers would misplace each value after the first there.
        const long* v = reinterpret_cast<const long*>(data);
        // The condition makes sure that both the width and the height of the next icon lie inside
        // the data before they are read.
        for (unsigned long i = 0; i + 2 <= count;) {
            widths.push_back(static_cast<int>(v[i]));
            // Steps over the two size fields and the pixels: a 16 x 16 icon at 0 puts the next one
            // at 2 + 256 = 258.
            i += 2 + static_cast<unsigned long>(v[i] * v[i + 1]);
        }
        XFree(data);
    }
    XCloseDisplay(d);
    return widths;
}

// Each test gets an install of its own under one temporary root, with the home and start folders
// beside the prefix, so what the program writes can be told apart from what was installed.
struct InstalledProgramTest : ::testing::Test {
    std::string root, prefix, home, start;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gravelhorn-install-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string holds the real path only after
        // this call; root is set from it afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        prefix = root + "/prefix";
        home = root + "/home";
        start = root + "/start";
        fs::create_directories(home);
        fs::create_directories(start);
        int status = 0;
        std::string out = run("cmake --install '" + build_dir + "' --prefix '" + prefix + "'", &status);
        ASSERT_EQ(status, 0) << out;
    }
    void TearDown() override { harness_finish_folder(root, HasFailure()); }
    // The installed program, run in the empty start folder with the temporary home.
    std::string in_start(const std::string& command) const {
        // env -i drops the tester's own environment, so XDG folders set in the session cannot send
        // files outside the temporary home. The && keeps the program from running elsewhere when
        // cd fails.
        return "cd '" + start + "' && env -i PATH=/usr/bin:/bin HOME='" + home + "' " + command;
    }
};

}  // namespace

TEST_F(InstalledProgramTest, ThePackagedFilesPassTheirCheckers) {
    for (const char* file :
         {"bin/gravelhorn", "bin/gravelhorn-server", "share/gravelhorn/config.ini", "share/gravelhorn/maps/hills.vxl",
          "share/gravelhorn/fonts/Terminal.ttf", "share/gravelhorn/png/splash.png", "share/doc/gravelhorn/LICENSE",
          "share/doc/gravelhorn/README.md", "share/doc/gravelhorn/copyright", "etc/gravelhorn/server.conf",
          "lib/systemd/system/gravelhorn-server.service"})
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string s = std::to_string(size);
        std::vector<unsigned char> pixels;
        unsigned w = 0, h = 0;
        // lodepng returns 0 on success. Decoding also yields the real dimensions, which must agree
        // with the folder name, such as 48x48.
        EXPECT_EQ(lodepng::decode(pixels, w, h, prefix + "/share/icons/hicolor/" + s + "x" + s + "/apps/gravelhorn.png"),
                  0u)
            << s;
        EXPECT_EQ(w, static_cast<unsigned>(size));
        EXPECT_EQ(h, static_cast<unsigned>(size));
    }

    struct {
        const char* tool;
        std::string command;
    } checks[] = {
        {"desktop-file-validate", "desktop-file-validate " + prefix + "/share/applications/org.gravelhorn.Gravelhorn.desktop"},
        {"appstreamcli", "appstreamcli validate --no-net --explain " + prefix +
                             "/share/metainfo/org.gravelhorn.Gravelhorn.metainfo.xml"},
        {"man", "man --warnings -l " + prefix + "/share/man/man6/gravelhorn.6.gz > /dev/null"},
        {"man", "man --warnings -l " + prefix + "/share/man/man6/gravelhorn-server.6.gz > /dev/null"},
    };
    for (const auto& c : checks) {
        // A missing checker fails the test instead of skipping the check.
        ASSERT_TRUE(tool_exists(c.tool)) << c.tool << " is missing: scripts/install-deps.sh installs it";
        int status = 0;
        std::string out = run(c.command, &status);
        EXPECT_EQ(status, 0) << c.command << "\n" << out;
        // The desktop entry and manual page checkers say nothing when all is well.
        if (std::string(c.tool) != "appstreamcli") {
            EXPECT_EQ(out, "") << c.command;
        }
    }
    // The unit names the installed programs and the installed configuration.
    const std::string unit = test_read_text(prefix + "/lib/systemd/system/gravelhorn-server.service");
    // The prefix chosen at install time must appear in the unit, both for the program and for its
    // configuration.
    EXPECT_NE(unit.find("ExecStart=" + prefix + "/bin/gravelhorn-server --config " + prefix +
                        "/etc/gravelhorn/server.conf"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("DynamicUser=yes"), std::string::npos);
    EXPECT_NE(unit.find("StateDirectory=gravelhorn-server"), std::string::npos);
    // The shipped server configuration is one the server accepts.
    int status = 0;
    // The map path does not exist, so the server has nothing to serve; run returns only once the
    // program has ended its output. The path showing up in that output is what is checked, not the
    // exit status.
    std::string out = run(prefix + "/bin/gravelhorn-server --config " + prefix + "/etc/gravelhorn/server.conf --map /nonexistent.vxl", &status);
    EXPECT_NE(out.find("/nonexistent.vxl"), std::string::npos) << out;
}

TEST_F(InstalledProgramTest, VersionAndHelpAnswerOnStandardOutputAndWriteNothing) {
    int status = 0;
    for (const char* program : {"gravelhorn", "gravelhorn-server"}) {
        // Standard error is discarded here, so an answer printed there would leave the output
        // empty and fail the match.
        std::string out = run(in_start(prefix + "/bin/" + program + " --version"), &status, false);
        EXPECT_EQ(status, 0) << program;
        EXPECT_TRUE(test_matches(out, std::string(program) + " #.#.# (commit *)\n")) << out;
        EXPECT_EQ(out.find("unknown"), std::string::npos) << out;
    }
    std::string help = run(in_start(prefix + "/bin/gravelhorn --help"), &status, false);
    EXPECT_EQ(status, 0);
    // rfind with position 0 can only match at the very start, so this checks that the help begins
    // with the usage line.
    EXPECT_EQ(help.rfind("Usage: gravelhorn                     [server browser]\n", 0), 0u) << help;
    EXPECT_NE(help.find("       gravelhorn -aos://<ip>:<port>  [custom address]\n"), std::string::npos) << help;
    EXPECT_TRUE(fs::is_empty(start));
    EXPECT_TRUE(fs::is_empty(home)) << "asking for the usage made files";
}

TEST_F(InstalledProgramTest, RunsFromAnEmptyFolderWithItsFilesInTheXdgFolders) {
    xvfb_server x;
    ASSERT_TRUE(x.start());
    // An old day log of an earlier install is cleared away at start-up.
    const std::string logs = home + "/state/gravelhorn/logs";
    fs::create_directories(logs);
    test_write_text(logs + "/01-01-2020.log", "old\n");
    // 40 days, or 3,456,000 seconds, before now. The file was written a moment ago, so its times
    // have to be set back to match its name.
    const time_t old = time(nullptr) - 40 * 24 * 3600;
    struct timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (logs + "/01-01-2020.log").c_str(), times, 0), 0);

    // Declared after the X server, so it is destroyed first: the client is killed before its
    // display goes away, even when an assertion leaves the test early.
    client_process client;
    client.dir = start;
    client.program = prefix + "/bin/gravelhorn";
    // Kept outside the start folder. The default would put the output file into client.dir, and
    // the check for an empty start folder at the end would fail.
    client.output_path = root + "/client-output.txt";
    const std::string vars[] = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                "XDG_STATE_HOME=" + home + "/state", "XDG_CACHE_HOME=" + home + "/cache",
                                "XDG_DATA_HOME=" + home + "/data"};
    client.environment.assign(std::begin(vars), std::end(vars));
    // Named as the usage shows it: the demo map of the installed data folder.
    ASSERT_TRUE(client.start(x.display, {"maps/hills.vxl"}));
    unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    EXPECT_TRUE(harness_wait_for(
        [&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5 - maps/hills.vxl"; }, 30))
        << harness_window_name(x.display, window) << "\n"
        << client.output();
    // Comparing whole vectors fixes the order of the icons as well as their widths.
    EXPECT_EQ(window_icon_widths(x.display, window), (std::vector<int>{16, 32, 48, 64, 128}));

    const std::string config = home + "/config/gravelhorn/config.ini";
    EXPECT_EQ(test_read_text(config), test_read_text(prefix + "/share/gravelhorn/config.ini"));
    const std::string log = logs + "/" + harness_todays_log_name();
    EXPECT_TRUE(harness_wait_for([&] { return test_read_text(log).find("Game started!") != std::string::npos; }, 10))
        << client.output();
    // Checked after the wait for the start message, by which time the clearing at start-up has to
    // be done.
    EXPECT_FALSE(fs::exists(logs + "/01-01-2020.log"));
    EXPECT_TRUE(fs::is_directory(home + "/cache/gravelhorn"));

    const std::string shots = home + "/data/gravelhorn/screenshots";
    harness_xdotool(x.display, "key --window " + std::to_string(window) + " F5");
    std::string shot;
    EXPECT_TRUE(harness_wait_for(
        [&] {
            // The home is new for this test, so the first name is the one screenshot asked for
            // above.
            auto names = harness_list_dir(shots);
            if (names.empty())
                return false;
            shot = shots + "/" + names.front();
            std::vector<unsigned char> pixels;
            unsigned w = 0, h = 0;
            // A file that does not decode counts as not ready and is tried again on the next poll.
            return lodepng::decode(pixels, w, h, shot) == 0 && w > 0;
        },
        20))
        << client.output();

    ASSERT_TRUE(harness_close_window(x.display, window));
    // The client must have ended before the start folder is walked, so files written while it
    // shuts down are counted too.
    ASSERT_TRUE(client.wait(30));
    EXPECT_EQ(client.exit_status, 0) << client.output();
    std::string left;
    for (const auto& e : fs::recursive_directory_iterator(start))
        left += e.path().string() + "\n";
    EXPECT_EQ(left, "") << "the start folder must stay empty";
}
