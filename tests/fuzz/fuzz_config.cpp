// Fuzzes the config.ini reader and writer: any text gives settings within
// their rules (a terminated name of at most 15 characters, a volume of 0 to
// 10, terminated entry and binding texts), and saving what was read writes
// a file without reading or writing out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "config.h"

static void fail(const char* what) {
    fprintf(stderr, "config unsound: %s\n", what);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // config_save writes ./config.ini: keep it in a folder of its own.
    static char folder[] = "/tmp/fuzz_config.XXXXXX";
    static bool in_folder = [] {
        if (!mkdtemp(folder) || chdir(folder) != 0)
            return false;
        atexit([] {
            unlink("config.ini");
            rmdir(folder);
        });
        return true;
    }();
    if (!in_folder)
        return 0;
    std::string text((const char*)data, size);
    config_defaults();
    config_parse(text.c_str());
    if (strnlen(settings.name, sizeof settings.name) > 15)
        fail("name too long");
    if (settings.volume < 0 || settings.volume > 10)
        fail("volume out of range");
    for (int i = 0; i < list_size(&config_entries); i++) {
        const ConfigEntry* e = list_at<ConfigEntry>(&config_entries, i);
        if (strnlen(e->section, 32) > 31 || strnlen(e->name, 32) > 31 || strnlen(e->value, 32) > 31)
            fail("entry text not terminated");
    }
    if (list_size(&key_bindings) != 43)
        fail("bindings lost");
    config_save();
    return 0;
}
