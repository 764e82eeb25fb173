/*
 * Runs the programs a test needs as child processes: a private X server, the client under test,
 * and short-lived xdotool commands that play the user. A test first brings up the server, whose
 * display name is then put in the environment of each program started against it. Children write
 * to a file instead of a pipe, so waiting for text means rereading that file while polling whether
 * the child lives. Input helpers find the client's window by process id, then move, click or press
 * keys through the one pointer and focus that the display has, so their order matters. Failures
 * come back as false, -1 or an empty string.
 */
#include "harness.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <lodepng.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <X11/Xlib.h>

namespace harness {

namespace {

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The pointers borrow the strings' own storage, so the list must outlive the result and stay
// unchanged. The closing null is what execv needs to find the end.
std::vector<char*> c_strings(const std::vector<std::string>& list) {
    std::vector<char*> out;
    for (const std::string& s : list)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

// Xvfb picks a free display number itself and writes it to the pipe given by -displayfd, so
// parallel tests do not fight over one. Sizes 1280 and 720 make the screen "1280x720x24". The
// constructor blocks until that number arrives, the server exits or 20 seconds pass.
XServer::XServer(int width, int height) {
    // No shader cache on disk for the GL drawn in tests (ours and the
    // clients'): its writer thread, still busy as a test program ends, can
    // crash the leak check's tracer, which then fails a test that passed.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid = fork();
    if (pid == 0) {
        // The server goes with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", (char*)nullptr);
        _exit(127);
    }
    // The parent must drop its own write end, or a server that dies early would never show up as
    // end of file in the loop below.
    close(fds[1]);
    char buffer[32] = {};
    size_t got = 0;
    double deadline = seconds_now() + 20;
    // A blocking read could outlast the deadline. With O_NONBLOCK an empty pipe gives -1, which
    // leads to the short sleep.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (seconds_now() < deadline && got < sizeof buffer - 1) {
        ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
        if (n > 0) {
            got += n;
            if (memchr(buffer, '\n', got))
                break;
        } else if (n == 0) {
            break;
        } else {
            sleep_ms(20);
        }
    }
    close(fds[0]);
    // The newline proves the number is whole: "1" may be just the first half of "12". Without it,
    // number is left as it was.
    if (got > 0 && memchr(buffer, '\n', got))
        number = atoi(buffer);
}

XServer::~XServer() {
    // A pid of -1 from a failed fork must not reach kill, where it would mean every process we may
    // signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

Process::Process(Process&& other) noexcept { *this = std::move(other); }

// Swapping hands each child and descriptor to exactly one owner. Whatever this object held before
// goes to other, whose destructor stops it.
Process& Process::operator=(Process&& other) noexcept {
    std::swap(pid, other.pid);
    std::swap(status, other.status);
    std::swap(stdin_fd, other.stdin_fd);
    std::swap(output_file, other.output_file);
    std::swap(with_stdin, other.with_stdin);
    return *this;
}

Process::~Process() {
    stop();
    if (stdin_fd >= 0)
        close(stdin_fd);
}

// True means only that the fork worked. A failed chdir or exec shows up later as exit status 126
// or 127.
bool Process::start(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
                    const std::string& output_path) {
    output_file = output_path;
    int in_pipe[2] = {-1, -1};
    if (with_stdin && pipe(in_pipe) != 0)
        return false;
    pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one open file and so one offset, which keeps them from overwriting
        // each other.
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (with_stdin) {
            dup2(in_pipe[0], STDIN_FILENO);
            // If the child kept this write end, it would never see end of file on its own stdin.
            close(in_pipe[1]);
        } else {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
        }
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        // putenv keeps the pointer it is given, hence the copy. A later entry replaces an earlier
        // one of the same name.
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        std::vector<char*> args = c_strings(argv);
        // There is no PATH search here, and a relative args[0] is resolved against cwd, since
        // chdir has already happened.
        execv(args[0], args.data());
        _exit(127);
    }
    if (with_stdin) {
        close(in_pipe[0]);
        stdin_fd = in_pipe[1];
    }
    return true;
}

// Also reaps the child and records its status, so the polling loops depend on it. Exit code 3 is
// stored as 3, death by SIGKILL (9) as 137. Setting pid to -1 then keeps a reused process id from
// being waited for or signalled.
bool Process::running() {
    if (pid <= 0)
        return false;
    int s;
    pid_t r = waitpid(pid, &s, WNOHANG);
    if (r == pid) {
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        pid = -1;
        return false;
    }
    return true;
}

std::string Process::output() const {
    return read_file(output_file);
}

bool Process::wait_for_output(const std::string& text, double seconds) {
    double deadline = seconds_now() + seconds;
    while (true) {
        if (output().find(text) != std::string::npos)
            return true;
        // The child may have written the text and exited after the check above, so the file is
        // searched once more.
        if (!running())
            return output().find(text) != std::string::npos;
        if (seconds_now() > deadline)
            return false;
        sleep_ms(50);
    }
}

// Gives -1 on timeout, which no recorded exit status can equal, and leaves the child running.
int Process::wait_exit(double seconds) {
    double deadline = seconds_now() + seconds;
    while (running()) {
        if (seconds_now() > deadline)
            return -1;
        sleep_ms(20);
    }
    return status;
}

// SIGTERM gets five seconds to work before SIGKILL. The waiting also reaps the child.
void Process::stop() {
    if (!running())
        return;
    kill(pid, SIGTERM);
    if (wait_exit(5) >= 0)
        return;
    kill(pid, SIGKILL);
    wait_exit(5);
}

bool Process::send_line(const std::string& line) {
    if (stdin_fd < 0)
        return false;
    std::string data = line + "\n";
    return write(stdin_fd, data.data(), data.size()) == (ssize_t)data.size();
}

Process start_client(const XServer& x, const RunFolder& run, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
    std::vector<std::string> argv = {run_dir() + "/cragmoor"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p;
    // The GL driver's own allocations are not ours to report.
    std::vector<std::string> environment = {"DISPLAY=" + x.display(), "ASAN_OPTIONS=detect_leaks=0"};
    // The caller's entries come last so that they can override the defaults above.
    environment.insert(environment.end(), env.begin(), env.end());
    p.start(argv, run.path(), environment, run.file("client.out"));
    return p;
}

// Runs one command to its end, for at most 30 seconds. The text in out holds stderr as well as
// stdout and is filled in even when the command fails. argv needs at least one element.
int x_run(const XServer& x, const std::vector<std::string>& argv, std::string* out) {
    char path[] = "/tmp/cragmoor-x-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    close(fd);
    std::vector<std::string> full = argv;
    // execv does not search PATH, so a bare "xdotool" becomes "/usr/bin/xdotool".
    if (full[0].find('/') == std::string::npos)
        full[0] = "/usr/bin/" + full[0];
    Process p;
    p.start(full, "/", {"DISPLAY=" + x.display()}, path);
    int status = p.wait_exit(30);
    if (out)
        *out = read_file(path);
    unlink(path);
    return status;
}

namespace {

// Takes the first id when several windows match, and gives an empty string when there is none yet.
std::string client_window(const XServer& x, const Process& client) {
    std::string out;
    if (x_run(x, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(client.id())}, &out) != 0)
        return "";
    std::istringstream lines(out);
    std::string id;
    std::getline(lines, id);
    return id;
}

} // namespace

// Polls because a client just started may have no visible window. Only the focus command decides
// the result; a failed pointer move is ignored.
bool x_focus(const XServer& x, const Process& client, double seconds) {
    double deadline = seconds_now() + seconds;
    while (seconds_now() < deadline) {
        std::string id = client_window(x, client);
        if (!id.empty()) {
            x_run(x, {"xdotool", "mousemove", "--window", id, "100", "100"});
            return x_run(x, {"xdotool", "windowfocus", "--sync", id}) == 0;
        }
        sleep_ms(100);
    }
    return false;
}

// The key command names no window, so the key goes to whatever has focus; that is why focusing
// comes first.
bool x_key(const XServer& x, const Process& client, const std::string& key) {
    if (!x_focus(x, client))
        return false;
    return x_run(x, {"xdotool", "key", "--delay", "50", key}) == 0;
}

// Coordinates are those of the screen, unlike x_click_window, which counts from the window's
// corner.
bool x_move(const XServer& x, int px, int py) {
    return x_run(x, {"xdotool", "mousemove", std::to_string(px), std::to_string(py)}) == 0;
}

bool x_click(const XServer& x, int button) {
    return x_run(x, {"xdotool", "click", std::to_string(button)}) == 0;
}

bool x_close_window(const XServer& x, const Process& client) {
    std::string id = client_window(x, client);
    if (id.empty())
        return false;
    // A WM_DELETE_WINDOW request, as a window manager's close button sends.
    Display* display = XOpenDisplay(x.display().c_str());
    if (!display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)strtoul(id.c_str(), nullptr, 10);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs, matching the l array filled below.
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    // Success means the request was sent, not that the client has closed; wait_exit can tell that.
    return sent != 0;
}

bool png_read(const std::string& path, Image* image) {
    unsigned char* data = nullptr;
    unsigned w = 0, h = 0;
    if (lodepng_decode32_file(&data, &w, &h, path.c_str()) != 0)
        return false;
    image->width = w;
    image->height = h;
    // Four bytes per pixel, so 3 by 2 pixels take 24. The cast comes first so that the product is
    // not worked out in 32 bits.
    image->rgba.assign(data, data + (size_t)w * h * 4);
    free(data);
    return true;
}

bool x_click_window(const XServer& x, const Process& client, int wx, int wy) {
    std::string id;
    // Up to 200 tries with 50 ms between them, so at least ten seconds for the window to appear.
    for (int i = 0; i < 200 && id.empty(); i++) {
        id = client_window(x, client);
        if (id.empty())
            sleep_ms(50);
    }
    if (id.empty())
        return false;
    x_run(x, {"xdotool", "windowfocus", "--sync", id});
    if (x_run(x, {"xdotool", "mousemove", "--window", id, std::to_string(wx), std::to_string(wy)}) != 0)
        return false;
    sleep_ms(200); // a frame or two with the pointer there, as a hand would
    return x_click(x, 1);
}

// Looks for the window just once, so the client must already be showing it.
bool x_click_window_held(const XServer& x, const Process& client, int wx, int wy, int hold_ms) {
    std::string id = client_window(x, client);
    if (id.empty())
        return false;
    x_run(x, {"xdotool", "windowfocus", "--sync", id});
    if (x_run(x, {"xdotool", "mousemove", "--window", id, std::to_string(wx), std::to_string(wy)}) != 0)
        return false;
    sleep_ms(200);
    if (x_run(x, {"xdotool", "mousedown", "1"}) != 0)
        return false;
    sleep_ms(hold_ms);
    return x_run(x, {"xdotool", "mouseup", "1"}) == 0;
}

std::string shot_dir() {
    std::string dir = std::string(CRAGMOOR_BINARY_DIR) + "/render_shots";
    // The result is ignored because the folder usually exists from an earlier shot.
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string x_screenshot(const XServer& x, const Process& client, const RunFolder& run, const std::string& name) {
    std::string folder = run.file("screenshots");
    // Counted before the key press, since a new file is recognised only by the count growing.
    size_t before = list_dir(folder).size();
    x_key(x, client, "F5");
    for (int i = 0; i < 400 && list_dir(folder).size() == before; i++)
        sleep_ms(50);
    std::vector<std::string> names = list_dir(folder);
    if (names.size() <= before)
        return "";
    sleep_ms(300); // written whole
    std::string copy = shot_dir() + "/" + name;
    // The last name is taken as the new shot, which relies on list_dir putting the newest at the
    // end.
    write_file(copy, read_file(folder + "/" + names.back()));
    return copy;
}

} // namespace harness
