// system on POSIX systems.
#include "base/system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

bool system_replace_file(const char* from, const char* to) { return rename(from, to) == 0; }

// The order matters: fflush hands stdio's own buffer to the kernel, and only then can fsync push
// those bytes on to the device.
bool system_sync_file(FILE* file) { return fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool system_sync_descriptor(int descriptor) { return fsync(descriptor) == 0; }

bool system_make_dir(const char* path) {
    struct stat info;
    // A directory that already exists counts as success. A plain file of that name does not, and
    // neither does a missing parent, since mkdir makes one level only.
    return mkdir(path, 0755) == 0 || (errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode));
}

std::string system_real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool system_path_is_absolute(const char* path) { return path && path[0] == '/'; }

std::string system_program_dir() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for the one added below.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    buffer[n] = 0;
    // Cuts the file name off: "/opt/game/bin" becomes "/opt/game", without a trailing slash.
    char* slash = strrchr(buffer, '/');
    if (!slash)
        return {};
    *slash = 0;
    return buffer;
}

const char* system_data_home() { return getenv("XDG_DATA_HOME"); }

const char* system_home() { return getenv("HOME"); }

void system_open_url(const char* address) {
    pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        // A grandchild runs the opener so that nobody has to reap it.
        if (fork() == 0) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            execlp("xdg-open", "xdg-open", address, (char*)nullptr);
        }
        // Reached by the middle process at once, and by the grandchild when xdg-open cannot be
        // started. _exit skips the exit handlers and stdio buffers copied from the parent, which
        // would otherwise run or be written twice.
        _exit(0);
    }
    // Reaps the middle process, which exits right after its fork, so the wait is short however
    // long the opener runs.
    waitpid(child, nullptr, 0);
}

int system_create_fresh(const char* path, int permissions) {
    struct stat info;
    // lstat looks at a symbolic link itself, so the link is removed and its target stays. A
    // directory is left alone, and O_EXCL then makes the open fail.
    if (lstat(path, &info) == 0 && !S_ISDIR(info.st_mode) && unlink(path) != 0)
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
}

FILE* system_create_new_file(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 ? fdopen(fd, "wb") : nullptr;
}

bool system_error_is_disk_full(int error_number) { return error_number == ENOSPC || error_number == EDQUOT; }

const char* system_name() { return "Linux"; }

void system_show_fatal(const char* message) {}

void system_attach_console() {}

FILE* system_open_file(const char* path, const char* mode) { return fopen(path, mode); }

std::string system_current_dir() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool system_change_dir(const char* path) { return chdir(path) == 0; }

// A file that is already gone counts as removed.
bool system_remove_file(const char* path) { return unlink(path) == 0 || errno == ENOENT; }

unsigned system_user_id() { return getuid(); }

double system_thread_cpu_seconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0.0;
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

FILE* system_open_regular_file(const char* path, bool* not_regular) {
    *not_regular = false;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then
    // checked on the descriptor, so it is the type of the very file that was opened.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *not_regular = true;
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds; after a failure it is still ours to
    // close.
    if (!f)
        close(fd);
    return f;
}

bool system_register_links(std::string* message) {
    *message = "zek:// links are registered by the desktop entry: scripts/install-desktop.sh, "
               "or the installed package's menu entry";
    return false;
}
