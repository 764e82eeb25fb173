// The practice server's answers to the menus' datagrams. A ping "HELLO" on
// the game port gets "HI"; a LAN request "HELLOLAN" gets this server's JSON
// description. Both answers leave from the game port, so the client can tell
// which server answered and join it there. Requests sent to the loopback
// broadcast address reach a socket of their own; everything else on the game
// port is ENet's.
#include "server_internal.h"
#include "server_web.h"
#include "server_web_internal.h"

#include "log.h"

#include <arpa/inet.h>
#include <map>

namespace {

constexpr int LAN_FIRST_PORT = 32880;
constexpr int LAN_LAST_PORT = 32889;

// Which server owns an ENet host, for the intercept callback.
std::map<const ENetHost*, Server*>& hosts() {
    static std::map<const ENetHost*, Server*> all;
    return all;
}

std::map<const Server*, ENetSocket>& broadcast_sockets() {
    static std::map<const Server*, ENetSocket> all;
    return all;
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
        answer(s, from, "HI");
        return true;
    }
    if (length == 8 && memcmp(data, "HELLOLAN", 8) == 0) {
        answer(s, from, web_lan_answer(s));
        return true;
    }
    return false;
}

int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    auto it = hosts().find(host);
    if (it == hosts().end())
        return 0;
    return handle(it->second, host->receivedAddress, host->receivedData, host->receivedDataLength) ? 1 : 0;
}

} // namespace

void lan_open(Server* s) {
    hosts()[s->host] = s;
    s->host->intercept = intercept;
    // LAN requests go to the LAN ports only; on loopback they are sent to
    // 127.255.255.255, which a socket bound to 127.0.0.1 never sees.
    if (s->port < LAN_FIRST_PORT || s->port > LAN_LAST_PORT)
        return;
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (socket == ENET_SOCKET_NULL)
        return;
    enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(socket, ENET_SOCKOPT_REUSEADDR, 1);
    ENetAddress address {};
    enet_address_set_host_ip(&address, "127.255.255.255");
    address.port = s->port;
    if (enet_socket_bind(socket, &address) != 0) {
        enet_socket_destroy(socket);
        return;
    }
    broadcast_sockets()[s] = socket;
}

void lan_poll(Server* s) {
    auto it = broadcast_sockets().find(s);
    if (it == broadcast_sockets().end())
        return;
    for (int i = 0; i < 16; i++) {
        uint8_t data[16];
        ENetBuffer buffer {data, sizeof data};
        ENetAddress from;
        int n = enet_socket_receive(it->second, &from, &buffer, 1);
        if (n <= 0)
            return;
        handle(s, from, data, (size_t)n);
    }
}

void lan_close(Server* s) {
    if (s->host)
        hosts().erase(s->host);
    auto it = broadcast_sockets().find(s);
    if (it == broadcast_sockets().end())
        return;
    enet_socket_destroy(it->second);
    broadcast_sockets().erase(it);
}
