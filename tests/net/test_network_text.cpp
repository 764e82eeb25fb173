// Text from servers: code page 437, or UTF-8 after a 0xFF marker, decoded
// into what the fonts draw; and the program's text written for a server.
#include <gtest/gtest.h>

#include "harness.h"
#include "net/network_text.h"
#include "test_network_doubles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The decoder has to put a NUL inside out_size, because returning out.data() builds the string up
// to the first NUL. out_size counts that terminator, so a size of 3 leaves room for two
// characters.
std::string decode(const Bytes& bytes, int out_size = 256) {
    std::vector<char> out((size_t)out_size);
    network_text_decode(bytes.data(), (int)bytes.size(), out.data(), out_size);
    return out.data();
}

TEST(NetworkText, DecodesBothEncodingsIntoDrawableText) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* drawn;
    };
    const Case cases[] = {
        {"plain ASCII", {'D', 'e', 'u', 'c', 'e', ' ', '#', '1'}, "Deuce #1"},
        {"code page 437 accents", {'J', 0x82, 'r', 0x93, 'm', 'e'}, "Jerome"},
        {"code page 437 sharp s and umlauts", {'S', 't', 'r', 'a', 0xE1, 'e', ' ', 0x8E, 0x99, 0x9A}, "Strasse AOU"},
        {"code page 437 box drawing", {0xC9, 0xCD, 0xBB}, "???"},
        {"code page 437 symbols", {0x03, ' ', 0xAB, ' ', 0xF1}, "? 1/2 +-"},
        {"code page 437 control bytes", {'a', '\t', 'b', '\n', 'c', 0x1B}, "a?b?c<-"},
        {"UTF-8 accents", {0xFF, 'J', 0xC3, 0xA9, 'r', 0xC3, 0xB4, 'm', 'e'}, "Jerome"},
        {"UTF-8 Latin Extended", {0xFF, 0xC5, 0x81, 0xC3, 0xB3, 'd', 0xC5, 0xBA}, "Lodz"},
        {"UTF-8 quotes and dashes", {0xFF, 0xE2, 0x80, 0x9C, 'h', 'i', 0xE2, 0x80, 0x9D, ' ', 0xE2, 0x80, 0x94, ' ', 0xE2, 0x80, 0xA6},
         "\"hi\" - ..."},
        {"UTF-8 outside every face", {0xFF, 0xD0, 0x9F, 0xD1, 0x80, 'x', 0xF0, 0x9F, 0x98, 0x80}, "??x?"},
        {"broken UTF-8", {0xFF, 'a', 0xC3, 'b', 0x80, 'c', 0xE2, 0x82}, "a?b?c?"},
        {"overlong and surrogate forms", {0xFF, 0xC0, 0xAF, 0xED, 0xA0, 0x80, '!'}, "??" "?!"},
        {"the marker alone", {0xFF}, ""},
        {"a marker later on is code page 437", {'a', 0xFF}, "a "},
        {"a NUL ends the text", {'o', 'k', 0, 'n', 'o'}, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string drawn = decode(c.bytes);
        EXPECT_EQ(drawn, c.drawn);
        // Where char is signed, a byte left undecoded is negative and fails the lower bound; where
        // it is unsigned, it fails the upper one. The double cast prints it as a number from 0 to
        // 255.
        for (char ch : drawn)
            EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << (int)(uint8_t)ch;
    }
}

// One input byte can become several characters, and these are written together or not at all. For
// 'a', 0xE1, 'c' with size 3, "a" plus "ss" plus the NUL needs four bytes, so the output ends at
// "a"; the 'c' is not moved up into the free place.
TEST(NetworkText, CutToTheOutputWithoutSplittingASpelling) {
    EXPECT_EQ(decode({'a', 'b', 'c', 'd'}, 3), "ab");
    EXPECT_EQ(decode({'a', 0xE1, 'c'}, 3), "a"); // "ss" does not fit after "a"
    EXPECT_EQ(decode({}, 1), "");
    // The buffer starts with a non-zero byte to prove that the terminator is written even when the
    // source is null and its stated length is not zero.
    char out[1] = {'x'};
    EXPECT_EQ(network_text_decode(nullptr, 5, out, 1), 0);
    EXPECT_EQ(out[0], 0);
}

TEST(NetworkText, EncodesForAServerInCodePage437) {
    struct Case {
        const char* text;
        Bytes sent;
    };
    // Characters without a byte become '?', but carriage returns, line feeds and tabs vanish
    // without a replacement, so "line\r\nbreak" joins into one word.
    const Case cases[] = {
        {"hello", {'h', 'e', 'l', 'l', 'o'}},
        {"J\xC3\xA9r\xC3\xB4me \xC2\xBD", {'J', 0x82, 'r', 0x93, 'm', 'e', ' ', 0xAB}},
        {"\xE2\x98\x83!", {'?', '!'}},         // a snowman has no byte
        {"a\xC3", {'a', '?'}},                   // cut UTF-8
        {"line\r\nbreak\t", {'l', 'i', 'n', 'e', 'b', 'r', 'e', 'a', 'k'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        // The comparison covers exactly the n bytes returned, so a terminator counted in n would
        // fail it.
        int n = network_text_encode(c.text, out, sizeof out);
        EXPECT_EQ(Bytes(out, out + n), c.sent);
    }
    // Every byte of the code page that is a character round-trips.
    for (int b = 0x80; b <= 0xFF; b++) {
        uint32_t code = network_text_cp437((uint8_t)b);
        char utf8[5] = {};
        // Two bytes are enough below 0x800, three above. Byte 0x82 is U+00E9 and becomes 0xC3
        // 0xA9; byte 0xC9 is U+2554 and becomes 0xE2 0x95 0x94. The zeroed fifth byte keeps the
        // longer form terminated.
        if (code < 0x800) {
            utf8[0] = (char)(0xC0 | code >> 6);
            utf8[1] = (char)(0x80 | (code & 0x3F));
        } else {
            utf8[0] = (char)(0xE0 | code >> 12);
            utf8[1] = (char)(0x80 | (code >> 6 & 0x3F));
            utf8[2] = (char)(0x80 | (code & 0x3F));
        }
        char out[4];
        ASSERT_EQ(network_text_encode(utf8, out, sizeof out), 1) << b;
        EXPECT_EQ((uint8_t)out[0], b == 0xFF ? ' ' : b); // 0xFF would be the UTF-8 marker
    }
}

TEST(NetworkText, NamesLoseWhatServersRemoveAndStopAtFifteen) {
    // Percent signs, hashes, carriage returns and line feeds are dropped wherever they stand, and
    // a name made only of them comes out empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Deuce", "Deuce"},
        {"%a#b\rc\nd", "abcd"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNO"},
        {"%%%", ""},
    };
    for (auto [name, sent] : cases) {
        char out[32];
        network_name_clean(name, out, sizeof out);
        EXPECT_STREQ(out, sent) << name;
    }
    // Fifteen characters, not fifteen bytes of UTF-8.
    char out[32];
    // Each letter takes two bytes here but one in code page 437. A limit counted on the input
    // would stop halfway through the eighth letter; counted on the output it gives fifteen bytes
    // of 0x82.
    network_name_clean("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                       out, sizeof out);
    EXPECT_EQ(strlen(out), 15u);
    EXPECT_EQ((uint8_t)out[0], 0x82);
}

// Every text a server sends is shown and logged decoded.
class ServerText : public ::testing::Test {
protected:
    // The reset comes first because the names and mode set after it are what the expected lines
    // contain: team 0 appears as "Blue" in both chat and log.
    void SetUp() override {
        reset_client_state();
        strcpy(game_state.teams[0].name, "Blue");
        strcpy(game_state.teams[1].name, "Green");
        game_state.mode = MODE_CTF;
        log_file = tmpfile();
        log_set_file(log_file);
        log_set_level(LOG_INFO);
    }
    // The log is detached before its file is closed, so that nothing can write to a closed stream.
    void TearDown() override {
        log_set_file(nullptr);
        fclose(log_file);
        network_set_send_hook(nullptr);
    }
    std::string log_text() { return harness::read_stream(log_file); }
    // The name goes in as raw bytes, marker included, followed by its NUL, so the client does all
    // the decoding.
    static Bytes create_player(uint8_t id, int8_t team, const Bytes& name) {
        Bytes m = {PACKET_CREATE_PLAYER, id, 0, (uint8_t)team};
        for (int i = 0; i < 3; i++)
            append_f32(&m, 10.0f);
        m.insert(m.end(), name.begin(), name.end());
        m.push_back(0);
        return m;
    }
    FILE* log_file;
};

TEST_F(ServerText, NamesAndChatLinesAreShownAndLoggedDecoded) {
    struct Case {
        const char* name;
        Bytes player_name;
        Bytes chat; // type 0 text
        const char* drawn_name;
        const char* drawn_line;
    };
    const Case cases[] = {
        {"code page 437", {'J', 0x82, 'r', 0x93, 'm', 'e'}, {'s', 'a', 'l', 'u', 't', ' ', 0x87, 'a', ' ', 'v', 'a', '?'},
         "Jerome", "Jerome (Blue): salut ca va?"},
        {"UTF-8", {0xFF, 'Z', 'o', 0xC3, 0xAB}, {0xFF, 'g', 'g', ' ', 0xE2, 0x9C, 0x93, ' ', 0xC3, 0xBC, 'b', 'e', 'r'},
         "Zoe", "Zoe (Blue): gg ? uber"},
    };
    uint8_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(create_player(id, 0, c.player_name));
        EXPECT_STREQ(players[id].name, c.drawn_name);
        // No NUL is appended, so the chat text ends where the packet does. Its encoding is chosen
        // by its own first byte, separately from the player's name.
        Bytes chat = {PACKET_CHAT_MESSAGE, id, CHAT_ALL};
        chat.insert(chat.end(), c.chat.begin(), c.chat.end());
        deliver(chat);
        EXPECT_STREQ(message_lists[CHAT_CHANNEL_CHAT][0].text, c.drawn_line);
        std::string log = log_text();
        EXPECT_NE(log.find(c.drawn_line), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(c.drawn_name) + " joined the Blue team"), std::string::npos) << log;
        // A new id per case makes the second join a new player, not a change to the first.
        id++;
    }
}

TEST_F(ServerText, NoticesReasonsTeamAndMapNamesAreDecoded) {
    deliver({PACKET_CHAT_MESSAGE, 255, CHAT_BIG_RED, 0xFF, 'F', 'i', 'n', 0xC3, 0xA0, 'l', 'e'});
    EXPECT_STREQ(big_message.text, "Finale");
    // This system text from sender 255 is what the disconnect reason below returns, already
    // decoded.
    deliver({PACKET_CHAT_MESSAGE, 255, CHAT_SYSTEM, 'B', 'a', 'n', 'n', 0x8D});
    EXPECT_STREQ(network_disconnect_reason(1), "Banni");

    Bytes state = {PACKET_STATE_DATA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Each team name fills a fixed field of ten bytes padded with NULs, and each has its own
    // encoding: the first is code page 437, the second starts with the marker.
    const uint8_t first[10] = {0x84, 'q', 'u', 'i', 'p', 'e', 0, 0, 0, 0};
    const uint8_t second[10] = {0xFF, 0xC3, 0x89, 'q', 'u', 'i', 'p', 'e', 0, 0};
    state.insert(state.end(), first, first + 10);
    state.insert(state.end(), second, second + 10);
    state.push_back(7); // a mode without data: the names still count
    deliver(state);
    EXPECT_STREQ(game_state.teams[0].name, "aquipe");
    EXPECT_STREQ(game_state.teams[1].name, "Equipe");

    network_connected = 0;
    Bytes start = {PACKET_MAP_START, 1, 0, 0, 0, 1, 2, 3, 4, 0xFF, 'C', 'a', 'f', 0xC3, 0xA9, 0};
    deliver(start);
    EXPECT_NE(log_text().find("map name: Cafe"), std::string::npos) << log_text();
    // Ends the map transfer begun by the start packet, so that it does not carry over into another
    // test.
    network_map_abort();
}

} // namespace
