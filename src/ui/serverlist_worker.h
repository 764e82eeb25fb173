// serverlist_worker: parses the menu's list and news documents, and decodes
// the news pictures, on a thread of its own, so that a large or hostile
// document never holds up a frame.
//
// The main thread hands each response body over with serverlist_worker_submit
// and takes the results, one per call, with serverlist_worker_take; it never
// waits on the worker. Jobs run one at a time in the order given; a job
// still waiting is replaced by a newer one of its kind (only the newest
// document of a kind is wanted), so the queue holds one per kind. The worker
// starts with the first job and lives until the process ends.
#pragma once

#include "ui/hud_serverlist.h"

#include <cstddef>
#include <vector>

enum DocumentKind { DOCUMENT_LIST = 0, DOCUMENT_NEWS = 1 };

struct DocumentResult {
    int kind;                      // DocumentKind
    unsigned generation;           // as given to serverlist_worker_submit
    std::vector<ServerEntry> list; // DOCUMENT_LIST
    std::vector<NewsItem> news;    // DOCUMENT_NEWS, pictures decoded
};

// Copies the body and queues it. Bodies over SERVERLIST_DOCUMENT_LIMIT give
// an empty result without being read.
void serverlist_worker_submit(int kind, unsigned generation, const char* body, size_t size);

// The oldest finished result, if any; never waits.
bool serverlist_worker_take(DocumentResult* out);

// Tests: called on the worker thread before each job is parsed.
void serverlist_worker_set_hook(void (*hook)(int kind));
