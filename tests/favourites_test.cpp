// The favourites file: reading (a table of good and damaged lines), writing through a
// rename, setting a damaged or foreign file aside, and the changes the menus make.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_util.h"
#include "ui/favourites.h"
#include "ui/host_game.h"

namespace {

const std::string header = std::string(FAVOURITES_HEADER) + "\n";

}  // namespace

TEST(FavouritesTest, LinesAreReadOrSkipped) {
    struct {
        const char* line;
        // Comments and empty lines are skipped without counting as bad. A wrong number of fields,
        // an unknown kind, an unreadable address, a control byte, an overlong name, or a time that
        // is negative or too large for 64 signed bits does count.
        int favourites, recent, bad;
        const char* identifier;  // of the entry read
    } cases[] = {
        {"favourite\taos://127.0.0.1:32887\tMine\tSeen\thills\tctf\t0", 1, 0, 0, "aos://127.0.0.1:32887"},
        {"favourite\t16777343:5000\t\t\t\t\t0", 1, 0, 0, "aos://127.0.0.1:5000"},
        {"recent\tgame.example.org\t\tThere\tbridge\ttc\t1700000000", 0, 1, 0, "aos://game.example.org:32887"},
        {"favourite\taos://1.2.3.4:1\tx\ty\tz\tw\t0\r", 1, 0, 0, "aos://1.2.3.4:1"},
        {"# a comment", 0, 0, 0, nullptr},
        {"", 0, 0, 0, nullptr},
        {"favourite\taos://1.2.3.4:1", 0, 0, 1, nullptr},
        {"pinned\taos://1.2.3.4:1\t\t\t\t\t0", 0, 0, 1, nullptr},
        {"favourite\tnot an address\t\t\t\t\t0", 0, 0, 1, nullptr},
        {"favourite\taos://1.2.3.4:1\t\t\t\t\t-5", 0, 0, 1, nullptr},
        {"recent\taos://1.2.3.4:1\t\t\t\t\t9999999999999999999", 0, 0, 1, nullptr},
        {"favourite\taos://1.2.3.4:1\tname far longer than thirty-one characters\t\t\t\t0", 0, 0, 1, nullptr},
        {"favourite\taos://1.2.3.4:1\t\x01\t\t\t\t0", 0, 0, 1, nullptr},
        {"favourite\taos://1.2.3.4:1\t\t\t\t\t0\textra", 0, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        favourites_book book;
        // Starts at -1 so that a parse which never sets the count cannot pass for one that found
        // no bad lines.
        int bad = -1;
        ASSERT_TRUE(favourites_parse(header + c.line + "\n", book, bad)) << c.line;
        EXPECT_EQ(static_cast<int>(book.favourites.size()), c.favourites) << c.line;
        EXPECT_EQ(static_cast<int>(book.recent.size()), c.recent) << c.line;
        EXPECT_EQ(bad, c.bad) << c.line;
        if (c.identifier) {
            const favourite_server& f = c.favourites ? book.favourites[0] : book.recent[0];
            EXPECT_STREQ(f.identifier, c.identifier) << c.line;
        }
    }
    favourites_book book;
    int bad = 0;
    // Without the header the whole text is refused, whereas a bad line costs only itself. A UTF-8
    // byte order mark before the header is accepted.
    EXPECT_FALSE(favourites_parse("[client]\nname = x\n", book, bad));
    EXPECT_FALSE(favourites_parse("", book, bad));
    EXPECT_TRUE(favourites_parse("\xEF\xBB\xBF" + header, book, bad));
}

TEST(FavouritesTest, WhatIsWrittenIsReadBackTheSame) {
    favourites_book book;
    int bad = 0;
    ASSERT_TRUE(favourites_parse(header + "favourite\taos://127.0.0.1:32887\tMine\tSeen\thills\tctf\t0\n"
                                          "recent\taos://10.0.0.1:1\t\tOld\tm\tctf\t100\n"
                                          "recent\taos://10.0.0.2:1\t\tNew\tm\tctf\t200\n",
                                 book, bad));
    // Newest first, whatever the order of the lines.
    ASSERT_EQ(book.recent.size(), 2u);
    EXPECT_STREQ(book.recent[0].seen_name, "New");
    favourites_book again;
    ASSERT_TRUE(favourites_parse(favourites_format(book), again, bad));
    EXPECT_EQ(bad, 0);
    // Comparing the formatted texts takes in each field that is written, and the order of the
    // entries.
    EXPECT_EQ(favourites_format(again), favourites_format(book));
}

TEST(FavouritesTest, ChangesAreSavedAndADamagedFileIsSetAside) {
    temp_dir dir;
    const std::string path = dir.path + "/favourites.txt";
    // The load comes first even though there is no file yet: the calls below take no path and save
    // to the one given here.
    EXPECT_EQ(favourites_load(path), FAVOURITES_NONE);
    favourites_toggle("aos://16777343:4000", "Practice", "hills", "ctf");
    EXPECT_TRUE(favourites_is_favourite("127.0.0.1:4000"));
    // A tab or line break inside a name would split the entry when read back, so both are dropped
    // and "Mineandyours" is left.
    ASSERT_TRUE(favourites_add("localhost", "Mine\tand\nyours"));
    for (int i = 0; i < 25; i++)
        favourites_played(("10.0.0." + std::to_string(i)).c_str(), "S", 1000 + i);
    favourites_played("10.0.0.3", nullptr, 5000);
    // Saving goes through a temporary file that is renamed into place, so none may be left over.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The file holds what the book holds: a fresh load gives the same.
    ASSERT_EQ(favourites_load(path), FAVOURITES_LOADED);
    const favourites_book& book = favourites();
    ASSERT_EQ(book.favourites.size(), 2u);
    EXPECT_STREQ(book.favourites[1].name, "Mineandyours");
    ASSERT_EQ(book.recent.size(), FAVOURITES_RECENT_MAX);
    EXPECT_STREQ(book.recent[0].identifier, "aos://10.0.0.3:32887");
    EXPECT_STREQ(book.recent[1].identifier, "aos://10.0.0.24:32887");

    // Unstarring.
    favourites_toggle("127.0.0.1:4000", "", "", "");
    EXPECT_FALSE(favourites_is_favourite("aos://127.0.0.1:4000"));
    // Starred again, because the steps below count on two favourites.
    favourites_toggle("127.0.0.1:4000", "Practice", "hills", "ctf");

    // A damaged line: the file is kept aside, the readable favourites stay.
    std::string text = test_read_text(path);
    test_write_text(path, text + "favourite\tgarbage\n\x01\x02\x03\n");
    EXPECT_EQ(favourites_load(path), FAVOURITES_SET_ASIDE);
    EXPECT_EQ(favourites().favourites.size(), 2u);
    EXPECT_TRUE(favourites_is_favourite("127.0.0.1:4000"));
    EXPECT_NE(test_read_text(path + ".damaged").find("garbage"), std::string::npos);
    // Setting the file aside also writes a new one from the readable entries, so this second load
    // finds nothing damaged.
    EXPECT_EQ(favourites_load(path), FAVOURITES_LOADED);
    EXPECT_EQ(favourites().favourites.size(), 2u);

    // A foreign file: set aside beside the first, nothing read, nothing overwritten.
    test_write_text(path, "not ours at all");
    EXPECT_EQ(favourites_load(path), FAVOURITES_SET_ASIDE);
    // Here the header is missing, so no entry survives, unlike the damaged file above.
    EXPECT_TRUE(favourites().favourites.empty());
    // The name ending in .damaged is taken by the earlier file, so the next one gets a number.
    EXPECT_EQ(test_read_text(path + ".damaged.1"), "not ours at all");
    EXPECT_FALSE(favourites_add("no such address!", ""));
}

TEST(FavouritesTest, ASavePassesNoLinkPlantedBesideTheFile) {
    temp_dir dir;
    const std::string path = dir.file("favourites.txt");
    const std::string victim = dir.file("victim");
    test_write_text(victim, "mine");
    for (const char* planted : {".tmp", ".new", ".partial"})
        ASSERT_EQ(symlink(victim.c_str(), (path + planted).c_str()), 0);
    EXPECT_EQ(favourites_load(path), FAVOURITES_NONE);
    favourites_toggle("aos://16777343:4000", "Practice", "hills", "ctf");
    // A save that wrote through one of the links would have replaced this text.
    EXPECT_EQ(test_read_text(victim), "mine");
    ASSERT_EQ(favourites_load(path), FAVOURITES_LOADED);
    EXPECT_TRUE(favourites_is_favourite("127.0.0.1:4000"));
}

TEST(HostGameTest, TheServerIsToldWhatTheFormSays) {
    host_game_options o;
    o.map = "maps/hills.vxl";
    o.mode = 1;
    // More than the server is asked for: 40 is lowered to 31, just as -1 further down is raised to
    // 0.
    o.bots = 40;
    o.name = "Ours";
    o.port = 32888;
    o.bot_skill = 2;
    const std::vector<std::string> closed = {"--map",  "maps/hills.vxl", "--mode",      "tc",   "--bots",
                                             "31",     "--bot-skill",    "hard",        "--name", "Ours",
                                             "--bind", "127.0.0.1",      "--port",      "32888"};
    // The whole list is compared, so the order of the options matters as well as their values.
    EXPECT_EQ(host_game_arguments(o), closed);
    o.lan = true;
    o.mode = 0;
    o.bots = -1;
    o.bot_skill = 7;  // out of range: the nearest level
    const std::vector<std::string> open = {"--map",  "maps/hills.vxl", "--mode",      "ctf",  "--bots",
                                           "0",      "--bot-skill",    "hard",        "--name", "Ours",
                                           "--bind", "0.0.0.0",        "--port",      "32888"};
    EXPECT_EQ(host_game_arguments(o), open);
}
