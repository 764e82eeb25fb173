// The practice server's decoder of client messages on arbitrary bytes: it
// must never read outside the message, and its record text must stay JSON.
#include "server_proto.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size); // exact-size heap copy for the sanitizer
    ClientMessage m = proto_decode_client(copy.empty() ? nullptr : copy.data(), copy.size());
    std::string json = proto_fields_json(m.fields);
    (void)json;
    return 0;
}
