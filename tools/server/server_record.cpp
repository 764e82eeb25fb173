// server_record: one JSON line per received message, for tests to read.
#include "server_internal.h"

#include "base/log.h"

namespace {

// Appends one JSON object per line to the stream in s->record, for client messages and for named
// events. record_open must have succeeded first: while the stream is null, no line is built or
// written. Each line is put together as text and handed to write_line, which flushes it at once.
// record_event takes the current server time and passes on to record_event_at, which callers use
// directly when they have their own time.
std::string time_text(double seconds) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.3f", seconds);
    return buf;
}

std::string time_text(const Server* s) { return time_text(server_now(s)); }

void write_line(Server* s, const std::string& line) {
    fputs(line.c_str(), s->record);
    fputc('\n', s->record);
    fflush(s->record); // tests read the file while the server runs
}

} // namespace

bool record_open(Server* s, const std::string& path) {
    s->record = fopen(path.c_str(), "w");
    if (!s->record) {
        log_error("Cannot write the message record '%s'", path.c_str());
        return false;
    }
    return true;
}

void record_message(Server* s, int player, const uint8_t* data, size_t length, const ClientMessage& m) {
    if (!s->record) return;
    std::string line = "{\"time\":" + time_text(s) + ",\"client\":" + std::to_string(player);
    // An empty message has no first byte to read, so its id is written as -1.
    line += ",\"id\":" + std::to_string(length ? data[0] : -1);
    line += ",\"name\":" + proto_json_string(m.name);
    line += ",\"length\":" + std::to_string(length);
    line += ",\"ok\":";
    line += m.ok ? "true" : "false";
    if (!m.ok) line += ",\"error\":" + proto_json_string(m.error);
    line += ",\"fields\":" + proto_fields_json(m.fields);
    line += ",\"raw\":\"" + proto_hex(data, length) + "\"}";
    write_line(s, line);
}

void record_event(Server* s, int player, const char* event, const std::string& extra_json) {
    record_event_at(s, player, server_now(s), event, extra_json);
}

void record_event_at(Server* s, int player, double time, const char* event, const std::string& extra_json) {
    if (!s->record) return;
    std::string line = "{\"time\":" + time_text(time) + ",\"client\":" + std::to_string(player);
    line += ",\"event\":" + proto_json_string(event);
    // Pasted in unescaped, so it must be finished JSON members without the outer braces.
    if (!extra_json.empty()) line += "," + extra_json;
    write_line(s, line + "}");
}

void record_close(Server* s) {
    if (s->record) fclose(s->record);
    // With the pointer null, later record calls and a second close do nothing.
    s->record = nullptr;
}
