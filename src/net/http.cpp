// http: a small HTTP/1.0 client for the menus' documents.
#include "net/http.h"

#include "base/socket.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The lookup thread and the request share this record, under the queue's
// lock; whichever of the two finishes last frees it.
struct HttpLookup {
    // Host and port are copies, because the buffers in http_request_start are gone by the time the
    // lookup thread reads them.
    std::string host;
    std::string port;
    bool started = false;   // the lookup thread took it from the queue
    bool done = false;
    bool abandoned = false; // the request was freed while the lookup ran
    int error = 0;
    // The record owns this list until take_lookup hands it to the request; it stays null when the
    // lookup failed or never ran.
    addrinfo* result = nullptr;
};

namespace {

// Each poll reads both time-outs afresh, so a change also applies to requests already under way.
double connect_timeout = 10.0;
double total_timeout = 30.0;
constexpr size_t RECEIVE_PIECE = 4096;
// Bytes taken in one poll at most, so that a fast server cannot hold the
// frame up while a large document arrives.
constexpr size_t RECEIVE_PER_POLL = 1u << 20;

// A steady clock, so that setting the system time neither expires a request nor prolongs it.
double clock_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

addrinfo lookup_hints(int flags) {
    addrinfo hints {};
    hints.ai_flags = AI_PASSIVE | flags;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    return hints;
}

// Name lookups run one at a time on one thread: a resolver that hangs
// holds up the lookups behind it, never more threads. Never destroyed, as
// the thread may still wait on it while the process exits.
struct LookupQueue {
    // Guards the deque, thread_started, lookup_function and the flags and result of a record from
    // the moment it is queued.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<HttpLookup*> waiting;
    bool thread_started = false;
};
LookupQueue& lookups = *new LookupQueue;
HttpLookupFunction lookup_function = getaddrinfo; // under lookups.mutex

void lookup_thread() {
    std::unique_lock<std::mutex> lock(lookups.mutex);
    for (;;) {
        // The predicate covers a record queued before the thread first waits, whose notification
        // nobody heard, as well as spurious wake-ups.
        lookups.wake.wait(lock, [] { return !lookups.waiting.empty(); });
        HttpLookup* lookup = lookups.waiting.front();
        lookups.waiting.pop_front();
        // Set under the same lock as the removal from the deque, so http_request_free finds a
        // record either still waiting or marked as started, never in between.
        lookup->started = true;
        // The function is copied while locked and called unlocked: a lookup may take seconds, and
        // the main thread needs the lock to queue, poll and free requests.
        HttpLookupFunction function = lookup_function;
        lock.unlock();
        addrinfo hints = lookup_hints(0);
        addrinfo* result = nullptr;
        int error = function(lookup->host.c_str(), lookup->port.c_str(), &hints, &result);
        lock.lock();
        // Once done is set and the lock released, the main thread may delete the record, so the
        // thread must not touch it after this round.
        lookup->done = true;
        lookup->error = error;
        // A failed lookup need not have written a usable pointer, so its result is replaced by
        // null before anyone could free it.
        lookup->result = error == 0 ? result : nullptr;
        if (lookup->abandoned) {
            if (lookup->result)
                freeaddrinfo(lookup->result);
            delete lookup;
        }
    }
}

// False when too many lookups wait already.
bool queue_lookup(HttpLookup* lookup) {
    std::lock_guard<std::mutex> lock(lookups.mutex);
    // Counts only records still in the deque: with the limit of 8, one lookup can run while eight
    // more wait.
    if (lookups.waiting.size() >= HTTP_LOOKUPS_WAITING)
        return false;
    // The thread starts with the first name lookup. It blocks on the mutex held here, so it sees
    // the deque only after the record has been added.
    if (!lookups.thread_started) {
        std::thread thread(lookup_thread);
        thread.detach();
        lookups.thread_started = true;
    }
    lookups.waiting.push_back(lookup);
    lookups.wake.notify_one();
    return true;
}

void close_socket(HttpRequest* r) {
    socket_close(r->socket);
    // Forgetting the number matters: the system may give it to another socket, which a second
    // close would then hit.
    r->socket = -1;
}

// Ends the request for good, since http_request_poll returns a finished status unchanged. The text
// is kept as a pointer, so pass only strings that outlive the request, such as literals.
int fail(HttpRequest* r, const char* why) {
    close_socket(r);
    r->status = REQUEST_FAILED;
    r->failure = why;
    return r->status;
}

// Starts connecting to the next address the name resolved to. False when
// there is none left.
bool connect_next(HttpRequest* r) {
    close_socket(r);
    while (r->next_address) {
        addrinfo* a = r->next_address;
        // Moves on before trying, so that a later call after a refusal resumes with the following
        // address instead of repeating this one.
        r->next_address = a->ai_next;
        int s = socket_open(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s < 0)
            continue;
        if (connect(s, a->ai_addr, (int)a->ai_addrlen) == 0) {
            r->socket = s;
            r->connecting = false;
            return true;
        }
        if (socket_again()) {
            r->socket = s;
            r->connecting = true;
            // The connect time-out starts again for each address; total_timeout still bounds them
            // all together.
            r->connect_started = clock_now();
            return true;
        }
        socket_close(s);
    }
    return false;
}

// Errors and hang-ups count as ready, so that a refused connection is noticed at once instead of
// waiting for the time-out. The caller must therefore still ask whether the socket works.
bool socket_ready(int s, short events) {
    pollfd p {};
    p.fd = s;
    p.events = events;
    return socket_poll(&p, 1, 0) > 0 && (p.revents & (events | POLLERR | POLLHUP));
}

// The name lookup finished: take its addresses and start connecting.
int take_lookup(HttpRequest* r) {
    HttpLookup* lookup = r->lookup;
    {
        std::lock_guard<std::mutex> lock(lookups.mutex);
        if (!lookup->done)
            return REQUEST_PENDING;
    }
    // The lookup thread is finished with a record that is done and not abandoned, so it can be
    // taken over and deleted without the lock.
    r->lookup = nullptr;
    r->addresses = lookup->result;
    // next_address walks along the list while addresses keeps its head, which freeaddrinfo needs.
    r->next_address = r->addresses;
    delete lookup;
    if (!connect_next(r))
        return fail(r, r->addresses ? "nothing answers at that address" : "its name was not found");
    return REQUEST_PENDING;
}

// Only a refusal moves on to the next address; a time-out fails the whole request, even with
// addresses left. The loop tests a newly opened socket in the same poll.
int poll_connect(HttpRequest* r) {
    for (;;) {
        if (!socket_ready(r->socket, POLLOUT)) {
            if (clock_now() - r->connect_started > connect_timeout)
                return fail(r, "no answer");
            return REQUEST_PENDING;
        }
        // Writable only means that the connection attempt has ended; the pending error tells
        // whether it succeeded.
        if (socket_pending_error(r->socket) == 0) {
            r->connecting = false;
            return REQUEST_PENDING;
        }
        // Refused or unreachable: the name may have more addresses.
        if (!connect_next(r))
            return fail(r, "the connection was refused");
        if (!r->connecting)
            return REQUEST_PENDING;
    }
}

int poll_send(HttpRequest* r) {
    const char* text = r->long_request_text ? r->long_request_text : r->request_text;
    while (r->request_offset < r->request_length) {
        long n = socket_send(r->socket, text + r->request_offset, r->request_length - r->request_offset);
        if (n < 0) {
            if (socket_again())
                return REQUEST_PENDING;
            return fail(r, "the connection broke");
        }
        // A send may take only part of the text; the offset lets this loop or a later poll go on
        // from there.
        r->request_offset += (size_t)n;
    }
    r->request_sent = true;
    return REQUEST_PENDING;
}

// Room for `extra` more bytes and the terminating zero; false past the limit.
bool grow(HttpRequest* r, size_t extra) {
    // With 65000 bytes held and 4096 arriving, need is 69097, so a 65536-byte buffer doubles to
    // 131072. A response of exactly response_limit bytes still fits, as the terminating zero is
    // counted on both sides.
    size_t need = r->data_size + extra + 1;
    if (need > r->response_limit + 1)
        return false;
    if (r->data_capacity >= need)
        return true;
    size_t capacity = r->data_capacity * 2;
    // The cap leaves room for the zero: at the default limit the buffer doubles up to 16777216
    // bytes and then grows by just one more.
    if (capacity > r->response_limit + 1)
        capacity = r->response_limit + 1;
    if (capacity < need)
        capacity = need;
    // When realloc fails the old block remains in r->data, and http_request_free still releases
    // it. When it succeeds the block may have moved, so no pointer into the data may be kept
    // across a call.
    char* data = (char*)realloc(r->data, capacity);
    if (!data)
        return false;
    r->data = data;
    r->data_capacity = capacity;
    return true;
}

int poll_receive(HttpRequest* r) {
    char piece[RECEIVE_PIECE];
    size_t taken = 0;
    // Tested before each receive, so the last piece may overshoot the bound by up to 4095 bytes.
    while (taken < RECEIVE_PER_POLL) {
        long n = socket_receive(r->socket, piece, sizeof piece);
        if (n < 0) {
            if (socket_again())
                return REQUEST_PENDING;
            return fail(r, "the connection broke");
        }
        // Zero bytes mean the server closed its side, which is what ends the response here; only
        // then is it parsed.
        if (n == 0) {
            close_socket(r);
            r->data[r->data_size] = 0;
            return http_parse_response(r);
        }
        if (!grow(r, (size_t)n))
            return fail(r, "the answer is too large");
        memcpy(r->data + r->data_size, piece, (size_t)n);
        r->data_size += (size_t)n;
        r->data[r->data_size] = 0;
        taken += (size_t)n;
    }
    return REQUEST_PENDING;
}

// Searches a range with an exclusive end rather than a string, so zero bytes in a response do not
// stop it and it cannot run on from the header into the body.
const char* find_bytes(const char* from, const char* end, const char* what) {
    size_t length = strlen(what);
    if (from >= end || (size_t)(end - from) < length)
        return nullptr;
    const char* at = std::search(from, end, what, what + length);
    return at == end ? nullptr : at;
}

// Cuts silently: a buffer of 256 keeps the first 255 bytes and the zero. The size must be at least
// 1.
void copy_cut(char* dst, size_t size, const char* from, const char* to) {
    size_t n = (size_t)(to - from);
    if (n > size - 1)
        n = size - 1;
    memcpy(dst, from, n);
    dst[n] = 0;
}

// Refusing blanks and control characters keeps a line break in the address from adding lines to
// the request. The bytes are read as unsigned, so those from 0x80 up pass instead of comparing as
// negative.
bool valid_url_text(const char* url) {
    for (const unsigned char* p = (const unsigned char*)url; *p; p++)
        if (*p <= ' ' || *p == 0x7f)
            return false;
    return true;
}

} // namespace

// After the scheme, "menu:8080/list" gives host "menu", port "8080" and resource "/list", slash
// included. On false the outputs may already be partly written.
bool http_split_url(const char* url, char* host, char* port, char* resource, size_t resource_size) {
    static const char SCHEME[] = "http://";
    if (!url || strncmp(url, SCHEME, sizeof SCHEME - 1) != 0 || !valid_url_text(url))
        return false;
    const char* rest = url + sizeof SCHEME - 1;
    size_t host_length = strcspn(rest, ":/");
    if (host_length == 0 || host_length >= 256)
        return false;
    memcpy(host, rest, host_length);
    host[host_length] = 0;
    const char* after = rest + host_length;
    if (*after == ':') {
        after++;
        size_t port_length = strcspn(after, "/");
        if (port_length == 0 || port_length > 15)
            return false;
        long number = 0;
        for (size_t i = 0; i < port_length; i++) {
            if (after[i] < '0' || after[i] > '9')
                return false;
            number = number * 10 + (after[i] - '0');
            // Checked after every digit, so the number never exceeds 655359 and cannot overflow,
            // however many leading zeros the port has.
            if (number > 65535)
                return false;
        }
        if (number < 1)
            return false;
        memcpy(port, after, port_length);
        port[port_length] = 0;
        after += port_length;
    } else {
        strcpy(port, "80");
    }
    if (strlen(after) >= resource_size)
        return false;
    strcpy(resource, after);
    return true;
}

namespace {

// A request for `url` with its text written and its buffer made, before
// any lookup or connection; null as http_request_start says. `host` and
// `port` receive the address's parts (256 and 16 bytes).
HttpRequest* new_request(const char* url, int user_value, char* host, char* port) {
    size_t url_length = url ? strlen(url) : 0;
    // As large as the whole address with its zero, so the resource always fits. A null address
    // gets one byte and is refused by http_split_url.
    std::string resource(url_length + 1, '\0');
    if (!http_split_url(url, host, port, resource.data(), resource.size()))
        return nullptr;
    resource.resize(strlen(resource.c_str()));

    // Zeroed memory leaves the pointers null, which lets http_request_free take a request at any
    // later stage of its making.
    HttpRequest* r = (HttpRequest*)calloc(1, sizeof(HttpRequest));
    if (!r)
        return nullptr;
    r->status = REQUEST_PENDING;
    // Points into the record itself, as content_type does, so a request must not be copied by
    // value.
    r->reason = r->reason_text;
    r->failure = "";
    r->content_type = r->content_type_text;
    r->user_value = user_value;
    r->response_limit = HTTP_RESPONSE_LIMIT;
    // Zero from calloc could be a real descriptor, so "no socket" has to be set explicitly.
    r->socket = -1;
    r->connecting = true;
    r->data_capacity = HTTP_INITIAL_CAPACITY;
    r->data = (char*)malloc(r->data_capacity);
    if (!r->data) {
        free(r);
        return nullptr;
    }
    r->data[0] = 0;
    // The fixed parts of the request take 26 characters and the zero one more, so 64 is ample. A
    // 100-character resource with a 20-character host and a 4-digit port needs 188 and stays in
    // request_text.
    size_t need = resource.size() + strlen(host) + strlen(port) + 64;
    char* text = r->request_text;
    size_t text_size = sizeof r->request_text;
    if (need > 255) {
        text_size = need + 65;
        r->long_request_text = (char*)malloc(text_size);
        if (!r->long_request_text) {
            http_request_free(r);
            return nullptr;
        }
        text = r->long_request_text;
    }
    int written = snprintf(text, text_size, "GET %s HTTP/1.0\r\nHost: %s:%s\r\n\r\n", resource.c_str(), host, port);
    r->request_length = written > 0 ? (size_t)written : 0;
    // The total time-out counts from here, so time spent waiting in the lookup queue is included.
    r->started = clock_now();
    r->connect_started = r->started;
    return r;
}

} // namespace

HttpRequest* http_request_start_on_socket(const char* url, int socket, int user_value) {
    char host[256];
    char port[16];
    if (!socket_set_nonblocking(socket))
        return nullptr;
    HttpRequest* r = new_request(url, user_value, host, port);
    if (!r)
        return nullptr;
    r->socket = socket; // connecting: the first poll finds it connected
    return r;
}

HttpRequest* http_request_start(const char* url, int user_value) {
    char host[256];
    char port[16];
    HttpRequest* r = new_request(url, user_value, host, port);
    if (!r)
        return nullptr;

    // A numeric address resolves at once; a name is looked up on a thread,
    // since the lookup may take seconds.
    if (!socket_startup()) {
        http_request_free(r);
        return nullptr;
    }
    addrinfo hints = lookup_hints(AI_NUMERICHOST);
    addrinfo* result = nullptr;
    // Numeric addresses go straight to getaddrinfo; a function set by http_set_lookup_function
    // sees only what fails here.
    int error = getaddrinfo(host, port, &hints, &result);
    if (error == 0) {
        r->addresses = result;
        r->next_address = result;
        // When no address can even be tried, the caller gets null at once rather than a request
        // that fails later.
        if (!connect_next(r)) {
            http_request_free(r);
            return nullptr;
        }
        return r;
    }
    HttpLookup* lookup = new (std::nothrow) HttpLookup;
    if (!lookup) {
        http_request_free(r);
        return nullptr;
    }
    lookup->host = host;
    lookup->port = port;
    if (!queue_lookup(lookup)) {
        // The queue did not take the record and r->lookup is still null, so it is deleted here and
        // http_request_free does not see it.
        delete lookup;
        http_request_free(r);
        return nullptr;
    }
    r->lookup = lookup;
    return r;
}

// Each call works on one phase, in the order lookup, connect, send, receive; the order of the
// tests matters, because connecting is already true while the lookup runs.
int http_request_poll(HttpRequest* r) {
    if (r->status != REQUEST_PENDING)
        return r->status;
    if (clock_now() - r->started > total_timeout)
        return fail(r, "it took too long to answer");
    if (r->lookup)
        return take_lookup(r);
    if (r->connecting)
        return poll_connect(r);
    if (!r->request_sent)
        return poll_send(r);
    return poll_receive(r);
}

int http_parse_response(HttpRequest* r) {
    const char* data = r->data;
    const char* end = data + r->data_size;
    const char* header_end = find_bytes(data, end, "\r\n\r\n");
    if (!header_end)
        return fail(r, "its answer is not a web page");
    // The status line, the reason and the content type come from the header
    // alone, never from the body.
    const char* line_end = find_bytes(data, header_end + 2, "\r\n");
    // line_end cannot be null: the range searched includes the line break that begins the blank
    // line. In "HTTP/1.0 404 Not Found" the two spaces found enclose "404".
    const char* first = (const char*)memchr(data, ' ', (size_t)(line_end - data));
    const char* second = first ? (const char*)memchr(first + 1, ' ', (size_t)(line_end - first - 1)) : nullptr;
    if (!second)
        return fail(r, "its answer is not a web page");
    // A status is three digits; anything else is no answer at all.
    const char* digits = first + 1;
    if (second - digits != 3)
        return fail(r, "its answer is not a web page");
    int code = 0;
    for (const char* p = digits; p < second; p++) {
        if (*p < '0' || *p > '9')
            return fail(r, "its answer is not a web page");
        code = code * 10 + (*p - '0');
    }
    r->status_code = code;
    copy_cut(r->reason_text, sizeof r->reason_text, second + 1, line_end);
    r->content_type_text[0] = 0;
    const char* type = find_bytes(line_end + 2, header_end + 2, "Content-Type: ");
    if (type) {
        type += strlen("Content-Type: ");
        // The range reaches past the last header's line break, so a Content-Type in last place
        // also finds its end.
        const char* type_end = find_bytes(type, header_end + 2, "\r\n");
        copy_cut(r->content_type_text, sizeof r->content_type_text, type, type_end ? type_end : header_end);
    }
    // The body is not copied: response points into r->data and lasts as long as the request. With
    // the header's end found at offset 40 of 100 bytes, the body starts at 44 and has 56.
    r->response = (char*)header_end + 4;
    r->response_size = r->data_size - (size_t)(r->response - data);
    r->data[r->data_size] = 0;
    // Other codes, 1xx included, fail without going through fail(), so failure stays "" while the
    // status code, reason and body remain readable.
    r->status = r->status_code >= 200 && r->status_code < 300 ? REQUEST_DONE : REQUEST_FAILED;
    return r->status;
}

void http_request_free(HttpRequest* r) {
    if (!r)
        return;
    close_socket(r);
    if (r->lookup) {
        HttpLookup* lookup = r->lookup;
        bool ours;
        {
            std::lock_guard<std::mutex> lock(lookups.mutex);
            auto waiting = std::find(lookups.waiting.begin(), lookups.waiting.end(), lookup);
            if (waiting != lookups.waiting.end())
                lookups.waiting.erase(waiting); // not started: nobody else holds it
            // Decided under the lock together with abandoned. A lookup still running belongs to
            // its thread from here on, which may delete the record as soon as the lock is
            // released; a waiting or finished one is freed below.
            ours = lookup->done || !lookup->started;
            lookup->abandoned = true;
        }
        if (ours) {
            if (lookup->result)
                freeaddrinfo(lookup->result);
            delete lookup;
        }
    }
    if (r->addresses)
        freeaddrinfo(r->addresses);
    free(r->long_request_text);
    free(r->data);
    free(r);
}

void http_request_set_limit(HttpRequest* r, size_t bytes) {
    // Larger values are ignored. The limit is tested only as data arrives, so set it before
    // polling.
    if (r && bytes < HTTP_RESPONSE_LIMIT)
        r->response_limit = bytes;
}

void http_set_lookup_function(HttpLookupFunction function) {
    std::lock_guard<std::mutex> lock(lookups.mutex);
    // A lookup already running keeps the function it began with; those still waiting use the new
    // one.
    lookup_function = function ? function : getaddrinfo;
}

void http_set_timeouts(double connect_seconds, double total_seconds) {
    connect_timeout = connect_seconds;
    total_timeout = total_seconds;
}
