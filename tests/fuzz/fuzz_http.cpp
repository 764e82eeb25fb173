// Fuzzes the HTTP response parser: any bytes give a status, a reason and a
// content type that are terminated and inside their fields, and a body that
// lies inside the received data with a zero byte after it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/http.h"

static void fail(const char* what) {
    fprintf(stderr, "http parse unsound: %s\n", what);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HttpRequest r {};
    r.socket = -1;
    r.reason = r.reason_text;
    r.content_type = r.content_type_text;
    r.data_size = size;
    r.data_capacity = size + 1;
    r.data = (char*)malloc(size + 1);
    memcpy(r.data, data, size);
    r.data[size] = 0;
    int status = http_parse_response(&r);
    if (status != REQUEST_DONE && status != REQUEST_FAILED)
        fail("status");
    if (strnlen(r.reason_text, sizeof r.reason_text) >= sizeof r.reason_text)
        fail("reason");
    if (strnlen(r.content_type_text, sizeof r.content_type_text) >= sizeof r.content_type_text)
        fail("content type");
    if (r.response) {
        if (r.response < r.data || r.response + r.response_size != r.data + size || r.response[r.response_size] != 0)
            fail("body");
    } else if (status == REQUEST_DONE) {
        fail("done without a body");
    }
    free(r.data);
    return 0;
}
