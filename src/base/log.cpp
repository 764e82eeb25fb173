// log: one line per message, to the console and optionally a file.
#include "base/log.h"

#include "base/system.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct LevelInfo {
    const char* name;
    const char* colour; // terminal escape sequence
};

constexpr LevelInfo LEVELS[] = {
    {"TRACE", "\033[92m"}, // bright green
    {"DEBUG", "\033[96m"}, // bright cyan
    {"INFO", "\033[92m"},  // bright green
    {"WARN", "\033[33m"},  // dark yellow
    {"ERROR", "\033[91m"}, // bright red
    {"FATAL", "\033[91m"}, // bright red
};

constexpr const char* COLOUR_WHITE = "\033[97m";
constexpr const char* COLOUR_GREY = "\033[90m";
constexpr const char* COLOUR_RESET = "\033[0m";

// Static initialisation runs on the thread that runs main.
const std::thread::id main_thread = std::this_thread::get_id();

int log_threshold = LOG_TRACE;
int console_threshold = LOG_TRACE; // the terminal may see less than the file
FILE* log_file = nullptr;
std::mutex log_mutex;

// Formats the message and replaces control bytes by \xNN.
std::string log_format(const char* format, va_list args) {
    char stack[1024];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(stack, sizeof stack, format, copy);
    va_end(copy);
    std::string raw;
    if (n < 0) {
        raw = format;
    } else if (n < (int)sizeof stack) {
        raw.assign(stack, n);
    } else {
        raw.resize(n + 1);
        vsnprintf(raw.data(), raw.size(), format, args);
        raw.resize(n);
    }
    std::string out;
    out.reserve(raw.size());
    for (unsigned char c : raw) {
        if (c < 0x20 || c == 0x7F) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out;
}

} // namespace

void log_set_level(int level) {
    std::lock_guard lock(log_mutex);
    log_threshold = level;
}

void log_set_console_level(int level) {
    std::lock_guard lock(log_mutex);
    console_threshold = level;
}

void log_set_file(FILE* file) {
    std::lock_guard lock(log_mutex);
    log_file = file;
    // A line at a time: a process killed by a signal keeps all it logged.
    if (file)
        setvbuf(file, nullptr, _IOLBF, 0);
}

void log_message(int level, const char* file, int line, const char* format, ...) {
    if (level < log_threshold)
        return;
    if (level < LOG_TRACE || level > LOG_FATAL)
        level = LOG_FATAL;

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);

    va_list args;
    va_start(args, format);
    std::string message = log_format(format, args);
    va_end(args);

    std::lock_guard lock(log_mutex);
    const LevelInfo& info = LEVELS[level];
    // Colours only on a terminal: a redirected log reads as plain text.
    bool colour = isatty(STDERR_FILENO);
    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    const char* pad = info.name[4] ? " " : "  ";
    if (level < console_threshold)
        ; // for the file only
    else if (colour)
        fprintf(stderr, "%s%s %s%s%s%s%s:%d: %s%s\n", COLOUR_WHITE, clock, info.colour, info.name, pad,
                COLOUR_GREY, file, line, COLOUR_RESET, message.c_str());
    else
        fprintf(stderr, "%s %s%s%s:%d: %s\n", clock, info.name, pad, file, line, message.c_str());

    if (log_file) {
        char date[32];
        strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
        fprintf(log_file, "%s %-5s %s:%d: %s\n", date, info.name, file, line, message.c_str());
    }
    if (level == LOG_FATAL) {
        if (log_file)
            fflush(log_file);
        system_show_fatal(message.c_str());
    }
}

void log_fatal_alloc(const char* file, const char* function, int line) {
    log_message(LOG_FATAL, file, line, "Critical error: memory allocation failed (%s:%d)", function, line);
    if (std::this_thread::get_id() == main_thread) {
        exit(1);
    }
    // On another thread the exit handlers (window, network, the workers'
    // own shutdown) must not run: the main thread is still using all of it.
    {
        std::lock_guard lock(log_mutex);
        if (log_file)
            fflush(log_file);
        fflush(stderr);
    }
    _exit(1);
}
