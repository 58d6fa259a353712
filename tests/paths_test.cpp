// Choosing between a run folder and an installed layout, and the XDG folders of the latter.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/paths.h"

namespace {

// A probe over an imagined file system: `data` lists the folders that hold the data.
paths_probe probe_with(std::set<std::string> data, std::map<std::string, std::string> env) {
    paths_probe p;
    p.start = "/home/ann/Downloads";
    p.program = "/opt/gh/bin";
    // Relative to the program folder, so it stands for /opt/gh/share/gravelhorn. The tests list
    // that shortened form, and the lookup compares whole strings, so paths_choose has to resolve
    // the ".." before it asks.
    p.data_relative = "../share/gravelhorn";
    p.data_absolute = "/usr/share/gravelhorn";
    p.home = "/home/ann";
    // Shared ownership keeps the map alive in the lambda and its copies after this function
    // returns, so the c_str() pointers handed out stay valid.
    auto vars = std::make_shared<std::map<std::string, std::string>>(std::move(env));
    p.env = [vars](const char* name) -> const char* {
        auto it = vars->find(name);
        // Null means unset, as with getenv, and stays distinct from a variable set to an empty
        // string.
        return it == vars->end() ? nullptr : it->second.c_str();
    };
    p.holds_data = [data](const std::string& dir) { return data.count(dir) > 0; };
    return p;
}

}  // namespace

TEST(PathsTest, ARunFolderKeepsEveryRelativeName) {
    // An empty work means staying in the start folder. In the first case both folders hold data
    // and the start folder wins; in the second the program's folder wins over the installed data
    // beside it.
    struct {
        std::set<std::string> data;
        std::string work;
    } cases[] = {
        // Started in the run folder (make run, every program test): nothing changes.
        {{"/home/ann/Downloads", "/opt/gh/bin"}, ""},
        // Started elsewhere, the program's own folder is the run folder: work there.
        {{"/opt/gh/bin", "/opt/gh/share/gravelhorn"}, "/opt/gh/bin"},
    };
    for (const auto& c : cases) {
        paths_layout l;
        std::string error;
        ASSERT_TRUE(paths_choose(probe_with(c.data, {{"HOME", "/home/ann"}}), l, error)) << error;
        EXPECT_EQ(l.kind, PATHS_RUN_FOLDER);
        EXPECT_EQ(l.work, c.work);
        // These names stay relative in both cases, so they are right only once the process works
        // in the folder given by work.
        EXPECT_EQ(l.config, "config.ini");
        EXPECT_EQ(l.logs, "logs");
        EXPECT_EQ(l.cache, "cache");
        EXPECT_EQ(l.screenshots, "screenshots");
        EXPECT_EQ(l.maps, "vxl");
    }
}

TEST(PathsTest, AnInstalledClientReadsItsDataAndWritesIntoTheXdgFolders) {
    struct {
        const char* what;
        std::set<std::string> data;
        std::map<std::string, std::string> env;
        // The folders expected in the layout. The cases cover data found beside the program and
        // data found only at the absolute path, and a home taken from HOME or, when that is unset,
        // from the probe's home field.
        std::string data_dir, config, logs, cache, screenshots, maps;
    } cases[] = {
        {"defaults under HOME",
         {"/opt/gh/share/gravelhorn"},
         {{"HOME", "/home/ann"}},
         "/opt/gh/share/gravelhorn",
         "/home/ann/.config/gravelhorn/config.ini",
         "/home/ann/.local/state/gravelhorn/logs",
         "/home/ann/.cache/gravelhorn",
         "/home/ann/.local/share/gravelhorn/screenshots",
         "/home/ann/.local/share/gravelhorn/maps"},
        {"every variable set",
         {"/usr/share/gravelhorn"},
         {{"HOME", "/home/ann"},
          {"XDG_CONFIG_HOME", "/x/c"},
          {"XDG_STATE_HOME", "/x/s"},
          {"XDG_CACHE_HOME", "/x/k"},
          {"XDG_DATA_HOME", "/x/d"}},
         "/usr/share/gravelhorn",
         "/x/c/gravelhorn/config.ini",
         "/x/s/gravelhorn/logs",
         "/x/k/gravelhorn",
         "/x/d/gravelhorn/screenshots",
         "/x/d/gravelhorn/maps"},
        // Empty and relative values are not folders the base directory rules let us use.
        {"empty and relative variables",
         {"/usr/share/gravelhorn"},
         {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "rel/cache"}},
         "/usr/share/gravelhorn",
         "/home/ann/.config/gravelhorn/config.ini",
         "/home/ann/.local/state/gravelhorn/logs",
         "/home/ann/.cache/gravelhorn",
         "/home/ann/.local/share/gravelhorn/screenshots",
         "/home/ann/.local/share/gravelhorn/maps"},
        {"no HOME: the account's home",
         {"/usr/share/gravelhorn"},
         {},
         "/usr/share/gravelhorn",
         "/home/ann/.config/gravelhorn/config.ini",
         "/home/ann/.local/state/gravelhorn/logs",
         "/home/ann/.cache/gravelhorn",
         "/home/ann/.local/share/gravelhorn/screenshots",
         "/home/ann/.local/share/gravelhorn/maps"},
    };
    for (const auto& c : cases) {
        paths_layout l;
        std::string error;
        ASSERT_TRUE(paths_choose(probe_with(c.data, c.env), l, error)) << c.what << ": " << error;
        EXPECT_EQ(l.kind, PATHS_INSTALLED) << c.what;
        EXPECT_EQ(l.data, c.data_dir) << c.what;
        // The process works in the data folder here, so anything it writes needs the absolute
        // per-user names checked below.
        EXPECT_EQ(l.work, c.data_dir) << c.what;
        // The shipped settings stay with the data, apart from the user's own config file.
        EXPECT_EQ(l.default_config, c.data_dir + "/config.ini") << c.what;
        EXPECT_EQ(l.config, c.config) << c.what;
        EXPECT_EQ(l.logs, c.logs) << c.what;
        EXPECT_EQ(l.cache, c.cache) << c.what;
        EXPECT_EQ(l.screenshots, c.screenshots) << c.what;
        EXPECT_EQ(l.maps, c.maps) << c.what;
    }
}

TEST(PathsTest, NoDataOrNoHomeIsAClearError) {
    paths_layout l;
    std::string error;
    // No folder holds data, so the message has to name the absolute folder that was tried.
    EXPECT_FALSE(paths_choose(probe_with({}, {{"HOME", "/home/ann"}}), l, error));
    EXPECT_NE(error.find("/usr/share/gravelhorn"), std::string::npos) << error;

    // The data exists here, so only the home can cause the failure: HOME is relative and thus
    // unusable, and the account's home is emptied as well.
    paths_probe homeless = probe_with({"/usr/share/gravelhorn"}, {{"HOME", "relative"}});
    homeless.home = "";
    // Removes the first failure's message, so the search below can match only text from the second
    // call.
    error.clear();
    EXPECT_FALSE(paths_choose(homeless, l, error));
    EXPECT_NE(error.find("HOME"), std::string::npos) << error;
}

TEST(PathsTest, JoinLeavesRunFolderNamesRelative) {
    EXPECT_EQ(paths_join("logs", "01-02-2026.log"), "logs/01-02-2026.log");
    // A "." folder is dropped, so the result equals the plain relative name, and a trailing slash
    // is not doubled.
    EXPECT_EQ(paths_join(".", "config.ini"), "config.ini");
    EXPECT_EQ(paths_join("/x/", "y"), "/x/y");
    // Before paths_init the layout is the run folder's, which the other tests rely on.
    EXPECT_EQ(paths().config, "config.ini");
    EXPECT_EQ(paths().cache, "cache");
}
