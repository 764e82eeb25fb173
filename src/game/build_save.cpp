// build_save: the name box, the replace question and the atomic write.
#include "game/build_save.h"

#include <GLFW/glfw3.h>
#include <mutex>
#include <sys/stat.h>

#include "game/build_tools.h"
#include "base/log.h"
#include "world/map.h"
#include "world/vxl.h"
#include "world/vxl_write.h"
#include "platform/window.h"

namespace {

enum State { CLOSED, NAMING, ASKING };

State state = CLOSED;
std::string name;     // as typed
std::string problem;  // why the last Enter did not save, shown under the box
constexpr size_t NAME_LIMIT = 64;

void say_and_close(const std::string& text) {
    build_tools_say(text.c_str());
    state = CLOSED;
}

void try_save(bool replace) {
    bool exists = false;
    std::string message;
    if (build_save_write(BUILD_SAVE_FOLDER, name, replace, &exists, &message)) {
        say_and_close(message);
    } else if (exists) {
        state = ASKING;
    } else {
        problem = message;
        state = NAMING;
    }
}

std::string plain_name(const std::string& typed) {
    std::string n = typed;
    if (n.size() > 4) {
        std::string tail = n.substr(n.size() - 4);
        for (char& c : tail)
            c = (char)tolower((unsigned char)c);
        if (tail == ".vxl")
            n.resize(n.size() - 4);
    }
    return n;
}


} // namespace

std::string build_save_path(const char* folder, const std::string& typed) {
    return std::string(folder) + "/" + plain_name(typed) + ".vxl";
}

bool build_save_write(const char* folder, const std::string& typed, bool replace, bool* exists, std::string* message) {
    *exists = false;
    std::string n = plain_name(typed), why;
    if (!vxl_save_name_check(n, &why)) {
        *message = why;
        return false;
    }
    std::string path = build_save_path(folder, n);
    struct stat info;
    if (!replace && stat(path.c_str(), &info) == 0) {
        *exists = true;
        *message = path + " exists";
        return false;
    }
    std::vector<uint8_t> bytes;
    {
        std::shared_lock lock(map_lock);
        bytes = vxl_write_map(&map_store);
    }
    std::string error;
    if (vxl_save_file(path.c_str(), bytes.data(), bytes.size(), &error) != VXL_SAVE_OK) {
        log_error("%s", error.c_str());
        *message = error;
        return false;
    }
    log_info("Saved the map as %s (%zu bytes)", path.c_str(), bytes.size());
    *message = "Saved " + path;
    return true;
}

void build_save_open() {
    if (state != CLOSED)
        return;
    state = NAMING;
    problem.clear();
}

bool build_save_showing() {
    return state != CLOSED;
}

void build_save_key(int key, int action) {
    bool release = action == GLFW_RELEASE, press = action == GLFW_PRESS || action == GLFW_REPEAT;
    if (state == NAMING) {
        // Enter and Escape act on release, as the game's keys do, so that
        // their release does not reach the game after the box closed.
        if (key == GLFW_KEY_BACKSPACE && press && !name.empty())
            name.pop_back();
        else if (key == GLFW_KEY_ESCAPE && release)
            state = CLOSED;
        else if ((key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER) && release)
            try_save(false);
    } else if (state == ASKING && release) {
        if (key == GLFW_KEY_Y || key == GLFW_KEY_Z) // Z: the Y of German keyboards, as the quit prompt takes it
            try_save(true);
        else if (key == GLFW_KEY_N || key == GLFW_KEY_ESCAPE)
            state = NAMING;
    }
}

void build_save_char(unsigned int codepoint) {
    if (state != NAMING || codepoint < 32 || codepoint >= 127 || name.size() >= NAME_LIMIT)
        return;
    name += (char)codepoint;
    problem.clear();
}

BuildSaveView build_save_view() {
    return {state != CLOSED, state == ASKING, name, problem};
}
