// server_web_internal: the datagram half of server_web (server_ping.cpp).
#pragma once

struct Server;

// The ping and LAN answers on the game port, and a socket on the loopback
// broadcast address for LAN requests sent to 127.255.255.255.
void lan_open(Server* s);
void lan_poll(Server* s);
void lan_close(Server* s);
