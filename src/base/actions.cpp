// actions: every input action of the program, in one table.
#include "base/actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by code - INPUT_MOUSE in both directions, so the order must follow the button numbers:
// 403 is "mouse_4".
constexpr const char* MOUSE_NAMES[INPUT_MOUSE_BUTTONS] = {"mouse_left", "mouse_right", "mouse_middle", "mouse_4",
                                                          "mouse_5",    "mouse_6",     "mouse_7",      "mouse_8"};

} // namespace

const char* input_code_text(int code, char* out, size_t size) {
    if (input_is_mouse(code))
        snprintf(out, size, "%s", MOUSE_NAMES[code - INPUT_MOUSE]);
    else
        snprintf(out, size, "%d", code);
    return out;
}

bool input_code_parse(const char* text, int* code) {
    for (int i = 0; i < INPUT_MOUSE_BUTTONS; i++) {
        if (strcmp(text, MOUSE_NAMES[i]) == 0) {
            *code = INPUT_MOUSE + i;
            return true;
        }
    }
    // Without this test, strtol would read "mouse_9" as 0 and the parse would succeed with key
    // code 0.
    if (strncmp(text, "mouse_", 6) == 0)
        return false; // a button this program does not know
    long value = strtol(text, nullptr, 0);
    // Clamps to the int range before the narrowing cast: with a 64-bit long, "3000000000" becomes
    // 2147483647.
    if (value > 2147483647L)
        value = 2147483647L;
    if (value < -2147483647L - 1)
        value = -2147483647L - 1;
    *code = (int)value;
    return true;
}
