// file: whole-file loading, existence tests, folders, web addresses and
// little-endian readers over byte buffers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The whole file plus one 0 byte after its end; free() it. A relative path is
// looked for through file_find. Never fails:
// a file that cannot be read (missing, a directory, 2 GiB or more) logs FATAL
// "ERROR: failed to open '%s', exiting"
// and exits 1. The size (without the extra byte) goes to *size when given.
unsigned char* file_load(const char* path, int* size = nullptr);

// The read-only data folder searched after the working directory for a
// relative path that is not there (an installed game's data); null for none.
void file_set_data_dir(const char* folder);
// Where a data file is: the path itself when it exists (or is absolute), else
// the same path under the data folder when it exists there, else the path.
std::string file_find(const char* path);

int file_size(const char* path);       // bytes, 0 when it is no plain file; saturates
bool file_exists(const char* path);    // any kind of entry
bool file_dir_exists(const char* path);
bool file_dir_create(const char* path); // always true; the result is not checked

// Creates `path` as a new file for writing and returns its descriptor (-1
// with errno set on failure). Whatever holds the name is removed first: a
// stale temporary file, or a link planted so that the write would land on
// its target (the link itself goes, never what it points to); then the file
// is made with O_EXCL | O_NOFOLLOW, so the bytes land in a fresh file at
// that name or nowhere. For temporary files renamed into place and files
// written whole.
int file_create_new(const char* path, int permissions = 0644);
// The same as a stream ("wb"), or null.
FILE* file_create_new_stream(const char* path);

FILE* file_open(const char* path, const char* mode);

// Opens an http:// or https:// address in the desktop's browser (xdg-open,
// started directly with the address as its only argument). Any other scheme
// is logged at WARN and ignored, since addresses may come from the network.
void file_open_url(const char* address);
bool file_url_allowed(const char* address);

// Little-endian reads at a byte offset, unaligned, unchecked: callers check
// sizes themselves.
int32_t read_le32(const void* buffer, int offset);
uint16_t read_le16(const void* buffer, int offset);
uint8_t read_u8(const void* buffer, int offset);
float read_le_float(const void* buffer, int offset);
