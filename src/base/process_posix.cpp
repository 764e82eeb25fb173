// process on POSIX systems: fork and exec, with the child asked to be sent
// SIGTERM when its parent dies.
#include "base/process.h"

#include "base/system.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Steady clock, so a change of the system time cannot stretch or cut short the deadline in
// process_wait.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Leaves -1 behind, so process_close_input followed by process_release closes the descriptor once.
void close_fd(intptr_t* fd) {
    if (*fd >= 0)
        close((int)*fd);
    *fd = -1;
}

// Everything past the standard streams is closed in the child: the
// parent's sockets and files are not the child's business.
void close_inherited() {
#ifdef SYS_close_range
    // Closes 3 and up in one call; where the kernel refuses it, the loop below goes through 3 to
    // 1023.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(pid_t parent, int input, int output, int console, char* const* argv) {
    // Set before the check below: a parent that died before this call sends no signal, but getppid
    // then no longer matches.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127); // the parent is already gone
    // The pipes are close-on-exec, but the copies dup2 makes are not, so these three survive
    // execv.
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(console, STDERR_FILENO);
    close_inherited();
    // An ignored signal stays ignored across exec, so the default is put back for the child.
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv);
    // Reached when execv fails. process_start has already returned true, so the caller learns of
    // it as exit code 127 from process_wait.
    _exit(127);
}

} // namespace

std::string process_program_file(const char* name) { return name; }

bool process_can_run(const char* path) { return access(path, X_OK) == 0; }

bool process_start(const std::vector<std::string>& arguments, const char* error_file, Process* process) {
    *process = Process {};
    if (arguments.empty()) {
        errno = EINVAL;
        return false;
    }
    // Checked before the fork, while a failure can still be returned with its errno.
    if (access(arguments[0].c_str(), X_OK) != 0)
        return false;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // A fresh file: a link planted at its name is not followed.
    int console = system_create_fresh(error_file, 0644);
    if (console < 0)
        console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Built before the fork, because allocating memory is not async-signal-safe in the child.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        exec_child(parent, in[0], out[1], console, argv.data());
    // The closes below may overwrite the errno of a failed fork.
    int saved = errno;
    close(in[0]);
    close(out[1]);
    if (console >= 0)
        close(console);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        errno = saved;
        return false;
    }
    // Only this read end stops blocking; the child's write end keeps its own flags.
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    process->id = pid;
    process->input = in[1];
    process->output = out[0];
    return true;
}

long process_read(Process* process, char* buffer, size_t size) {
    if (process->output < 0)
        return 0;
    ssize_t n = read((int)process->output, buffer, size);
    return n > 0 ? (long)n : 0;
}

void process_close_input(Process* process) { close_fd(&process->input); }

// Looks every 5 ms without blocking, and looks before testing the deadline, so 0 seconds still
// gives one look.
bool process_wait(Process* process, double seconds, ProcessEnd* end) {
    if (process->id <= 0)
        return true;
    double deadline = now_seconds() + seconds;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(process->id, &status, WNOHANG);
        if (r == process->id) {
            // An exit with status 3 gives false and 3; a SIGKILL gives true and 9.
            end->signalled = WIFSIGNALED(status);
            end->code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            // The system may reuse a reaped id, so clearing it keeps process_kill from signalling
            // a stranger.
            process->id = -1;
            return true;
        }
        // No such child is left to reap: it counts as ended, and *end stays as the caller set it.
        if (r < 0 && errno == ECHILD) {
            process->id = -1;
            return true;
        }
        if (now_seconds() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void process_terminate(Process* process) {
    if (process->id > 0)
        kill(process->id, SIGTERM);
}

void process_kill(Process* process) {
    if (process->id > 0)
        kill(process->id, SIGKILL);
}

void process_release(Process* process) {
    close_fd(&process->input);
    close_fd(&process->output);
}
