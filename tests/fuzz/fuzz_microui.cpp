// Fuzzes the UI toolkit with input sequences: every 4 bytes are one event
// (mouse, wheel, keys, typed text) or a frame boundary, across frames of a
// screen with every kind of widget. Every frame's command list must read
// to its end with well-formed commands, and no buffer may be overrun.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "microui_exercise.h"

namespace ex = microui_exercise;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static mu_Context* ctx = new mu_Context;
    ex::init(ctx);
    ex::State state;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint8_t* b = data + i;
        if (b[0] % 8 == 7 || i + 8 > size) {
            ex::screen(ctx, &state, 200 + b[1] * 4, 150 + b[2] * 3);
            std::string why = ex::check_commands(ctx);
            if (!why.empty()) {
                fprintf(stderr, "toolkit unsound: %s\n", why.c_str());
                abort();
            }
        } else {
            ex::apply(ctx, b, 800, 600);
        }
    }
    return 0;
}
