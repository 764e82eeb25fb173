// cragmoor-mapgen: writes a generated map as a .vxl file, or a fuzzing corpus.
//
//   cragmoor-mapgen [--seed N] OUTPUT.vxl
//   cragmoor-mapgen --fixture flat|floating|pockets OUTPUT.vxl
//   cragmoor-mapgen --corpus FOLDER
//   cragmoor-mapgen [--seed N] --preview PREFIX   (PREFIX_top.png and views from the spawns)
#include "mapgen.h"
#include "preview.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the command line into one world, either generated from a seed or one of three fixtures,
// then writes previews of it, a .vxl file or both. The corpus option does its work as soon as it
// is read and ends the program. Landmarks come from the generator alone; they place the preview
// cameras and are printed once the map is written. The exit status is 0 for success, 1 for a
// failed write and 2 for wrong usage.
static int usage() {
    fprintf(stderr,
            "usage: cragmoor-mapgen [--seed N] OUTPUT.vxl\n"
            "       cragmoor-mapgen --fixture flat|floating|pockets OUTPUT.vxl\n"
            "       cragmoor-mapgen --corpus FOLDER\n"
            "       cragmoor-mapgen [--seed N] [--fixture NAME] --preview PREFIX\n");
    return 2;
}

int main(int argc, char** argv) {
    uint32_t seed = 1;
    const char* fixture = nullptr;
    const char* output = nullptr;
    const char* preview = nullptr;
    for (int i = 1; i < argc; i++) {
        // An option that lacks its value fails the i + 1 test and falls through to the dash check,
        // which prints the usage.
        if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            // Base 0 also accepts 0x for hexadecimal and a leading 0 for octal.
            seed = (uint32_t)strtoul(argv[++i], nullptr, 0);
        } else if (!strcmp(argv[i], "--fixture") && i + 1 < argc) {
            fixture = argv[++i];
        } else if (!strcmp(argv[i], "--preview") && i + 1 < argc) {
            preview = argv[++i];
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
    if (!output && !preview)
        return usage();
    static MapgenWorld world;
    std::vector<MapgenLandmark> landmarks;
    // A fixture takes precedence, and the seed is then ignored.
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
    if (preview) {
        std::string prefix = preview;
        bool ok = preview_top(world, (prefix + "_top.png").c_str());
        int view = 0;
        for (const MapgenLandmark& mark : landmarks) {
            // From 24 cells away (towards the map centre), at eye height, looking at the landmark.
            float dx = 256 - (float)mark.x, dy = 256 - (float)mark.y;
            // The lower limit of 1 avoids dividing by zero for a landmark at the centre. A
            // landmark at (56, 256) has direction (1, 0), so its camera stands at (80, 256).
            float len = std::max(1.0f, std::sqrt(dx * dx + dy * dy));
            dx /= len, dy /= len;
            int cx = std::clamp((int)(mark.x + 24 * dx), 0, 511), cy = std::clamp((int)(mark.y + 24 * dy), 0, 511);
            // z grows downwards, so subtracting lifts the eye above the ground. The limit of 62
            // also handles an empty column, where mapgen_top returns the full depth.
            float eye = (float)std::min(mapgen_top(world, cx, cy), 62) - 2.5f;
            float yaw = std::atan2(-dy, -dx);
            // Aims 3 cells above the landmark; the angle is positive when that point lies below
            // the eye.
            float pitch = std::atan2((float)mark.z - 3 - eye, 24.0f);
            // The &= still makes the call after a failure, so the remaining views are attempted.
            ok &= preview_view(world, cx + 0.5f, cy + 0.5f, eye, yaw, pitch,
                               (prefix + "_view" + std::to_string(view++) + "_" + mark.name + ".png").c_str());
        }
        if (!ok)
            fprintf(stderr, "cragmoor-mapgen: cannot write the preview\n");
        if (!output)
            return ok ? 0 : 1;
    }
    if (!mapgen_write_file(world, output)) {
        fprintf(stderr, "cragmoor-mapgen: cannot write %s\n", output);
        return 1;
    }
    for (const MapgenLandmark& mark : landmarks)
        printf("%s %d %d %d\n", mark.name, mark.x, mark.y, mark.z);
    return 0;
}
