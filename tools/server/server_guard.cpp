// server_guard: limits on handshakes and datagram answers of the game port.
#include "server_guard.h"

#include "server_internal.h"

#include <map>
#include <unordered_map>

namespace {

constexpr size_t SOURCE_LIMIT = 4096;            // addresses whose answer rate is remembered
constexpr uint16_t CONNECT_PEER_ID = 0x0FFF;      // the peer id of a datagram that asks to connect

// Token bucket for answers. A negative `at` marks one never used, which `take` fills to the full
// burst on first use.
struct Bucket {
    double tokens = 0;
    double at = -1;
};

// State kept per server. The connection check and the sweep share `half_open`, which `track` must
// refresh before either relies on it; `sources` and `total` serve only the answer limit.
struct Guard {
    std::map<const ENetPeer*, std::pair<uint32_t, double>> half_open; // peer -> (connect id, first seen)
    std::unordered_map<uint32_t, Bucket> sources;
    Bucket total;
};

std::map<const Server*, Guard>& guards() {
    static std::map<const Server*, Guard> all;
    return all;
}

bool half_open(const ENetPeer& p) {
    return p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || p.state == ENET_PEER_STATE_CONNECTION_PENDING ||
           p.state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

// Brings the record of handshakes up to date: new ones seen now, ended
// ones forgotten.
void track(Guard& g, ENetHost* host, double now) {
    for (auto it = g.half_open.begin(); it != g.half_open.end();) {
        const ENetPeer* p = it->first;
        // A peer slot can be reused, so a changed connect id means another handshake. Its old
        // entry goes here and the loop below adds it again with a fresh start time.
        if (!half_open(*p) || p->connectID != it->second.first)
            it = g.half_open.erase(it);
        else
            ++it;
    }
    for (size_t i = 0; i < host->peerCount; i++) {
        ENetPeer& p = host->peers[i];
        if (half_open(p) && !g.half_open.count(&p)) g.half_open[&p] = {p.connectID, now};
    }
}

bool take(Bucket& b, double now, double rate, double burst) {
    if (b.at < 0) b.tokens = burst;
    else b.tokens = std::min(burst, b.tokens + (now - b.at) * rate);
    b.at = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

} // namespace

bool guard_refuse_connection(Server* s, ENetHost* host, const ENetAddress& from, const uint8_t* data, size_t length) {
    if (!s->options.lan || length < 2) return false;
    // The upper four bits of this big-endian field carry ENet's flags and session id, so they are
    // masked off.
    uint16_t peer_id = (uint16_t)(data[0] << 8 | data[1]) & 0x0FFF;
    if (peer_id != CONNECT_PEER_ID) return false;
    Guard& g = guards()[s];
    track(g, host, server_now(s));
    int same = 0;
    const ENetPeer* oldest = nullptr;
    double oldest_at = 0;
    for (const auto& [peer, seen] : g.half_open) {
        // Ports are not compared, so all clients behind one address share the limit.
        same += peer->address.host == from.host;
        if (!oldest || seen.second < oldest_at) oldest = peer, oldest_at = seen.second;
    }
    // Checked before the total, so a source over its own limit can't push out someone else's
    // handshake.
    if (same >= GUARD_HALF_OPEN_PER_SOURCE) {
        server_log_refusal(s, -1, "Connection request dropped: %d handshakes already under way from that address", same);
        return true;
    }
    if ((int)g.half_open.size() >= GUARD_HALF_OPEN_TOTAL && oldest) {
        server_log_refusal(s, -1, "Oldest unfinished handshake dropped: %zu under way", g.half_open.size());
        g.half_open.erase(oldest);
        enet_peer_reset(const_cast<ENetPeer*>(oldest));
    }
    return false;
}

void guard_sweep(Server* s, ENetHost* host) {
    if (!s->options.lan || !host) return;
    Guard& g = guards()[s];
    double now = server_now(s);
    // Must come before the loop: a peer that has finished connecting leaves the record here and so
    // isn't reset for its age.
    track(g, host, now);
    for (auto it = g.half_open.begin(); it != g.half_open.end();) {
        if (now - it->second.second > GUARD_HALF_OPEN_SECONDS) {
            ENetPeer* p = const_cast<ENetPeer*>(it->first);
            it = g.half_open.erase(it);
            enet_peer_reset(p);
        } else {
            ++it;
        }
    }
}

bool guard_allow_answer(Server* s, const ENetAddress& from) {
    Guard& g = guards()[s];
    double now = server_now(s);
    if (g.sources.size() >= SOURCE_LIMIT) {
        // Forget the addresses whose bucket has filled up again: they are
        // where a new one would start.
        for (auto it = g.sources.begin(); it != g.sources.end();)
            it = now - it->second.at > GUARD_ANSWER_BURST_PER_SOURCE / GUARD_ANSWERS_PER_SOURCE ? g.sources.erase(it) : ++it;
        if (g.sources.size() >= SOURCE_LIMIT) return false;
    }
    Bucket& mine = g.sources[from.host];
    // The source pays first, so an address over its own rate takes nothing from the shared bucket.
    if (!take(mine, now, GUARD_ANSWERS_PER_SOURCE, GUARD_ANSWER_BURST_PER_SOURCE)) return false;
    return take(g.total, now, GUARD_ANSWERS_TOTAL, GUARD_ANSWER_BURST_TOTAL);
}

// Also drops the stored peer pointers, which `track` would otherwise dereference if a later server
// had the same address.
void guard_forget(Server* s) { guards().erase(s); }
