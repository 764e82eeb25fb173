// run_folder: the player's run folder and the data search path.
#include "base/run_folder.h"

#include "base/file.h"
#include "base/system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef CRAGMOOR_INSTALL_DATA_DIR
// The fallback when the build defines no folder of its own; run_folder_find passes it on as the
// configured data folder.
#define CRAGMOOR_INSTALL_DATA_DIR "/usr/share/cragmoor"
#endif

namespace {

bool is_dir(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a folder counts as one.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string current_dir() {
    std::string dir = system_current_dir();
    return dir.empty() ? std::string(".") : dir;
}

// A folder holds the game data when its models are there.
bool holds_data(const std::string& folder) {
    return !folder.empty() && is_dir(folder + "/kv6");
}

// The installed data: beside the program (<prefix>/games/../share/cragmoor,
// so a relocated install works), else where the build was configured to go.
std::string installed_data(const std::string& beside, const std::string& configured) {
    if (!beside.empty()) {
        std::string candidate = beside + "/../share/cragmoor";
        std::string resolved = holds_data(candidate) ? system_real_path(candidate) : "";
        if (!resolved.empty())
            return resolved;
    }
    return holds_data(configured) ? configured : "";
}

std::string player_folder(const char* xdg, const char* home) {
    if (system_path_is_absolute(xdg))
        return std::string(xdg) + "/cragmoor";
    if (system_path_is_absolute(home))
        return std::string(home) + "/.local/share/cragmoor";
    return {};
}

// mkdir -p for an absolute path.
bool make_dirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); at++) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        // A drive ("C:") is no folder to create.
        if (part.back() != ':' && !system_make_dir(part.c_str()))
            return false;
    }
    return is_dir(path);
}

bool copy_file(const std::string& from, const std::string& to) {
    FILE* in = system_open_file(from.c_str(), "rb");
    if (!in)
        return false;
    std::string temporary = to + ".tmp";
    FILE* out = file_create_new_stream(temporary.c_str());
    bool ok = out != nullptr;
    char buffer[8192];
    size_t n;
    while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = fwrite(buffer, 1, n, out) == n;
    fclose(in);
    if (out && fclose(out) != 0)
        ok = false;
    if (ok)
        ok = system_replace_file(temporary.c_str(), to.c_str());
    if (!ok)
        system_remove_file(temporary.c_str());
    return ok;
}

} // namespace

RunFolder run_folder_find() {
    return run_folder_decide(current_dir(), system_program_dir(), CRAGMOOR_INSTALL_DATA_DIR, system_data_home(),
                             system_home());
}

RunFolder run_folder_decide(const std::string& working_dir, const std::string& program_dir,
                            const std::string& configured_data, const char* xdg_data_home, const char* home) {
    RunFolder folder {working_dir, installed_data(program_dir, configured_data), false};
    if (holds_data(folder.path)) {
        // A build's run folder, or a player's folder holding overrides.
        if (folder.data == folder.path)
            folder.data.clear();
        return folder;
    }
    std::string own = player_folder(xdg_data_home, home);
    // Both are needed: without installed data, or without a place for the player's folder, the
    // program stays in the working directory even if that holds no kv6/.
    if (!folder.data.empty() && !own.empty()) {
        folder.path = own;
        folder.installed = true;
    }
    return folder;
}

bool run_folder_enter(const RunFolder& folder) {
    if (folder.installed) {
        if (!make_dirs(folder.path)) {
            fprintf(stderr, "cragmoor: cannot create the folder %s: %s\n", folder.path.c_str(), strerror(errno));
            return false;
        }
        if (!system_change_dir(folder.path.c_str())) {
            fprintf(stderr, "cragmoor: cannot enter the folder %s: %s\n", folder.path.c_str(), strerror(errno));
            return false;
        }
        // The shipped settings, once; the player's edited copy is never replaced.
        if (!file_exists("config.ini") && !copy_file(folder.data + "/config.ini", "config.ini"))
            fprintf(stderr, "cragmoor: could not copy the shipped config.ini into %s\n", folder.path.c_str());
    }
    // A build's run folder gets demos/ with its first recording.
    for (const char* sub : RUN_FOLDER_SUBFOLDERS) {
        bool wanted = folder.installed || strcmp(sub, "demos") != 0;
        if (wanted && !file_dir_exists(sub))
            file_dir_create(sub);
    }
    file_set_data_dir(folder.data.empty() ? nullptr : folder.data.c_str());
    return true;
}
