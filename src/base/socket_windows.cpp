// socket on Windows: Winsock, started once; SOCKET handles kept in an int
// (Winsock's handles are small numbers, and INVALID_SOCKET becomes -1).
#include "base/socket.h"

#include <iphlpapi.h>
#include <mutex>
#include <vector>

namespace {

// These two map -1 to INVALID_SOCKET and back, so callers test for -1 as on POSIX.
SOCKET handle(int socket) { return socket < 0 ? INVALID_SOCKET : (SOCKET)socket; }
int number(SOCKET s) { return s == INVALID_SOCKET ? -1 : (int)s; }

// Sockets are not inherited by the children this program starts.
int prepared(SOCKET s) {
    // Returns before any other call, so the error of the failed socket or accept is still there
    // for socket_again.
    if (s == INVALID_SOCKET)
        return -1;
    SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
    u_long on = 1;
    // Winsock's socket and accept take no non-blocking flag, so it is switched on afterwards.
    ioctlsocket(s, FIONBIO, &on);
    return number(s);
}

} // namespace

bool socket_startup() {
    static std::once_flag once;
    static bool started = false;
    // Threads arriving together wait here until the first has finished, then read its result. A
    // failed start is remembered, not tried again.
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

int socket_open(int family, int type, int protocol) {
    // Covers callers that did not start Winsock themselves. If it fails, socket fails too and the
    // result is -1.
    socket_startup();
    return prepared(socket(family, type, protocol));
}

int socket_accept(int listener) { return prepared(accept(handle(listener), nullptr, nullptr)); }

void socket_close(int socket) {
    if (socket >= 0)
        closesocket(handle(socket));
}

bool socket_set_nonblocking(int socket) {
    u_long on = 1;
    return socket >= 0 && ioctlsocket(handle(socket), FIONBIO, &on) == 0;
}

// Winsock's SO_REUSEADDR lets another program take a port in use; what it
// does on POSIX (rebinding over lingering connections) Winsock allows anyway.
void socket_reuse_address(int socket) {}

long socket_send(int socket, const void* data, size_t length) {
    // Winsock takes the length as an int, so a larger one is cut to the int maximum instead of
    // turning negative. The returned count tells the caller how much went out.
    int n = send(handle(socket), (const char*)data, (int)(length > 0x7fffffff ? 0x7fffffff : length), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long socket_receive(int socket, void* data, size_t length) {
    int n = recv(handle(socket), (char*)data, (int)(length > 0x7fffffff ? 0x7fffffff : length), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int socket_pending_error(int socket) {
    int error = 0;
    int length = sizeof error;
    // Errors from here are Winsock's numbers (WSAECONNREFUSED), not errno values.
    if (getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, (char*)&error, &length) != 0)
        return WSAGetLastError();
    return error;
}

bool socket_again() {
    // Winsock keeps its errors apart from errno. A non-blocking connect under way reports
    // WSAEWOULDBLOCK, and WSAEALREADY when tried again.
    int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS || e == WSAEINTR || e == WSAEALREADY;
}

int socket_poll(pollfd* sockets, size_t count, int timeout_ms) {
    return WSAPoll(sockets, (ULONG)count, timeout_ms);
}

unsigned socket_interface_broadcast(unsigned ip) {
    ULONG size = 0;
    // The first call has no buffer and is meant to fail: it only fills in the size needed.
    if (GetIpAddrTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return 0;
    std::vector<unsigned char> buffer(size);
    auto* table = (MIB_IPADDRTABLE*)buffer.data();
    if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR)
        return 0;
    for (DWORD i = 0; i < table->dwNumEntries; i++) {
        const MIB_IPADDRROW& row = table->table[i];
        // Keeps the network bits and sets all host bits: host 20 under a 24-bit mask gives 255 in
        // the last byte. A mask of all ones leaves no host bits, so that row is passed over.
        if (ntohl(row.dwAddr) == ip && row.dwMask != 0xFFFFFFFFu)
            return ntohl((row.dwAddr & row.dwMask) | ~row.dwMask);
    }
    return 0;
}
