// favorites: the servers a player starred and the last ten joined.
//
// Both lists live in "favorites.json" beside config.ini:
//   {"favorites": [{"address": "zek://127.0.0.1:32887", "name": "Practice"}],
//    "recent":    [{"address": ..., "name": ...}]}
// written to a temporary file and renamed, so a crash or a full disk never
// leaves half a file. A missing file is two empty lists; a garbled one is
// set aside as "favorites.json.bad" (with a WARN) and the lists start empty.
// The server browser shows both first and pings them like the others, so
// they stay reachable when the master list is not. Main thread only.
#pragma once

constexpr int FAVORITES_MAX = 64;
constexpr int RECENT_MAX = 10;
constexpr int FAVORITE_ADDRESS_SIZE = 64;
constexpr int FAVORITE_NAME_SIZE = 32;

struct FavoriteServer {
    char address[FAVORITE_ADDRESS_SIZE]; // "zek://<dotted ip>:<port>"
    char name[FAVORITE_NAME_SIZE];       // printable, may be empty
};

// Reads the lists (start-up, and tests with their own path). Entries whose
// address is no game address are dropped; names lose their control bytes.
void favorites_load(const char* path = "favorites.json");

// Writes both lists to the path given to favorites_load. False (with a
// WARN) when the file could not be written; the old file is then intact.
bool favorites_save();

// The address in its one written form, "zek://a.b.c.d:port"; false when the
// text is no game address.
bool favorites_normalize(const char* address, char* out, int out_size);

bool favorites_is_favorite(const char* address);

// Stars or unstars a server and saves. Stars beyond FAVORITES_MAX are
// refused (false).
bool favorites_toggle(const char* address, const char* name);

// A join: the server becomes the newest recent one (once), at most ten are
// kept; saved at once.
void favorites_note_joined(const char* address, const char* name);

// The player takes a server off the recent list; saved at once. False when
// it was not there.
bool favorites_forget_recent(const char* address);

int favorites_count();
const FavoriteServer* favorites_at(int index); // nullptr outside the list
int recent_count();
const FavoriteServer* recent_at(int index);     // 0 is the newest
