// The command line without a window, replay files given to the real client,
// and the desktop entry for game links.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"
#include "harness.h"

namespace {

// Runs the client with no display at all and waits for it to end.
int run_headless(const harness::RunFolder& run, const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {harness::run_dir() + "/cragmoor"};
    argv.insert(argv.end(), args.begin(), args.end());
    harness::Process p;
    // The command is given by full path while the working directory is the scratch run folder, so
    // files the client writes by relative name land there. A failed start gives -1, which matches
    // neither the 0 nor the 2 the tests expect, and leaves out as it was.
    if (!p.start(argv, run.path(), {"DISPLAY="}, run.file("headless.out")))
        return -1;
    int status = p.wait_exit(60);
    *out = p.output();
    return status;
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
    harness::RunFolder run;
    std::string out;
    ASSERT_EQ(run_headless(run, {"--help"}, &out), 0) << out;
    for (const char* option : {"-zek://<ip>:<port>", " zek://<ip>:<port>", "--record", "--play FILE",
                               "--timedemo FILE", "--version", "--help",
                               "--host [--lan] [--build] [--seed N | --map FILE] [--mode ctf|tc] [--bots N] [--max-players N]"})
        EXPECT_NE(out.find(option), std::string::npos) << option << " missing from\n" << out;
    // The other tests wait for this line as the sign that the client is up, so its absence shows
    // that the help was printed without getting that far.
    EXPECT_EQ(out.find("Game started!"), std::string::npos) << "help must answer before start-up";

    ASSERT_EQ(run_headless(run, {"--version"}, &out), 0) << out;
    // The whole output is compared, not searched, so one extra line of logging before or after
    // these two fails the test.
    EXPECT_EQ(out, std::string("Cragmoor ") + CRAGMOOR_VERSION_TEXT + "\nCragmoor (Linux) " + CRAGMOOR_REVISION + "\n");
}

TEST(CommandLine, UsageErrorsEndWithStatusTwo) {
    harness::RunFolder run;
    std::string out;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The bot cases sit right on the limits: 32 is one past the highest number, and 16 bots with
    // 16 players is one more than the 15 that leave a place for a player.
    for (const Case& c : std::vector<Case>{{{"--bogus"}, "unknown option: --bogus"},
                                           {{"--play"}, "a replay file must follow: --play"},
                                           {{"--timedemo"}, "a replay file must follow: --timedemo"},
                                           {{"127.0.0.1"}, "unknown option: 127.0.0.1"},
                                           {{"--lan"}, "go with --host"},
                                           {{"--host", "--bots", "32"}, "--bots takes a number from 0 to 31: 32"},
                                           {{"--host", "--max-players", "x"}, "--max-players takes a number"},
                                           {{"--host", "--bots", "16", "--max-players", "16"},
                                            "--bots takes at most --max-players less one"},
                                           {{"--host", "--mode", "dm"}, "--mode takes ctf or tc: dm"},
                                           {{"--host", "--map"}, "a map file must follow: --map"},
                                           {{"--host", "--seed", "3", "--map", "a.vxl"}, "exclude each other"},
                                           {{"--host", "-zek://127.0.0.1:1"}, "no address or replay"}}) {
        EXPECT_EQ(run_headless(run, c.args, &out), 2) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

// Replay files that cannot be played end the client with status 1 and say
// why, before any frame.
TEST(CommandLine, UnplayableReplaysEndCleanly) {
    harness::XServer x;
    ASSERT_TRUE(x.ok());
    harness::RunFolder run;
    // The first byte is the replay format version and the second the protocol version. Each file
    // spoils one of them: 2 then 3 fails on the format, 1 then 9 on the protocol, and a lone 1
    // ends before the second byte.
    ASSERT_TRUE(harness::write_file(run.file("v2.demo"), std::string("\x02\x03", 2)));
    ASSERT_TRUE(harness::write_file(run.file("p9.demo"), std::string("\x01\x09", 2)));
    ASSERT_TRUE(harness::write_file(run.file("short.demo"), std::string("\x01", 1)));
    struct Case {
        const char* file;
        const char* says;
    };
    for (const Case& c : {Case{"missing.demo", "cannot open 'missing.demo'"},
                          Case{"v2.demo", "unknown replay format version 2"},
                          Case{"p9.demo", "unknown protocol version 9"},
                          Case{"short.demo", "too short for a replay"}}) {
        harness::Process client = harness::start_client(x, run, {"--play", c.file});
        EXPECT_EQ(client.wait_exit(60), 1) << client.output();
        EXPECT_NE(client.output().find(c.says), std::string::npos) << client.output();
    }
}

// The key's value in the desktop entry, "" when missing.
std::string entry_value(const std::string& entry, const std::string& key) {
    std::istringstream in(entry);
    // The key must start the line and be followed at once by "=", so "Exec" does not match
    // "TryExec=". The first match wins, and the value comes back raw, with its escapes still in
    // place.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// An Exec value split into its arguments as a desktop does: the file's
// escapes, then quoting, then field codes ("%%" a literal '%', "%u" kept).
std::string desktop_unescape(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); i++) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            char c = value[++i];
            // Taking the escaped character here moves past both, so an escaped backslash followed
            // by n gives a backslash and an n, not a line break. A character with no special
            // meaning stands for itself.
            text += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            text += value[i];
        }
    }
    return text;
}

std::vector<std::string> exec_arguments(const std::string& value) {
    // The escapes must go first, over the whole value: the quoting rules below apply to the text
    // that results, so a backslash meant for a quoted part is doubled in the file.
    std::string text = desktop_unescape(value);
    std::vector<std::string> out;
    std::string argument;
    // any remembers that a quote was seen, so that "" counts as an empty argument, while a run of
    // blanks gives none.
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // This comes before the quote check so that an escaped quote inside quotes becomes part of
        // the argument instead of ending it.
        if (quoted && c == '\\' && i + 1 < text.size()) {
            argument += text[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !argument.empty())
                out.push_back(argument);
            argument.clear();
            // Both the text and the mark are reset, or a quoted argument would make the next blank
            // add an empty one.
            any = false;
        } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            // "50%% done" becomes "50% done". "%u" has no second percent sign, falls through to
            // the last branch and stays whole for the caller to replace.
            argument += '%';
            i++;
        } else {
            argument += c;
        }
    }
    // The last argument has no blank after it to push it out.
    if (any || !argument.empty())
        out.push_back(argument);
    return out;
}

bool desktop_file_valid(const std::string& path) {
    harness::RunFolder scratch;
    harness::Process validate;
    if (!validate.start({"/usr/bin/desktop-file-validate", path}, scratch.path(), {}, scratch.file("validate.out")))
        return false;
    int code = validate.wait_exit(30);
    // The validator's own words are recorded here, since the caller sees only true or false.
    if (code != 0)
        ADD_FAILURE() << validate.output();
    return code == 0;
}

TEST(DesktopEntry, AFolderWithABlankAQuoteAndAPercentIsQuotedAndEscaped) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char base[] = "/tmp/desktop_entry.XXXXXX";
    ASSERT_TRUE(mkdtemp(base));
    // Each name strains a different layer: percent signs the field codes, quotes, dollar and
    // backquotes the quoting, tabs, backslashes and line ends the escapes. The fifth would add an
    // Exec line of its own if its line breaks were written raw.
    for (std::string name : {"build 50% done", "my \"games\" $HOME `x`", "tab\there", "back\\slash\\n",
                             "new\nExec=/bin/false\nline", "carriage\rreturn"}) {
        SCOPED_TRACE(name);
        std::string run = std::string(base) + "/" + name;
        ASSERT_TRUE(std::filesystem::create_directories(run));
        std::string entry = run + "/cragmoor.desktop";
        harness::Process configure;
        // CMake wants the -D definitions ahead of -P, or the script does not see them.
        ASSERT_TRUE(configure.start({CRAGMOOR_CMAKE, "-DSRC=" CRAGMOOR_SOURCE_DIR "/data/cragmoor.desktop.in", "-DDST=" + entry,
                                     "-DRUN_DIR=" + run, "-P", CRAGMOOR_SOURCE_DIR "/cmake/desktop_entry.cmake"},
                                    base, {}, std::string(base) + "/configure.out"));
        ASSERT_EQ(configure.wait_exit(60), 0) << configure.output();
        EXPECT_TRUE(desktop_file_valid(entry));
        std::string text = harness::read_file(entry);
        // The count catches a name whose line break got into the file unescaped, which the lookups
        // by key could miss because they stop at the first match.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14) << "a line more or less:\n" << text;
        EXPECT_EQ(exec_arguments(entry_value(text, "Exec")), (std::vector<std::string> {run + "/cragmoor", "%u"}));
        // Path and Icon are plain strings, without quoting or field codes, so only the escapes are
        // undone; a doubled percent sign here would be an error.
        EXPECT_EQ(desktop_unescape(entry_value(text, "Path")), run);
        EXPECT_EQ(desktop_unescape(entry_value(text, "Icon")), run + "/png/icon.png");
    }
    std::filesystem::remove_all(base);
}

TEST(DesktopEntry, ValidatesAndStartsTheClientInItsRunFolder) {
    std::string path = harness::run_dir() + "/cragmoor.desktop";
    std::string entry = harness::read_file(path);
    ASSERT_FALSE(entry.empty()) << path;
    EXPECT_TRUE(desktop_file_valid(path));
    EXPECT_EQ(exec_arguments(entry_value(entry, "Exec")), (std::vector<std::string> {harness::run_dir() + "/cragmoor", "%u"}));
    // Compared without undoing escapes, so this holds for a run folder whose path needs none.
    EXPECT_EQ(entry_value(entry, "Path"), harness::run_dir());
    EXPECT_EQ(entry_value(entry, "MimeType"), "x-scheme-handler/zek;");
    EXPECT_EQ(entry_value(entry, "Icon"), harness::run_dir() + "/png/icon.png");
    harness::Image icon;
    ASSERT_TRUE(harness::png_read(harness::run_dir() + "/png/icon.png", &icon));
    EXPECT_EQ(icon.width, 128u);
}

// A link handed over by the desktop: the Exec line with %u replaced joins.
TEST(DesktopEntry, ExecLineWithAGameLinkJoins) {
    harness::XServer x;
    ASSERT_TRUE(x.ok());
    harness::RunFolder run;
    harness::Process server;
    // Set before the start, because the server is later told to quit through its standard input.
    server.with_stdin = true;
    // Port 0 lets the system pick a free port, which the server then reports in its "ready port"
    // line.
    ASSERT_TRUE(server.start({harness::run_dir() + "/cragmoor-server", "--strict", "--port", "0"}, run.path(), {},
                             run.file("server.out")));
    ASSERT_TRUE(server.wait_for_output("ready port ", 30)) << server.output();
    std::string ready = server.output();
    // 11 is the length of "ready port ", so atoi begins at the first digit and stops after the
    // last. The wait above makes sure that the text is there to be found.
    int port = atoi(ready.c_str() + ready.find("ready port ") + 11);
    ASSERT_GT(port, 0);

    std::string entry = harness::read_file(harness::run_dir() + "/cragmoor.desktop");
    std::string exec = entry_value(entry, "Exec");
    std::string link = "zek://127.0.0.1:" + std::to_string(port);
    std::vector<std::string> arguments = exec_arguments(exec);
    ASSERT_EQ(arguments.size(), 2u);
    ASSERT_EQ(arguments[1], "%u");
    std::string program = arguments[0];
    // The entry's own folder is the build's; run the program it names in
    // the test's copy so that the build's run folder stays clean.
    harness::Process client;
    // The link takes the place of "%u" as one whole argument.
    ASSERT_TRUE(client.start({program, link}, run.path(), {"DISPLAY=" + x.display(), "ASAN_OPTIONS=detect_leaks=0"}, run.file("client.out")));
    EXPECT_TRUE(client.wait_for_output("Connection to " + link + " successful", 60)) << client.output();
    client.stop();
    server.send_line("quit");
    // The server gets five seconds to end by itself before it is stopped.
    if (server.wait_exit(5) < 0)
        server.stop();
}

} // namespace

namespace {

// The process's sockets that are neither local (unix) nor kernel (netlink)
// sockets: an unbound UDP socket, for one, is listed in no table but these
// two would not hold it either.
std::vector<std::string> network_sockets(pid_t pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    std::vector<std::string> local;
    struct Table {
        const char* name;
        int inode_column;
    };
    // Columns count from 1. The inode is the seventh field of the unix table, where a path may
    // follow it, and the tenth of the netlink table.
    for (Table t : {Table{"unix", 7}, Table{"netlink", 10}}) {
        std::istringstream in(harness::read_file(proc + "/net/" + t.name));
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string f;
            // The empty body is intended: each round overwrites f, which ends up holding the inode
            // column.
            for (int i = 0; i < t.inode_column && fields >> f; i++) {
            }
            local.push_back(f);
        }
    }
    std::vector<std::string> other;
    std::string fd_dir = proc + "/fd";
    for (const std::string& fd : harness::list_dir(fd_dir)) {
        char target[256];
        // readlink adds no closing zero, so one byte is held back for it. A descriptor closed
        // since the listing gives -1 and is skipped.
        ssize_t n = readlink((fd_dir + "/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        std::string t = target;
        if (t.rfind("socket:[", 0) != 0)
            continue;
        // "socket:[" is 8 characters and the closing bracket one more: "socket:[12345]" has 14,
        // and 14 - 9 leaves the 5 digits.
        std::string inode = t.substr(8, t.size() - 9);
        if (std::find(local.begin(), local.end(), inode) == local.end())
            other.push_back(t);
    }
    return other;
}

TEST(CommandLine, PlaybackOpensNoNetworkSocket) {
    harness::XServer x;
    ASSERT_TRUE(x.ok());
    harness::RunFolder run;
    // Two chat lines from the server, a second apart.
    std::string file("\x01\x03", 2);
    auto record = [&](float t, const std::string& message) {
        char header[6];
        // A record is the time as a four-byte float, the message length in two bytes, low byte
        // first, then the message. A length of 21 is stored as 0x15 0x00.
        memcpy(header, &t, 4);
        header[4] = (char)(message.size() & 0xFF);
        header[5] = (char)(message.size() >> 8);
        file += std::string(header, 6) + message;
    };
    // The length is given because the message holds zero bytes: 3 bytes ahead of the text, 17 of
    // text and the closing zero make 21. Without it the string would end after its first byte.
    record(0.0f, std::string("\x11\x00\x00replayed line one\0", 21));
    record(1.0f, std::string("\x11\x00\x00replayed line two\0", 21));
    ASSERT_TRUE(harness::write_file(run.file("two.demo"), file));
    harness::Process client = harness::start_client(x, run, {"--play", "two.demo"});
    // The second line is due a second into the replay, so the sockets are looked at once playback
    // is really under way.
    ASSERT_TRUE(client.wait_for_output("replayed line two", 60)) << client.output();
    EXPECT_EQ(network_sockets(client.id()), std::vector<std::string>{}) << "playback must talk to no one";
    // A client that had already ended would also show no sockets, so the empty list counts only if
    // it is still running.
    EXPECT_TRUE(client.running());
    client.stop();
}

} // namespace
