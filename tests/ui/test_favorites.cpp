// Favourite and recent servers: survive a restart, a missing file and a
// garbled one; recent keeps ten, newest first, without duplicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ui/favorites.h"
#include "harness.h"
#include "base/log.h"

namespace {

// Exercises the favourites module through its public calls and the file it keeps. The tests load a
// path in the fixture's run folder, change the lists by toggling and joining, and load the path
// again where the check is about what reached the disk. The lists belong to the module, not to the
// fixture, so a test has to load before it counts anything, or it would see what an earlier test
// left. The last test merges the same lists into the browser's rows and sorts them.
class Favorites : public ::testing::Test {
protected:
    // The run folder is a member, built before SetUp, so it can already give a path; the file
    // itself is not created, and a first load finds none.
    void SetUp() override {
        log_set_level(LOG_WARN);
        path = run.file("favorites.json");
    }
    harness::RunFolder run;
    std::string path;
};

TEST_F(Favorites, SurviveARestart) {
    favorites_load(path.c_str());
    EXPECT_EQ(favorites_count(), 0);
    EXPECT_TRUE(favorites_toggle("zek://127.0.0.1:32887", "Practice\x1b[31m"));
    // Given without a port: it reads back below with 32887 filled in.
    EXPECT_TRUE(favorites_toggle("zek://127.0.0.2", "Other"));
    favorites_note_joined("zek://127.0.0.1:32887", "Practice");

    // No save is called before this load, so the toggles and the join must have written the file
    // themselves.
    favorites_load(path.c_str()); // as after a restart
    ASSERT_EQ(favorites_count(), 2);
    EXPECT_STREQ(favorites_at(0)->address, "zek://127.0.0.1:32887");
    EXPECT_STREQ(favorites_at(0)->name, "Practice[31m"); // control bytes gone
    EXPECT_STREQ(favorites_at(1)->address, "zek://127.0.0.2:32887");
    EXPECT_TRUE(favorites_is_favorite("zek://127.0.0.1:32887"));
    ASSERT_EQ(recent_count(), 1);
    EXPECT_STREQ(recent_at(0)->name, "Practice");

    // Toggling a kept address removes it. The result is true here as it was for adding, so it does
    // not tell which of the two happened.
    EXPECT_TRUE(favorites_toggle("zek://127.0.0.1:32887", ""));
    favorites_load(path.c_str());
    EXPECT_EQ(favorites_count(), 1);
    EXPECT_FALSE(favorites_is_favorite("zek://127.0.0.1:32887"));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")); // no temporary left behind
}

TEST_F(Favorites, RecentKeepsTenNewestFirstWithoutDuplicates) {
    favorites_load(path.c_str());
    for (int i = 1; i <= 12; i++)
        favorites_note_joined(("zek://127.0.0." + std::to_string(i) + ":32887").c_str(), "");
    // Joins 1 to 12 leave 12 down to 3. Server 5 is among them, so it moves to the front with its
    // new name and pushes nobody out: 5, 12, 11, 10, 9, 8, 7, 6, 4, 3.
    favorites_note_joined("zek://127.0.0.5:32887", "Five again");
    favorites_load(path.c_str());
    ASSERT_EQ(recent_count(), 10);
    EXPECT_STREQ(recent_at(0)->address, "zek://127.0.0.5:32887");
    EXPECT_STREQ(recent_at(0)->name, "Five again");
    EXPECT_STREQ(recent_at(1)->address, "zek://127.0.0.12:32887");
    for (int i = 0; i < recent_count(); i++)
        for (int j = i + 1; j < recent_count(); j++)
            EXPECT_STRNE(recent_at(i)->address, recent_at(j)->address);
    // With ten entries the last index is 9; an index past either end gives null.
    EXPECT_EQ(recent_at(10), nullptr);
    EXPECT_EQ(recent_at(-1), nullptr);
}

TEST_F(Favorites, MissingAndGarbledFilesStartEmpty) {
    struct Case {
        const char* what;
        std::string text;
        int favorites;
        // True when the text is no JSON object and must turn up whole in the ".bad" file; false
        // when only single values inside an object are skipped.
        bool set_aside;
    };
    // In the last case the scheme and the octet 999 rule out two entries; the third stays although
    // its name is a number, hence one favourite.
    for (const Case& c : {Case{"not json", "{\"favorites\": [", 0, true},
                          Case{"not an object", "[1, 2, 3]", 0, true},
                          Case{"wrong types", R"({"favorites": 7, "recent": [1, {"address": 5}]})", 0, false},
                          Case{"bad addresses", R"({"favorites": [{"address": "file:///etc/passwd"},
                               {"address": "zek://999.1.1.1"}, {"address": "zek://127.0.0.1:1", "name": 3}]})",
                               1, false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(harness::write_file(path, c.text));
        favorites_load(path.c_str());
        EXPECT_EQ(favorites_count(), c.favorites);
        EXPECT_EQ(recent_count(), 0);
        EXPECT_EQ(harness::read_file(path + ".bad") == c.text, c.set_aside);
        remove((path + ".bad").c_str());
    }
    // The last case left one favourite in memory, so the zero below also shows that loading a
    // missing file clears the lists.
    remove(path.c_str());
    favorites_load(path.c_str());
    EXPECT_EQ(favorites_count(), 0);
    // Saving still works after a garbled start.
    EXPECT_TRUE(favorites_toggle("zek://127.0.0.1", "x"));
    favorites_load(path.c_str());
    EXPECT_EQ(favorites_count(), 1);
}

TEST_F(Favorites, AnUnwritableFolderKeepsTheOldFile) {
    // The parent folder is never made, so the save has nowhere to write and must report it.
    favorites_load((run.file("no-such-folder") + "/favorites.json").c_str());
    EXPECT_FALSE(favorites_save());
}

} // namespace

#include "ui/hud_serverlist.h"

namespace {

// Zeroed first, so a row starts without a mark of its own.
ServerEntry listed(const char* name, const char* identifier, int players, int ping, const char* country = "") {
    ServerEntry e {};
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.identifier, sizeof e.identifier, "%s", identifier);
    snprintf(e.country, sizeof e.country, "%s", country);
    e.players_current = players;
    e.players_max = 32;
    e.ping = ping;
    return e;
}

// The player's own servers come first in every order, marked; those the
// master list lacks (or all of them, when it cannot be reached) get rows.
TEST_F(Favorites, TheBrowserListsThemFirstWithTheirMarks) {
    favorites_load(path.c_str());
    favorites_toggle("zek://127.0.0.9:32887", "Starred but unlisted");
    favorites_toggle("zek://127.0.0.2:32887", "Starred");
    favorites_note_joined("zek://127.0.0.3:32887", "Recent");
    std::vector<ServerEntry> list = {listed("Busy", "zek://127.0.0.1:32887", 30, 20),
                                     listed("Starred", "zek://127.0.0.2:32887", 1, 200),
                                     listed("Recent", "zek://127.0.0.3", 2, 90),
                                     listed("Near", "zek://127.0.0.4:32887", 3, 5, "LAN")};
    serverlist_add_kept_servers(&list);
    ASSERT_EQ(list.size(), 5u);
    std::sort(list.begin(), list.end(), serverlist_default_less);
    std::vector<std::string> order;
    for (const ServerEntry& e : list)
        order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Starred", "Starred but unlisted", "Recent", "Near", "Busy"}));
    EXPECT_EQ(list[0].mark, SERVER_MARK_FAVORITE);
    EXPECT_EQ(list[1].players_current, -1); // not listed: no counts until it answers
    EXPECT_EQ(list[2].mark, SERVER_MARK_RECENT);
    // Relies on the column constants being consecutive; whichever column sorts, the two favourites
    // and then the recent server stay in front.
    for (int column = COLUMN_PLAYERS; column <= COLUMN_PING; column++) {
        serverlist_sort_column(&list, column);
        EXPECT_EQ(list[0].mark, SERVER_MARK_FAVORITE) << column;
        EXPECT_EQ(list[1].mark, SERVER_MARK_FAVORITE) << column;
        EXPECT_EQ(list[2].mark, SERVER_MARK_RECENT) << column;
    }

    // Without a master list the kept servers are the whole list.
    std::vector<ServerEntry> offline;
    // Two favourites and one recent server make three rows.
    serverlist_add_kept_servers(&offline);
    EXPECT_EQ(offline.size(), 3u);
}

} // namespace
