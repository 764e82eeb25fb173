// Fuzzes the HTTP request's poll state machine against a scripted server:
// the request runs over one end of a socketpair, the input says what the
// other end sends, in which pieces, between which polls, and when it hangs
// up. Whatever arrives, the request ends done or failed (never pending once
// the server has closed and everything was read), stays within its
// response limit, and a done request's body lies inside what was received
// with a zero byte after it.
//
// The input: one flags byte (bit 0: a small response limit from the next
// byte; bit 1: the server stops reading before the request is sent; bit 2:
// a long resource, so the request text is allocated; bit 3: the request is
// freed halfway through the script), then operations:
//   0x00-0xEF  n bytes to send (as many as are left), then one poll
//   0xF0       one poll, nothing sent
//   0xF1 b     16 KiB of the byte b, then one poll
//   0xF2       the server hangs up now
//   others     two polls
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/http.h"

namespace {

void fail(const char* what) {
    fprintf(stderr, "http poll unsound: %s\n", what);
    abort();
}

// The scripted server's end.
struct Server {
    int socket = -1;
    void hang_up() {
        if (socket >= 0)
            close(socket);
        socket = -1;
    }
};

void check(const HttpRequest* r) {
    if (r->status != REQUEST_PENDING && r->status != REQUEST_DONE && r->status != REQUEST_FAILED)
        fail("status");
    if (r->data_size > r->response_limit || (r->data && r->data_size >= r->data_capacity))
        fail("received more than the limit or the buffer");
    if (strnlen(r->reason_text, sizeof r->reason_text) >= sizeof r->reason_text)
        fail("reason");
    if (strnlen(r->content_type_text, sizeof r->content_type_text) >= sizeof r->content_type_text)
        fail("content type");
    if (r->status == REQUEST_DONE) {
        if (!r->response || r->response < r->data || r->response + r->response_size != r->data + r->data_size ||
            r->response[r->response_size] != 0)
            fail("body");
        if (r->socket >= 0)
            fail("done with the connection open");
    }
}

int poll_once(HttpRequest* r) {
    int status = http_request_poll(r);
    check(r);
    return status;
}

// Sends all of [data, data + size) unless the request stops reading: a full
// socket buffer is drained by polling, a bounded number of times.
void send_all(Server* server, HttpRequest* r, const uint8_t* data, size_t size) {
    for (int tries = 0; size > 0 && server->socket >= 0 && tries < 64; tries++) {
        ssize_t n = send(server->socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= (size_t)n;
        } else if (poll_once(r) != REQUEST_PENDING) {
            return; // the request no longer reads
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    size_t at = 1;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    Server server;
    server.socket = ends[1];
    std::string url = "http://127.0.0.1:32886/list";
    if (flags & 4)
        url += "/" + std::string(300, 'a');
    HttpRequest* r = http_request_start_on_socket(url.c_str(), ends[0], 7);
    if (!r)
        fail("no request on a good socket");
    if ((flags & 1) && at < size)
        http_request_set_limit(r, 1 + (size_t)data[at++] * 97);
    if (flags & 2)
        shutdown(server.socket, SHUT_RD);

    const size_t free_at = (flags & 8) ? at + (size - at) / 2 : SIZE_MAX;
    static uint8_t block[16384];
    while (at < size && r) {
        uint8_t op = data[at++];
        if (op < 0xF0) {
            size_t n = op < size - at ? op : size - at;
            send_all(&server, r, data + at, n);
            at += n;
            poll_once(r);
        } else if (op == 0xF0) {
            poll_once(r);
        } else if (op == 0xF1) {
            memset(block, at < size ? data[at++] : 0, sizeof block);
            send_all(&server, r, block, sizeof block);
            poll_once(r);
        } else if (op == 0xF2) {
            server.hang_up();
        } else {
            poll_once(r);
            poll_once(r);
        }
        if (at >= free_at) {
            http_request_free(r); // while pending, or after the end
            r = nullptr;
        }
    }
    server.hang_up();
    if (r) {
        // With the server gone and everything sent already in the socket,
        // the request must come to an end.
        int status = REQUEST_PENDING;
        for (int i = 0; i < 64 && status == REQUEST_PENDING; i++)
            status = poll_once(r);
        if (status == REQUEST_PENDING)
            fail("still pending after the server hung up");
        if (http_request_poll(r) != status)
            fail("the end changed");
        http_request_free(r);
    }
    return 0;
}
