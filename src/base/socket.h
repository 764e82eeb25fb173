// socket: the few socket calls that differ between systems, for the HTTP
// client, the practice server's web and control ports and anything else that
// speaks TCP or UDP itself (ENet's sockets are ENet's own).
//
// A socket is an int here on every system, -1 for none; the system's own
// address types (sockaddr_in, addrinfo, pollfd, inet_pton) come with this
// header. Every socket this file opens or accepts is non-blocking, is not
// inherited by child processes, and never raises SIGPIPE.
//
//   socket_startup();                          // once, before the first socket
//   int s = socket_open(AF_INET, SOCK_STREAM, 0);
//   long n = socket_receive(s, buffer, sizeof buffer);
//   if (n < 0 && socket_again()) { ... try later ... }
//   socket_close(s);
#pragma once

#include <cstddef>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#endif

// Starts the system's socket library (Winsock); true when sockets work.
// Safe to call many times from any thread.
bool socket_startup();

// A new non-blocking socket, or -1.
int socket_open(int family, int type, int protocol);
// The next connection waiting on a listening socket, non-blocking, or -1.
int socket_accept(int listener);
void socket_close(int socket);
bool socket_set_nonblocking(int socket);
// Lets a listening socket bind a port whose last connections still linger.
void socket_reuse_address(int socket);

// Bytes sent or received, or -1 (socket_again() says whether to retry).
long socket_send(int socket, const void* data, size_t length);
long socket_receive(int socket, void* data, size_t length);
// A connect still in progress: 0 when it is, or the error it ended with.
int socket_pending_error(int socket);
// The last call failed only for now: it would block, is in progress or was
// interrupted.
bool socket_again();
// The number of ready entries, as poll(2) counts them; -1 on error.
int socket_poll(pollfd* sockets, size_t count, int timeout_ms);

// The broadcast address (host order) of the interface that has address `ip`
// (host order), or 0 when no interface with broadcast has it.
unsigned socket_interface_broadcast(unsigned ip);
