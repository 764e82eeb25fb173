// network_handlers: what the server's messages do to the world state.
#include "game/network_handlers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "world/camera.h"
#include "world/fog.h"
#include "game/build_mode.h"
#include "game/grenade.h"
#include "game/hud_chat.h"
#include "base/log.h"
#include "world/map.h"
#include "game/map_physics.h"
#include "net/network.h"
#include "game/network_local.h"
#include "net/network_map.h"
#include "net/network_text.h"
#include "game/game_hooks.h"
#include "game/player.h"
#include "audio/sound.h"
#include "game/weapon.h"
#include "game/weapon_send.h"
#include "base/clock.h"

// Turns the server's packets into changes of the players, the map, the score state, the local
// status, the camera, the HUD and the sound. network_handlers_register() puts the read_ functions
// into a table indexed by packet id, and each gets the payload and its length. A handler that
// decodes a whole message leaves the state alone when the decoding fails. read_PacketStateData
// sets the mode and the local player id, on which the capture, territory and is_local() checks of
// the others depend. Object positions in game_state stay in wire coordinates and are converted
// when read, while positions in players are already in world coordinates.
GameState game_state;

namespace {

// The camera yaw at spawn goes with the facing given to the player in read_PacketCreatePlayer:
// team 0 looks along +x, the other team and the spectators along -x.
constexpr float YAW_TEAM_0 = 3.1415f * 0.5f;  // 1.57075
constexpr float YAW_OTHERS = 3.1415f * 1.5f;  // 4.71225
// Goes with a spawn orientation whose vertical part is 0, so the view starts out level.
constexpr float PITCH_LEVEL = 3.1415f * 0.5f;

// One text line, cut to what a chat line holds.
struct Line {
    // The extra byte is for the terminator, so CHAT_LINE_MAX characters of text fit.
    char text[CHAT_LINE_MAX + 1];
};

// The attribute lets the compiler check the arguments against the format string; 1 and 2 are the
// positions of the format and of the first argument.
Line line_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Longer text is cut at the buffer's end and still terminated, since vsnprintf gets the full
// buffer size. The line is returned by value, so the caller has nothing to free and may call this
// again without losing an earlier line.
Line line_format(const char* format, ...) {
    Line line;
    va_list args;
    va_start(args, format);
    vsnprintf(line.text, sizeof line.text, format, args);
    va_end(args);
    return line;
}

// The answer depends on local_player_id, which read_PacketStateData takes from the server.
bool is_local(uint8_t id) {
    return id == local_player_id;
}

// Sets the ammunition held in the player's slot, so player->weapon must be set before the call.
// The counts the server reports for the local player go to local_status instead, see
// read_PacketWeaponReload.
void refill_from_table(Player* player) {
    const WeaponInfo* weapon = weapon_info(player->weapon);
    player->magazine = weapon->magazine_size;
    player->reserve = weapon->reserve;
}

void refill_local_ammunition() {
    weapon_reset(); // also ends a reload in progress
}

// Full supplies for the local player, the same amounts that read_PacketCreatePlayer gives at a
// spawn. Keep the two in step.
void restock_local() {
    local_status.health = 100;
    local_status.blocks = 50;
    local_status.grenades = 3;
    refill_local_ammunition();
}

// Names come as the server wrote them; players hold them decoded.
void set_name(Player* player, const char* wire_name) {
    network_text_decode_string(wire_name, player->name, sizeof player->name);
}

// The wire order is blue, green, red and the slot holds red, green, blue: wire {10, 20, 30} is
// stored as {30, 20, 10}.
void set_color_bgr(Player* player, const uint8_t bgr[3]) {
    player->block_color[0] = bgr[2];
    player->block_color[1] = bgr[1];
    player->block_color[2] = bgr[0];
}

// Call this before player_reset() and before the slot is marked connected: the old flag is what
// tells a newcomer from a respawn, which is not announced. The slot does not hold the new name yet
// at that point, so the name is decoded from the wire into a local buffer.
void announce_join(const Player* player, const char* wire_name, int team) {
    if (player->connected)
        return;
    char name[PLAYER_NAME_SIZE];
    network_text_decode_string(wire_name, name, sizeof name);
    Line line = line_format("%s joined the %s team", name, network_team_name(team));
    // In the colour of the team joined; spectators have none of their own.
    uint32_t color = team == 0 || team == 1 ? network_team_color(team) : COLOR_SPECTATOR;
    chat_add(CHAT_CHANNEL_CHAT, color, line.text);
}

// A wire coordinate's square on the 8 x 8 grid of the map (0 for A / 1).
// Server floats may be anything, so the conversion is kept in range.
int grid_square(float v) {
    // The test is written in the negative so that NaN, which fails every comparison, also lands
    // here and gives 0. So -5 gives 0, and 600 gives 7.
    if (!(v >= 0.0f && v < 512.0f))
        return v >= 512.0f ? 7 : 0;
    // Squares are 64 cells wide and the division is cut to a whole number: 200 / 64 = 3.125 gives
    // 3, and 511.9 still gives 7.
    return (int)(v / 64.0f);
}

bool mode_is(int mode) {
    return game_state.mode == mode;
}

// There are names for teams 0 and 1 only, so another team gets an empty name rather than an index
// outside the array. read_PacketIntelCapture calls this without checking the team first.
void team_wins(int team) {
    const char* name = team == 0 || team == 1 ? game_state.teams[team].name : "";
    Line line = line_format("%s Team Wins!", name);
    chat_big_message(line.text, 5.0f, COLOR_RED);
}

// Inside network_handlers_frame_begin/end, and the dig messages of that frame.
int frame_depth;
int frame_digs;

// The floating check of one dig message's removed cells: at once, or put
// off to the frame's end once the frame has had its share of digs.
void check_floating(const int (*removed)[3], int count) {
    if (frame_depth > 0 && ++frame_digs > NETWORK_DIGS_CHECKED_AT_ONCE)
        map_check_floating_later(removed, count);
    else
        map_check_floating_cells(removed, count);
}

// A new map may come with these: the checks put off belong to the old one.
void read_map_start(const PacketMapStart& m) {
    map_check_floating_flush();
    read_PacketMapStart(m);
}

void read_map_chunk(const uint8_t* p, int length) {
    map_check_floating_flush();
    read_PacketMapChunk(p, length);
}

// Removes the world cell (x, h, z) when it lies in the map; a removed solid
// cell is added to `removed` for the floating check.
void remove_block(int x, int h, int z, int (*removed)[3], int* count) {
    // Air is not counted, so callers can tell from a grown count that a solid cell was really
    // removed. The array must have room for one more entry; nothing here checks it.
    if (map_is_air(x, h, z))
        return;
    // Writing -1 as the colour makes the cell air.
    map_set_bounded(x, h, z, -1);
    removed[*count][0] = x, removed[*count][1] = h, removed[*count][2] = z;
    (*count)++;
}

// The burst of chips where a block was destroyed, in its colour.
void block_burst(uint32_t color, int x, int h, int z) {
    game_debris(color, x + 0.5f, h + 0.5f, z + 0.5f, 2.5f, 1.0f, 8, 0.1f, 0.25f);
}

} // namespace

const char* network_team_name(int team) {
    if (team == 0 || team == 1)
        return game_state.teams[team].name;
    return "Spectator";
}

// Packs the colour with red in the lowest byte: {1, 2, 3} becomes 0x030201. The casts come before
// the shifts so that the arithmetic is unsigned. Teams other than 0 and 1 get black.
uint32_t network_team_color(int team) {
    if (team != 0 && team != 1)
        return COLOR_BLACK;
    const uint8_t* c = game_state.teams[team].color;
    return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16;
}

// Returns the id of the player carrying this team's intel, or -1 when it lies on the ground, the
// mode is not CTF or the team has no intel. Bit number `team` of intel_flags says whether it is
// carried, and holder is read only while that bit is set.
int network_intel_carrier(int team) {
    if (game_state.mode != MODE_CTF || (team != 0 && team != 1))
        return -1;
    if (!(game_state.ctf.intel_flags & (1 << team)))
        return -1;
    return game_state.ctf.intel[team].holder;
}

// Gives a carried intel the position of its carrier and a resting one its own stored position. A
// team other than 0 or 1 leaves the output at zero.
void network_intel_world_position(int team, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (team != 0 && team != 1)
        return;
    int carrier = network_intel_carrier(team);
    if (carrier >= 0) {
        // Player positions are already in world coordinates, so this one is copied without
        // conversion.
        memcpy(out, players[carrier].position, sizeof players[carrier].position);
        return;
    }
    protocol_position_to_world(game_state.ctf.intel[team].position, out);
}

// ---- player state ----------------------------------------------------------

void read_PacketPositionData(const PacketPositionData& m) {
    float wire[3] = {m.x, m.y, m.z};
    protocol_position_to_world(wire, player_local()->position);
}

void read_PacketOrientationData(const PacketOrientationData& m) {
    float wire[3] = {m.x, m.y, m.z};
    protocol_direction_to_world(wire, player_local()->orientation);
}

void read_PacketWorldUpdate(const PacketWorldUpdate& m) {
    for (int i = 0; i < m.count; i++) {
        const WorldUpdateEntry& entry = m.entries[i];
        Player* player = &players[entry.player_id];
        if (!player->connected || !player->alive || is_local(entry.player_id))
            continue;
        float position[3];
        protocol_position_to_world(entry.position, position);
        float dx = position[0] - player->position[0];
        float dy = position[1] - player->position[1];
        float dz = position[2] - player->position[2];
        // Small corrections would only make the smoothed motion jitter.
        if (dx * dx + dy * dy + dz * dz > 0.01f)
            memcpy(player->position, position, sizeof position);
        protocol_direction_to_world(entry.orientation, player->orientation);
    }
}

void read_PacketInputData(const PacketInputData& m) {
    Player* player = &players[m.player_id];
    if (!is_local(m.player_id))
        player->input_keys = m.keys;
    player->jump = (m.keys & KEY_BIT_JUMP) ? 1 : 0;
}

void read_PacketWeaponInput(const PacketWeaponInput& m) {
    if (is_local(m.player_id))
        return;
    Player* player = &players[m.player_id];
    player->fire_bits = (uint8_t)((player->fire_bits & ~3) | (m.fire & 3));
    int64_t now = clock_ms();
    if (m.fire & FIRE_BIT_PRIMARY)
        player->primary_start = now;
    if (m.fire & FIRE_BIT_SECONDARY)
        player->secondary_start = now;
}

void read_PacketSetHP(const PacketSetHP& m) {
    local_status.health = m.health;
    if (m.type == 1) {
        local_status.hit_time = clock_ms();
        sound_create(true, SOUND_HITPLAYER, 0, 0, 0);
    }
    protocol_position_to_world(m.source, local_status.damage_source);
}

void read_PacketGrenade(const PacketGrenade& m) {
    grenade_start_wire(m); // checks the server's values first
}

void read_PacketSetTool(const PacketSetTool& m) {
    if (m.tool > TOOL_GRENADE)
        return;
    players[m.player_id].tool = m.tool;
}

void read_PacketSetColor(const PacketSetColor& m) {
    set_color_bgr(&players[m.player_id], m.bgr);
}

void read_PacketExistingPlayer(const PacketExistingPlayer& m) {
    Player* player = &players[m.player_id];
    announce_join(player, m.name, (uint8_t)m.team);
    player_reset(player);
    player->alive = 1;
    player->connected = 1;
    player->team = (uint8_t)m.team;
    player->weapon = m.weapon;
    // Other modules index their tool tables with this; an unknown tool keeps
    // the reset's gun.
    if (m.tool <= TOOL_GRENADE)
        player->tool = m.tool;
    player->score = (int32_t)m.kills;
    player->deaths = 0;
    set_color_bgr(player, m.bgr);
    refill_from_table(player);
    set_name(player, m.name);
}

// Only logs a warning; the payload is not read and no state changes.
void read_ShortPlayerDataPacket(const uint8_t* p, int length) {
    log_warn("Unexpected ShortPlayerDataPacket");
}

void read_PacketCreatePlayer(const PacketCreatePlayer& m) {
    Player* player = &players[m.player_id];
    uint8_t team = (uint8_t)m.team;
    // Servers keep a player's block colour across respawns without telling
    // it again; the local player's colour is our own choice in any case.
    bool keep_color = player->connected || is_local(m.player_id);
    uint8_t kept_color[3];
    memcpy(kept_color, player->block_color, sizeof kept_color);
    announce_join(player, m.name, team);
    player_reset(player);
    player->team = team;
    player->tool = TOOL_GUN;
    player->alive = 1;
    player->connected = 1;
    player->weapon = m.weapon;
    protocol_position_to_world(m.position, player->position);
    // A server's position may be anything; the spectator's camera starts
    // from it and turns it into cells every frame.
    player_sanitize(player);
    set_name(player, m.name);
    float facing = team == 0 ? 1.0f : -1.0f;
    float orientation[3] = {facing, 0.0f, 0.0f};
    memcpy(player->orientation, orientation, sizeof orientation);
    memcpy(player->orientation_smooth, orientation, sizeof orientation);
    if (keep_color)
        memcpy(player->block_color, kept_color, sizeof kept_color);
    refill_from_table(player);

    if (!is_local(m.player_id))
        return;
    if (team == TEAM_SPECTATOR) {
        camera.mode = CAMERA_FREE;
        camera.x = player->position[0];
        camera.y = player->position[1];
        camera.z = player->position[2];
        camera.yaw = YAW_OTHERS;
    } else {
        camera.mode = CAMERA_FIRST_PERSON;
        camera.yaw = team == 0 ? YAW_TEAM_0 : YAW_OTHERS;
    }
    camera.pitch = PITCH_LEVEL;
    network_joined = 1;
    local_status.health = 100;
    local_status.blocks = 50;
    local_status.grenades = 3;
    local_status.previous_tool = TOOL_GUN;
    refill_local_ammunition();
    if (build_mode_active() && team != TEAM_SPECTATOR) {
        player->tool = TOOL_BLOCK; // building is what build mode is for
        log_info("Build mode: the block in hand");
    }
    // Servers ignore the colour of the join request and build in grey until
    // they are told a colour while the player is alive: tell it every spawn.
    if (team != TEAM_SPECTATOR)
        network_send_block_color();
}

void read_PacketPlayerLeft(const PacketPlayerLeft& m) {
    Player* player = &players[m.player_id];
    player->alive = 0;
    player->connected = 0;
    Line line = line_format("%s disconnected", player->name);
    chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, line.text);
}

void read_PacketRestock(const PacketRestock& m) {
    restock_local();
    sound_create(true, SOUND_SWITCH, 0, 0, 0);
}

void read_PacketWeaponReload(const PacketWeaponReload& m) {
    if (is_local(m.player_id)) {
        weapon_reload_answer(m.magazine, m.reserve);
        return;
    }
    Player* player = &players[m.player_id];
    constexpr int RELOAD_SOUNDS[3] = {SOUND_SEMIRELOAD, SOUND_SMGRELOAD, SOUND_SHOTGUNRELOAD};
    if (player->weapon <= 2) {
        SoundHandle reload = sound_create(false, RELOAD_SOUNDS[player->weapon], player->position[0],
                                          player->position[1], player->position[2]);
        sound_follow(reload, m.player_id);
    }
    refill_from_table(player);
}

void read_ChangeWeaponPacket(const ChangeWeaponPacket& m) {
    // Public servers answer a weapon change with player 0 and weapon 0, which
    // names nobody: the change itself comes as a kill and a new spawn. Tested
    // first, as the local player's id may be 0 too.
    if (m.player_id == 0 && m.weapon == 0)
        return;
    if (is_local(m.player_id)) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    if (!players[m.player_id].connected || m.weapon > WEAPON_SHOTGUN)
        return;
    players[m.player_id].weapon = m.weapon;
}

// ---- blocks ------------------------------------------------------------------

void read_PacketBlockAction(const PacketBlockAction& m) {
    // Nothing outside these bounds can touch the map, and inside them the
    // neighbour arithmetic below cannot overflow.
    if (m.x < -1 || m.x > 512 || m.y < -1 || m.y > 512 || m.z < -1 || m.z > 64)
        return;
    const MapCell cell = protocol_cell_to_world({m.x, m.y, m.z});
    int x = cell.x, h = cell.y, z = cell.z;
    int removed[27][3];
    int count = 0;
    switch (m.action) {
    case BLOCK_BUILD:
        map_check_floating_flush(); // a block may hold what the digs before cut loose
        map_set_bounded(x, h, z, (int)player_block_color(&players[m.player_id]));
        sound_create(false, SOUND_BUILD, x + 0.5f, h + 0.5f, z + 0.5f);
        break;
    case BLOCK_DESTROY:
        if (h > 0) {
            uint32_t color = map_get(x, h, z);
            remove_block(x, h, z, removed, &count);
            if (count > 0)
                block_burst(color, x, h, z);
        }
        break;
    case BLOCK_DESTROY_THREE:
        for (int height = h - 1; height <= h + 1; height++) {
            if (height <= 1)
                continue;
            uint32_t color = map_get(x, height, z);
            int before = count;
            remove_block(x, height, z, removed, &count);
            if (height == h && count > before)
                block_burst(color, x, height, z);
        }
        break;
    case BLOCK_DESTROY_CUBE:
        for (int height = h - 1; height <= h + 1; height++) {
            for (int zz = z - 1; zz <= z + 1; zz++) {
                for (int xx = x - 1; xx <= x + 1; xx++) {
                    if (height > 1)
                        remove_block(xx, height, zz, removed, &count);
                }
            }
        }
        break;
    default:
        break;
    }
    // One check for all cells of the action: what one removal leaves standing
    // is not searched again for the next.
    if (m.action != BLOCK_BUILD)
        check_floating(removed, count);
}

// Takes wire order, so the third value is the depth from the top, 0 to 63, and not the height.
static bool wire_cell_in_map(const int32_t c[3]) {
    return c[0] >= 0 && c[0] < 512 && c[1] >= 0 && c[1] < 512 && c[2] >= 0 && c[2] < 64;
}

// A line of at most 64 cells can reach the map only from this close.
static bool wire_cell_near_map(const int32_t c[3]) {
    constexpr int REACH = MAP_CUBE_LINE_MAX;
    return c[0] >= -REACH && c[0] < 512 + REACH && c[1] >= -REACH && c[1] < 512 + REACH
           && c[2] >= -REACH && c[2] < 64 + REACH;
}

void read_PacketBlockLine(const PacketBlockLine& m) {
    // The cells of the line that lie in the map are built, wherever its ends
    // are. A start beyond the line's reach cannot touch the map (and would
    // take the walk's coordinates towards overflow).
    if (!wire_cell_near_map(m.start))
        return;
    map_check_floating_flush(); // the line may hold what the digs before cut loose
    int color = (int)player_block_color(&players[m.player_id]);
    if (m.start[0] == m.end[0] && m.start[1] == m.end[1] && m.start[2] == m.end[2]) {
        const MapCell cell = protocol_cell_to_world({m.start[0], m.start[1], m.start[2]});
        map_set_bounded(cell.x, cell.y, cell.z, color);
        sound_create(false, SOUND_BUILD, cell.x + 0.5f, cell.y + 0.5f, cell.z + 0.5f);
        return;
    }
    // The walk ends where it leaves the map; from outside in, walk it from
    // the end, so that the part inside is found either way.
    const int32_t* from = m.start;
    const int32_t* to = m.end;
    if (!wire_cell_in_map(m.start) && wire_cell_in_map(m.end))
        std::swap(from, to);
    MapCell cells[MAP_CUBE_LINE_MAX];
    int count = map_cube_line(from[0], from[1], from[2], to[0], to[1], to[2], cells);
    for (int i = count - 1; i >= 0; i--) {
        const MapCell cell = protocol_cell_to_world(cells[i]);
        int x = cell.x, h = cell.y, z = cell.z;
        if (x >= 0 && x < 512 && z >= 0 && z < 512 && h >= 0 && h < 64 && map_is_air(x, h, z))
            map_set_bounded(x, h, z, color);
    }
    // In floats: an end far off the map must not overflow the middle.
    float mid[3], at[3];
    for (int i = 0; i < 3; i++)
        mid[i] = ((float)m.start[i] + (float)m.end[i]) * 0.5f;
    protocol_position_to_world(mid, at);
    sound_create(false, SOUND_BUILD, at[0] + 0.5f, at[1] + 0.5f, at[2] + 0.5f);
}

// ---- game state ----------------------------------------------------------------

void read_PacketStateData(const PacketStateData& m) {
    for (int t = 0; t < 2; t++) {
        network_text_decode_string(m.team_name[t], game_state.teams[t].name, TEAM_NAME_SIZE);
        game_state.teams[t].color[0] = m.team_bgr[t][2];
        game_state.teams[t].color[1] = m.team_bgr[t][1];
        game_state.teams[t].color[2] = m.team_bgr[t][0];
    }
    game_state.mode = m.mode;
    if (m.mode == MODE_CTF) {
        game_state.ctf.scores[0] = m.scores[0];
        game_state.ctf.scores[1] = m.scores[1];
        game_state.ctf.capture_limit = m.capture_limit;
        game_state.ctf.intel_flags = m.intel_flags;
        memcpy(game_state.ctf.intel, m.intel, sizeof m.intel);
        memcpy(game_state.ctf.base, m.base, sizeof m.base);
    } else if (m.mode == MODE_TC) {
        game_state.tc.territory_count = m.territory_count;
        memcpy(game_state.tc.territories, m.territories, sizeof m.territories);
    } else {
        log_error("Unknown gamemode!");
    }
    sound_create(true, SOUND_INTRO, 0, 0, 0);
    fog_color[0] = m.fog_bgr[2] / 255.0f;
    fog_color[1] = m.fog_bgr[1] / 255.0f;
    fog_color[2] = m.fog_bgr[0] / 255.0f;
    local_player_id = m.player_id;
    restock_local();
    camera.mode = CAMERA_OVERVIEW;
    Player* local = player_local();
    local->block_color[0] = local->block_color[1] = local->block_color[2] = 111;
    local_status.team_selection = SELECTION_TEAM;
    chat_big_message("", 0.0f, COLOR_WHITE);
    network_map_finish();
    // A map being made has no teams to choose: straight in, as the first team.
    if (build_mode_active()) {
        local_status.team_selection = SELECTION_NONE;
        network_send_join(0, WEAPON_RIFLE);
        log_info("Build mode: joining without the team menu");
    }
}

void read_PacketMoveObject(const PacketMoveObject& m) {
    if (mode_is(MODE_CTF)) {
        if (m.object_id <= 1) {
            game_state.ctf.intel_flags &= (uint8_t)~(1 << m.object_id);
            memcpy(game_state.ctf.intel[m.object_id].position, m.position, sizeof m.position);
        } else if (m.object_id <= 3) {
            memcpy(game_state.ctf.base[m.object_id - 2], m.position, sizeof m.position);
        }
    } else if (mode_is(MODE_TC)) {
        if (m.object_id < game_state.tc.territory_count) {
            WireTerritory* territory = &game_state.tc.territories[m.object_id];
            memcpy(territory->position, m.position, sizeof m.position);
            territory->team = m.team;
        }
    }
}

// Halfway to white: a team's own colour can be too dark to read as text.
uint32_t lighter(uint32_t color) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= (((color >> shift & 0xFF) + 255) / 2) << shift;
    return out;
}

void read_PacketKillAction(const PacketKillAction& m) {
    Player* victim = &players[m.victim];
    Player* killer = &players[m.killer];
    if (is_local(m.victim)) {
        local_status.death_time = clock_ms();
        local_status.respawn_seconds = m.respawn;
        local_status.countdown_shown = 255;
        sound_create(true, SOUND_DEATH, 0, 0, 0);
        if (m.killer != m.victim && killer->connected) {
            local_status.hit_time = local_status.death_time;
            memcpy(local_status.damage_source, killer->position, sizeof killer->position);
            camera_start_death_flight(m.victim, killer->position[0], killer->position[1],
                                      killer->position[2]);
        } else {
            camera_start_death_flight(m.victim, 0.0f, 0.0f, 0.0f);
        }
    }
    victim->alive = 0;
    victim->input_keys = 0;
    victim->fire_bits = 0;
    // A killer whose slot holds no player is nobody: servers tell a newcomer
    // of those already dead that way, the kill long counted in the scores
    // they sent. It scores for nobody and is no news for the kill feed.
    if (!killer->connected && m.killer != m.victim)
        return;
    if (m.killer != m.victim)
        killer->score++;
    if (m.killer != m.victim && is_local(m.killer))
        local_status.kill_marker_time = clock_ms(); // the kill confirmed: its own mark
    if (m.type != KILL_TEAM_CHANGE && m.type != KILL_WEAPON_CHANGE)
        victim->deaths++;

    Line line;
    // One's own grenade or gun says so in words.
    bool own = m.killer == m.victim;
    const char* whom = own ? "themselves" : victim->name;
    switch (m.type) {
    case KILL_WEAPON:
        line = line_format("%s killed %s (%s)", killer->name, whom, weapon_info(killer->weapon)->name);
        break;
    case KILL_HEADSHOT: line = line_format("%s killed %s (Headshot)", killer->name, whom); break;
    case KILL_SPADE: line = line_format("%s killed %s (Spade)", killer->name, whom); break;
    case KILL_GRENADE: line = line_format("%s killed %s (Grenade)", killer->name, whom); break;
    case KILL_FALL: line = line_format("%s fell too far", victim->name); break;
    case KILL_TEAM_CHANGE: line = line_format("%s changed teams", victim->name); break;
    default: line = line_format("%s changed weapons", victim->name); break;
    }
    uint32_t color;
    if (is_local(m.killer) || is_local(m.victim))
        color = COLOR_RED;
    else if (killer->team == 0 || killer->team == 1)
        color = lighter(network_team_color(killer->team)); // reads on the sky as well
    else
        return;
    chat_add(CHAT_CHANNEL_EVENTS, color, line.text);
}

void read_PacketChatMessage(const PacketChatMessage& wire) {
    PacketChatMessage m = wire;
    network_text_decode_string(wire.text, m.text, sizeof m.text);
    Player* sender = &players[m.player_id];
    switch (m.type) {
    case CHAT_ALL:
    case CHAT_TEAM: {
        Line line;
        // Team chat says so in words: its colour alone reads badly on the sky.
        const char* tag = m.type == CHAT_TEAM ? "[Team] " : "";
        if (!sender->connected)
            line = line_format("%s: %s", tag, m.text);
        else if (sender->team == 0 || sender->team == 1)
            line = line_format("%s%s (%s): %s", tag, sender->name, game_state.teams[sender->team].name, m.text);
        else if (sender->team == TEAM_SPECTATOR)
            line = line_format("%s%s (Spectator): %s", tag, sender->name, m.text);
        else
            line = line_format("%s: %s", tag, m.text);
        uint32_t color = COLOR_WHITE;
        if (m.type == CHAT_TEAM)
            color = lighter(network_team_color(sender->connected ? sender->team : player_local()->team));
        chat_add(CHAT_CHANNEL_CHAT, color, line.text);
        break;
    }
    case CHAT_SYSTEM:
        if (m.player_id == 255) {
            // The server's reason for the disconnect that follows.
            snprintf(network_custom_reason, sizeof network_custom_reason, "%s", m.text);
            break;
        }
        chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, m.text);
        break;
    case CHAT_BIG_RED: chat_big_message(m.text, 5.0f, COLOR_RED); break;
    case CHAT_BIG_WHITE: chat_big_message(m.text, 5.0f, COLOR_WHITE); break;
    case CHAT_BIG_YELLOW:
        sound_create(true, SOUND_BEEP1, 0, 0, 0);
        chat_big_message(m.text, 5.0f, COLOR_YELLOW);
        break;
    case CHAT_BIG_RED_BEEP:
        sound_create(true, SOUND_BEEP2, 0, 0, 0);
        chat_big_message(m.text, 5.0f, COLOR_RED);
        break;
    default: chat_add(CHAT_CHANNEL_CHAT, COLOR_WHITE, m.text); break;
    }
}

void read_PacketTerritoryCapture(const PacketTerritoryCapture& m) {
    if (!mode_is(MODE_TC) || m.index >= game_state.tc.territory_count)
        return;
    WireTerritory* territory = &game_state.tc.territories[m.index];
    territory->team = m.team;
    sound_create(true, m.winning ? SOUND_HORN : SOUND_PICKUP, 0, 0, 0);
    const char* team_name = game_state.teams[m.team == 1 ? 1 : 0].name;
    Line line = line_format("%s have captured %c%c", team_name, 'A' + grid_square(territory->position[0]),
                            '1' + grid_square(territory->position[1]));
    chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, line.text);
    if (m.winning) {
        Line wins = line_format("%s Team Wins!", team_name);
        chat_big_message(wins.text, 5.0f, COLOR_RED);
    }
}

void read_PacketProgressBar(const PacketProgressBar& m) {
    if (!mode_is(MODE_TC) || m.index >= game_state.tc.territory_count)
        return;
    float progress = m.progress;
    if (!(progress > 0.0f))
        progress = 0.0f;
    if (progress > 1.0f)
        progress = 1.0f;
    game_state.progress.progress = progress;
    game_state.progress.territory = m.index;
    game_state.progress.team = m.team;
    game_state.progress.rate = (float)m.rate;
    game_state.progress.time = clock_ms();
}

void read_PacketIntelCapture(const PacketIntelCapture& m) {
    if (!mode_is(MODE_CTF))
        return;
    Player* player = &players[m.player_id];
    if (player->team == 0 || player->team == 1) {
        int team = player->team;
        // The captured intel is no longer carried; the server moves it home.
        game_state.ctf.intel_flags &= (uint8_t)~(1 << (1 - team));
        game_state.ctf.scores[team]++;
        Line line = line_format("%s has captured the %s Intel", player->name, game_state.teams[1 - team].name);
        chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, line.text);
    }
    sound_create(true, m.winning ? SOUND_HORN : SOUND_PICKUP, 0, 0, 0);
    player->score += 10;
    if (m.winning) {
        team_wins(player->team);
        game_state.ctf.scores[0] = 0;
        game_state.ctf.scores[1] = 0;
    }
}

void read_PacketIntelPickup(const PacketIntelPickup& m) {
    if (!mode_is(MODE_CTF))
        return;
    Player* player = &players[m.player_id];
    sound_create(true, SOUND_PICKUP, 0, 0, 0);
    if (player->team != 0 && player->team != 1)
        return;
    int intel = 1 - player->team; // the other team's intel
    game_state.ctf.intel_flags |= (uint8_t)(1 << intel);
    game_state.ctf.intel[intel].holder = m.player_id;
    Line line = line_format("%s has the %s Intel", player->name, game_state.teams[intel].name);
    chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, line.text);
}

void read_PacketIntelDrop(const PacketIntelDrop& m) {
    if (!mode_is(MODE_CTF))
        return;
    Player* player = &players[m.player_id];
    if (player->team != 0 && player->team != 1)
        return;
    int intel = 1 - player->team;
    game_state.ctf.intel_flags &= (uint8_t)~(1 << intel);
    memcpy(game_state.ctf.intel[intel].position, m.position, sizeof m.position);
    Line line = line_format("%s has dropped the %s Intel", player->name, game_state.teams[intel].name);
    chat_add(CHAT_CHANNEL_CHAT, COLOR_RED, line.text);
}

void read_PacketFogColor(const PacketFogColor& m) {
    fog_color[0] = m.bgr[2] / 255.0f;
    fog_color[1] = m.bgr[1] / 255.0f;
    fog_color[2] = m.bgr[0] / 255.0f;
}

// ---- handshake, version, extensions ------------------------------------------------

void read_PacketHandshakeInit(const uint8_t* p, int length) {
    // The server's payload goes back unchanged; it is not decoded here.
    if (network_is_connected())
        network_send(PACKET_HANDSHAKE_RETURN, p, length);
}

void read_PacketVersionGet(const uint8_t* p, int length) {
    if (!network_is_connected())
        return;
    // The version is written into a fixed buffer and sent only if the writer reports that all went
    // well; position is then the number of bytes written.
    uint8_t payload[64];
    ByteWriter w = writer_make(payload, sizeof payload);
    protocol_encode_version(&w);
    if (w.ok)
        network_send(PACKET_VERSION_SEND, payload, w.position);
}

void read_PacketExtInfo(const PacketExtInfo& m) {
    if (m.count > 0) {
        log_debug("Server supports the following extensions:");
        for (int i = 0; i < m.count; i++) {
            if (m.ids[i] >= 192)
                log_debug("Extension 0x%02X of version %i (which is packetless)", m.ids[i], m.versions[i]);
            else
                log_debug("Extension 0x%02X of version %i", m.ids[i], m.versions[i]);
        }
    } else {
        log_info("Server does not support extensions");
    }
    if (!network_is_connected())
        return;
    uint8_t payload[16];
    ByteWriter w = writer_make(payload, sizeof payload);
    protocol_encode_client_extensions(&w);
    network_send(PACKET_EXT_INFO, payload, w.position);
}

void network_handlers_frame_begin() {
    if (frame_depth++ == 0)
        frame_digs = 0;
    map_batch_begin();
}

void network_handlers_frame_end() {
    if (frame_depth <= 0)
        return;
    if (--frame_depth == 0)
        map_check_floating_flush();
    map_batch_end(); // after the check: its break-offs join the frame's rebuilds
}

void network_handlers_register() {
    for (NetworkHandler& handler : network_handlers)
        handler = nullptr;
    // Each id's record is named by its handler's parameter (network_on).
    network_on<read_PacketPositionData>();
    network_on<read_PacketOrientationData>();
    network_on<read_PacketWorldUpdate>();
    network_on<read_PacketInputData>();
    network_on<read_PacketWeaponInput>();
    network_on<read_PacketSetHP>();
    network_on<read_PacketGrenade>();
    network_on<read_PacketSetTool>();
    network_on<read_PacketSetColor>();
    network_on<read_PacketExistingPlayer>();
    network_on_bytes<PACKET_SHORT_PLAYER_DATA, read_ShortPlayerDataPacket>();
    network_on<read_PacketMoveObject>();
    network_on<read_PacketCreatePlayer>();
    network_on<read_PacketBlockAction>();
    network_on<read_PacketBlockLine>();
    network_on<read_PacketStateData>();
    network_on<read_PacketKillAction>();
    network_on<read_PacketChatMessage>();
    network_on<read_map_start>();
    network_on_bytes<PACKET_MAP_CHUNK, read_map_chunk>();
    network_on<read_PacketPlayerLeft>();
    network_on<read_PacketTerritoryCapture>();
    network_on<read_PacketProgressBar>();
    network_on<read_PacketIntelCapture>();
    network_on<read_PacketIntelPickup>();
    network_on<read_PacketIntelDrop>();
    network_on<read_PacketRestock>();
    network_on<read_PacketFogColor>();
    network_on<read_PacketWeaponReload>();
    network_on<read_ChangeWeaponPacket>();
    network_on_bytes<PACKET_HANDSHAKE_INIT, read_PacketHandshakeInit>();
    network_on_bytes<PACKET_VERSION_GET, read_PacketVersionGet>();
    network_on<read_PacketExtInfo>();
}
