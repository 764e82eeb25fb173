// The small services: lists, log lines, files, the program's clock and its
// random numbers.
#include "base/clock.h"
#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/random.h"
#include "base/system.h"

#include "harness.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// Every digit as '9', so that a log line's time stamp compares as its shape.
std::string digits_as_nines(std::string s) {
    for (char& c : s)
        if (c >= '0' && c <= '9') c = '9';
    return s;
}

struct Twelve {
    int a, b, c;
};

TEST(List, GrowsAndShrinksInStepsOf64) {
    List list;
    list_create(&list, sizeof(Twelve));
    EXPECT_TRUE(list_created(&list));
    EXPECT_EQ(list.allocated, 0);
    for (int i = 0; i < 64; i++) {
        Twelve t {i, i * 2, i * 3};
        list_add(&list, &t);
    }
    EXPECT_EQ(list.allocated, 768);
    list_add(&list, nullptr);
    EXPECT_EQ(list.allocated, 1536);
    EXPECT_EQ(list_at<Twelve>(&list, 64)->b, 0); // zero-filled
    // Removing keeps the storage while 32 or more were present before.
    while (list_size(&list) > 32)
        list_remove(&list, 0);
    EXPECT_EQ(list.allocated, 1536);
    list_remove(&list, 0); // 32 present before this removal
    EXPECT_EQ(list.allocated, 1536);
    list_remove(&list, 0); // 31 present: shrinks one step
    EXPECT_EQ(list.allocated, 768);
    EXPECT_EQ(list_size(&list), 30);
    // Order is kept: 35 removed from the front, the rest in order.
    EXPECT_EQ(list_at<Twelve>(&list, 0)->a, 35);
    free(list.elements);
}

TEST(List, ClearLeavesRoomFor64AndRemoveKeepsOrder) {
    List list;
    list_create(&list, sizeof(int));
    for (int i = 0; i < 640; i++)
        list_add(&list, &i);
    list_remove(&list, 639);
    list_remove(&list, 5);
    EXPECT_EQ(*list_at<int>(&list, 5), 6);
    list_clear(&list);
    EXPECT_EQ(list.allocated, 64 * 4);
    EXPECT_EQ(list_size(&list), 0);
    free(list.elements);
}

// Equal elements keep their order, whatever the C library's qsort does (the
// key bindings' table relies on it: the first key of an action is the one
// shown).
TEST(List, SortKeepsEqualElementsInTheirOrder) {
    struct Pair {
        int key, added;
    };
    List list;
    list_create(&list, sizeof(Pair));
    for (int i = 0; i < 300; i++) {
        Pair p {(i * 7) % 3, i};
        list_add(&list, &p);
    }
    list_sort(&list, [](const void* a, const void* b) {
        return ((const Pair*)a)->key - ((const Pair*)b)->key;
    });
    for (int i = 1; i < list_size(&list); i++) {
        const Pair* before = list_at<Pair>(&list, i - 1);
        const Pair* p = list_at<Pair>(&list, i);
        ASSERT_TRUE(before->key < p->key || (before->key == p->key && before->added < p->added)) << i;
    }
    free(list.elements);
}

// Log lines as the file receives them.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        file = system_open_file(path().c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        log_set_file(file);
    }
    void TearDown() override {
        log_set_file(nullptr);
        fclose(file);
        log_set_level(LOG_TRACE);
    }
    std::string contents() { return harness::read_stream(file); }
    std::string path() const { return run.file("log.txt"); }
    harness::RunFolder run {"", false};
    FILE* file = nullptr;
};

TEST_F(LogFile, LineFormatAndThreshold) {
    log_set_level(LOG_INFO);
    log_message(LOG_DEBUG, "quiet.cpp", 1, "dropped");
    log_message(LOG_TRACE, "quiet.cpp", 2, "dropped");
    log_message(LOG_WARN, "net.cpp", 12, "low %s", "ammo");
    log_message(LOG_ERROR, "net.cpp", 34, "gone");
    std::string text = contents();
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_EQ(digits_as_nines(text), "9999-99-99 99:99:99 WARN  net.cpp:99: low ammo\n"
                                     "9999-99-99 99:99:99 ERROR net.cpp:99: gone\n");
    EXPECT_NE(text.find(" net.cpp:12: low"), std::string::npos) << text;
    EXPECT_NE(text.find(" net.cpp:34: gone"), std::string::npos) << text;
}

TEST_F(LogFile, ControlBytesAreEscaped) {
    log_message(LOG_INFO, "chat.cpp", 5, "%s", "red\033[31m bell\a\r\nnext");
    std::string text = contents();
    EXPECT_NE(text.find("red\\x1B[31m bell\\x07\\x0D\\x0Anext\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\033'), std::string::npos);
}

// A client killed by a signal runs no exit handler: each line must already be
// in the file, not in the stream's buffer.
TEST_F(LogFile, EachLineIsInTheFileAtOnce) {
    log_message(LOG_INFO, "main.cpp", 1, "Game started!");
    // Opened again by name, the file shows what the system has, never what
    // a stream's buffer still holds.
    EXPECT_NE(harness::read_file(path()).find("main.cpp:1: Game started!\n"), std::string::npos);
}

// The console line, as a redirected stderr receives it: no colours.
TEST(Log, ConsoleLineFormat) {
    FILE* capture = tmpfile();
    ASSERT_NE(capture, nullptr);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    log_set_level(LOG_TRACE);
    log_message(LOG_INFO, "main.cpp", 42, "Game %s!", "started");
    log_message(LOG_ERROR, "net.cpp", 7, "gone");
    log_message(LOG_WARN, "x.cpp", 1, "tab\there");
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text = harness::read_stream(capture);
    fclose(capture);
    EXPECT_EQ(digits_as_nines(text), "99:99:99 INFO  main.cpp:99: Game started!\n"
                                     "99:99:99 ERROR net.cpp:9: gone\n"
                                     "99:99:99 WARN  x.cpp:9: tab\\x99here\n");
    EXPECT_NE(text.find(" main.cpp:42: "), std::string::npos) << text;
    EXPECT_NE(text.find(" net.cpp:7: "), std::string::npos) << text;
    EXPECT_NE(text.find("tab\\x09here"), std::string::npos) << text;
}

// Lines from many threads at once reach the file whole, one per message.
TEST_F(LogFile, ConcurrentLinesStayWhole) {
    log_set_level(LOG_INFO);
    constexpr int THREADS = 8, LINES = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; i++)
                log_message(LOG_INFO, "worker.cpp", t, "thread %d line %d %s", t, i, std::string(40, 'a' + t).c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::string text = contents();
    const std::string stamp = "9999-99-99 99:99:99 INFO  worker.cpp:";
    std::vector<int> next(THREADS, 0);
    size_t start = 0, count = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string one = text.substr(start, end - start);
        ASSERT_EQ(digits_as_nines(one.substr(0, stamp.size())), stamp) << one;
        int file_line = -1, t = -1, i = -1, used = 0;
        char letters[41] = {};
        ASSERT_EQ(sscanf(one.c_str() + stamp.size(), "%d: thread %d line %d %40[a-h]%n", &file_line, &t, &i, letters, &used), 4)
            << one;
        ASSERT_EQ(one.size(), stamp.size() + used) << one;
        ASSERT_TRUE(t >= 0 && t < THREADS) << one;
        EXPECT_EQ(file_line, t);
        EXPECT_EQ(std::string(letters), std::string(40, 'a' + t));
        EXPECT_EQ(i, next[t]++); // each thread's lines in its order
        count++;
        start = end + 1;
    }
    EXPECT_EQ(count, (size_t)THREADS * LINES);
}

// A failed allocation on the main thread exits through the exit handlers;
// on a worker it ends the process without them, since the main thread is
// still using what they would tear down.
TEST(LogDeathTest, FatalAllocationOffTheMainThreadSkipsTheExitHandlers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            atexit([] { fputs("exit handlers ran\n", stderr); });
            log_fatal_alloc("test.cpp", "main_job", 5);
        },
        ::testing::ExitedWithCode(1), "Critical error: memory allocation failed \\(main_job:5\\)(.|\n)*exit handlers ran");
    EXPECT_EXIT(
        {
            atexit([] { fputs("exit handlers ran\n", stderr); });
            std::thread worker([] { log_fatal_alloc("test.cpp", "worker_job", 7); });
            worker.join();
        },
        ::testing::ExitedWithCode(1), "Critical error: memory allocation failed \\(worker_job:7\\)\n$");
}

TEST(File, LoadSizeAndTests) {
    harness::RunFolder run {"", false};
    std::string empty = run.file("empty.bin");
    harness::write_file(empty, "");
    int size = -1;
    unsigned char* data = file_load(empty.c_str(), &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(data[0], 0);
    free(data);
    EXPECT_EQ(file_size(run.file("missing").c_str()), 0);
    EXPECT_EQ(file_size(run.path().c_str()), 0); // a directory has no size
    EXPECT_TRUE(file_exists(run.path().c_str()));
    EXPECT_FALSE(file_dir_exists(empty.c_str()));
    EXPECT_TRUE(file_dir_exists(run.path().c_str()));
    const unsigned char bytes[] = {0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0x01};
    EXPECT_FLOAT_EQ(read_le_float(bytes, 0), 1.0f);
    EXPECT_EQ(read_le16(bytes, 4), 0xFFFE);
    EXPECT_EQ(read_le32(bytes, 3), (int32_t)0x01FFFE3F);
    EXPECT_EQ(read_u8(bytes, 6), 1);
}

TEST(File, LoadOfMissingFileIsFatal) {
    EXPECT_EXIT(file_load("/nonexistent/config.ini"), ::testing::ExitedWithCode(1),
                "ERROR: failed to open '/nonexistent/config.ini', exiting");
    // A directory opens as a stream too, but is no file to load.
    harness::RunFolder run {"", false};
    std::string dir = run.file("config.ini");
    ASSERT_TRUE(system_make_dir(dir.c_str()));
    EXPECT_EXIT(file_load(dir.c_str()), ::testing::ExitedWithCode(1), "ERROR: failed to open '.*config.ini', exiting");
}

TEST(File, OnlyWebAddressesAreOpened) {
    EXPECT_TRUE(file_url_allowed("http://example.invalid/news/"));
    EXPECT_TRUE(file_url_allowed("https://example.invalid/"));
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-help", "", "HTTP//x", "ftp://x"})
        EXPECT_FALSE(file_url_allowed(bad)) << bad;
}

TEST(Random, FirstValues) {
    // seed = seed * 214013 + 2531011 from 1, the high 15 bits each time
    EXPECT_EQ(random_next(), 41);
    EXPECT_EQ(random_next(), 18467);
    EXPECT_EQ(random_next(), 6334);
    EXPECT_EQ(random_next(), 26500);
}

// The program's clock runs by itself (no window system needed), never goes
// back, and a test may hold it at a moment and let it run again.
TEST(Clock, RunsOnItsOwnHoldsForATestAndRunsOnFromTheRealTime) {
    int64_t a = clock_ms();
    int64_t deadline = a + 10000; // generous: only that it moves at all
    while (clock_ms() == a && clock_ms() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(clock_ms(), a);
    EXPECT_GE(clock_us() / 1000, a);

    clock_hold(64800000); // 18 hours in
    EXPECT_EQ(clock_ms(), 64800000);
    EXPECT_EQ(clock_us(), 64800000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(clock_ms(), 64800000) << "held while the test draws";
    clock_run();
    EXPECT_GE(clock_ms(), a);
    EXPECT_LT(clock_ms(), 64800000);
}

// Spans and animation times keep a millisecond however long the program ran.
TEST(Clock, SpansAndAnimationsKeepAMillisecondAfterEighteenHours) {
    const int64_t late = 64800000;
    EXPECT_FLOAT_EQ(clock_seconds_between(late, late + 50), 0.05f);
    EXPECT_FLOAT_EQ(clock_seconds_between(late + 50, late), -0.05f);
    EXPECT_EQ(clock_ms_of(0.05), 50);
    EXPECT_EQ(clock_ms_of(-0.3), -300);
    // The animation clock wraps where every animation is a whole number of
    // periods: the same phase before and after, a millisecond apart.
    EXPECT_NEAR(clock_animation_seconds(late + 1) - clock_animation_seconds(late), 0.001f, 0.0003f);
    EXPECT_FLOAT_EQ(clock_animation_seconds(14400000), 0.0f);
    EXPECT_NEAR(clock_animation_seconds(14399999), 14399.999f, 0.001f);
    EXPECT_FLOAT_EQ(clock_animation_seconds(-1), clock_animation_seconds(14399999));
}

} // namespace
