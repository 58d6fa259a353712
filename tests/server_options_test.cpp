// The server's options from a --config file, under the command line's, and --version.
#include <gtest/gtest.h>

#include <vector>

#include "base/build_info.h"
#include "server_options.h"
#include "test_util.h"

// Three command lines read one file, and every row checks the whole set of fields, so an override
// is seen to change its own option and no other. Row two puts --port 40002 before --config and
// still beats the file's 40001, so precedence doesn't depend on the order of the arguments.
TEST(ServerOptionsTest, AConfigFileSetsTheSameOptionsAndTheCommandLineWins) {
    temp_dir dir;
    const std::string conf = dir.file("server.conf");
    // The text mixes the line forms that have to be accepted: both comment signs, a blank line,
    // spaces around the whole line, an equals sign with and without spaces, and a \r\n ending. The
    // bind check below fails if the \r stays in the value, and the name must keep its inner space.
    test_write_text(conf,
                    "# a service's settings\n\n"
                    "map = /srv/maps/island.vxl\n"
                    "  port=40001  \n"
                    "; comments both ways\n"
                    "bind = 0.0.0.0\r\n"
                    "name = Home server\n"
                    "mode = tc\n"
                    "bots = 2\n"
                    "players = 16\n"
                    "captures = 3\n"
                    "log = server.log\n"
                    "record = /srv/demos\n");
    // The rows hold bare pointers into conf, so conf must stay alive and unchanged until the loop
    // is done.
    struct {
        std::vector<const char*> args;
        uint16_t port;
        int bots;
    } cases[] = {
        {{"x", "--config", conf.c_str()}, 40001, 2},
        {{"x", "--port", "40002", "--config", conf.c_str()}, 40002, 2},
        {{"x", "--config", conf.c_str(), "--bots", "0"}, 40001, 0},
    };
    for (const auto& c : cases) {
        // Fresh options for each row, or a value left by the row before could pass for one that
        // was read.
        server_options o;
        std::string error;
        // An ASSERT, since the fields mean nothing after a failed parse. The count includes the
        // leading "x", which stands where argv has the program's name.
        ASSERT_EQ(server_options_parse(static_cast<int>(c.args.size()), c.args.data(), o, error), SERVER_OPTIONS_RUN)
            << error;
        EXPECT_EQ(o.map, "/srv/maps/island.vxl");
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.bind, "0.0.0.0");
        EXPECT_EQ(o.name, "Home server");
        EXPECT_EQ(o.mode, 1);
        // In row three a 0 on the command line beats the file's 2, so zero has to count as a given
        // value and not as "not set".
        EXPECT_EQ(o.bots, c.bots);
        EXPECT_EQ(o.max_players, 16);
        EXPECT_EQ(o.capture_limit, 3);
        EXPECT_EQ(o.log, "server.log");
        EXPECT_EQ(o.record, "/srv/demos");
    }
}

TEST(ServerOptionsTest, RecordTakesAFolderAndIsInTheUsage) {
    server_options o;
    std::string error;
    const char* args[] = {"x", "--record=demos"};
    ASSERT_EQ(server_options_parse(2, args, o, error), SERVER_OPTIONS_RUN) << error;
    EXPECT_EQ(o.record, "demos");
    // Asked of a new object, because o already holds "demos".
    EXPECT_EQ(server_options{}.record, "");
    // An equals sign with nothing after it is an error, not a way back to the default of no
    // recording.
    const char* empty[] = {"x", "--record="};
    EXPECT_EQ(server_options_parse(2, empty, o, error), SERVER_OPTIONS_ERROR);
    EXPECT_EQ(error, "--record needs a folder");
    EXPECT_NE(std::string(SERVER_USAGE).find("--record DIR"), std::string::npos);
}

TEST(ServerOptionsTest, ABadConfigFileNamesTheFileAndTheLine) {
    temp_dir dir;
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"port = 1\nport = 0\n", ":2: bad port 0"},
        {"# fine\nfrobnicate = 1\n", ":2: unknown option frobnicate"},
        {"map hills.vxl\n", ":1: expected name = value"},
        {"config = other.conf\n", ":1: a configuration file cannot name another"},
    };
    for (const auto& c : cases) {
        const std::string conf = dir.file("bad.conf");
        // Each round writes over the same file. If the text were appended instead, row two would
        // still report the bad port of row one.
        test_write_text(conf, c.text);
        const char* argv[] = {"x", "--config", conf.c_str()};
        server_options o;
        std::string error;
        EXPECT_EQ(server_options_parse(3, argv, o, error), SERVER_OPTIONS_ERROR) << c.text;
        EXPECT_EQ(error, conf + c.error) << c.text;
    }
    // A file that can't be read has no line to point at, so the message carries the path alone.
    const char* missing[] = {"x", "--config", "/nonexistent/server.conf"};
    server_options o;
    std::string error;
    EXPECT_EQ(server_options_parse(3, missing, o, error), SERVER_OPTIONS_ERROR);
    EXPECT_EQ(error, "cannot read /nonexistent/server.conf");
}

// The words easy, normal and hard become 0, 1 and 2, with 1 when nothing is said. The file's hard
// gives 2, and --bot-skill=easy after it brings that down to 0.
TEST(ServerOptionsTest, BotSkillInEveryFormAndABadOne) {
    temp_dir dir;
    const std::string conf = dir.file("skill.conf");
    test_write_text(conf, "bot-skill = hard\n");
    struct {
        std::vector<const char*> args;
        server_options_result result;
        int skill;
    } cases[] = {
        {{"x"}, SERVER_OPTIONS_RUN, 1},
        {{"x", "--bot-skill", "easy"}, SERVER_OPTIONS_RUN, 0},
        {{"x", "--bot-skill=normal"}, SERVER_OPTIONS_RUN, 1},
        {{"x", "--config", conf.c_str()}, SERVER_OPTIONS_RUN, 2},
        {{"x", "--config", conf.c_str(), "--bot-skill=easy"}, SERVER_OPTIONS_RUN, 0},
        {{"x", "--bot-skill", "expert"}, SERVER_OPTIONS_ERROR, 1},
        {{"x", "--bot-skill="}, SERVER_OPTIONS_ERROR, 1},
    };
    for (const auto& c : cases) {
        server_options o;
        std::string error;
        EXPECT_EQ(server_options_parse(static_cast<int>(c.args.size()), c.args.data(), o, error), c.result)
            << c.args.back();
        // Checked for the failing rows as well: a refused word must leave the default 1 in place.
        EXPECT_EQ(o.bot_skill, c.skill) << c.args.back();
        // The message has to list the accepted words, so that whoever typed a wrong one can
        // correct it.
        if (c.result == SERVER_OPTIONS_ERROR) {
            EXPECT_NE(error.find("easy, normal or hard"), std::string::npos) << error;
        }
    }
}

TEST(ServerOptionsTest, VersionIsAnsweredLikeHelp) {
    // The valid --port in front doesn't turn the answer into a run; --version decides the result.
    const char* version[] = {"x", "--port", "1", "--version"};
    server_options o;
    std::string error;
    EXPECT_EQ(server_options_parse(4, version, o, error), SERVER_OPTIONS_VERSION);
    // A value that happens to read "--version" is a value.
    const char* named[] = {"x", "--name", "--version"};
    EXPECT_EQ(server_options_parse(3, named, o, error), SERVER_OPTIONS_RUN) << error;
    EXPECT_EQ(o.name, "--version");
}

TEST(BuildInfoTest, TheVersionLineNamesTheProgramTheReleaseAndTheCommit) {
    const std::string line = build_info_version_line("gravelhorn-server");
    EXPECT_EQ(line, std::string("gravelhorn-server ") + build_info_project_version + " (commit " + build_info_commit +
                        ")");
    // The build knows its commit when it was made from a repository, as here.
    const std::string commit = build_info_commit;
    EXPECT_GE(commit.size(), 7u) << commit;
    // npos means no character outside the lower-case hex digits was found. A placeholder word or
    // an upper-case hash would fail here.
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos) << commit;
}

// The accepted range is 0 to 32 with both ends included: 32 and 0 run, 33 and -1 are refused. The
// last row ends with the option itself, so there is no argument left to be its value.
TEST(ServerOptionsTest, FillTakesEitherFormAndAConfigLine) {
    temp_dir dir;
    const std::string conf = dir.file("fill.conf");
    test_write_text(conf, "fill = 12\n");
    const struct {
        std::vector<const char*> args;
        server_options_result result;
        int fill;
    } cases[] = {
        {{"x"}, SERVER_OPTIONS_RUN, 0},
        {{"x", "--fill", "8"}, SERVER_OPTIONS_RUN, 8},
        {{"x", "--fill=8"}, SERVER_OPTIONS_RUN, 8},
        {{"x", "--fill", "32"}, SERVER_OPTIONS_RUN, 32},
        {{"x", "--fill", "0"}, SERVER_OPTIONS_RUN, 0},
        {{"x", "--config", conf.c_str()}, SERVER_OPTIONS_RUN, 12},
        {{"x", "--config", conf.c_str(), "--fill=3"}, SERVER_OPTIONS_RUN, 3},
        {{"x", "--fill", "33"}, SERVER_OPTIONS_ERROR, 0},
        {{"x", "--fill", "-1"}, SERVER_OPTIONS_ERROR, 0},
        {{"x", "--fill=many"}, SERVER_OPTIONS_ERROR, 0},
        {{"x", "--fill"}, SERVER_OPTIONS_ERROR, 0},
    };
    for (const auto& c : cases) {
        server_options o;
        std::string error;
        EXPECT_EQ(server_options_parse(static_cast<int>(c.args.size()), c.args.data(), o, error), c.result)
            << c.args.back() << " " << error;
        // The fill column counts only for rows that run; the 0 in the error rows is never
        // compared.
        if (c.result == SERVER_OPTIONS_RUN) {
            EXPECT_EQ(o.fill, c.fill) << c.args.back();
        }
    }
    EXPECT_NE(std::string(SERVER_USAGE).find("--fill N"), std::string::npos);
}
