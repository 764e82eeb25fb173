// favorites: the servers a player starred and the last ten joined.
#include "ui/favorites.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "base/system.h"
#include "net/network.h"

namespace {

// Keeps the starred and the recently joined servers in two lists in memory and mirrors both to one
// JSON file. Addresses are brought to one written form by favorites_normalize before they are
// stored or compared, so a server written in two ways is still one entry. favorites_load sets the
// path and fills the lists, and each later change rewrites the whole file through favorites_save.
// Load has to come first: a save before it would write lists that lack what the file held.
std::vector<FavoriteServer> favorites;
std::vector<FavoriteServer> recent;
std::string file_path = "favorites.json";

constexpr long FILE_LIMIT = 1 << 20; // far more than 74 entries take

// Printable ASCII only, cut to the field.
void copy_name(char* out, const char* name) {
    // Counts the bytes kept, not those read: at most 31, which leaves room for the final zero.
    // Bytes outside the range are dropped, so a UTF-8 "Café" becomes "Caf"; a null name becomes
    // empty.
    int n = 0;
    for (const char* c = name ? name : ""; *c && n < FAVORITE_NAME_SIZE - 1; c++)
        if ((unsigned char)*c >= 32 && (unsigned char)*c < 127)
            out[n++] = *c;
    out[n] = 0;
}

bool make_entry(const char* address, const char* name, FavoriteServer* out) {
    *out = FavoriteServer{};
    if (!favorites_normalize(address, out->address, sizeof out->address))
        return false;
    copy_name(out->name, name);
    return true;
}

// Stored addresses are already in normal form, so only the one looked for is normalized and a
// plain strcmp is enough. Text that is no address gives -1, the same as not found.
int index_of(const std::vector<FavoriteServer>& list, const char* address) {
    char normal[FAVORITE_ADDRESS_SIZE];
    if (!favorites_normalize(address, normal, sizeof normal))
        return -1;
    for (size_t i = 0; i < list.size(); i++)
        if (strcmp(list[i].address, normal) == 0)
            return (int)i;
    return -1;
}

// Reads one list of the document; anything of the wrong type is skipped.
void read_list(const nlohmann::json& doc, const char* key, size_t limit, std::vector<FavoriteServer>* out) {
    out->clear();
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_array())
        return;
    for (const auto& item : *it) {
        // Counts entries kept, not items read: skipped items use up no room.
        if (out->size() >= limit)
            break;
        if (!item.is_object())
            continue;
        auto a = item.find("address");
        auto n = item.find("name");
        if (a == item.end() || !a->is_string())
            continue;
        std::string name = n != item.end() && n->is_string() ? n->get<std::string>() : "";
        FavoriteServer e;
        // Of two items with the same address the first wins, its name included.
        if (make_entry(a->get<std::string>().c_str(), name.c_str(), &e) && index_of(*out, e.address) < 0)
            out->push_back(e);
    }
}

bool read_file(const char* path, std::string* text) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    char buffer[4096];
    size_t n;
    // The size is tested before each append, so the text can end up to 4096 bytes over the limit.
    // favorites_load relies on that excess to recognise a file that is too large.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && (long)text->size() <= FILE_LIMIT)
        text->append(buffer, n);
    fclose(f);
    return true;
}

nlohmann::json list_json(const std::vector<FavoriteServer>& list) {
    // Made an array explicitly so that an empty list is written as [] and not as null.
    nlohmann::json a = nlohmann::json::array();
    for (const FavoriteServer& e : list)
        a.push_back({{"address", e.address}, {"name", e.name}});
    return a;
}

} // namespace

bool favorites_normalize(const char* address, char* out, int out_size) {
    char host[64];
    int port = 0;
    if (!address || out_size <= 0 || !network_parse_address(address, host, sizeof host, &port))
        return false;
    unsigned a, b, c, d;
    char tail;
    if (sscanf(host, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    snprintf(out, (size_t)out_size, "zek://%u.%u.%u.%u:%d", a, b, c, d, port);
    return true;
}

void favorites_load(const char* path) {
    // Remembered even when there is no file yet, so that the first save creates it there.
    file_path = path;
    favorites.clear();
    recent.clear();
    std::string text;
    if (!read_file(path, &text))
        return; // none yet
    // With exceptions off, bad JSON comes back as a discarded value, tested below, instead of
    // throwing.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if ((long)text.size() > FILE_LIMIT || doc.is_discarded() || !doc.is_object()) {
        std::string aside = file_path + ".bad";
        log_warn("%s is not a favourites file; set aside as %s, starting with no favourites", path, aside.c_str());
        // Done before returning because the next save writes to the same path and would replace
        // the player's file.
        system_replace_file(path, aside.c_str());
        return;
    }
    read_list(doc, "favorites", FAVORITES_MAX, &favorites);
    read_list(doc, "recent", RECENT_MAX, &recent);
}

bool favorites_save() {
    nlohmann::json doc = {{"favorites", list_json(favorites)}, {"recent", list_json(recent)}};
    // The replace handler keeps dump from throwing on bytes that are not valid UTF-8.
    std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string temporary = file_path + ".tmp";
    FILE* f = file_create_new_stream(temporary.c_str());
    if (!f) {
        log_warn("Cannot write %s (%s)", temporary.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // The call stands before `&& ok` so that it runs even after an earlier failure; otherwise the
    // stream below would stay open. Flush and close can also report a write error that fwrite did
    // not.
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || !system_replace_file(temporary.c_str(), file_path.c_str())) {
        log_warn("Cannot save %s (%s); the previous file is kept", file_path.c_str(), strerror(errno));
        remove(temporary.c_str());
        return false;
    }
    return true;
}

bool favorites_is_favorite(const char* address) {
    return index_of(favorites, address) >= 0;
}

bool favorites_toggle(const char* address, const char* name) {
    int at = index_of(favorites, address);
    if (at >= 0) {
        favorites.erase(favorites.begin() + at);
    } else {
        FavoriteServer e;
        // The limit is tested only when adding, so a full list can still be unstarred.
        if (!make_entry(address, name, &e) || (int)favorites.size() >= FAVORITES_MAX)
            return false;
        favorites.push_back(e);
    }
    favorites_save();
    return true;
}

void favorites_note_joined(const char* address, const char* name) {
    FavoriteServer e;
    if (!make_entry(address, name, &e))
        return;
    // The old entry is taken out before the new one goes in front, which keeps each server once:
    // joining C with A, B, C listed gives C, A, B.
    int at = index_of(recent, e.address);
    if (at >= 0) {
        if (!e.name[0])
            memcpy(e.name, recent[at].name, sizeof e.name); // keep what we knew
        recent.erase(recent.begin() + at);
    }
    recent.insert(recent.begin(), e);
    // An eleventh server pushes out the last entry, the one joined longest ago.
    if ((int)recent.size() > RECENT_MAX)
        recent.resize(RECENT_MAX);
    favorites_save();
}

bool favorites_forget_recent(const char* address) {
    char normal[FAVORITE_ADDRESS_SIZE];
    if (!favorites_normalize(address, normal, sizeof normal))
        return false;
    int at = index_of(recent, normal);
    if (at < 0)
        return false;
    recent.erase(recent.begin() + at);
    // Reached only when an entry was removed, so a miss writes nothing.
    favorites_save();
    return true;
}

int favorites_count() {
    return (int)favorites.size();
}

// The pointer leads into the list itself: a toggle or a load can move or remove the entry, so it
// must not be kept across them.
const FavoriteServer* favorites_at(int index) {
    return index >= 0 && index < (int)favorites.size() ? &favorites[index] : nullptr;
}

int recent_count() {
    return (int)recent.size();
}

// Here too the pointer holds only until the list changes, and each noted join shifts the entries.
const FavoriteServer* recent_at(int index) {
    return index >= 0 && index < (int)recent.size() ? &recent[index] : nullptr;
}
