// The chat input line: typing, pasting, Tab completion and sending.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/log.h"
#include "game/hud_chat.h"

#include "base/actions.h"
#include "test_network_doubles.h"

namespace {

class ChatInput : public ::testing::Test {
protected:
    void SetUp() override {
        reset_client_state();
        sent_messages.clear();
        network_set_send_hook(record_send);
        local_player_id = 7;
        strcpy(game_state.teams[0].name, "Blue");
        strcpy(game_state.teams[1].name, "Green");
        chat_open(CHAT_INPUT_GLOBAL, "");
    }
    void TearDown() override {
        chat_close();
        network_set_send_hook(nullptr);
    }
    static void type(const std::string& s) {
        for (unsigned char c : s)
            chat_input_char(c);
    }
    static void add_player(int id, const char* name) {
        players[id].connected = 1;
        snprintf(players[id].name, sizeof players[id].name, "%s", name);
    }
};

TEST_F(ChatInput, TypingStopsAt128CharactersAndDropsControlBytes) {
    type(std::string(130, 'a'));
    EXPECT_EQ(strlen(chat_input), 128u);
    chat_open(CHAT_INPUT_GLOBAL, "");
    chat_input_char('h');
    chat_input_char('\n');
    chat_input_char(0x1B);
    chat_input_char(0x100); // its low byte 0 would end the line early
    chat_input_char(0xE9);  // e acute, a Latin-1 letter
    chat_input_char(0x1E9); // not its low byte 0xE9, another letter
    chat_input_char('i');
    EXPECT_STREQ(chat_input, "h?\xE9?i");
    chat_close();
    chat_input_char('x');
    EXPECT_STREQ(chat_input, "h?\xE9?i") << "a closed input takes no characters";
}

TEST_F(ChatInput, PasteDropsControlBytesCutsToFitAndIgnoresNull) {
    type("say ");
    chat_input_paste("one\ntwo\r\n\tthree\x7f\x01!");
    EXPECT_STREQ(chat_input, "say onetwothree!");
    chat_input_paste(nullptr);
    EXPECT_STREQ(chat_input, "say onetwothree!");
    chat_input_paste(std::string(300, 'z').c_str());
    EXPECT_EQ(strlen(chat_input), 128u);
    EXPECT_EQ(chat_input[127], 'z');
}

TEST_F(ChatInput, KeysActOnReleaseAndRepeatOnly) {
    type("abc");
    chat_input_key(ACTION_BACKSPACE, 1, 0); // press: nothing
    EXPECT_STREQ(chat_input, "ab" "c");
    chat_input_key(ACTION_BACKSPACE, 2, 0); // each repeat deletes one
    chat_input_key(ACTION_BACKSPACE, 2, 0);
    chat_input_key(ACTION_BACKSPACE, 0, 0); // and the release one more
    EXPECT_STREQ(chat_input, "");
    chat_input_key(ACTION_BACKSPACE, 0, 0); // empty: nothing happens
    EXPECT_STREQ(chat_input, "");
    chat_input_key(ACTION_QUIT, 0, 0);
    EXPECT_FALSE(chat_is_open());
    EXPECT_TRUE(sent_messages.empty()) << "Escape discards the line";
}

TEST_F(ChatInput, EnterSendsGlobalAndTeamChatAndNothingWhenEmpty) {
    chat_input_key(ACTION_ENTER, 0, 0);
    EXPECT_FALSE(chat_is_open());
    EXPECT_TRUE(sent_messages.empty());

    chat_open(CHAT_INPUT_GLOBAL, "");
    type("hi all");
    chat_input_key(ACTION_ENTER, 0, 0);
    chat_open(CHAT_INPUT_TEAM, "");
    type("go");
    chat_input_key(ACTION_ENTER, 0, 0);
    ASSERT_EQ(sent_messages.size(), 2u);
    std::vector<uint8_t> global = {PACKET_CHAT_MESSAGE, 7, 0, 'h', 'i', ' ', 'a', 'l', 'l', 0};
    std::vector<uint8_t> team = {PACKET_CHAT_MESSAGE, 7, 1, 'g', 'o', 0};
    EXPECT_EQ(sent_messages[0], global);
    EXPECT_EQ(sent_messages[1], team);
}

// Letters beyond ASCII, typed or pasted (the clipboard holds UTF-8), go out
// in the servers' code page: e acute is 0x82 there, a pound sign 0x9C; a
// character it lacks is sent as '?'.
TEST_F(ChatInput, LettersBeyondAsciiGoOutInTheServersCodePage) {
    chat_input_char(0xE9);
    chat_input_paste("\xC2\xA3 \xE2\x82\xAC\n");
    EXPECT_STREQ(chat_input, "\xE9\xA3 ?");
    char shown[256];
    chat_input_shown(shown, sizeof shown);
    EXPECT_STREQ(shown, "e? ?") << "drawn as the fonts can"; // no ASCII spelling for the pound
    chat_input_key(ACTION_ENTER, 0, 0);
    ASSERT_EQ(sent_messages.size(), 1u);
    std::vector<uint8_t> sent = {PACKET_CHAT_MESSAGE, 7, 0, 0x82, 0x9C, ' ', '?', 0};
    EXPECT_EQ(sent_messages[0], sent);
}

TEST_F(ChatInput, OpeningWithSlashPrefillsTheLine) {
    chat_open(CHAT_INPUT_GLOBAL, "/");
    type("ping");
    EXPECT_STREQ(chat_input, "/ping");
    EXPECT_EQ(chat_input_mode, CHAT_INPUT_GLOBAL);
}

TEST_F(ChatInput, TabCompletesTheLastWord) {
    add_player(3, "Deuce");
    add_player(9, "\xC9mile"); // a name with a byte above 127
    struct Case {
        const char* typed;
        const char* completed;
    } cases[] = {
        {"/vot", "/votekick"},
        {"/VOTE", "/votekick"},       // each case-insensitive match scores 1
        {"/v*tek", "/votekick"},      // "*" matches any character
        {"/*ote", "/votekick"},
        {"thanks de", "thanks Deuce"},
        {"gr", "Green"},
        {"\xC9m", "\xC9mile"},
        {"\xE9m", "\xE9m"},           // bytes above 127 are no letters here: no match
        {"qqq", "qqq"},               // no match: unchanged
        {"ends with space ", "ends with space "},
    };
    for (const Case& c : cases) {
        chat_open(CHAT_INPUT_GLOBAL, c.typed);
        chat_input_key(ACTION_VIEW_SCORE, 2, 0); // Tab acts on release only
        EXPECT_STREQ(chat_input, c.typed);
        chat_input_key(ACTION_VIEW_SCORE, 0, 0);
        EXPECT_STREQ(chat_input, c.completed) << "typed '" << c.typed << "'";
    }
}

TEST_F(ChatInput, CompletionThatWouldPassTheLimitLeavesTheLine) {
    std::string line(120, 'x');
    line += " /vot";
    chat_open(CHAT_INPUT_GLOBAL, line.c_str());
    EXPECT_FALSE(chat_complete());
    EXPECT_EQ(std::string(chat_input), line);
}

TEST(ChatLog, AFloodOfLinesLogsAFewASecond) {
    char path[] = "/tmp/cragmoor_chat_logXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* log = fdopen(fd, "w+");
    log_set_file(log);
    for (int i = 0; i < 5000; i++)
        chat_add(CHAT_CHANNEL_CHAT, 0xFFFFFF, "spam");
    log_set_file(nullptr);
    fflush(log);
    rewind(log);
    int lines = 0;
    char line[512];
    while (fgets(line, sizeof line, log))
        lines += strstr(line, "spam") != nullptr;
    fclose(log);
    unlink(path);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 40); // a few a second, however fast the loop ran
    EXPECT_STREQ(message_lists[CHAT_CHANNEL_CHAT][0].text, "spam"); // still shown
}

TEST(ChatScore, CountsExactAndLooseMatches) {
    EXPECT_EQ(chat_complete_score("/votekick", "/vo"), 6);
    EXPECT_EQ(chat_complete_score("/votekick", "/VO"), 4);
    EXPECT_EQ(chat_complete_score("/votekick", "/*o"), 5);
    EXPECT_EQ(chat_complete_score("/votekick", "/vx"), 0);
    EXPECT_EQ(chat_complete_score("", "/vo"), 0);
    const char* none[] = {"", ""};
    EXPECT_EQ(chat_complete_best("", none, 2), -1);
}

} // namespace
