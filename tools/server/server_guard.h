// server_guard: what a host on the network can make the game port hold or
// send without playing.
//
// A connection request costs the server a peer until the handshake ends;
// one from an address that never answers holds it until ENet gives up. In
// LAN mode, where any host on the network (and any address it forges) can
// reach the port, the connections still in their handshake are limited per
// source address and in all, and none is kept for long. Ping and LAN
// discovery answers are rate-limited per source and in all in every mode,
// since a forged source would turn each request into an answer to a victim.
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>

struct Server;

constexpr int GUARD_HALF_OPEN_PER_SOURCE = 4;     // handshakes under way from one address
constexpr int GUARD_HALF_OPEN_TOTAL = 64;         // from all addresses: the oldest makes way
constexpr double GUARD_HALF_OPEN_SECONDS = 3.0;   // a handshake not done by then is dropped
constexpr double GUARD_ANSWERS_PER_SOURCE = 4;    // answers a second to one address
constexpr double GUARD_ANSWER_BURST_PER_SOURCE = 8;
constexpr double GUARD_ANSWERS_TOTAL = 64;        // answers a second to all addresses
constexpr double GUARD_ANSWER_BURST_TOTAL = 128;

// True when a datagram on the game port (header and all, as ENet received
// it) is a connection request to drop; may reset the oldest handshake to
// make room.
bool guard_refuse_connection(Server* s, ENetHost* host, const ENetAddress& from, const uint8_t* data, size_t length);
// Drops the handshakes that took too long (LAN mode), once a service.
void guard_sweep(Server* s, ENetHost* host);
// True when a ping or discovery answer may go to `from` now.
bool guard_allow_answer(Server* s, const ENetAddress& from);
void guard_forget(Server* s);
