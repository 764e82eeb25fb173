// create_map_list: the Create tab's folder read on a worker, capped.
#include "ui/create_map_list.h"

#include "net/network_text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr size_t NAME_MOST = 64;

bool vxl_name(const std::string& name) {
    if (name.size() < 5 || name.size() > NAME_MOST || name.find('/') != std::string::npos)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& ch : tail)
        ch = (char)tolower((unsigned char)ch);
    return tail == ".vxl";
}

// The directory entry says what it is on most file systems; a link, or a
// file system that does not say, costs a stat.
bool regular_file(const char* folder, const dirent* e) {
#if defined(_DIRENT_HAVE_D_TYPE) && defined(DT_REG)
    if (e->d_type == DT_REG)
        return true;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
        return false;
#endif
    std::string path = std::string(folder) + "/" + e->d_name;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Keeps the `cap` smallest names; memory stays within twice the cap
// whatever the folder holds.
void keep_first(std::vector<std::string>* names, size_t cap) {
    if (names->size() <= cap)
        return;
    std::nth_element(names->begin(), names->begin() + (std::ptrdiff_t)cap, names->end());
    names->resize(cap);
}

// The worker's job; the record is the worker's until `done`, then the main
// thread's.
struct ScanJob {
    std::string folder;
    CreateMapScan result;
    std::atomic<bool> done {false};
};

void scan_job(ScanJob* job) {
    job->result = create_map_scan(job->folder.c_str());
    job->done = true;
}

// Main thread only.
ScanJob* running;
bool read_again;
std::string again_folder;
bool any_read;
CreateMapScan shown;

void start_scan(const std::string& folder) {
    running = new ScanJob;
    running->folder = folder;
    std::thread(scan_job, running).detach();
}

} // namespace

CreateMapScan create_map_scan(const char* folder, size_t cap) {
    CreateMapScan scan;
    DIR* dir = opendir(folder);
    if (!dir)
        return scan;
    std::vector<std::string> names;
    size_t limit = std::max<size_t>(2 * cap, 16);
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!vxl_name(name) || !regular_file(folder, e))
            continue;
        scan.found++;
        names.push_back(std::move(name));
        if (names.size() >= limit)
            keep_first(&names, cap);
    }
    closedir(dir);
    keep_first(&names, cap);
    std::sort(names.begin(), names.end());
    scan.maps.reserve(names.size());
    for (std::string& name : names) {
        CreateMapEntry entry;
        entry.shown = create_map_shown_name(name);
        entry.name = std::move(name);
        scan.maps.push_back(std::move(entry));
    }
    return scan;
}

std::string create_map_shown_name(const std::string& name) {
    // Read as UTF-8 (the marker says so): what the font cannot draw, a line
    // break among it, becomes the replacement character.
    std::string marked = std::string(1, (char)NETWORK_TEXT_UTF8_MARKER) + name;
    std::string out(4 * NAME_MOST + 8, '\0');
    int n = network_text_decode((const uint8_t*)marked.data(), (int)marked.size(), out.data(), (int)out.size());
    out.resize((size_t)n);
    return out;
}

void create_map_list_refresh(const char* folder) {
    if (running) {
        read_again = true;
        again_folder = folder;
        return;
    }
    start_scan(folder);
}

bool create_map_list_ready() {
    if (running && running->done) {
        shown = std::move(running->result);
        delete running;
        running = nullptr;
        any_read = true;
        if (read_again) {
            read_again = false;
            start_scan(again_folder);
        }
    }
    return any_read && !running;
}

const CreateMapScan& create_map_list() {
    return shown;
}
