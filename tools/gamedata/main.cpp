// Writes the client's models, images and sounds into a run folder.
//
//   cragmoor_gamedata RUN_FOLDER [--preview FOLDER]
//
// With --preview it also writes contact sheets of everything into FOLDER.
#include "gamedata.h"

#include <lodepng.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

// Builds the game's models, images and sounds in memory, encodes each one and writes it under the
// run folder. Failures travel as values: an encoder error becomes an empty vector, file_write_all
// turns that into false, and main folds it into the exit code. The folders have to be created
// first, because opening a file does not create its parents.
std::vector<uint8_t> png_encode(const Image& img) {
    std::vector<unsigned char> out;
    unsigned error = lodepng::encode(out, img.rgba, unsigned(img.w), unsigned(img.h));
    if (error) {
        std::fprintf(stderr, "cragmoor_gamedata: cannot encode %s: %s\n", img.name.c_str(), lodepng_error_text(error));
        out.clear();
    }
    return out;
}

bool file_write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Empty means the encoder failed; returning before the open keeps an existing file from being
    // truncated.
    if (bytes.empty())
        return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the single check below catches failed opens, writes and
    // flushes.
    f.close();
    if (!f) {
        std::fprintf(stderr, "cragmoor_gamedata: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

namespace {

bool make_folders(const std::string& root, std::initializer_list<const char*> names) {
    std::error_code ec;
    for (const char* n : names) {
        std::filesystem::create_directories(std::filesystem::path(root) / n, ec);
        // Test ec, not the return value, which is also false when the folder already exists.
        if (ec) {
            std::fprintf(stderr, "cragmoor_gamedata: cannot create %s/%s: %s\n", root.c_str(), n, ec.message().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A lone --preview gives argc 3 and is rejected; usage errors exit with 2, failed work with 1.
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--preview") == 0)) {
        std::fprintf(stderr, "usage: %s RUN_FOLDER [--preview FOLDER]\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    if (!make_folders(root, {"kv6", "png/ui", "wav"}))
        return 1;
    std::vector<VoxelModel> models = models_build();
    std::vector<Image> images = images_build();
    std::vector<Sound> sounds = sounds_build();
    bool ok = true;
    // The write stands left of && so that one failure does not skip the remaining files.
    for (const VoxelModel& m : models)
        ok = file_write_all(root + "/kv6/" + m.name, kv6_encode(m)) && ok;
    // Unlike model names, image and sound names must carry their own subfolder.
    for (const Image& img : images)
        ok = file_write_all(root + "/" + img.name, png_encode(img)) && ok;
    for (const Sound& s : sounds)
        ok = file_write_all(root + "/" + s.name, wav_encode(s)) && ok;
    if (ok && argc == 4) {
        std::string folder = argv[3];
        ok = make_folders(folder, {"."}) && preview_write(folder, models, images, sounds);
    }
    if (!ok)
        return 1;
    std::printf("cragmoor_gamedata: %zu models, %zu images, %zu sounds in %s\n", models.size(), images.size(),
                sounds.size(), root.c_str());
    return 0;
}
