// serverlist_worker: the menu documents parsed off the main thread.
#include "ui/serverlist_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Job {
    int kind;
    unsigned generation;
    std::string body;
};

// Never destroyed: the worker may still wait on them while the process
// exits.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;              // under mutex
    std::deque<DocumentResult> results; // under mutex
    bool started = false;              // under mutex
    void (*hook)(int kind) = nullptr;  // under mutex
};
Worker& worker = *new Worker;

DocumentResult run_job(const Job& job) {
    DocumentResult result;
    result.kind = job.kind;
    result.generation = job.generation;
    // Every kind other than DOCUMENT_LIST is parsed as news; the vector not filled stays empty.
    if (job.kind == DOCUMENT_LIST)
        result.list = serverlist_parse(job.body.data(), job.body.size());
    else
        result.news = serverlist_parse_news(job.body.data(), job.body.size());
    return result;
}

void worker_main() {
    std::unique_lock<std::mutex> lock(worker.mutex);
    for (;;) {
        // Waiting releases the mutex; the predicate covers spurious wakeups and jobs queued before
        // the wait began.
        worker.wake.wait(lock, [] { return !worker.jobs.empty(); });
        Job job = std::move(worker.jobs.front());
        worker.jobs.pop_front();
        // Copied under the mutex and called after unlocking, so the hook and the parsing never
        // block submit or take, and the hook may call them itself.
        void (*hook)(int) = worker.hook;
        lock.unlock();
        if (hook)
            hook(job.kind);
        DocumentResult result = run_job(job);
        lock.lock();
        worker.results.push_back(std::move(result));
    }
}

} // namespace

void serverlist_worker_submit(int kind, unsigned generation, const char* body, size_t size) {
    Job job {kind, generation, {}};
    if (body && size <= SERVERLIST_DOCUMENT_LIMIT)
        job.body.assign(body, size);
    std::lock_guard<std::mutex> lock(worker.mutex);
    // Only the newest document of a kind matters: one still waiting is
    // replaced, so that Refresh after Refresh queues no parse after parse.
    for (auto it = worker.jobs.begin(); it != worker.jobs.end();)
        it = it->kind == kind ? worker.jobs.erase(it) : it + 1;
    worker.jobs.push_back(std::move(job));
    if (!worker.started) {
        worker.started = true;
        std::thread(worker_main).detach();
    }
    worker.wake.notify_one();
}

bool serverlist_worker_take(DocumentResult* out) {
    std::lock_guard<std::mutex> lock(worker.mutex);
    // On false, *out is left untouched.
    if (worker.results.empty())
        return false;
    *out = std::move(worker.results.front());
    worker.results.pop_front();
    return true;
}

void serverlist_worker_set_hook(void (*hook)(int kind)) {
    std::lock_guard<std::mutex> lock(worker.mutex);
    // A job already dequeued keeps the previous hook; null turns it off.
    worker.hook = hook;
}
