// network_keepalive: a thread that answers the server while the main thread
// is busy with something long (a first upload of the world's meshes, a slow
// frame of a loaded machine), so that a stall does not end the connection.
//
// Every period it calls the tick it was given; the tick decides whether
// the main thread has been away long enough to service the host for it
// (network_answer_if_idle). Started once by network_init; stopped at exit.
#pragma once

constexpr int NETWORK_KEEPALIVE_PERIOD_MS = 50;

// Starts the thread once; later calls do nothing.
void network_keepalive_start(void (*tick)());
// Ends the thread and waits for it; a later start begins a new one.
void network_keepalive_stop();
