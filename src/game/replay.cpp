// replay: recording a session's server messages and playing them back.
#include "game/replay.h"

#include "base/actions.h"
#include "game/game_hooks.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <sys/stat.h>

#include "world/camera.h"
#include "base/file.h"
#include "base/log.h"
#include "net/network.h"
#include "net/network_protocol.h"
#include "game/player.h"

namespace {

// ---- recording state ---------------------------------------------------

FILE* record_file;
char record_path[256];
int64_t record_start;      // clock_ms()
int64_t record_last_flush;
bool record_skipped_long;
// The recorded session got its game state, and with it its map: until then
// (a refusal, a full server, a transfer cut off) the file is not kept.
bool record_got_map;
bool record_enabled;
char session_name[64];

// ---- playback state ----------------------------------------------------

// The file as opened, cleaned in place: records that cannot be read are
// dropped and every time is made playable, so that playback walks it
// straight, record by record, with no index beside it.
std::vector<uint8_t> bytes;
size_t record_count;   // usable records in `bytes`
double length_seconds; // time of the last usable record
int protocol;
bool playing;
bool paused;
float speed = 1.0f;
size_t next_offset;    // of the first record not yet dispatched
double last_dispatched; // time of the last record dispatched
uint64_t ticks;        // ticks run since the start
double accumulator;    // wall time not yet turned into ticks (scaled)
size_t budget;         // records that may still be handed on in this frame (or seek)

double tick_time(uint64_t n) {
    return (double)n * REPLAY_TICK;
}

void write_failed(const char* what) {
    log_warn("Replay recording stopped: %s failed for %s (%s)", what, record_path, strerror(errno));
    fclose(record_file);
    record_file = nullptr;
}

// A replay is watched, not played: the recorder's spawns, menus and deaths
// do not take the camera, which stays free or on the player it follows.
void keep_watching() {
    if (camera.mode == CAMERA_OVERVIEW) {
        camera.x = 256.0f;
        camera.y = 62.0f;
        camera.z = 256.0f;
        camera.pitch = 2.3f; // looking down ahead
        camera.yaw = 0.0f;
    }
    if (camera.mode == CAMERA_OVERVIEW || camera.mode == CAMERA_FIRST_PERSON || camera.mode == CAMERA_DEATH_FLIGHT)
        camera.mode = CAMERA_FREE;
    local_status.team_selection = SELECTION_NONE;
}

// The record at next_offset, when there is one.
bool peek_next(ReplayRecord* record, size_t* after) {
    *after = next_offset;
    return replay_next_record(bytes.data(), bytes.size(), after, record) == REPLAY_RECORD;
}

// Whether a record due by the replay time reached is still waiting.
bool due_left() {
    ReplayRecord record;
    size_t after;
    return peek_next(&record, &after) && record.time <= tick_time(ticks) + 1e-9;
}

// The records due by the replay time reached go to the handlers, as many as
// the budget allows: a file with millions at one moment plays them over
// many frames instead of freezing one.
void dispatch_due() {
    double now = tick_time(ticks) + 1e-9;
    ReplayRecord record;
    size_t after;
    while (budget > 0 && peek_next(&record, &after) && record.time <= now) {
        budget--;
        next_offset = after;
        last_dispatched = record.time;
        network_dispatch(record.data, record.length);
    }
    keep_watching();
}

// One tick: the clock moves on, the records due by then arrive, then the
// world moves one fixed step. While records of the time reached still wait,
// the clock waits for them.
void run_tick() {
    if (due_left()) {
        dispatch_due();
        return;
    }
    ticks++;
    dispatch_due();
    if (game_hooks().replay_tick)
        game_hooks().replay_tick((float)REPLAY_TICK);
}

// From the very beginning: the world as before the first message, then
// what arrived at time 0.
void restart() {
    next_offset = REPLAY_HEADER_SIZE;
    last_dispatched = 0.0;
    ticks = 0;
    accumulator = 0.0;
    dispatch_due();
}

bool finished() {
    return next_offset >= bytes.size() && tick_time(ticks) + 1e-9 >= replay_length();
}

// Drops nothing, but stops anything the handlers answer from reaching a
// socket: a replay talks to no one.
void drop_send(const uint8_t*, int) {}

// What one record's time adds to the replay: the step from the previous
// record's time in the file, none when either is not a number or time went
// backwards, at most REPLAY_GAP_MAX.
double playable_gap(double file_time, double previous_file_time) {
    double gap = file_time - previous_file_time;
    if (!std::isfinite(gap) || gap < 0.0)
        return 0.0;
    return gap > REPLAY_GAP_MAX ? REPLAY_GAP_MAX : gap;
}

// Records dropped on opening, by id, each id logged once with its count.
void log_unreadable(const std::array<size_t, 256>& unreadable) {
    for (int id = 0; id < 256; id++)
        if (unreadable[(size_t)id])
            log_warn("Replay: %zu records of message id %i cannot be read (%s); skipped", unreadable[(size_t)id], id,
                     network_handlers[id] ? "not the layout of that id" : "an id this client does not know");
}

// Checks every record and moves the usable ones, with their playable
// times, to the front of the buffer; what is left behind is cut off.
void clean_records() {
    record_count = 0;
    length_seconds = 0.0;
    std::array<size_t, 256> unreadable{};
    size_t read = REPLAY_HEADER_SIZE;
    size_t write = REPLAY_HEADER_SIZE;
    double previous_file_time = 0.0; // the last time in the file that was a number
    double played = 0.0;
    bool odd_time_told = false;
    ReplayRecord record;
    for (;;) {
        size_t start = read;
        int step = replay_next_record(bytes.data(), bytes.size(), &read, &record);
        if (step == REPLAY_END)
            break;
        if (step == REPLAY_TRUNCATED) {
            log_warn("Replay: the record at byte %zu runs past the end of the file; playing the %zu records before it",
                     start, record_count);
            break;
        }
        if (record_count == REPLAY_RECORDS_MAX) {
            log_warn("Replay: more than %zu records; playing the first %zu", REPLAY_RECORDS_MAX, REPLAY_RECORDS_MAX);
            break;
        }
        double file_time = record.time;
        double gap = playable_gap(file_time, previous_file_time);
        if (gap != file_time - previous_file_time && !odd_time_told) {
            log_warn("Replay: record %zu has an odd time (%g after %g); it plays %g s after the one before",
                     record_count + 1, file_time, previous_file_time, gap);
            odd_time_told = true;
        }
        if (std::isfinite(file_time))
            previous_file_time = file_time;
        played += gap;
        if (record.length == 0)
            continue; // no id: nothing to hand on
        if (!network_message_readable(record.data, record.length)) {
            unreadable[record.data[0]]++;
            continue;
        }
        uint8_t header[REPLAY_RECORD_HEADER_SIZE];
        replay_encode_record_header(header, (float)played, record.length);
        size_t message = (size_t)(record.data - bytes.data());
        memcpy(bytes.data() + write, header, sizeof header);
        memmove(bytes.data() + write + REPLAY_RECORD_HEADER_SIZE, bytes.data() + message, record.length);
        write += REPLAY_RECORD_HEADER_SIZE + record.length;
        record_count++;
        length_seconds = (float)played;
    }
    bytes.resize(write);
    bytes.shrink_to_fit();
    log_unreadable(unreadable);
}

// Plays what is in `bytes` from its start.
bool start_playback() {
    char error[128];
    int version = 0;
    if (!replay_read_header(bytes.data(), bytes.size(), &version, error, sizeof error)) {
        log_error("Cannot play the replay: %s", error);
        std::vector<uint8_t>().swap(bytes);
        return false;
    }
    protocol = version;
    network_dispatch_new_session();
    clean_records();
    playing = true;
    paused = false;
    speed = 1.0f;
    network_set_send_hook(drop_send);
    log_info("Replay: protocol %i, %zu records, %.1f seconds", protocol, record_count, replay_length());
    budget = REPLAY_RECORDS_PER_FRAME;
    restart();
    return true;
}

} // namespace

// ---- the format --------------------------------------------------------

bool replay_read_header(const uint8_t* data, size_t size, int* protocol_out, char* error, size_t error_size) {
    if (size < REPLAY_HEADER_SIZE) {
        snprintf(error, error_size, "the file is too short for a replay (%zu bytes)", size);
        return false;
    }
    if (data[0] != REPLAY_FORMAT_VERSION) {
        snprintf(error, error_size, "unknown replay format version %u (this client reads version %u)",
                 data[0], REPLAY_FORMAT_VERSION);
        return false;
    }
    if (data[1] != 3 && data[1] != 4) {
        snprintf(error, error_size, "unknown protocol version %u (3 or 4 expected)", data[1]);
        return false;
    }
    *protocol_out = data[1];
    return true;
}

int replay_next_record(const uint8_t* data, size_t size, size_t* offset, ReplayRecord* record) {
    size_t at = *offset;
    if (at == size)
        return REPLAY_END;
    if (at > size || size - at < (size_t)REPLAY_RECORD_HEADER_SIZE)
        return REPLAY_TRUNCATED;
    uint16_t length = (uint16_t)(data[at + 4] | data[at + 5] << 8);
    if (size - at - REPLAY_RECORD_HEADER_SIZE < length)
        return REPLAY_TRUNCATED;
    uint32_t bits = (uint32_t)data[at] | (uint32_t)data[at + 1] << 8 | (uint32_t)data[at + 2] << 16
                    | (uint32_t)data[at + 3] << 24;
    memcpy(&record->time, &bits, sizeof bits);
    record->length = length;
    record->data = data + at + REPLAY_RECORD_HEADER_SIZE;
    *offset = at + REPLAY_RECORD_HEADER_SIZE + length;
    return REPLAY_RECORD;
}

void replay_encode_record_header(uint8_t out[REPLAY_RECORD_HEADER_SIZE], float time, uint16_t length) {
    uint32_t bits;
    memcpy(&bits, &time, sizeof bits);
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(bits >> (8 * i));
    out[4] = (uint8_t)(length & 0xFF);
    out[5] = (uint8_t)(length >> 8);
}

void replay_file_name(char* out, size_t size, const char* server_name, long calendar_time) {
    char name[64];
    size_t n = 0;
    for (const char* c = server_name ? server_name : ""; *c && n + 1 < sizeof name; c++) {
        unsigned char u = (unsigned char)*c;
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            name[n++] = (char)u;
    }
    name[n] = 0;
    if (n == 0)
        snprintf(name, sizeof name, "server");
    time_t t = (time_t)calendar_time;
    struct tm local;
    localtime_r(&t, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    snprintf(out, size, "demos/%s_%s.demo", stamp, name);
}

// ---- recording ---------------------------------------------------------

void replay_record_enable(bool on) {
    record_enabled = on;
}

void replay_set_session_name(const char* name) {
    snprintf(session_name, sizeof session_name, "%s", name ? name : "");
}

void replay_session_start(const char* host, int port, int protocol_version, int64_t now) {
    if (!record_enabled) {
        session_name[0] = 0;
        return;
    }
    char name[96];
    if (session_name[0]) {
        // Blanks and dots would vanish from the name; keep the words apart.
        snprintf(name, sizeof name, "%s", session_name);
        for (char* c = name; *c; c++)
            if (*c == ' ' || *c == '.')
                *c = '-';
    } else {
        snprintf(name, sizeof name, "%s-%d", host ? host : "", port);
        for (char* c = name; *c; c++)
            if (*c == '.')
                *c = '-';
    }
    session_name[0] = 0;
    replay_record_start(name, protocol_version, now);
}

bool replay_record_start(const char* server_name, int protocol_version, int64_t now) {
    replay_record_stop();
    if (!file_dir_exists("demos"))
        file_dir_create("demos");
    replay_file_name(record_path, sizeof record_path, server_name, (long)time(nullptr));
    // Two sessions in the same second get their own files.
    for (int i = 2; file_exists(record_path) && i < 100; i++) {
        char base[256];
        replay_file_name(base, sizeof base, server_name, (long)time(nullptr));
        base[strlen(base) - 5] = 0; // without ".demo"
        snprintf(record_path, sizeof record_path, "%s-%d.demo", base, i);
    }
    record_file = fopen(record_path, "wb");
    if (!record_file) {
        log_warn("Replay recording not started: cannot create %s (%s)", record_path, strerror(errno));
        record_path[0] = 0;
        return false;
    }
    const uint8_t header[REPLAY_HEADER_SIZE] = {REPLAY_FORMAT_VERSION, (uint8_t)protocol_version};
    if (fwrite(header, 1, sizeof header, record_file) != sizeof header || fflush(record_file) != 0) {
        write_failed("writing");
        return false;
    }
    record_start = now;
    record_last_flush = now;
    record_skipped_long = false;
    record_got_map = false;
    log_info("Recording to %s", record_path);
    return true;
}

void replay_record_message(const uint8_t* message, int length, int64_t now) {
    if (!record_file || length <= 0)
        return;
    if (length > 0xFFFF) {
        if (!record_skipped_long)
            log_warn("Replay: a message of %i bytes is longer than a record holds; skipped", length);
        record_skipped_long = true;
        return;
    }
    if (message[0] == PACKET_STATE_DATA)
        record_got_map = true;
    uint8_t header[REPLAY_RECORD_HEADER_SIZE];
    // The file keeps seconds since the recording started, as float.
    replay_encode_record_header(header, (float)((double)(now - record_start) / 1000.0), (uint16_t)length);
    if (fwrite(header, 1, sizeof header, record_file) != sizeof header
        || fwrite(message, 1, (size_t)length, record_file) != (size_t)length) {
        write_failed("writing");
        return;
    }
    // Flushed at least once a second: a crash loses at most the last one.
    if (now - record_last_flush >= 1000 || now < record_last_flush) {
        record_last_flush = now;
        if (fflush(record_file) != 0)
            write_failed("flushing");
    }
}

void replay_record_stop() {
    if (!record_file)
        return;
    if (!record_got_map) {
        log_info("The session got no map: its recording %s is not kept", record_path);
        replay_record_discard();
        return;
    }
    if (fflush(record_file) != 0)
        log_warn("Replay recording: flushing %s failed (%s)", record_path, strerror(errno));
    fclose(record_file);
    record_file = nullptr;
    log_info("Recording saved as %s", record_path);
    record_path[0] = 0;
}

void replay_record_discard() {
    if (!record_file)
        return;
    fclose(record_file);
    record_file = nullptr;
    remove(record_path);
    record_path[0] = 0;
}

bool replay_recording() {
    return record_file != nullptr;
}

const char* replay_record_path() {
    return record_path;
}

// ---- playback ----------------------------------------------------------

bool replay_open_bytes(const uint8_t* data, size_t size) {
    replay_close();
    bytes.assign(data, data + size);
    return start_playback();
}

bool replay_open(const char* path) {
    replay_close();
    FILE* f = fopen(path, "rb");
    if (!f) {
        log_error("Cannot play the replay: cannot open '%s' (%s)", path, strerror(errno));
        return false;
    }
    struct stat info;
    if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(f);
        log_error("Cannot play the replay: '%s' is not a file", path);
        return false;
    }
    if ((uint64_t)info.st_size > REPLAY_FILE_MAX) {
        fclose(f);
        log_error("Cannot play the replay: '%s' is larger than %zu MiB", path, REPLAY_FILE_MAX >> 20);
        return false;
    }
    // Read once, into the buffer playback keeps.
    bytes.resize((size_t)info.st_size);
    size_t got = fread(bytes.data(), 1, bytes.size(), f);
    bool read_error = ferror(f) != 0;
    fclose(f);
    if (read_error) {
        std::vector<uint8_t>().swap(bytes);
        log_error("Cannot play the replay: reading '%s' failed", path);
        return false;
    }
    bytes.resize(got); // a file cut shorter while it was read
    log_info("Playing replay %s", path);
    return start_playback();
}

void replay_close() {
    if (playing)
        network_set_send_hook(nullptr);
    playing = false;
    std::vector<uint8_t>().swap(bytes);
    record_count = 0;
    length_seconds = 0.0;
    next_offset = 0;
    ticks = 0;
}

bool replay_playing() {
    return playing;
}

void replay_update(double real_seconds) {
    if (!playing || paused || !(real_seconds > 0.0))
        return;
    // A stall (a dragged window) must not replay minutes at once.
    if (real_seconds > 1.0)
        real_seconds = 1.0;
    budget = REPLAY_RECORDS_PER_FRAME;
    if (due_left())
        dispatch_due(); // what an earlier frame had no room for
    accumulator += real_seconds * speed;
    while (accumulator >= REPLAY_TICK - 1e-9 && !finished() && budget > 0) {
        accumulator -= REPLAY_TICK;
        run_tick();
    }
    if (finished())
        accumulator = 0.0;
    else if (budget == 0 && accumulator > REPLAY_TICK)
        accumulator = REPLAY_TICK; // behind its records: the clock does not race on afterwards
}

bool replay_skip_idle(double longest) {
    if (!playing)
        return false;
    ReplayRecord record;
    size_t after;
    if (!peek_next(&record, &after) || !(replay_time() - last_dispatched >= longest))
        return false;
    // The last tick before the one the record is due on.
    uint64_t due = (uint64_t)ceil((double)record.time / REPLAY_TICK - 1e-6);
    if (due <= ticks + 1)
        return false;
    ticks = due - 1;
    accumulator = 0.0;
    return true;
}

bool replay_step_tick() {
    if (!playing || finished())
        return false;
    budget = REPLAY_RECORDS_PER_FRAME;
    run_tick();
    return true;
}

void replay_seek(double target) {
    if (!playing)
        return;
    if (!(target > 0.0))
        target = 0.0;
    bool to_end = target >= replay_length();
    if (to_end)
        target = replay_length();
    uint64_t goal = (uint64_t)floor(target / REPLAY_TICK + 1e-6);
    budget = REPLAY_RECORDS_PER_SEEK;
    if (goal < ticks) {
        if (game_hooks().replay_rewound)
            game_hooks().replay_rewound();
        restart();
    }
    while ((ticks < goal || to_end) && !finished() && budget > 0)
        run_tick();
    accumulator = 0.0;
}

void replay_toggle_pause() {
    paused = !paused;
}

bool replay_paused() {
    return paused;
}

void replay_set_speed(float s) {
    if (!(s >= REPLAY_SPEED_MIN))
        s = REPLAY_SPEED_MIN;
    if (s > REPLAY_SPEED_MAX)
        s = REPLAY_SPEED_MAX;
    speed = s;
}

float replay_speed() {
    return speed;
}

double replay_time() {
    return tick_time(ticks);
}

double replay_length() {
    return length_seconds;
}

bool replay_at_end() {
    return playing && finished();
}

size_t replay_record_count() {
    return record_count;
}

bool replay_key(int key, int action) {
    if (!playing || action == INPUT_RELEASE)
        return false;
    switch (key) {
    case INPUT_KEY_P:
        if (action == INPUT_PRESS)
            replay_toggle_pause();
        return true;
    case INPUT_KEY_MINUS:
        replay_set_speed(speed / 2.0f);
        return true;
    case INPUT_KEY_EQUAL:
        replay_set_speed(speed * 2.0f);
        return true;
    case INPUT_KEY_LEFT:
        replay_seek(replay_time() - 10.0);
        return true;
    case INPUT_KEY_RIGHT:
        replay_seek(replay_time() + 10.0);
        return true;
    case INPUT_KEY_HOME:
        replay_seek(0.0);
        return true;
    default:
        return false;
    }
}
