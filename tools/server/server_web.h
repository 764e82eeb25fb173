// server_web: what the practice server offers the client's menus.
//
// An HTTP/1.0 service on a loopback TCP port with the master server list
// ("/serverlist.json", this server as its one entry), the newest client
// version ("/cg/version/") and a news document with pictures ("/cg/news/"),
// so that a client with the shipped settings lists and joins this server out
// of the box; and the answers to the menus' datagrams on the game port: "HI"
// to a ping "HELLO", a JSON description to a LAN request "HELLOLAN".
// Everything runs on the thread that calls server_service.
#pragma once

#include <cstdint>
#include <string>

struct Server;

// Starts the HTTP service on options.http_port (none for 0) and the LAN and
// ping answers. A port that cannot be had is logged and left out; the game
// goes on without it.
void web_open(Server* s);
// Accepts, reads and answers what is waiting, without blocking.
void web_poll(Server* s);
void web_close(Server* s);
uint16_t web_port(const Server* s); // the HTTP port as bound, 0 for none

// The documents, as served (for the tests).
std::string web_server_list(Server* s);
std::string web_news(Server* s);
std::string web_news_page(Server* s); // the news page, HTML
std::string web_lan_answer(Server* s);

// The answer to one request (header and body) for a request's first line,
// e.g. "GET /serverlist.json HTTP/1.0".
std::string web_answer(Server* s, const std::string& request_line);
