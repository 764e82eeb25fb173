// socket on POSIX systems: BSD sockets as they are.
#include "base/socket.h"

#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

bool socket_startup() { return true; }

int socket_open(int family, int type, int protocol) {
    // Both flags are set as the socket is made, so a fork in another thread cannot slip in before
    // close-on-exec is on.
    return socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}

// On Linux an accepted socket does not take over the listener's non-blocking flag, so it is asked
// for here.
int socket_accept(int listener) { return accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

void socket_close(int socket) {
    if (socket >= 0)
        close(socket);
}

bool socket_set_nonblocking(int socket) {
    // Reads the flags first so that the others are kept.
    int flags = socket >= 0 ? fcntl(socket, F_GETFL) : -1;
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

void socket_reuse_address(int socket) {
    int one = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

// Sending to a closed connection then fails with EPIPE instead of raising SIGPIPE.
long socket_send(int socket, const void* data, size_t length) { return send(socket, data, length, MSG_NOSIGNAL); }

long socket_receive(int socket, void* data, size_t length) { return recv(socket, data, length, 0); }

int socket_pending_error(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so a failed connect is reported once.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

// Reads errno, so call it right after the failed call, before anything else can change it.
bool socket_again() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == EINTR; }

int socket_poll(pollfd* sockets, size_t count, int timeout_ms) { return poll(sockets, count, timeout_ms); }

unsigned socket_interface_broadcast(unsigned ip) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    unsigned found = 0;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An entry may have no address at all, so that is tested before its family.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
            continue;
        // The system keeps addresses in network order; both are turned to host order for the
        // caller.
        if (ntohl(((sockaddr_in*)i->ifa_addr)->sin_addr.s_addr) == ip)
            found = ntohl(((sockaddr_in*)i->ifa_broadaddr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return found;
}
