// Test support: the real client in a fresh temporary run folder, under a
// private X server, driven by synthesized input.
//
//   harness::XServer x;                         // private Xvfb, torn down at scope exit
//   harness::RunFolder run;                     // temp copy of the run folder
//   harness::Process client = harness::start_client(x, run, {"-zek://127.0.0.1:32887"});
//   ASSERT_TRUE(client.wait_for_output("Game started!", 20));
//   harness::x_key(x, client, "F5");
//
// Files, folders, ports and record lines (harness_files.cpp) build on every
// system, the Windows test programs included; the X server, processes and
// input (harness.cpp) are Linux's.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace harness {

// The build's run folder (binary, config.ini, data folders).
std::string run_dir();
// The build directory (for tools such as the practice server).
std::string binary_dir();

std::string read_file(const std::string& path);
std::string read_stream(FILE* stream); // from the start, after a flush
bool write_file(const std::string& path, const std::string& data);
std::vector<std::string> list_dir(const std::string& path); // names, sorted
std::string today_log_name();                             // "MM-DD-YYYY.log"
// A fresh empty folder under the system's temporary folder, named `prefix`
// and a random number; "" when none could be made.
std::string make_temp_dir(const std::string& prefix);
// Sets an environment variable of this process.
void set_env(const std::string& name, const std::string& value);
// Removes a folder with everything in it (links themselves, never what
// they point to).
void remove_tree(const std::string& path);

// A fresh temporary run folder: the data folders are linked from the
// build's run folder; config.ini is copied (or written from `config`).
class RunFolder {
public:
    explicit RunFolder(const std::string& config = "", bool with_config = true);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// A private Xvfb, so tests can run in parallel without sharing focus.
class XServer {
public:
    explicit XServer(int width = 1280, int height = 1024);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool ok() const { return number >= 0; }
    std::string display() const { return ":" + std::to_string(number); }

private:
    pid_t pid = -1;
    int number = -1;
};

// A child process whose standard output and error go to one file.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    // Starts argv[0] with the given working directory and extra environment.
    bool start(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& env, const std::string& output_path);
    pid_t id() const { return pid; }
    bool running();
    std::string output() const;
    // Waits until the output holds `text`; false after `seconds` or on exit.
    bool wait_for_output(const std::string& text, double seconds);
    // The exit status (128 + signal when killed), or -1 after `seconds`.
    int wait_exit(double seconds);
    // SIGTERM, then SIGKILL after a grace period.
    void stop();
    // Writes a line to the process's standard input (when started with one).
    bool send_line(const std::string& line);
    bool with_stdin = false;

private:
    pid_t pid = -1;
    int status = -1;
    int stdin_fd = -1;
    std::string output_file;
};

// The client binary from the build's run folder, started in `run`, with
// more environment ("NAME=value") when given.
Process start_client(const XServer& x, const RunFolder& run, const std::vector<std::string>& args = {},
                     const std::vector<std::string>& env = {});

// xdotool against the client's window (found by its process id).
bool x_focus(const XServer& x, const Process& client, double seconds = 10);
bool x_key(const XServer& x, const Process& client, const std::string& key);
bool x_move(const XServer& x, int px, int py);
bool x_click(const XServer& x, int button);
bool x_close_window(const XServer& x, const Process& client);
// A left click at coordinates of the client's window: the window focused
// (typing goes to it), the pointer moved there, a moment, the click.
bool x_click_window(const XServer& x, const Process& client, int wx, int wy);
// The same with the button held down for a while, as a hand holds it
// (press and release then come in different frames).
bool x_click_window_held(const XServer& x, const Process& client, int wx, int wy, int hold_ms = 120);
// A screenshot by the client's own key (F5), copied from the run folder's
// screenshots/ to render_shots/<name> in the build folder. Returns the copy's
// path, or "" when none was written within 20 s.
std::string x_screenshot(const XServer& x, const Process& client, const RunFolder& run, const std::string& name);
// Runs a command with DISPLAY set; returns its exit status and output.
int x_run(const XServer& x, const std::vector<std::string>& argv, std::string* out = nullptr);

struct Image {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[((size_t)y * width + x) * 4]; }
};
bool png_read(const std::string& path, Image* image);

// The build folder's render_shots/, where tests leave their pictures.
std::string shot_dir();

// A port free on loopback for UDP (and for TCP too when asked), outside the
// range the local-network tests use; 0 when none was found.
int free_port(bool tcp_too = false);

// The lines of `text` (a server's record: one JSON object a line) that hold
// `needle`, in order.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle);
// The number after "key": in one such line; NaN when the line has none.
double json_number(const std::string& line, const std::string& key);

// Waits until a file appears in `dir` (returns its name, or "").
std::string wait_for_new_file(const std::string& dir, double seconds);

} // namespace harness
