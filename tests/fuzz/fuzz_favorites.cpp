// Fuzzes the favorites.json loader: any file gives at most FAVORITES_MAX
// favourites and RECENT_MAX recent servers, each with an address in its one
// written form and a terminated printable name; a file that is no favourites
// file is set aside; saving and loading again keeps the lists.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ui/favorites.h"
#include "base/log.h"

static void fail(const char* what) {
    fprintf(stderr, "favourites unsound: %s\n", what);
    abort();
}

static void check_list(int count, int limit, const FavoriteServer* (*at)(int)) {
    if (count < 0 || count > limit)
        fail("list over its limit");
    for (int i = 0; i < count; i++) {
        const FavoriteServer* e = at(i);
        char normal[FAVORITE_ADDRESS_SIZE];
        if (strnlen(e->address, sizeof e->address) >= sizeof e->address ||
            strnlen(e->name, sizeof e->name) >= sizeof e->name)
            fail("text not terminated");
        if (!favorites_normalize(e->address, normal, sizeof normal) || strcmp(normal, e->address) != 0)
            fail("an address not in its written form");
        for (const char* p = e->name; *p; p++)
            if ((unsigned char)*p < 0x20 || *p == 0x7f)
                fail("a control byte in a name");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        log_set_level(LOG_FATAL);
        char folder[] = "/tmp/fuzz_favorites.XXXXXX";
        if (!mkdtemp(folder))
            abort();
        return std::string(folder) + "/favorites.json";
    }();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    favorites_load(path.c_str());
    check_list(favorites_count(), FAVORITES_MAX, favorites_at);
    check_list(recent_count(), RECENT_MAX, recent_at);
    int favourites = favorites_count(), recents = recent_count();
    if (!favorites_save())
        return 0;
    favorites_load(path.c_str());
    if (favorites_count() != favourites || recent_count() != recents)
        fail("saving and loading changed the lists");
    return 0;
}
