// network_local: the local player's messages to the server.
#include "game/network_local.h"

#include <cmath>
#include <cstring>

#include "base/clock.h"
#include "base/config.h"
#include "net/network.h"
#include "net/network_text.h"
#include "game/player.h"
#include "game/weapon.h"

namespace {

// Public servers ignore a position report sooner than 0.7 s after the last
// one; ours go out once a second, timed from when the last one left: 0.3 s
// to spare for jitter, and for a report that a loss held back.
constexpr int64_t POSITION_INTERVAL_MS = 1000;
constexpr int64_t ORIENTATION_INTERVAL_MS = 50;

// Public servers take at most CHAT_LINES lines in CHAT_WINDOW_MS, by
// their clock; a line beyond waits here, in order, until the line
// CHAT_LINES back is CHAT_WINDOW_MS and CHAT_MARGIN_MS old (jitter, a line a loss
// held back), so that no line is refused. A flood past CHAT_WAITING_MAX
// waiting lines drops the newest.
constexpr int CHAT_LINES = 5;
constexpr int64_t CHAT_WINDOW_MS = 10000;
constexpr int64_t CHAT_MARGIN_MS = 500;
constexpr int CHAT_WAITING_MAX = 8;
constexpr int64_t CHAT_LONG_AGO = -1000000000;
int64_t chat_sent[CHAT_LINES] = {CHAT_LONG_AGO, CHAT_LONG_AGO, CHAT_LONG_AGO, CHAT_LONG_AGO, CHAT_LONG_AGO}; // oldest first
PacketChatMessage chat_waiting[CHAT_WAITING_MAX];
int chat_waiting_count;

void chat_send_waiting(int64_t now) {
    while (chat_waiting_count > 0 && now - chat_sent[0] >= CHAT_WINDOW_MS + CHAT_MARGIN_MS) {
        network_send_packet(PACKET_CHAT_MESSAGE, chat_waiting[0]);
        for (int i = 1; i < CHAT_LINES; i++)
            chat_sent[i - 1] = chat_sent[i];
        chat_sent[CHAT_LINES - 1] = now;
        for (int i = 1; i < chat_waiting_count; i++)
            chat_waiting[i - 1] = chat_waiting[i];
        chat_waiting_count--;
    }
}

// What the periodic sends last reported.
uint8_t last_keys;
uint8_t last_fire;
uint8_t last_tool;
float last_position[3];
int64_t last_position_time;
float last_orientation[3];
int64_t last_orientation_time;

float angle_between(const float a[3], const float b[3]) {
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // Rounding can push the product of unit vectors past 1.
    if (dot > 1.0f)
        dot = 1.0f;
    if (dot < -1.0f)
        dot = -1.0f;
    return acosf(dot);
}

} // namespace

void network_send_player_state(int64_t now) {
    chat_send_waiting(now);
    Player* local = player_local();
    if (!local->alive || local->team == TEAM_SPECTATOR)
        return;
    if (local->input_keys != last_keys) {
        network_send_packet(PACKET_INPUT_DATA, PacketInputData{local_player_id, local->input_keys});
        last_keys = local->input_keys;
    }
    uint8_t fire = weapon_fire_bits_to_send();
    if (fire != last_fire) {
        network_send_packet(PACKET_WEAPON_INPUT, PacketWeaponInput{local_player_id, fire});
        last_fire = fire;
    }
    if (local->tool != last_tool) {
        network_send_packet(PACKET_SET_TOOL, PacketSetTool{local_player_id, local->tool});
        last_tool = local->tool;
    }
    float dx = local->position[0] - last_position[0];
    float dy = local->position[1] - last_position[1];
    float dz = local->position[2] - last_position[2];
    // Timed from when the last report left: it goes out now, not with the
    // next frame's service, so a slow frame cannot push one report later and
    // bring it close to the next.
    if (now - last_position_time >= POSITION_INTERVAL_MS && dx * dx + dy * dy + dz * dz > 0.01f) {
        float wire[3];
        protocol_position_to_wire(local->position, wire);
        network_send_packet(PACKET_POSITION_DATA, PacketPositionData{wire[0], wire[1], wire[2]});
        network_flush();
        memcpy(last_position, local->position, sizeof last_position);
        last_position_time = now;
    }
    if (now - last_orientation_time > ORIENTATION_INTERVAL_MS
        && angle_between(local->orientation, last_orientation) > 0.008726389f) {
        float wire[3];
        protocol_direction_to_wire(local->orientation, wire);
        network_send_packet(PACKET_ORIENTATION_DATA, PacketOrientationData{wire[0], wire[1], wire[2]});
        memcpy(last_orientation, local->orientation, sizeof last_orientation);
        last_orientation_time = now;
    }
}

void network_send_join(int team, int weapon) {
    const Player* local = player_local();
    PacketExistingPlayer m{};
    m.player_id = local_player_id;
    m.team = (int8_t)team;
    m.weapon = (uint8_t)weapon;
    m.tool = TOOL_GUN;
    m.kills = 0;
    m.bgr[0] = local->block_color[2];
    m.bgr[1] = local->block_color[1];
    m.bgr[2] = local->block_color[0];
    network_name_clean(settings.name, m.name, sizeof m.name);
    network_send_packet(PACKET_EXISTING_PLAYER, m);
}

void network_send_chat(int type, const char* text) {
    PacketChatMessage m{};
    m.player_id = local_player_id;
    m.type = (uint8_t)type;
    network_text_encode(text, m.text, sizeof m.text);
    if (chat_waiting_count == CHAT_WAITING_MAX)
        return;
    chat_waiting[chat_waiting_count++] = m;
    chat_send_waiting(clock_ms());
}

void network_send_block_color() {
    const Player* local = player_local();
    PacketSetColor m{};
    m.player_id = local_player_id;
    m.bgr[0] = local->block_color[2];
    m.bgr[1] = local->block_color[1];
    m.bgr[2] = local->block_color[0];
    network_send_packet(PACKET_SET_COLOR, m);
}

void network_set_block_color(uint32_t color) {
    Player* local = player_local();
    local->block_color[0] = color & 0xFF;
    local->block_color[1] = color >> 8 & 0xFF;
    local->block_color[2] = color >> 16 & 0xFF;
    network_send_block_color();
}

void network_send_change_team(int team) {
    network_send_packet(PACKET_CHANGE_TEAM, PacketChangeTeam {local_player_id, (int8_t)team});
}

void network_send_change_weapon(int weapon) {
    network_send_packet(PACKET_CHANGE_WEAPON, ChangeWeaponPacket {local_player_id, (uint8_t)weapon});
}
