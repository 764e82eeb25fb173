// cragmoor-mapgen: writes a generated map as a .vxl file, or a fuzzing corpus.
//
//   cragmoor-mapgen [--seed N] OUTPUT.vxl
//   cragmoor-mapgen --fixture flat|floating|pockets OUTPUT.vxl
//   cragmoor-mapgen --corpus FOLDER
#include "mapgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int usage() {
    fprintf(stderr,
            "usage: cragmoor-mapgen [--seed N] OUTPUT.vxl\n"
            "       cragmoor-mapgen --fixture flat|floating|pockets OUTPUT.vxl\n"
            "       cragmoor-mapgen --corpus FOLDER\n");
    return 2;
}

int main(int argc, char** argv) {
    uint32_t seed = 1;
    const char* fixture = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            seed = (uint32_t)strtoul(argv[++i], nullptr, 0);
        } else if (!strcmp(argv[i], "--fixture") && i + 1 < argc) {
            fixture = argv[++i];
        } else if (!strcmp(argv[i], "--corpus") && i + 1 < argc) {
            int count = mapgen_write_corpus(argv[++i]);
            printf("wrote %d corpus files\n", count);
            return count > 0 ? 0 : 1;
        } else if (argv[i][0] == '-' || output) {
            return usage();
        } else {
            output = argv[i];
        }
    }
    if (!output)
        return usage();
    static MapgenWorld world;
    std::vector<MapgenLandmark> landmarks;
    if (!fixture)
        mapgen_generate(seed, &world, &landmarks);
    else if (!strcmp(fixture, "flat"))
        mapgen_fixture_flat(&world);
    else if (!strcmp(fixture, "floating"))
        mapgen_fixture_floating(&world);
    else if (!strcmp(fixture, "pockets"))
        mapgen_fixture_pockets(&world);
    else
        return usage();
    if (!mapgen_write_file(world, output)) {
        fprintf(stderr, "cragmoor-mapgen: cannot write %s\n", output);
        return 1;
    }
    for (const MapgenLandmark& mark : landmarks)
        printf("%s %d %d %d\n", mark.name, mark.x, mark.y, mark.z);
    return 0;
}
