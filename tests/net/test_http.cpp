// The HTTP client against a scripted server on loopback.
#include "harness.h"
#include "base/socket.h"
#include "net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Reads the steady clock, so changes to the wall clock cannot move a deadline. Only differences
// between two results mean anything.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Accepts one connection, reads the request up to its blank line, then
// sends `reply` in pieces of `piece` bytes (all at once when 0) and closes;
// with `silent` it never answers and holds the connection until the end.
class ScriptedServer {
public:
    // Binds and listens before the thread starts, so port() and url() are valid as soon as the
    // object exists. A client may connect before serve() reaches its accept, because the listen
    // backlog holds the connection.
    explicit ScriptedServer(std::string reply, size_t piece = 0, bool silent = false)
        : reply_(std::move(reply)), piece_(piece), silent_(silent) {
        socket_startup();
        listener_ = socket_open(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socket_reuse_address(listener_);
        // The port in `a` is still 0 here, which makes the system pick a free one; getsockname
        // below reads back which.
        bind(listener_, (sockaddr*)&a, sizeof a);
        listen(listener_, 4);
        socklen_t length = sizeof a;
        getsockname(listener_, (sockaddr*)&a, &length);
        port_ = ntohs(a.sin_port);
        // Started in the body rather than in the initializer list: stop_, served_ and request_ are
        // declared after thread_ and would not be constructed yet when serve() used them.
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ must be set before the join, since a silent server, or one nobody connected to, ends
    // only on that flag. The listener is closed after the join because serve() may still be
    // polling it.
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        socket_close(listener_);
    }
    int port() const { return port_; }
    bool served() const { return served_; }
    // Sleeps without polling the client, so call it once the request is done or is being driven
    // elsewhere. The reply goes out only after served_ is set, so after REQUEST_DONE this returns
    // without waiting.
    std::string request() {
        while (!served_ && !stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return request_;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    // Sockets here are non-blocking (base's): each call waits for its turn.
    bool wait_for(int s, short events) {
        // Polls in slices of 10 ms so that stop_ is noticed soon after the destructor sets it. A
        // false result therefore means the server is shutting down, not that a time limit passed.
        while (!stop_) {
            pollfd p {};
            p.fd = s;
            p.events = events;
            if (socket_poll(&p, 1, 10) > 0)
                return true;
        }
        return false;
    }
    bool wait_readable(int s) { return wait_for(s, POLLIN); }
    // A send may take only part of the data, so the loop goes on from `sent`. False means a real
    // error, or a stop while waiting for room.
    bool send_all(int c, const char* data, size_t size) {
        for (size_t sent = 0; sent < size;) {
            long n = socket_send(c, data + sent, size - sent);
            // When the socket was merely full and has room again, control falls through with n
            // still negative: nothing is added to `sent`, and the same bytes are tried again.
            if (n < 0 && !(socket_again() && wait_for(c, POLLOUT)))
                return false;
            if (n > 0)
                sent += (size_t)n;
        }
        return true;
    }
    void serve() {
        int c = -1;
        // Accept can still return a negative value after a successful poll, hence the loop. It
        // leaves with c < 0 only when stop_ is set, and then there is no connection to close.
        while (c < 0 && wait_readable(listener_))
            c = socket_accept(listener_);
        if (c < 0)
            return;
        std::string got;
        char buffer[1024];
        // The search covers everything received so far, so a blank line cut in two by separate
        // receives is still found.
        while (got.find("\r\n\r\n") == std::string::npos && wait_readable(c)) {
            long n = socket_receive(c, buffer, sizeof buffer);
            // Has to come before the n <= 0 test, which would otherwise take "nothing there yet"
            // for the end of the connection.
            if (n < 0 && socket_again())
                continue;
            if (n <= 0)
                break;
            got.append(buffer, (size_t)n);
        }
        request_ = got;
        // Set after request_ is written: the atomic store publishes the string to request(), which
        // reads it without a lock once it sees the flag.
        served_ = true;
        if (silent_) {
            // Keeps the connection open without a byte, so the client sees neither data nor a
            // close.
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            // With 10 bytes of reply and a piece of 4, the sends are 4, 4 and 2. An empty reply
            // gives a step of 0, which is harmless because the loop body never runs; the client
            // then sees just a close.
            size_t step = piece_ ? piece_ : reply_.size();
            for (size_t at = 0; at < reply_.size() && !stop_; at += step) {
                if (!send_all(c, reply_.data() + at, std::min(step, reply_.size() - at)))
                    break;
            }
        }
        // The scripted replies carry no length header, so this close is what tells the client that
        // the body is complete.
        socket_close(c);
    }

    std::string reply_;
    size_t piece_;
    bool silent_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_ {false};
    std::atomic<bool> served_ {false};
    std::string request_;
};

// Polls until the request leaves pending or `seconds` pass.
int poll_until_done(HttpRequest* r, double seconds = 10) {
    // When the time runs out the result is still REQUEST_PENDING, so a stuck request fails the
    // caller's comparison instead of hanging the test. The status is polled before the clock is
    // checked, so there is at least one poll.
    double end = now_seconds() + seconds;
    int status;
    while ((status = http_request_poll(r)) == REQUEST_PENDING && now_seconds() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return status;
}

// Refused addresses leave out the last three fields, which are then null; the loop skips to the
// next case before it would read them.
struct SplitCase {
    const char* url;
    bool ok;
    const char* host;
    const char* port;
    const char* resource;
};

TEST(HttpUrl, SplitsHostPortAndResource) {
    // The host buffer below has 256 bytes: 255 characters and the terminator fit, 256 characters
    // do not.
    const std::string long_host(256, 'h');
    const std::string longest_host(255, 'h');
    // Ports 0 and 65536 sit just outside the valid 1 to 65535. A space or a line break is refused
    // because host and resource are copied into the request text, where it would split the request
    // line or add a header.
    const SplitCase cases[] = {
        {"http://example.test", true, "example.test", "80", ""},
        {"http://example.test/", true, "example.test", "80", "/"},
        {"http://127.0.0.1:8080/cg/news/", true, "127.0.0.1", "8080", "/cg/news/"},
        {"http://127.0.0.1:8080", true, "127.0.0.1", "8080", ""},
        // The host ends at whichever of ':' and '/' comes first.
        {"http://h/a:b", true, "h", "80", "/a:b"},
        {"https://example.test/", false},
        {"HTTP://example.test/", false},
        {"ftp://example.test/", false},
        {"http:/example.test/", false},
        {"http://", false},
        {"http://:80/", false},
        {"http://h:/", false},
        {"http://h:0/", false},
        {"http://h:65536/", false},
        {"http://h:8o/", false},
        {"http://h:0000000000000080/", false}, // 16 characters of port
        {"http://h p/", false},
        {"http://h/\r\nX: y", false},
    };
    for (const SplitCase& c : cases) {
        char host[256], port[16], resource[256];
        SCOPED_TRACE(c.url);
        ASSERT_EQ(http_split_url(c.url, host, port, resource, sizeof resource), c.ok);
        if (!c.ok)
            continue;
        EXPECT_STREQ(host, c.host);
        EXPECT_STREQ(port, c.port);
        EXPECT_STREQ(resource, c.resource);
    }
    char host[256], port[16], resource[256];
    EXPECT_FALSE(http_split_url(("http://" + long_host + "/").c_str(), host, port, resource, sizeof resource));
    EXPECT_TRUE(http_split_url(("http://" + longest_host + "/").c_str(), host, port, resource, sizeof resource));
    EXPECT_EQ(http_request_start("https://127.0.0.1/", 0), nullptr);
    EXPECT_EQ(http_request_start(nullptr, 0), nullptr);
}

TEST(Http, FetchesADocumentAndSendsTheRequestLine) {
    ScriptedServer server("HTTP/1.0 200 OK\r\nServer: t\r\nContent-Type: application/json\r\n\r\n[1, 2]");
    HttpRequest* r = http_request_start(server.url("/serverlist.json").c_str(), 7);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(poll_until_done(r), REQUEST_DONE);
    // Compares the whole text, so an added header would fail here too. The Host line carries the
    // port as it stood in the address.
    EXPECT_EQ(server.request(),
              "GET /serverlist.json HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
    EXPECT_EQ(r->status_code, 200);
    EXPECT_STREQ(r->reason, "OK");
    EXPECT_STREQ(r->content_type, "application/json");
    EXPECT_EQ(std::string(r->response, r->response_size), "[1, 2]");
    // The terminator lies just past the counted bytes: response_size is 6 for "[1, 2]" and
    // response[6] is 0.
    EXPECT_EQ(r->response[r->response_size], 0);
    EXPECT_EQ(r->user_value, 7);
    http_request_free(r);
}

TEST(Http, AnAddressEndingAfterTheHostAsksForAnEmptyResource) {
    ScriptedServer server("HTTP/1.0 200 OK\r\n\r\nx");
    HttpRequest* r = http_request_start(server.url("").c_str(), 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(poll_until_done(r), REQUEST_DONE);
    // The two spaces are the ones on either side of the resource, with nothing between them.
    EXPECT_EQ(server.request().substr(0, 16), "GET  HTTP/1.0\r\nH");
    http_request_free(r);
}

TEST(Http, ALongResourceGoesIntoAnAllocatedRequest) {
    ScriptedServer server("HTTP/1.0 200 OK\r\n\r\n");
    std::string path = "/" + std::string(600, 'p');
    HttpRequest* r = http_request_start(server.url(path).c_str(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->long_request_text, nullptr);
    ASSERT_EQ(poll_until_done(r), REQUEST_DONE);
    // The path is 601 characters; 4 is the length of "GET " and 10 that of " HTTP/1.0" with its
    // carriage return, 615 in all.
    EXPECT_EQ(server.request().substr(0, 4 + path.size() + 10), "GET " + path + " HTTP/1.0\r");
    EXPECT_EQ(r->response_size, 0u);
    http_request_free(r);
}

// A code of 0 with an empty reason and type is expected where the header is incomplete or its
// status line is not accepted. A well-formed refusal such as 404 fails too but keeps all three for
// the caller.
struct ReplyCase {
    const char* name;
    std::string reply;
    int status;
    int code;
    const char* reason;
    const char* type;
};

TEST(Http, ResponsesEndAsTheirStatusLineSays) {
    // 299 and 300 mark the upper edge of success. 2147483649 is INT_MAX + 2, which a plain
    // conversion to int could overflow. In "spaces in the body" the status line has no spaces, and
    // those after the blank line must not be used in their place.
    const ReplyCase cases[] = {
        {"404", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\ngone", REQUEST_FAILED, 404, "Not Found",
         "text/html"},
        {"300 fails", "HTTP/1.0 300 Multiple Choices\r\n\r\n", REQUEST_FAILED, 300, "Multiple Choices", ""},
        {"299 succeeds", "HTTP/1.0 299 Fine\r\n\r\n", REQUEST_DONE, 299, "Fine", ""},
        {"no blank line", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", REQUEST_FAILED, 0, "", ""},
        {"one space", "HTTP/1.0 200\r\n\r\nbody", REQUEST_FAILED, 0, "", ""},
        // The status line and the content type come from the header only.
        {"type in the body", "HTTP/1.0 200 OK\r\n\r\nContent-Type: evil\r\n", REQUEST_DONE, 200, "OK", ""},
        {"spaces in the body", "HTTP/1.0\r\n\r\n 500 x\r\n", REQUEST_FAILED, 0, "", ""},
        {"no type space", "HTTP/1.0 200 OK\r\nContent-Type:a\r\n\r\n", REQUEST_DONE, 200, "OK", ""},
        {"empty", "", REQUEST_FAILED, 0, "", ""},
        // Only three digits make a status, and only 2xx is success.
        {"past INT_MAX", "HTTP/1.0 2147483649 OK\r\n\r\nbody", REQUEST_FAILED, 0, "", ""},
        {"four digits", "HTTP/1.0 2000 OK\r\n\r\nbody", REQUEST_FAILED, 0, "", ""},
        {"letters", "HTTP/1.0 2x0 OK\r\n\r\nbody", REQUEST_FAILED, 0, "", ""},
        {"two digits", "HTTP/1.0 20 OK\r\n\r\nbody", REQUEST_FAILED, 0, "", ""},
        {"informational", "HTTP/1.0 100 Continue\r\n\r\n", REQUEST_FAILED, 100, "Continue", ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own server, since one accepts a single connection.
        ScriptedServer server(c.reply);
        HttpRequest* r = http_request_start(server.url("/x").c_str(), 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(poll_until_done(r), c.status);
        EXPECT_EQ(r->status_code, c.code);
        EXPECT_STREQ(r->reason, c.reason);
        EXPECT_STREQ(r->content_type, c.type);
        http_request_free(r);
    }
}

TEST(Http, LargeAndTrickledBodiesArriveWhole) {
    std::string big(200 * 1024, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 1. A lost, doubled or misplaced block therefore shows up. The body also contains zero
    // bytes, so it has to be compared by length and not as a C string.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 7 + i / 251);
    struct Case {
        std::string body;
        size_t piece;
    } cases[] = {{big, 0}, {"[{\"name\": \"one byte at a time\"}]", 1}};
    // The piece size applies to the whole reply, so in the second case the header is sent byte by
    // byte as well.
    for (const Case& c : cases) {
        ScriptedServer server("HTTP/1.0 200 OK\r\nContent-Type: x\r\n\r\n" + c.body, c.piece);
        HttpRequest* r = http_request_start(server.url("/").c_str(), 0);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(poll_until_done(r), REQUEST_DONE);
        ASSERT_EQ(r->response_size, c.body.size());
        EXPECT_EQ(std::string(r->response, r->response_size), c.body);
        EXPECT_EQ(r->response[r->response_size], 0);
        EXPECT_GE(r->data_capacity, r->data_size + 1);
        http_request_free(r);
    }
}

TEST(Http, AResponseOverTheCapFails) {
    // The body alone equals the limit and the 19 bytes of header take the reply past it.
    std::string reply = "HTTP/1.0 200 OK\r\n\r\n" + std::string(HTTP_RESPONSE_LIMIT, 'a');
    ScriptedServer server(reply);
    HttpRequest* r = http_request_start(server.url("/").c_str(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(poll_until_done(r, 60), REQUEST_FAILED);
    // The failure has to come from refusing to grow the buffer, not after storing it all; the
    // extra byte is for the terminator.
    EXPECT_LE(r->data_capacity, HTTP_RESPONSE_LIMIT + 1);
    http_request_free(r);
}

TEST(Http, ASilentServerLeavesTheRequestPendingUntilTheTimeOut) {
    ScriptedServer server("", 0, true);
    HttpRequest* r = http_request_start(server.url("/").c_str(), 0);
    ASSERT_NE(r, nullptr);
    double deadline = now_seconds() + 10;
    // Polls the request here instead of calling server.request(), which would block this thread
    // and leave the client without polls while the server waits for its text.
    while (!server.served() && now_seconds() < deadline) {
        ASSERT_EQ(http_request_poll(r), REQUEST_PENDING);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(server.served());
    // The server has the full request by now, so these 0.3 seconds cover the wait for an answer.
    double end = now_seconds() + 0.3;
    while (now_seconds() < end) {
        ASSERT_EQ(http_request_poll(r), REQUEST_PENDING);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Freeing a pending request closes the connection.
    http_request_free(r);

    // Set before the request starts. With the 30 restored below, the request would still be
    // pending when the 10 seconds of poll_until_done are over.
    http_set_timeouts(10, 0.5);
    ScriptedServer second("", 0, true);
    r = http_request_start(second.url("/").c_str(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(poll_until_done(r, 10), REQUEST_FAILED);
    http_request_free(r);
    // The timeouts outlive the request and would otherwise apply to the tests that follow.
    http_set_timeouts(10, 30);
}

TEST(Http, ARefusedConnectionFails) {
    // A port that was just free: nothing listens on it.
    std::string url = "http://127.0.0.1:" + std::to_string(harness::free_port(true)) + "/";
    HttpRequest* r = http_request_start(url.c_str(), 0);
    // Both outcomes pass: no request at all, or one that fails while it is polled.
    if (r) {
        EXPECT_EQ(poll_until_done(r, 5), REQUEST_FAILED);
        http_request_free(r);
    }
}

TEST(Http, ANameIsLookedUpWithoutBlocking) {
    ScriptedServer server("HTTP/1.0 200 OK\r\n\r\nnamed");
    std::string url = "http://localhost:" + std::to_string(server.port()) + "/";
    double before = now_seconds();
    HttpRequest* r = http_request_start(url.c_str(), 0);
    ASSERT_NE(r, nullptr);
    // Times the start call alone; the lookup and the connection go on during the polls below.
    EXPECT_LT(now_seconds() - before, 0.5);
    // localhost may resolve to ::1 first, where nothing listens: the next
    // address is tried.
    ASSERT_EQ(poll_until_done(r), REQUEST_DONE);
    EXPECT_STREQ(r->response, "named");
    http_request_free(r);

    // A request freed during its lookup leaves the lookup to clean up.
    http_request_free(http_request_start("http://name-that-does-not-resolve.invalid/", 0));
}

} // namespace

namespace {

// A resolver that hangs until the test lets it go.
std::mutex hang_mutex;
std::condition_variable hang_wake;
// Guarded by hang_mutex. Once true it stays true for the rest of the test, so lookups that begin
// later do not block.
bool hang_released;
// Atomic because the test reads it without the mutex while a lookup is hanging.
std::atomic<int> hang_calls;

// Has the signature of getaddrinfo. It counts the call before it blocks, so the test can tell that
// a lookup is under way. The null result leaves no address list to free.
int hanging_lookup(const char*, const char*, const addrinfo*, addrinfo** result) {
    hang_calls++;
    std::unique_lock<std::mutex> lock(hang_mutex);
    hang_wake.wait(lock, [] { return hang_released; });
    *result = nullptr;
    return EAI_NONAME;
}

// Linux lists one entry in this directory for each thread of the process.
int thread_count() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        count++;
    }
    return count;
}

TEST(Http, AHangingResolverHoldsOneThreadAndAShortQueue) {
    hang_released = false;
    hang_calls = 0;
    http_set_lookup_function(hanging_lookup);
    // Wait for any lookup of an earlier test to end before counting.
    HttpRequest* first = http_request_start("http://first.invalid/", 0);
    ASSERT_NE(first, nullptr);
    // Waits at most 10 seconds for the first lookup to hang. From then on it occupies the
    // resolver, and whatever starts later has to queue.
    for (int i = 0; i < 5000 && hang_calls == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(hang_calls, 1);
    // Taken while the first lookup hangs, so the baseline already includes its thread.
    int threads = thread_count();
    // Entering the menu again and again: each visit starts requests and
    // frees them while the lookups hang.
    std::vector<HttpRequest*> kept;
    int refused = 0;
    // Even visits keep their request and odd ones free it. If the limit were 4, visits 0, 2, 4 and
    // 6 would fill the queue, 1, 3 and 5 would come and go, and 7 onwards would be refused. If
    // freed requests kept their places, fewer than the limit would end up in `kept`. With 20 even
    // visits, the limit can be 20 at most for this to hold.
    for (int visit = 0; visit < 40; visit++) {
        HttpRequest* r = http_request_start(("http://name" + std::to_string(visit) + ".invalid/").c_str(), 0);
        if (!r)
            refused++;
        else if (visit % 2)
            http_request_free(r); // a request freed while it waits leaves the queue
        else
            kept.push_back(r);
    }
    EXPECT_EQ(thread_count(), threads); // no thread per lookup
    EXPECT_EQ(kept.size(), HTTP_LOOKUPS_WAITING);
    EXPECT_GT(refused, 0);
    for (HttpRequest* r : kept)
        EXPECT_EQ(http_request_poll(r), REQUEST_PENDING);
    http_request_free(first); // the running lookup cleans up after itself
    {
        // Changed under the mutex: a lookup that had just tested the flag but was not yet asleep
        // would otherwise miss the wake-up.
        std::lock_guard<std::mutex> lock(hang_mutex);
        hang_released = true;
    }
    hang_wake.notify_all();
    // The queued lookups run in turn and fail.
    for (HttpRequest* r : kept) {
        EXPECT_EQ(poll_until_done(r, 30), REQUEST_FAILED);
        http_request_free(r);
    }
    // One call for `first` and one for each kept request: the names freed while queued, and those
    // refused, were never looked up.
    EXPECT_EQ(hang_calls, 1 + (int)HTTP_LOOKUPS_WAITING);
    // The lookup function is shared by all requests, so the hanging one is taken out before other
    // tests run.
    http_set_lookup_function(nullptr);
}

TEST(Http, AResponseOverTheRequestsLimitFails) {
    std::string body(300000, 'x');
    // The reply is 300019 bytes with its header, sent as four pieces of 65536 and one of 37875, so
    // the limit is crossed partway through the body.
    ScriptedServer big("HTTP/1.0 200 OK\r\n\r\n" + body, 65536);
    HttpRequest* r = http_request_start(big.url("/").c_str(), 0);
    ASSERT_NE(r, nullptr);
    http_request_set_limit(r, 200000);
    EXPECT_EQ(poll_until_done(r), REQUEST_FAILED);
    http_request_free(r);

    ScriptedServer fits("HTTP/1.0 200 OK\r\n\r\n" + body, 65536);
    r = http_request_start(fits.url("/").c_str(), 0);
    ASSERT_NE(r, nullptr);
    // The same reply passes under a higher limit, which shows that the failure above came from the
    // limit and not from the size or the pieces.
    http_request_set_limit(r, 400000);
    ASSERT_EQ(poll_until_done(r), REQUEST_DONE);
    EXPECT_EQ(r->response_size, body.size());
    http_request_free(r);
}

} // namespace

// Two connected ends of a loopback TCP connection (what a socketpair is on
// systems that have one), both non-blocking.
bool connected_pair(int ends[2]) {
    socket_startup();
    int listener = socket_open(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // Each step runs only if the one before it succeeded. getsockname replaces the port 0 in `a`
    // with the real one, which the connect below needs.
    bool ok = listener >= 0 && bind(listener, (sockaddr*)&a, sizeof a) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, (sockaddr*)&a, &length) == 0;
    ends[0] = ok ? socket_open(AF_INET, SOCK_STREAM, 0) : -1;
    ends[1] = -1;
    // A non-blocking connect usually reports that it is still in progress, which counts as success
    // here; the accept loop then waits up to 5 seconds for the other end.
    if (ends[0] >= 0 && (connect(ends[0], (sockaddr*)&a, sizeof a) == 0 || socket_again()))
        for (int i = 0; i < 5000 && ends[1] < 0; i++) {
            ends[1] = socket_accept(listener);
            if (ends[1] < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    // The accepted connection has its own socket and does not need the listener any more.
    if (listener >= 0)
        socket_close(listener);
    for (int i = 0; i < 5000 && ends[1] >= 0 && socket_pending_error(ends[0]) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ends[0] >= 0 && ends[1] >= 0;
}

// The next bytes on a non-blocking socket, waiting up to ten seconds.
long receive_waiting(int s, char* data, size_t size) {
    for (int i = 0; i < 10000; i++) {
        long n = socket_receive(s, data, size);
        // Zero, meaning the peer has closed, is returned like data, and a real error ends the wait
        // at once. Running out of time also gives -1, so a caller that needs bytes checks for a
        // result above 0.
        if (n >= 0 || !socket_again())
            return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// The seam the poll fuzz target drives: a request over a given connected
// socket runs the same states as one over a connection it made, and a
// server that hangs up before the request is sent fails it.
TEST(Http, ARequestOverAGivenSocketRunsTheSameStates) {
    for (bool server_reads : {true, false}) {
        SCOPED_TRACE(server_reads);
        int ends[2];
        ASSERT_TRUE(connected_pair(ends));
        // The address supplies only the request text, including its Host line; nothing connects to
        // port 32886.
        HttpRequest* r = http_request_start_on_socket("http://127.0.0.1:32886/list", ends[0], 3);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(http_request_poll(r), REQUEST_PENDING); // connected
        if (!server_reads)
            socket_close(ends[1]);
        int status = REQUEST_PENDING;
        for (int i = 0; i < 10 && status == REQUEST_PENDING; i++) {
            status = http_request_poll(r);
            // One thread plays both sides, so the server's part runs only once the client has sent
            // its request. Setting ends[1] to -1 afterwards keeps the answer from being sent
            // twice.
            if (server_reads && r->request_sent && ends[1] >= 0) {
                char request[256] = {};
                // One byte less than the zeroed buffer is offered, so the text stays terminated
                // for the comparison.
                ASSERT_GT(receive_waiting(ends[1], request, sizeof request - 1), 0);
                EXPECT_EQ(std::string(request), "GET /list HTTP/1.0\r\nHost: 127.0.0.1:32886\r\n\r\n");
                const char answer[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello";
                ASSERT_EQ(socket_send(ends[1], answer, sizeof answer - 1), (long)sizeof answer - 1);
                socket_close(ends[1]);
                ends[1] = -1;
            }
        }
        if (server_reads) {
            ASSERT_EQ(status, REQUEST_DONE);
            EXPECT_STREQ(r->response, "hello");
            EXPECT_STREQ(r->content_type, "text/plain");
        } else {
            EXPECT_EQ(status, REQUEST_FAILED);
        }
        // The test never closes ends[0] itself; the socket was handed to the request.
        http_request_free(r);
    }
    EXPECT_EQ(http_request_start_on_socket("ftp://x/", -1, 0), nullptr);
}
