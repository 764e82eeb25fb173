// vxl_write: one column of cells as VXL spans, and the atomic save.
#include "world/vxl_write.h"

#include "base/file.h"
#include "base/system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Turns a column's solid and colour masks into VXL spans, and puts finished bytes on disk without
// exposing a half-written file. The column writer only appends to the caller's buffer, so columns
// must be passed in file order. Saving writes, syncs and closes a temporary file before it
// replaces the target, and a failure at any step goes through one helper that cleans up, builds
// the message and picks the result code. That code and the message text come from the same errno
// classification.
void (*vxl_save_before_rename)(const char* temporary_path) = nullptr;

namespace {

constexpr int DEPTH = VXL_WRITE_DEPTH;

bool bit(uint64_t mask, int z) { return (mask >> z) & 1; }

// Shifting fixes the low byte first, whatever the byte order of the machine.
void put_u32(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(value & 0xFF);
    out->push_back((value >> 8) & 0xFF);
    out->push_back((value >> 16) & 0xFF);
    out->push_back((value >> 24) & 0xFF);
}

void put_header(std::vector<uint8_t>* out, int n, int s, int e, int a) {
    out->push_back((uint8_t)n);
    out->push_back((uint8_t)s);
    out->push_back((uint8_t)e);
    out->push_back((uint8_t)a);
}

int result_of(int error_number) {
    if (system_error_is_disk_full(error_number))
        return VXL_SAVE_DISK_FULL;
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS: return VXL_SAVE_NO_FOLDER;
    default: return VXL_SAVE_WRITE_FAILED;
    }
}

// Writes everything, retrying short writes; false with errno set.
bool write_all(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A zero return sets no errno and would loop forever, so it is reported as a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        length -= (size_t)n;
    }
    return true;
}

// The errno arrives by value, so the unlink cannot disturb it. A null temporary means this save
// created no file, and whatever has that name is left alone.
int fail(int error_number, const char* path, const char* temporary, std::string* error) {
    if (temporary)
        unlink(temporary);
    if (error)
        *error = vxl_save_error_text(error_number, path);
    return result_of(error_number);
}

} // namespace

void vxl_write_column(uint64_t solid, uint64_t colored, const uint32_t colors[VXL_WRITE_DEPTH],
                      std::vector<uint8_t>* out) {
    int z = 0;
    for (;;) {
        // One pass writes one span: the air from here to s, then the solid run from s to r - 1.
        int air_start = z;
        while (z < DEPTH && !bit(solid, z))
            z++;
        int s = z;
        if (s == DEPTH) { // air down to the bottom
            put_header(out, 0, DEPTH, DEPTH - 1, air_start);
            return;
        }
        int r = s;
        while (r < DEPTH && bit(solid, r))
            r++;
        if (r == DEPTH) { // last run: top colours only
            // The top cell gets a colour even if none is marked; colours then go down to the
            // deepest marked cell, including unmarked ones between.
            int e = s;
            for (int k = s; k < DEPTH; k++)
                if (bit(colored, k))
                    e = k;
            put_header(out, 0, s, e, air_start);
            for (int k = s; k <= e; k++)
                put_u32(out, colors[k]);
            return;
        }
        // Largest gap of uncoloured cells inside the run splits top from bottom.
        int gap_start = r, gap_end = r; // empty gap: everything is a top colour
        // The search starts below s, so a run keeps at least one top colour, and of equal gaps the
        // first wins. For a run 10 to 19 with 10, 11 and 19 coloured, the gap is 12 to 18: two top
        // colours, one bottom colour, and a length of 1 + 2 + 1 = 4.
        for (int k = s + 1; k < r;) {
            if (bit(colored, k)) {
                k++;
                continue;
            }
            int g = k;
            while (k < r && !bit(colored, k))
                k++;
            if (k - g > gap_end - gap_start) {
                gap_start = g;
                gap_end = k;
            }
        }
        // A real gap starts before r, so gap_start == r can only mean that none was found.
        int top_end = gap_start == r ? r - 1 : gap_start - 1; // inclusive
        int bottom_start = gap_start == r ? r : gap_end;
        int top_count = top_end - s + 1;
        int bottom_count = r - bottom_start;
        put_header(out, 1 + top_count + bottom_count, s, top_end, air_start);
        for (int k = s; k <= top_end; k++)
            put_u32(out, colors[k]);
        for (int k = bottom_start; k < r; k++)
            put_u32(out, colors[k]);
        // The next span's air starts at r, which is how a reader learns where this run ends and
        // which depths its bottom colours belong to.
        z = r;
    }
}

std::string vxl_save_error_text(int error_number, const char* path) {
    std::string where = path ? path : "the map";
    switch (result_of(error_number)) {
    case VXL_SAVE_DISK_FULL: return "Cannot save " + where + ": the disk is full";
    case VXL_SAVE_NO_FOLDER:
        // Both cases share one result code, and only the message tells a missing folder from one
        // that refuses writing.
        if (error_number == ENOENT || error_number == ENOTDIR)
            return "Cannot save " + where + ": its folder does not exist";
        return "Cannot save " + where + ": the folder cannot be written";
    default: return "Cannot save " + where + ": " + strerror(error_number);
    }
}

// The tests form a chain, so the first that fails supplies the reason. Length is counted in bytes,
// and the leading-dot test also covers "." and "..".
bool vxl_save_name_check(const std::string& name, std::string* error) {
    const char* why = nullptr;
    if (name.empty())
        why = "Type a name for the map";
    else if (name.size() > 64)
        why = "The name is too long (at most 64 characters)";
    else if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        why = "The name may not contain / or \\";
    else if (name[0] == '.')
        why = "The name may not start with a dot";
    else
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7F)
                why = "The name may not contain control characters";
    if (why && error)
        *error = why;
    return why == nullptr;
}

int vxl_save_file(const char* path, const uint8_t* bytes, size_t length, std::string* error) {
    std::string temporary = std::string(path) + ".part";
    // A fresh file: a link planted at the temporary name is not followed.
    int fd = file_create_new(temporary.c_str());
    if (fd < 0)
        return fail(errno, path, nullptr, error);
    if (!write_all(fd, bytes, length) || !system_sync_descriptor(fd)) {
        // Saved before close, which may overwrite errno.
        int e = errno;
        close(fd);
        return fail(e, path, temporary.c_str(), error);
    }
    // Some file systems report a failed write only at close, so an error here must stop the
    // replacement.
    if (close(fd) != 0)
        return fail(errno, path, temporary.c_str(), error);
    if (vxl_save_before_rename)
        vxl_save_before_rename(temporary.c_str());
    if (!system_replace_file(temporary.c_str(), path))
        return fail(errno, path, temporary.c_str(), error);
    return VXL_SAVE_OK;
}
