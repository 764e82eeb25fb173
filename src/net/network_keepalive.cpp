// The keepalive thread: calls its tick every period until stopped.
#include "net/network_keepalive.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Never destroyed: a program may end with the thread still waiting on them.
std::mutex& state_mutex = *new std::mutex;
std::condition_variable& wake = *new std::condition_variable;
bool stopping;
std::thread* worker;

void run(void (*tick)()) {
    std::unique_lock lock(state_mutex);
    while (!stopping) {
        wake.wait_for(lock, std::chrono::milliseconds(NETWORK_KEEPALIVE_PERIOD_MS));
        if (stopping)
            break;
        lock.unlock();
        tick();
        lock.lock();
    }
}

} // namespace

void network_keepalive_start(void (*tick)()) {
    std::lock_guard lock(state_mutex);
    if (worker)
        return;
    stopping = false;
    worker = new std::thread(run, tick);
}

void network_keepalive_stop() {
    std::thread* ending;
    {
        std::lock_guard lock(state_mutex);
        ending = worker;
        worker = nullptr;
        stopping = true;
    }
    wake.notify_all();
    if (ending) {
        ending->join();
        delete ending;
    }
}
