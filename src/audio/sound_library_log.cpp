// The sound libraries' own messages routed into the game's log.
#include "audio/sound_library_log.h"

#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#ifdef CRAGMOOR_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

std::mutex mutex;
std::string last_message; // under the mutex: the backend may report from its own thread
FILE* scratch;
int saved_stderr = -1;

// The lock covers only the store, not the log call. A later message replaces an earlier one, while
// an empty text leaves the last one standing.
void note(const char* source, const std::string& text) {
    if (text.empty())
        return;
    log_debug("%s: %s", source, text.c_str());
    std::lock_guard lock(mutex);
    last_message = text;
}

#ifdef CRAGMOOR_ALSA
void system_backend_message(const char* file, int line, const char* function, int err, const char* format, ...) {
    (void)file;
    (void)line;
    (void)function;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message = text;
    if (err != 0) {
        message += ": ";
        message += snd_strerror(err);
    }
    note("sound system", message);
}
#endif

// The prefixes the libraries put before their lines, and how much of the
// rest says nothing to a reader of our log ("(EE) Function: ").
struct Prefix {
    const char* start;
    const char* source;
};
constexpr Prefix PREFIXES[] = {{"AL lib: ", "sound library"}, {"[ALSOFT] ", "sound library"},
                               {"ALSA lib ", "sound system"}};

void take_line(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    for (const Prefix& p : PREFIXES) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind(p.start, 0) != 0)
            continue;
        std::string text = line.substr(strlen(p.start));
        // Cuts through the first ": ", so "AL lib: (EE) Open: no device" is logged as "no device".
        // When nothing follows the separator, the text stays whole.
        size_t detail = text.find(": ");
        if (detail != std::string::npos && detail + 2 < text.size())
            text = text.substr(detail + 2);
        note(p.source, text);
        return;
    }
    if (!line.empty())
        fprintf(stderr, "%s\n", line.c_str()); // not theirs: where it was going
}

} // namespace

void sound_library_log_begin() {
#ifdef CRAGMOOR_ALSA
    snd_lib_error_set_handler(system_backend_message);
#endif
    if (scratch)
        return;
    // Text buffered before the switch must still reach the terminal, not the scratch file.
    fflush(stderr);
    scratch = tmpfile();
    saved_stderr = scratch ? dup(STDERR_FILENO) : -1;
    // On any failure scratch ends up null, which makes sound_library_log_end skip the replay.
    if (saved_stderr < 0 || dup2(fileno(scratch), STDERR_FILENO) < 0) {
        if (saved_stderr >= 0)
            close(saved_stderr);
        if (scratch)
            fclose(scratch);
        scratch = nullptr;
        saved_stderr = -1;
    }
}

std::string sound_library_log_end() {
    if (scratch) {
        // Pushes buffered text into the scratch file while the descriptor still points there.
        fflush(stderr);
        // Restored before the replay, because take_line prints foreign lines to stderr and they
        // would otherwise land in the file being read.
        dup2(saved_stderr, STDERR_FILENO);
        close(saved_stderr);
        saved_stderr = -1;
        rewind(scratch);
        char line[1024];
        while (fgets(line, sizeof line, scratch))
            take_line(line);
        fclose(scratch);
        scratch = nullptr;
    }
    // Taken only after the replay: note locks this same non-recursive mutex for each library line.
    std::lock_guard lock(mutex);
    std::string last = last_message;
    last_message.clear();
    return last;
}
