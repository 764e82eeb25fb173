// create_map_list: the VXL files the Create tab offers, read from its folder
// on a worker thread so that a crowded folder never holds a frame.
//
//   create_map_list_refresh("maps");      // on entering the tab
//   if (create_map_list_ready())          // each frame, main thread
//       for (const CreateMapEntry& e : create_map_list().maps) ... e.shown ...
//
// The list holds at most CREATE_MAP_LIST_CAP files, the first in name order;
// `found` counts them all, so that the tab can say how many it left out.
// A row is a record of what is known of one file: more per-file facts (the
// file could not be read, say) belong there, found by the same scan.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t CREATE_MAP_LIST_CAP = 1000;

struct CreateMapEntry {
    std::string name;  // the file name as it is on disk
    std::string shown; // as drawn: one line of printable ASCII
};

struct CreateMapScan {
    std::vector<CreateMapEntry> maps; // sorted by name, at most the cap
    size_t found = 0;                 // VXL files in the folder, listed or not
};

// The regular files of `folder` whose names end in ".vxl" (any case), at
// most `cap` of them: the first in byte order of their names. Links are
// followed; directories and names with '/' or over 64 bytes are left out.
CreateMapScan create_map_scan(const char* folder, size_t cap = CREATE_MAP_LIST_CAP);
// A file name as one line the menu font draws: UTF-8 letters spelled in
// ASCII where they can be, control characters and everything else '?'.
std::string create_map_shown_name(const std::string& name);

// Reads `folder` again on a worker; the list shown so far stays until the
// new one is ready. A refresh while a read runs reads once more after it.
void create_map_list_refresh(const char* folder);
// True once a read has finished and nothing newer is under way. Main thread.
bool create_map_list_ready();
// The last finished read (empty before the first). Main thread; valid until
// the next create_map_list_ready or refresh.
const CreateMapScan& create_map_list();
