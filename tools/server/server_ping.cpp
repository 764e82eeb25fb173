// The practice server's answers to the menus' datagrams. A ping "HELLO" on
// the game port gets "HI"; a LAN request "HELLOLAN" gets this server's JSON
// description. Both answers leave from the game port, so the client can tell
// which server answered and join it there. Requests sent to the loopback
// broadcast address reach a socket of their own; everything else on the game
// port is ENet's. In LAN mode the game port takes datagrams from private
// and loopback senders only, and LAN requests broadcast on the network
// reach it (bound to every address) or sockets on the broadcast addresses.
#include "server_guard.h"
#include "server_internal.h"
#include "server_web.h"
#include "server_web_internal.h"

#include "base/log.h"
#include "base/socket.h"

#include <map>
#include <vector>

namespace {

constexpr int LAN_FIRST_PORT = 32880;
constexpr int LAN_LAST_PORT = 32889;

// Which server owns an ENet host, for the intercept callback.
std::map<const ENetHost*, Server*>& hosts() {
    static std::map<const ENetHost*, Server*> all;
    return all;
}

std::map<const Server*, std::vector<ENetSocket>>& broadcast_sockets() {
    static std::map<const Server*, std::vector<ENetSocket>> all;
    return all;
}

// A socket for requests broadcast to `ip` (host order) on the game port.
void open_broadcast_socket(Server* s, uint32_t ip) {
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (socket == ENET_SOCKET_NULL)
        return;
    enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(socket, ENET_SOCKOPT_REUSEADDR, 1);
    ENetAddress address {};
    address.host = htonl(ip);
    address.port = s->port;
    if (enet_socket_bind(socket, &address) != 0) {
        enet_socket_destroy(socket);
        return;
    }
    broadcast_sockets()[s].push_back(socket);
}

// The broadcast address of the interface that holds `ip` (host order), or 0.
// In LAN mode only the machine's own network may talk to the game port.
bool lan_sender(const ENetAddress& from) {
    uint32_t ip = ntohl(from.host);
    return (ip >> 24) == 127 || server_private_address(ip);
}

void answer(Server* s, const ENetAddress& to, const std::string& text) {
    ENetBuffer buffer;
    buffer.data = (void*)text.data();
    buffer.dataLength = text.size();
    enet_socket_send(s->host->socket, &to, &buffer, 1);
}

// 1 when the datagram was a ping or LAN request (answered here), 0 for ENet.
bool handle(Server* s, const ENetAddress& from, const uint8_t* data, size_t length) {
    if (length == 5 && memcmp(data, "HELLO", 5) == 0) {
        if (guard_allow_answer(s, from))
            answer(s, from, "HI");
        return true;
    }
    if (length == 8 && memcmp(data, "HELLOLAN", 8) == 0) {
        if (guard_allow_answer(s, from))
            answer(s, from, web_lan_answer(s));
        return true;
    }
    return false;
}

int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    auto it = hosts().find(host);
    if (it == hosts().end())
        return 0;
    if (it->second->options.lan && !lan_sender(host->receivedAddress))
        return 1; // dropped unread
    if (guard_refuse_connection(it->second, host, host->receivedAddress, host->receivedData, host->receivedDataLength))
        return 1;
    return handle(it->second, host->receivedAddress, host->receivedData, host->receivedDataLength) ? 1 : 0;
}

} // namespace

void lan_open(Server* s) {
    hosts()[s->host] = s;
    s->host->intercept = intercept;
    // LAN requests go to the LAN ports only.
    if (s->port < LAN_FIRST_PORT || s->port > LAN_LAST_PORT)
        return;
    in_addr bound {};
    inet_pton(AF_INET, s->options.address.c_str(), &bound);
    uint32_t ip = ntohl(bound.s_addr);
    if (!s->options.lan) {
        // On loopback they are sent to 127.255.255.255, which a socket bound
        // to 127.0.0.1 never sees.
        open_broadcast_socket(s, 0x7FFFFFFF);
    } else if (ip != 0) {
        // Bound to one address: the network's broadcasts reach sockets of
        // their own (a game port bound to every address gets them itself).
        if (uint32_t broadcast = socket_interface_broadcast(ip))
            open_broadcast_socket(s, broadcast);
        open_broadcast_socket(s, 0xFFFFFFFF);
    }
}

void lan_poll(Server* s) {
    guard_sweep(s, s->host);
    auto it = broadcast_sockets().find(s);
    if (it == broadcast_sockets().end())
        return;
    for (ENetSocket socket : it->second) {
        for (int i = 0; i < 16; i++) {
            uint8_t data[16];
            ENetBuffer buffer; // its fields' order differs between systems
            buffer.data = data;
            buffer.dataLength = sizeof data;
            ENetAddress from;
            int n = enet_socket_receive(socket, &from, &buffer, 1);
            if (n <= 0)
                break;
            if (!s->options.lan || lan_sender(from))
                handle(s, from, data, (size_t)n);
        }
    }
}

void lan_close(Server* s) {
    guard_forget(s);
    if (s->host)
        hosts().erase(s->host);
    auto it = broadcast_sockets().find(s);
    if (it == broadcast_sockets().end())
        return;
    for (ENetSocket socket : it->second)
        enet_socket_destroy(socket);
    broadcast_sockets().erase(it);
}
