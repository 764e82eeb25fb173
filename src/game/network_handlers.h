// network_handlers: what the server's messages do to the world state.
//
// The handlers keep `players` (player.h), `game_state` and `local_status`
// up to date and write the chat, kill-feed and notice lines. Every handler
// of a message with a record takes the record, decoded once by the dispatch
// (network_on); a message that does not fit its layout never reaches it.
// Main thread only.
#pragma once

#include <cstdint>

#include "net/network_protocol.h"

struct TeamInfo {
    char name[TEAM_NAME_SIZE];  // at most 10 characters, terminated
    uint8_t color[3];           // R, G, B
};

struct CtfState {
    uint8_t scores[2];
    uint8_t capture_limit;
    uint8_t intel_flags;        // bit t: team t's intel is carried, by intel[t].holder
    WireIntel intel[2];         // wire coordinates
    float base[2][3];           // wire coordinates
};

struct TcState {
    uint8_t territory_count;    // at most TERRITORY_COUNT_MAX
    WireTerritory territories[TERRITORY_COUNT_MAX]; // wire coordinates
};

struct CaptureProgress {
    uint8_t team;               // capturing team
    uint8_t territory;
    float progress;             // 0 to 1
    float rate;
    int64_t time;               // clock_ms() when received
};

struct GameState {
    TeamInfo teams[2];
    uint8_t mode;               // MODE_CTF or MODE_TC
    CtfState ctf;               // meaningful in MODE_CTF
    TcState tc;                 // meaningful in MODE_TC
    CaptureProgress progress;
};

extern GameState game_state;

// The team's name in texts: team 0 and 1 by name, anything else "Spectator".
const char* network_team_name(int team);
// The team's colour as R | G << 8 | B << 16; 0 (black) for other teams.
uint32_t network_team_color(int team);

// The player carrying team t's intel (0 or 1), or -1 when it lies on the
// ground (or the game is not capture the intel).
int network_intel_carrier(int team);
// Where team t's intel is drawn, in world coordinates: at its carrier's
// position when carried, else where it lies.
void network_intel_world_position(int team, float out[3]);

// Fills network_handlers with every handler of the client (the program's
// root calls it; the rest of the connection's game side is
// game_network_hooks, game_hooks.h).
void network_handlers_register();

// Around the handling of one frame's messages (the network step, a replay's
// step). In between, each changed chunk is queued for rebuilding once, at
// the end (map_batch_begin), and the floating checks of the frame's digs
// after its first NETWORK_DIGS_CHECKED_AT_ONCE wait and run as one check at
// the end, or before the next block is built or a map arrives: a bulk edit
// answered by a thousand digs in a frame fits the frame. What stands and
// what falls stays the same; a frame of an ordinary game never has that
// many digs.
constexpr int NETWORK_DIGS_CHECKED_AT_ONCE = 16;
void network_handlers_frame_begin();
void network_handlers_frame_end();

void read_PacketPositionData(const PacketPositionData& m);
void read_PacketOrientationData(const PacketOrientationData& m);
void read_PacketWorldUpdate(const PacketWorldUpdate& m);
void read_PacketInputData(const PacketInputData& m);
void read_PacketWeaponInput(const PacketWeaponInput& m);
void read_PacketSetHP(const PacketSetHP& m);
void read_PacketGrenade(const PacketGrenade& m);
void read_PacketSetTool(const PacketSetTool& m);
void read_PacketSetColor(const PacketSetColor& m);
void read_PacketExistingPlayer(const PacketExistingPlayer& m);
void read_ShortPlayerDataPacket(const uint8_t* p, int length);
void read_PacketMoveObject(const PacketMoveObject& m);
void read_PacketCreatePlayer(const PacketCreatePlayer& m);
void read_PacketBlockAction(const PacketBlockAction& m);
void read_PacketBlockLine(const PacketBlockLine& m);
void read_PacketStateData(const PacketStateData& m);
void read_PacketKillAction(const PacketKillAction& m);
void read_PacketChatMessage(const PacketChatMessage& m);
void read_PacketPlayerLeft(const PacketPlayerLeft& m);
void read_PacketTerritoryCapture(const PacketTerritoryCapture& m);
void read_PacketProgressBar(const PacketProgressBar& m);
void read_PacketIntelCapture(const PacketIntelCapture& m);
void read_PacketIntelPickup(const PacketIntelPickup& m);
void read_PacketIntelDrop(const PacketIntelDrop& m);
void read_PacketRestock(const PacketRestock& m);
void read_PacketFogColor(const PacketFogColor& m);
void read_PacketWeaponReload(const PacketWeaponReload& m);
void read_ChangeWeaponPacket(const ChangeWeaponPacket& m);
void read_PacketHandshakeInit(const uint8_t* p, int length);
void read_PacketVersionGet(const uint8_t* p, int length);
void read_PacketExtInfo(const PacketExtInfo& m);
