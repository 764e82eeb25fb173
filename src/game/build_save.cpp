// build_save: the name box, the replace question and the atomic write.
#include "game/build_save.h"

#include "base/actions.h"

#include <mutex>
#include <sys/stat.h>

#include "game/build_mode.h"
#include "game/build_tools.h"
#include "base/log.h"
#include "world/map.h"
#include "world/vxl.h"
#include "world/vxl_write.h"
#include "base/clock.h"

namespace {

// NAMING and ASKING replace a file; FIRST is "Save your map?" before the
// map would be lost.
enum State { CLOSED, NAMING, ASKING, FIRST };

State state = CLOSED;
std::string name;       // as typed
bool name_marked;       // the last name, offered: a character replaces it
std::string saved_name; // the name last saved under in this game
std::string problem;    // why the last Enter did not save, shown under the box
long edits;             // area changes since the map came or was saved
void (*after)();        // what waits for the save (or the edits given up)
constexpr size_t NAME_LIMIT = 64;

void say_and_close(const std::string& text) {
    build_tools_say(text.c_str());
    state = CLOSED;
}

void close_box() {
    state = CLOSED;
    after = nullptr; // cancelled: what waited does not happen
}

void carry_on() {
    void (*then)() = after;
    after = nullptr;
    state = CLOSED;
    if (then)
        then();
}

void try_save(bool replace) {
    bool exists = false;
    std::string message;
    if (build_save_write(BUILD_SAVE_FOLDER, name, replace, &exists, &message)) {
        edits = 0;
        saved_name = name;
        say_and_close(message);
        carry_on();
    } else if (exists) {
        state = ASKING;
    } else {
        problem = message;
        state = NAMING;
    }
}

std::string plain_name(const std::string& typed) {
    std::string n = typed;
    // The suffix is dropped in any letter case, so "Fort.VXL" becomes "Fort". A name of four
    // characters or fewer stays as it is, since nothing would remain of ".vxl" itself.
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
    // The name has to pass before it becomes part of a path or the disk is looked at.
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
        // The lock covers only the conversion into memory. The disk write comes after its release,
        // so a slow disk does not hold up code waiting to change the map.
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
    name = saved_name;
    name_marked = !name.empty();
    problem.clear();
}

void build_save_note_edit() {
    edits++;
}

void build_save_note_new_map() {
    edits = 0;
    saved_name.clear();
}

bool build_save_unsaved() {
    return edits > 0;
}

bool build_save_ask_first(void (*then)()) {
    if (!build_mode_active() || edits == 0)
        return false;
    if (state == CLOSED) {
        state = FIRST;
        log_info("Build mode: the map has unsaved edits: Save your map?");
    }
    after = then;
    return true;
}

bool build_save_asking_first() {
    return state == FIRST;
}

bool build_save_showing() {
    return state != CLOSED;
}

void build_save_key(int key, int action) {
    bool release = action == INPUT_RELEASE, press = action == INPUT_PRESS || action == INPUT_REPEAT;
    bool enter = key == INPUT_KEY_ENTER || key == INPUT_KEY_KP_ENTER;
    if (state == NAMING) {
        // Enter and Escape act on release, as the game's keys do, so that
        // their release does not reach the game after the box closed.
        if (key == INPUT_KEY_BACKSPACE && press && !name.empty()) {
            if (name_marked)
                name.clear();
            else
                name.pop_back();
            name_marked = false;
        } else if (key == INPUT_KEY_ESCAPE && release) {
            close_box();
        } else if (enter && release) {
            name_marked = false;
            try_save(false);
        }
    } else if (state == ASKING && release) {
        if (key == INPUT_KEY_Y || key == INPUT_KEY_Z) // Z: the Y of German keyboards, as the quit prompt takes it
            try_save(true);
        else if (key == INPUT_KEY_N || key == INPUT_KEY_ESCAPE)
            state = NAMING;
    } else if (state == FIRST && release) {
        if (key == INPUT_KEY_S || key == INPUT_KEY_Y || key == INPUT_KEY_Z || enter) {
            state = CLOSED;
            if (!saved_name.empty()) {
                name = saved_name; // where it was saved before: saved there again
                try_save(true);
            } else {
                build_save_open();
            }
        } else if (key == INPUT_KEY_D || key == INPUT_KEY_N) {
            edits = 0; // given up
            carry_on();
        } else if (key == INPUT_KEY_ESCAPE) {
            close_box();
        }
    }
}

void build_save_char(unsigned int codepoint) {
    if (state != NAMING || codepoint < 32 || codepoint >= 127)
        return;
    if (name_marked)
        name.clear();
    name_marked = false;
    if (name.size() >= NAME_LIMIT)
        return;
    name += (char)codepoint;
    problem.clear();
}

BuildSaveView build_save_view() {
    return {state != CLOSED, state == ASKING, name, problem, state == FIRST, name_marked};
}
