// Winsock before any test: on Linux sockets need no start-up, so the shared
// tests make ENet hosts and sockets without one.
#include "base/socket.h"

namespace {
const bool started = socket_startup();
}
