// log: one line per message, to the console (stderr) and optionally a file.
//
// Every module logs through the macros below, which pass the caller's own
// source file name and line. Safe to call from any thread.
#pragma once

#include <cstdio>

enum LogLevel {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

// Writes one line: "HH:MM:SS LEVEL  file:line: message" on the console and
// "YYYY-mm-dd HH:MM:SS LEVEL file:line: message" in the log file. Control
// bytes inside the message are written as \xNN, so text that came from the
// network cannot drive the terminal.
void log_message(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Messages below this level are dropped (default LOG_TRACE).
void log_set_level(int level);
// The console's own threshold on top of it (default LOG_TRACE): lines for
// developers go to the file alone.
void log_set_console_level(int level);

// Lines are also appended to this file (or to no file with nullptr).
void log_set_file(FILE* file);

#define log_trace(...) log_message(LOG_TRACE, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_message(LOG_DEBUG, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_info(...) log_message(LOG_INFO, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_message(LOG_WARN, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_error(...) log_message(LOG_ERROR, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_message(LOG_FATAL, __FILE_NAME__, __LINE__, __VA_ARGS__)

// The program-wide fatal path for a failed allocation: logs
// "Critical error: memory allocation failed (function:line)" and exits 1.
// On the main thread through exit (the exit handlers run); on any other
// thread the log is flushed and the process ends at once, without them.
[[noreturn]] void log_fatal_alloc(const char* file, const char* function, int line);
#define CHECK_ALLOC(ptr, function) \
    do { if (!(ptr)) log_fatal_alloc(__FILE_NAME__, function, __LINE__); } while (0)
