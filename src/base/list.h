// list: a growable array of fixed-size elements stored by value.
//
// Storage grows in steps of 64 elements and shrinks one step at a time once
// more than 96 elements' worth would be free. Element pointers are valid only
// until the next add, remove or clear. No lock of its own.
#pragma once

struct List {
    void* elements;
    int count;
    int element_size; // 0 while the list has not been created
    int allocated;    // bytes of storage
};

void list_create(List* list, int element_size);
bool list_created(const List* list);
void list_clear(List* list);                     // count 0, room for 64
void* list_add(List* list, const void* element); // nullptr element: zero-filled
void list_remove(List* list, int index);
void* list_get(const List* list, int index);     // unchecked
int list_size(const List* list);
// Sorts by `compare` (qsort's convention), keeping equal elements in the
// order they had: the C library's own qsort keeps it on one system and not
// on another.
void list_sort(List* list, int (*compare)(const void*, const void*));

template <typename T>
T* list_at(const List* list, int index) {
    return (T*)list_get(list, index);
}
