// The calls that differ between systems (base/system.h, base/socket.h,
// base/process.h), run the same on Linux and, cross-built, under Wine.
#include "base/process.h"
#include "base/socket.h"
#include "base/system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Runs the system, socket and process wrappers against real files, a loopback connection and real
// child processes. For the process tests the program starts itself again through self_path: main
// sees --child and hands over to child_main, which prints a ready line and then waits for the end
// of its input or sleeps. The parent reads that line, closes the input and watches how the child
// ends. Sockets and child output are read without blocking, so the loops that wait for them retry
// until a deadline.
std::string self_path; // this program, started again as the child

// The marker keeps a missing file apart from an empty one, which gives an empty string.
std::string read_text(const std::string& path) {
    FILE* f = system_open_file(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

void write_text(const std::string& path, const std::string& text) {
    int fd = system_create_fresh(path.c_str(), 0644);
    ASSERT_GE(fd, 0) << path;
    // The stream takes over the descriptor, so the fclose below closes both.
    FILE* f = fdopen(fd, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    EXPECT_TRUE(system_sync_file(f));
    fclose(f);
}

// A folder whose name has a space and characters past ASCII, as a player's
// own folder may.
std::string awkward_folder() {
    std::string folder = "system test folder \xC3\xBC\xE2\x82\xAC";
    // The folder stays behind after a test, so later callers and later runs meet it again; making
    // it must succeed then too.
    EXPECT_TRUE(system_make_dir(folder.c_str()));
    EXPECT_TRUE(system_make_dir(folder.c_str())) << "an existing folder is no failure";
    return folder;
}

TEST(System, ReplacesAnExistingFileWholeInAFolderWithAnAwkwardName) {
    std::string folder = awkward_folder();
    std::string target = folder + "/config.ini";
    std::string temporary = target + ".tmp";
    write_text(target, "old\r\n");
    // Text mode on Windows would turn "\n" into "\r\n" and can take 0x1a for the end of the file,
    // so these bytes show that the streams are binary.
    write_text(temporary, "new\r\n\x1a binary\n");
    ASSERT_TRUE(system_replace_file(temporary.c_str(), target.c_str()));
    EXPECT_EQ(read_text(target), "new\r\n\x1a binary\n") << "written and replaced byte for byte";
    EXPECT_EQ(read_text(temporary), "<missing>");
    EXPECT_FALSE(system_replace_file(temporary.c_str(), target.c_str())) << "nothing to move";
    // A failed replacement must leave the target as it was.
    EXPECT_EQ(read_text(target), "new\r\n\x1a binary\n");

    std::string resolved = system_real_path(target);
    EXPECT_TRUE(system_path_is_absolute(resolved.c_str())) << resolved;
    EXPECT_NE(resolved.find(folder + "/config.ini"), std::string::npos) << resolved;
    EXPECT_EQ(system_real_path(folder + "/none"), "");
    system_remove_file(target.c_str());
}

TEST(System, CreatesANewFileOnlyWhenNoneHasTheName) {
    std::string path = awkward_folder() + "/shot.png";
    // A file left by an interrupted run would make the first creation fail.
    system_remove_file(path.c_str());
    FILE* first = system_create_new_file(path.c_str());
    ASSERT_NE(first, nullptr);
    fclose(first);
    EXPECT_EQ(system_create_new_file(path.c_str()), nullptr);
    system_remove_file(path.c_str());
}

TEST(System, KnowsWhereItRunsFrom) {
    std::string dir = system_program_dir();
    EXPECT_TRUE(system_path_is_absolute(dir.c_str())) << dir;
    EXPECT_FALSE(system_path_is_absolute("relative/path"));
    EXPECT_FALSE(system_path_is_absolute(nullptr));
    EXPECT_TRUE(strcmp(system_name(), "Linux") == 0 || strcmp(system_name(), "Windows") == 0);
}

// Loopback only: a listener, a connection, bytes both ways, the would-block
// answer of an empty non-blocking socket.
TEST(Socket, TalksOverLoopbackWithoutBlocking) {
    ASSERT_TRUE(socket_startup());
    int listener = socket_open(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    socket_reuse_address(listener);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    // Port 0 lets the system pick a free port; getsockname below writes it back into a, which
    // connect then uses.
    a.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(bind(listener, (sockaddr*)&a, sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof a;
    getsockname(listener, (sockaddr*)&a, &length);

    int client = socket_open(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    // Over loopback a non-blocking connect may finish at once or still be under way, and both are
    // accepted.
    if (connect(client, (sockaddr*)&a, sizeof a) != 0) {
        EXPECT_TRUE(socket_again()) << "a non-blocking connect is in progress";
    }
    int server = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server < 0 && std::chrono::steady_clock::now() < deadline) {
        server = socket_accept(listener);
        if (server < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(server, 0);
    // A socket becomes writable when its connect has ended, well or badly; the pending error then
    // tells which.
    pollfd p {};
    p.fd = client;
    p.events = POLLOUT;
    EXPECT_EQ(socket_poll(&p, 1, 20000), 1);
    EXPECT_EQ(socket_pending_error(client), 0);

    char buffer[16];
    // -1 alone does not tell an empty socket from a broken one, so socket_again is asked right
    // after the call.
    EXPECT_EQ(socket_receive(server, buffer, sizeof buffer), -1);
    EXPECT_TRUE(socket_again()) << "nothing sent yet: would block";
    EXPECT_EQ(socket_send(client, "HELLO", 5), 5);
    long got = -1;
    while (got < 0 && std::chrono::steady_clock::now() < deadline) {
        got = socket_receive(server, buffer, sizeof buffer);
        if (got < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(got, 5);
    EXPECT_EQ(std::string(buffer, 5), "HELLO");
    socket_close(client);
    // Without this reset got would still be 5 and the loop would not run. Here -1 means try again
    // and 0 means the peer has closed.
    got = -1;
    while (got < 0 && std::chrono::steady_clock::now() < deadline)
        got = socket_receive(server, buffer, sizeof buffer);
    EXPECT_EQ(got, 0) << "the peer's close reads as the end";
    socket_close(server);
    socket_close(listener);
}

// A line as the child printed it, its end of line as "\n" (a Windows
// child's text streams write "\r\n").
std::string plain(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Returns what has arrived once it holds a line end, or whatever came within 30 seconds. Text
// after the line end would be included, so the callers' exact comparisons also show that nothing
// follows the ready line.
std::string read_line(Process* p) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[64];
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        long n = process_read(p, buffer, sizeof buffer);
        if (n > 0)
            line.append(buffer, (size_t)n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return plain(line);
}

TEST(Process, AChildEndsWhenItsInputCloses) {
    std::string log = awkward_folder() + "/child.log";
    Process p;
    ASSERT_TRUE(process_start({self_path, "--child", "until-end-of-input"}, log.c_str(), &p));
    EXPECT_GT(p.id, 0);
    // Waiting for this line makes sure that the child is running before its state is tested.
    EXPECT_EQ(read_line(&p), "ready port 1\n");
    ProcessEnd end;
    // A timeout of 0 asks once without waiting.
    EXPECT_FALSE(process_wait(&p, 0, &end)) << "it waits for its input";
    process_close_input(&p);
    ASSERT_TRUE(process_wait(&p, 30, &end));
    EXPECT_FALSE(end.signalled);
    // 3 is the value child_main returns after its input ends; the lingering path returns 0.
    EXPECT_EQ(end.code, 3);
    process_release(&p);
    EXPECT_EQ(plain(read_text(log)), "child's error stream\n");
}

TEST(Process, AChildThatLingersIsEnded) {
    Process p;
    ASSERT_TRUE(process_start({self_path, "--child", "linger"}, "child-linger.log", &p));
    EXPECT_EQ(read_line(&p), "ready port 1\n");
    process_close_input(&p);
    ProcessEnd end;
    // This child does not read its input, so closing it has no effect within 0.2 seconds.
    EXPECT_FALSE(process_wait(&p, 0.2, &end));
    process_kill(&p);
    // The child sleeps for 120 seconds, so an end within 30 comes from the kill and not from its
    // own return.
    EXPECT_TRUE(process_wait(&p, 30, &end));
    process_release(&p);
    EXPECT_EQ(p.id, -1);
}

TEST(Process, AMissingProgramIsAFailureWithNothingLeftOpen) {
    Process p;
    EXPECT_FALSE(process_can_run("no-such-program"));
    EXPECT_FALSE(process_start({"./no-such-program" + process_program_file("")}, "child-missing.log", &p));
    // With -1 in these fields there is nothing to release, and the test ends without
    // process_release.
    EXPECT_EQ(p.id, -1);
    EXPECT_EQ(p.input, -1);
    EXPECT_EQ(p.output, -1);
}

int child_main(const std::string& how) {
    std::cerr << "child's error stream" << std::endl;
    // std::endl flushes. Output to a pipe is otherwise buffered, and the lingering child would
    // hold the line back while it sleeps.
    std::cout << "ready port 1" << std::endl;
    if (how == "linger") {
        std::this_thread::sleep_for(std::chrono::seconds(120));
        return 0;
    }
    std::string rest;
    // The lines are thrown away; the loop ends when the parent closes its end of the pipe.
    while (std::getline(std::cin, rest)) {
    }
    return 3;
}

} // namespace

int main(int argc, char** argv) {
    self_path = system_program_dir() + "/" + process_program_file("test_system");
    // This comes before the tests are set up, since a child that ran them would start children of
    // its own.
    if (argc == 3 && strcmp(argv[1], "--child") == 0)
        return child_main(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
