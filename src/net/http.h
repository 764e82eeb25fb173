// http: a small HTTP/1.0 client for the menus' documents.
//
// One request per record: http_request_start parses the address and starts
// the name lookup and a non-blocking connect; the caller then polls once per
// frame until the request is done or failed and frees it either way. No call
// ever waits on the network: names are looked up one at a time on one thread
// of the module's own (at most HTTP_LOOKUPS_WAITING waiting, so a resolver
// that hangs never piles up threads), and every socket test uses a zero
// time-out. Plain http only (no TLS, no
// redirects, no chunked bodies). Main thread only.
#pragma once

#include <cstddef>

enum HttpStatus {
    REQUEST_PENDING = 0,
    REQUEST_DONE = 1,
    REQUEST_FAILED = 2,
};

// The most a response (header and body) may hold; a longer one fails.
constexpr size_t HTTP_RESPONSE_LIMIT = 16u << 20;
// The data buffer starts at this size and doubles as the response grows.
constexpr size_t HTTP_INITIAL_CAPACITY = 65536;

// Name lookups waiting for the lookup thread at most; a request that would
// need one more is refused at its start.
constexpr size_t HTTP_LOOKUPS_WAITING = 8;

struct HttpLookup; // the name lookup, done on the lookup thread

struct HttpRequest {
    int status;               // HttpStatus
    int status_code;          // the number from the status line
    const char* reason;       // the status line's reason text
    const char* failure;      // why it failed, in words (REQUEST_FAILED), else ""
    const char* content_type; // the Content-Type header's value, or ""
    size_t response_size;     // bytes of the body
    char* response;           // the body, followed by a zero byte
    int user_value;           // the caller's value from http_request_start
    size_t response_limit;    // HTTP_RESPONSE_LIMIT unless the caller set less

    int socket;               // -1 while no connection is being made
    bool connecting;          // the connection is not yet established
    bool request_sent;
    char request_text[256];   // the request, when it fits
    char* long_request_text;  // an allocated request when it does not, else null
    size_t request_length;
    size_t request_offset;    // bytes of the request sent so far

    char reason_text[1024];
    char content_type_text[256];
    size_t data_size;         // bytes received so far
    size_t data_capacity;
    char* data;               // the received bytes (header and body)

    HttpLookup* lookup;       // the name lookup while it runs, else null
    struct addrinfo* addresses; // what the name resolved to
    struct addrinfo* next_address; // the next one to try after this one
    double started;           // seconds on the module's clock
    double connect_started;
};

// Starts a GET request for an "http://host[:port][/resource]" address; null
// when the address is not plain http, its host is empty or 256 characters or
// longer, its port is not a number from 1 to 65535, or nothing could be
// allocated. A lookup or connect failure shows later as REQUEST_FAILED.
HttpRequest* http_request_start(const char* url, int user_value);

// A smaller limit than HTTP_RESPONSE_LIMIT for this request's response
// (header and body); a longer response fails as soon as it grows past it.
void http_request_set_limit(HttpRequest* request, size_t bytes);

// One step: connecting, sending or receiving as far as the socket allows
// without waiting. Returns the status. A connection that is refused tries
// the next address the name resolved to; connecting longer than
// http_connect_timeout, or the whole request taking longer than
// http_total_timeout, fails the request.
int http_request_poll(HttpRequest* request);

// Closes the connection and frees everything; safe while pending, and with
// null.
void http_request_free(HttpRequest* request);

// Splits an http address the way http_request_start does. The outputs hold
// at least 256, 16 and `resource_size` bytes. False for anything but a
// plain http address with a usable host and port.
bool http_split_url(const char* url, char* host, char* port, char* resource, size_t resource_size);

// Parses the response held in request->data (data_size bytes, a zero byte
// after them): status code, reason, content type and body. Sets status to
// REQUEST_DONE for codes below 300, else REQUEST_FAILED; a response without
// a complete header or status line fails.
int http_parse_response(HttpRequest* request);

// Tests and fuzzing: a request for `url` over `socket`, a stream socket
// already connected (one end of a socketpair), made non-blocking here and
// taken by the request, which closes it. It starts as if connecting, past
// the name lookup; null as http_request_start (the socket is then not
// taken).
HttpRequest* http_request_start_on_socket(const char* url, int socket, int user_value);

// Tests replace the name lookup (getaddrinfo's signature); null restores it.
typedef int (*HttpLookupFunction)(const char* host, const char* port, const struct addrinfo* hints,
                                  struct addrinfo** result);
void http_set_lookup_function(HttpLookupFunction function);

// Time-outs in seconds (defaults 10 and 30); tests shorten them.
void http_set_timeouts(double connect_seconds, double total_seconds);
