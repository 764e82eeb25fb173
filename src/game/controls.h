// controls: the local player's intent, one record per frame.
//
// The window sets the action states (key_state, base/config.h) for every
// key and button; the in-game screen passes on the presses and releases of
// the buttons' actions it lets through (fire, aim, follow nearest). Once per
// frame, before the simulation steps, controls_step turns both into one
// PlayerIntent: what the player wants this frame. The camera controller
// moves the player by it; the tool step (tool_step.h) shoots, digs, builds
// and throws by it. Nothing else reads the input.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/actions.h"

// A press or release of ACTION_FIRE, ACTION_AIM or ACTION_FOLLOW_NEAREST.
// A release that does not act only lets go (it came while something took
// the buttons, or the screen was left): a block line ends unbuilt.
struct ControlEdge {
    uint8_t action;
    bool press;
    bool acts;
};
constexpr int CONTROLS_EDGES_MAX = 16;

struct PlayerIntent {
    // Chat takes the keys: no movement and no fire bits while it is open.
    bool chat_open;
    // Held, as the action states say (none while chat is open).
    bool forward, backward, left, right, jump, crouch, sneak, sprint;
    // The buttons' actions: held, or pressed since the last step however
    // briefly; never while a menu, the prompt or chat takes the buttons.
    bool fire, aim;
    // The presses and releases since the last step, in the order they came
    // (only the letting go while the buttons are taken); those beyond
    // CONTROLS_EDGES_MAX in one frame are dropped.
    ControlEdge edges[CONTROLS_EDGES_MAX];
    int edge_count;
    // The view after this frame's mouse look (radians), which the player's
    // facing follows.
    float yaw, pitch;
};

// The in-game screen passes on a press or release of a button's action
// (ACTION_FIRE, ACTION_AIM, ACTION_FOLLOW_NEAREST); other ids are ignored.
void controls_action(int action, bool press);
// A release while something took the buttons: the action is let go of
// without acting (a block line ends unbuilt, a grenade stays pinned).
void controls_let_go(int action);
// Mouse look in pixels, as the in-game screen saw the cursor move; the next
// controls_step turns the view by what came in since the last one.
void controls_look(float dx, float dy);
// Every button up and let go of, the edges waiting dropped and the fire
// bits cleared: on entering and leaving the in-game screen, whose releases
// may go elsewhere.
void controls_release_all();

// Once per frame before the simulation steps: the intent of this frame.
// `buttons_taken`: the screen shows something that takes the buttons (the
// quit prompt); chat and the team and weapon menus are checked here.
// `keys_taken`: a menu has the keyboard (the game's menu, or the settings
// opened over the game), so the movement keys move no one.
const PlayerIntent& controls_step(bool buttons_taken, bool keys_taken = false);
// The intent of the last controls_step (all false before the first).
const PlayerIntent& controls_intent();
// Whether the button's action (ACTION_FIRE, ACTION_AIM) is held now, as the
// screen passed it on.
bool controls_held(int action);
