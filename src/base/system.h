// system: the file-system and process calls that differ between systems,
// each behind one plain function. Paths are UTF-8 on every system (wide
// characters underneath on Windows); '/' separates folders everywhere.
#pragma once

#include <cstdio>
#include <string>

// Replaces `to` by `from` in one step: a reader sees the old file or the new
// one, never a part. False (errno set) when it could not.
bool system_replace_file(const char* from, const char* to);
// Pushes a written file's bytes to the disk before it replaces another.
bool system_sync_file(FILE* file);
bool system_sync_descriptor(int descriptor);

// Creates one folder; true when it exists afterwards.
bool system_make_dir(const char* path);
// The absolute, resolved form of an existing path, "" when it does not exist.
std::string system_real_path(const std::string& path);
bool system_path_is_absolute(const char* path);
// The folder of the running program, "" when unknown.
std::string system_program_dir();
// Where the player's own folders go: $XDG_DATA_HOME (else $HOME/.local/share)
// on Linux, %APPDATA% on Windows. Either may be null.
const char* system_data_home();
const char* system_home();

// Starts the desktop's browser on an address, without waiting for it.
void system_open_url(const char* address);

// A fresh file for writing (binary, not inherited by child processes): an
// entry of that name that is no folder is removed first, and a link planted
// in its place is not followed. The descriptor, or -1 with errno set.
int system_create_fresh(const char* path, int permissions);
// A file created only when none has the name (errno EEXIST when one has),
// opened "wb"; null on failure.
FILE* system_create_new_file(const char* path);
// The error numbers that mean the disk (or the player's quota) is full.
bool system_error_is_disk_full(int error_number);

// "Linux" or "Windows", for the version text servers see.
const char* system_name();
// A fatal error the player should see even without a terminal: a message box
// on Windows (a windowed program has no console); nothing elsewhere, where
// the terminal and the log have it.
void system_show_fatal(const char* message);
// A windowed program started from a console prints there (--help,
// --version, the log's terminal copy); elsewhere the streams are left as
// they are.
void system_attach_console();

// fopen for a UTF-8 path.
FILE* system_open_file(const char* path, const char* mode);
// The working folder ("" when unknown), and entering another.
std::string system_current_dir();
bool system_change_dir(const char* path);
// Removes a file; true when it is gone.
bool system_remove_file(const char* path);
// The user this program runs as (Windows: 0, a user no connection's owner is
// ever found to be, since loopback connections' owners are not looked up).
unsigned system_user_id();
// The processor time the calling thread has used, in seconds (user and
// system); 0 where it cannot be read.
double system_thread_cpu_seconds();

// Opens a plain file for reading, "rb", without waiting on a FIFO or a
// device: null when it cannot be opened (errno set) or, with *not_regular
// set, when it is no regular file.
FILE* system_open_regular_file(const char* path, bool* not_regular);

// Makes this program the player's handler of zek:// links: on Windows under
// the user's own classes key (HKCU, no administrator). Elsewhere the desktop
// entry does it (scripts/install-desktop.sh), and this says so. The message
// says what was done or why not.
bool system_register_links(std::string* message);
