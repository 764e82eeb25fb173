// list: a growable array of fixed-size elements stored by value.
#include "base/list.h"

#include "base/log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

// Allocates nothing: the first list_add sees 0 bytes and fetches the storage. The old pointer is
// overwritten without being freed, so the list must not own storage yet.
void list_create(List* list, int element_size) {
    list->elements = nullptr;
    list->count = 0;
    list->element_size = element_size;
    list->allocated = 0;
}

bool list_created(const List* list) {
    return list->element_size != 0;
}

void list_clear(List* list) {
    int size = 64 * list->element_size;
    // Cuts a large list back to 64 slots or gives a fresh one its first room. If it fails, the old
    // block and its recorded size stay in use.
    void* resized = realloc(list->elements, size);
    if (resized) {
        list->elements = resized;
        list->allocated = size;
    }
    list->count = 0;
}

void* list_add(List* list, const void* element) {
    int size = list->element_size;
    // With 4-byte elements the first add grows 0 to 256 bytes, and the 65th (260 needed) grows it
    // to 512.
    if ((unsigned)list->allocated < (unsigned)(size * (list->count + 1))) {
        int grown = list->allocated + 64 * size;
        void* resized = realloc(list->elements, grown);
        CHECK_ALLOC(resized, "list_add");
        list->elements = resized;
        list->allocated = grown;
    }
    char* slot = (char*)list->elements + (size_t)list->count * size;
    if (element)
        memcpy(slot, element, size);
    else
        memset(slot, 0, size);
    list->count++;
    return slot;
}

void list_remove(List* list, int index) {
    int n = list->count;
    int size = list->element_size;
    char* base = (char*)list->elements;
    if (index < n - 1)
        memmove(base + (size_t)index * size, base + (size_t)(index + 1) * size, (size_t)(n - 1 - index) * size);
    list->count = n - 1;
    if (list->allocated <= 64 * size) // never below room for 64
        return;
    // Storage is at least 128 slots here, so the subtraction stays positive. With 128 slots of 4
    // bytes the test is n * 4 < 128: the block drops to 64 slots at 31 elements. That gap from the
    // growth point keeps alternating adds and removes from reallocating each time.
    if ((unsigned)(n * size) < (unsigned)(list->allocated - 96 * size)) {
        int shrunk = list->allocated - 64 * size;
        void* resized = realloc(list->elements, shrunk);
        CHECK_ALLOC(resized, "list_remove");
        list->elements = resized;
        list->allocated = shrunk;
    }
}

void* list_get(const List* list, int index) {
    return (char*)list->elements + (size_t)index * list->element_size;
}

int list_size(const List* list) {
    return list->count;
}

void list_sort(List* list, int (*compare)(const void*, const void*)) {
    if (list->count < 2)
        return;
    const char* elements = (const char*)list->elements;
    size_t size = (size_t)list->element_size;
    // Indices are sorted because the element size is known only at run time. The list itself stays
    // untouched meanwhile, so `compare` reads valid elements.
    std::vector<int> order((size_t)list->count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(elements + (size_t)a * size, elements + (size_t)b * size) < 0;
    });
    // order[i] is the old index of the element for slot i: 30, 10, 20 gives 1, 2, 0. Gathering
    // into a second buffer keeps elements from being overwritten before they are read.
    std::vector<char> sorted((size_t)list->count * size);
    for (size_t i = 0; i < order.size(); i++)
        memcpy(sorted.data() + i * size, elements + (size_t)order[i] * size, size);
    memcpy(list->elements, sorted.data(), sorted.size());
}
