// main_modules: the client's modules in one ordered list, each behind one
// small interface. The list alone says in which order the modules start,
// are reset, hear a message, step and draw; the loop (main.cpp), the frame
// (main_frame.cpp) and the connection's hooks (main_hooks.cpp) only walk it.
#pragma once

#include <cstdint>

struct Hud;

struct ClientModule {
    const char* name;
    void (*init)();             // once at start-up
    bool live_only;             // init skipped while a replay plays (it talks to no one)
    void (*reset_connection)(); // a connection closed: what one game left behind ends
    void (*reset_map)();        // a map transfer began: the world starts over
    void (*message)(const uint8_t* message, int length, int64_t now); // every message, before its handler
    void (*fixed_step)(float step); // 60 times a second
    void (*frame_step)(float step); // each frame, in steps of at most 1/60 s
    void (*draw_3d)(Hud* screen);   // the frame's 3-D passes (the world, the screen's own)
    void (*draw_2d)(Hud* screen);   // the 2-D pass, in window pixels
};

// The list, in its one order (count in *count).
const ClientModule* main_modules(int* count);

// Walk the list in order, calling the entry each module has.
void main_modules_init(bool replaying);
void main_modules_reset_connection();
void main_modules_reset_map();
void main_modules_message(const uint8_t* message, int length, int64_t now);
void main_modules_fixed_step(float step);
void main_modules_frame_step(float step);
void main_modules_draw_3d(Hud* screen);
void main_modules_draw_2d(Hud* screen);
