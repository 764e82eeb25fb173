// controls: the local player's intent, one record per frame.
#include "game/controls.h"

#include "base/config.h"
#include "game/build_save.h"
#include "game/hud_chat.h"
#include "game/player.h"
#include "world/camera.h"

namespace {

// Per program: the buttons as the screen passed them on, and what came in
// since the last step.
bool held[ACTION_COUNT];
// Keeps a press whose release came before the next step: held is false again by then, but fire or
// aim must still be true for one frame.
bool pressed_since_step[ACTION_COUNT];
ControlEdge waiting[CONTROLS_EDGES_MAX];
int waiting_count;
PlayerIntent intent;
float look_dx, look_dy; // pixels of mouse look since the last step

bool button_action(int action) {
    return action == ACTION_FIRE || action == ACTION_AIM || action == ACTION_FOLLOW_NEAREST;
}

// Bounded by KEY_ACTIONS rather than ACTION_COUNT, so an action id beyond it reads as not held.
bool state(int action) {
    return action >= 0 && action < KEY_ACTIONS && key_state[action];
}

// When the list is full the edge is dropped, but held and pressed_since_step are set by the
// callers regardless, so the held state stays right.
void add_edge(int action, bool press, bool acts) {
    if (waiting_count < CONTROLS_EDGES_MAX)
        waiting[waiting_count++] = ControlEdge {(uint8_t)action, press, acts};
}

} // namespace

void controls_action(int action, bool press) {
    if (!button_action(action))
        return;
    held[action] = press;
    if (press)
        pressed_since_step[action] = true;
    add_edge(action, press, true);
}

void controls_look(float dx, float dy) {
    look_dx += dx;
    look_dy += dy;
}

void controls_let_go(int action) {
    if (!button_action(action))
        return;
    held[action] = false;
    add_edge(action, false, false);
}

void controls_release_all() {
    for (int a = 0; a < ACTION_COUNT; a++)
        held[a] = pressed_since_step[a] = false;
    waiting_count = 0;
    look_dx = look_dy = 0;
    intent = PlayerIntent {};
    // Has to follow the reset of waiting_count, which would drop it. As it does not act, the next
    // controls_step passes it on even while the buttons are taken.
    add_edge(ACTION_AIM, false, false); // a line being dragged ends unbuilt
    player_local()->fire_bits &= (uint8_t)~(FIRE_BIT_PRIMARY | FIRE_BIT_SECONDARY);
}

const PlayerIntent& controls_step(bool buttons_taken, bool keys_taken) {
    PlayerIntent next {};
    next.chat_open = chat_is_open() || build_save_showing(); // typing a line or a map's name
    if (!next.chat_open && !keys_taken) {
        next.forward = state(ACTION_MOVE_FORWARD);
        next.backward = state(ACTION_MOVE_BACKWARD);
        next.left = state(ACTION_MOVE_LEFT);
        next.right = state(ACTION_MOVE_RIGHT);
        next.jump = state(ACTION_JUMP);
        next.crouch = state(ACTION_CROUCH);
        next.sneak = state(ACTION_SNEAK);
        next.sprint = state(ACTION_SPRINT);
    }
    uint8_t menu = local_status.team_selection;
    bool taken = buttons_taken || next.chat_open || menu == SELECTION_TEAM || menu == SELECTION_WEAPON;
    if (!taken) {
        next.fire = held[ACTION_FIRE] || pressed_since_step[ACTION_FIRE];
        next.aim = held[ACTION_AIM] || pressed_since_step[ACTION_AIM];
    }
    // Acting edges that arrive while the buttons are taken are discarded, not put off, since the
    // list is emptied below either way. Otherwise a click in a menu would fire once it closed.
    for (int i = 0; i < waiting_count; i++)
        if (!taken || !waiting[i].acts)
            next.edges[next.edge_count++] = waiting[i];
    waiting_count = 0;
    for (bool& pressed : pressed_since_step)
        pressed = false;
    // The view turns even while chat or a menu has the buttons. It must turn before yaw and pitch
    // are copied, or the intent would lag the mouse by a frame.
    if (look_dx != 0.0f || look_dy != 0.0f)
        camera_look_by_mouse(look_dx, look_dy);
    look_dx = look_dy = 0;
    next.yaw = camera.yaw;
    next.pitch = camera.pitch;
    intent = next;
    return intent;
}

const PlayerIntent& controls_intent() {
    return intent;
}

bool controls_held(int action) {
    return button_action(action) && held[action];
}
