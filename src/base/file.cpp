// file: whole-file loading, existence tests, folders and web addresses.
#include "base/file.h"

#include "base/log.h"
#include "base/system.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size of an open regular file, or -1. A directory also opens as a
// stream, but its end offset is no size (the file system may report 2^63 - 1).
long long regular_size(FILE* f) {
    struct stat info;
    if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return (long long)info.st_size;
}

// Empty means no data folder is set, and file_find then hands every path back unchanged.
std::string data_dir;

} // namespace

void file_set_data_dir(const char* folder) {
    data_dir = folder ? folder : "";
}

std::string file_find(const char* path) {
    // The working directory wins over the data folder. With "/opt/data" set and "maps/a" missing
    // here, the next candidate is "/opt/data/maps/a".
    if (data_dir.empty() || path[0] == '/' || access(path, F_OK) == 0)
        return path;
    std::string installed = data_dir + "/" + path;
    return access(installed.c_str(), F_OK) == 0 ? installed : std::string(path);
}

unsigned char* file_load(const char* path, int* size) {
    FILE* f = fopen(file_find(path).c_str(), "rb");
    // A failed open and a non-regular file both give -1, so one test covers them together with
    // oversized files.
    long long length = f ? regular_size(f) : -1;
    // Sizes are ints throughout: a larger file cannot be handed out whole.
    if (length < 0 || length > INT_MAX - 1) {
        if (f)
            fclose(f);
        log_fatal("ERROR: failed to open '%s', exiting", path);
        exit(1);
    }
    // The extra byte holds the terminator, and it keeps the request above zero for an empty file,
    // where malloc(0) might return null and look like a failed allocation.
    unsigned char* data = (unsigned char*)malloc((size_t)length + 1);
    CHECK_ALLOC(data, "file_load");
    size_t got = fread(data, 1, (size_t)length, f);
    fclose(f);
    // Placed after the bytes really read, not at `length`, so a short read still ends in 0 and
    // reports its true size.
    data[got] = 0;
    if (size)
        *size = (int)got;
    return data;
}

int file_size(const char* path) {
    // Opened exactly as given: the data folder is not searched here, unlike in file_load.
    FILE* f = fopen(path, "rb");
    if (!f)
        return 0;
    long long length = regular_size(f);
    fclose(f);
    if (length < 0)
        return 0; // not a plain file: no size to report
    return length > INT_MAX ? INT_MAX : (int)length;
}

bool file_exists(const char* path) {
    return access(path, F_OK) == 0;
}

bool file_dir_exists(const char* path) {
    // Tested by opening, so a directory that exists but cannot be read also counts as absent.
    DIR* dir = opendir(path);
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

bool file_dir_create(const char* path) {
    system_make_dir(path);
    return true;
}

int file_create_new(const char* path, int permissions) {
    return system_create_fresh(path, permissions);
}

FILE* file_create_new_stream(const char* path) {
    int fd = file_create_new(path);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes both; on failure it still
    // belongs to this function.
    FILE* f = fdopen(fd, "wb");
    if (!f)
        close(fd);
    return f;
}

FILE* file_open(const char* path, const char* mode) {
    return system_open_file(path, mode);
}

bool file_url_allowed(const char* address) {
    return strncmp(address, "http://", 7) == 0 || strncmp(address, "https://", 8) == 0;
}

void file_open_url(const char* address) {
    if (!file_url_allowed(address)) {
        log_warn("Not opening '%s': only http and https addresses are opened", address);
        return;
    }
    system_open_url(address);
}

int32_t read_le32(const void* buffer, int offset) {
    const uint8_t* p = (const uint8_t*)buffer + offset;
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
    // overflow an int. FE FF FF FF becomes 0xFFFFFFFE, that is -2.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

uint16_t read_le16(const void* buffer, int offset) {
    const uint8_t* p = (const uint8_t*)buffer + offset;
    return (uint16_t)(p[0] | p[1] << 8);
}

uint8_t read_u8(const void* buffer, int offset) {
    return ((const uint8_t*)buffer)[offset];
}

float read_le_float(const void* buffer, int offset) {
    uint32_t bits = (uint32_t)read_le32(buffer, offset);
    float value;
    // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
    // forbid. Bytes 00 00 80 3F give 1.0f.
    memcpy(&value, &bits, sizeof value);
    return value;
}
