// replay: recording a session's server messages to a file and playing them
// back through the same handlers.
//
// The file format is the one the community's replay tools exchange: two
// header bytes (the format version, 1, then the session's protocol version,
// 3 or 4), then records of a little-endian 32-bit float (seconds since the
// recording started), a little-endian 16-bit length and that many bytes: one
// server message exactly as received, its id first.
//
// Playback runs the world in ticks of 1/60 s of replay time. Each tick hands
// the records that are due to network_dispatch, then calls the tick hook
// (the fixed simulation step). Playing and jumping walk the same ticks, so
// a jump lands on the state that playing straight through reaches; timedemo
// walks them too but skips what follows the first second of a silence.
// A replay file is untrusted input: every record's framing, id and layout
// (network_message_readable) is checked when the file is opened, and
// playback sends nothing anywhere. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t REPLAY_FORMAT_VERSION = 1;
constexpr int REPLAY_HEADER_SIZE = 2;
constexpr int REPLAY_RECORD_HEADER_SIZE = 6;
constexpr double REPLAY_TICK = 1.0 / 60.0;
constexpr float REPLAY_SPEED_MIN = 0.25f;
constexpr float REPLAY_SPEED_MAX = 8.0f;
// A live session holds no silence this long: a server that stops answering
// is dropped within ENet's longest peer timeout (30 s), and a running one
// sends the players' positions many times a second. Longer gaps in a file
// play as this long.
constexpr double REPLAY_GAP_MAX = 30.0;
// Some hours of a busy server (a hundred messages a second make 360,000 an
// hour); records beyond are not played.
constexpr size_t REPLAY_RECORDS_MAX = (size_t)1 << 22;
// A replay of hours is some hundreds of MiB.
constexpr size_t REPLAY_FILE_MAX = (size_t)1 << 30;
// Records handed to the handlers in one frame (opening, an update, a
// timedemo tick) and in one seek at most; the rest wait for the next, with
// the replay's clock held until they are through. A live session brings a
// few hundred a second.
constexpr size_t REPLAY_RECORDS_PER_FRAME = 4096;
constexpr size_t REPLAY_RECORDS_PER_SEEK = (size_t)1 << 20;

// ---- the format --------------------------------------------------------

struct ReplayRecord {
    float time;          // seconds since the recording started
    uint16_t length;     // bytes of the message, id included
    const uint8_t* data; // into the buffer the record was read from
};

enum ReplayStep { REPLAY_RECORD = 0, REPLAY_END = 1, REPLAY_TRUNCATED = 2 };

// Checks the two header bytes. False with a readable reason in `error` (an
// unknown format version, a protocol other than 3 or 4, a file too short).
bool replay_read_header(const uint8_t* data, size_t size, int* protocol, char* error, size_t error_size);

// Reads the record at *offset and moves past it. REPLAY_END exactly at the
// end of the buffer; REPLAY_TRUNCATED when the record header or its bytes
// run past the end (*offset stays at the broken record).
int replay_next_record(const uint8_t* data, size_t size, size_t* offset, ReplayRecord* record);

// Writes one record's six header bytes.
void replay_encode_record_header(uint8_t out[REPLAY_RECORD_HEADER_SIZE], float time, uint16_t length);

// The file name of a recording: "demos/<YYYY-mm-dd>_<HH-MM-SS>_<server>.demo"
// with only letters, digits, '-' and '_' of the server's name kept ("server"
// when nothing is left).
void replay_file_name(char* out, size_t size, const char* server_name, long calendar_time);

// ---- recording ---------------------------------------------------------

// Whether sessions are recorded (the setting record_demos or --record).
void replay_record_enable(bool on);

// The name the next recording is filed under (the server browser passes the
// listed server's name before joining); the address is used when none was
// given. Taken by the next replay_session_start.
void replay_set_session_name(const char* name);

// Called by the connection once a server accepted it: starts a recording
// when recording is enabled. Address and port name the file when no session
// name was set. Times here are clock_ms().
void replay_session_start(const char* host, int port, int protocol, int64_t now);

// Starts a recording of the session that just connected. The folder demos/
// is created when missing. False (with a WARN) when the file cannot be made.
bool replay_record_start(const char* server_name, int protocol, int64_t now);

// Appends one received message (id first). Written at once and flushed at
// least once a second; a write error (a full disk) ends the recording with a
// WARN, never the game. Messages longer than the format holds are skipped.
void replay_record_message(const uint8_t* message, int length, int64_t now);

// Ends the recording; a session that never got its game state (and so no
// map: refused, full, cut off during the transfer) keeps no file.
void replay_record_stop();
// Stops and deletes the recording (a connection that did not settle).
void replay_record_discard();
bool replay_recording();
const char* replay_record_path(); // "" when not recording

// ---- playback ----------------------------------------------------------

// Loads and checks a replay, holding the file once: a record that runs past
// the end ends the usable part of the file (logged); records that cannot be
// read (no id, an id without a handler, a layout its handler cannot read)
// are skipped, logged once per id with their count; at most
// REPLAY_RECORDS_MAX records are kept. Each record plays after the one
// before by the step between their times in the file, none when a time is
// not a number or goes backwards, at most REPLAY_GAP_MAX (the first odd
// time logged). False, with the reason logged at ERROR, when the file
// cannot be read, is over REPLAY_FILE_MAX or its header is unknown.
bool replay_open(const char* path);

// Same, from bytes held in memory (tests, fuzzing); the bytes are copied.
bool replay_open_bytes(const uint8_t* data, size_t size);

void replay_close();
bool replay_playing();

// Each tick runs GameHooks.replay_tick after dispatching; a seek backwards
// runs GameHooks.replay_rewound before playback starts again from the
// beginning (game_hooks.h).

// Advances by `real_seconds` of wall time at the current speed, unless
// paused. Stops at the end and keeps the last state.
void replay_update(double real_seconds);

// Runs exactly one tick (timedemo). False once the end was reached.
bool replay_step_tick();

// Timedemo: once `longest` seconds have run since the last record arrived,
// moves the clock to the tick before the next one without running the
// ticks in between (nothing arrives there to measure). True when it
// skipped.
bool replay_skip_idle(double longest);

// Moves to `target` seconds (clamped to the replay): forward runs the ticks
// in between at once, backward resets the world and replays from the start;
// past REPLAY_RECORDS_PER_SEEK records it stops short and playback goes on
// from there.
void replay_seek(double target);

void replay_toggle_pause();
bool replay_paused();
void replay_set_speed(float speed); // clamped to 1/4 .. 8
float replay_speed();
double replay_time();   // replay time reached
double replay_length(); // time of the last usable record
bool replay_at_end();
size_t replay_record_count(); // usable records

// Keys while a replay plays (window-system key codes and actions): P pauses,
// '-' and '=' halve and double the speed, Left and Right jump 10 s, Home
// starts again. True when the key was the replay's: the window routes it no
// further.
bool replay_key(int key, int action);
