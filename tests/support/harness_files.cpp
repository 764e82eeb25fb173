// The harness's files, folders, ports and record lines: the part that builds
// on every system (the Windows test programs link only this file). Paths are
// UTF-8 everywhere, as the program's own are.
#include "harness.h"

#include "base/socket.h"
#include "base/system.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace harness {

namespace {

// Going through u8string makes the path read the bytes as UTF-8. A plain std::string would be read
// in the system's narrow encoding, which on Windows need not be UTF-8.
fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The generic form has forward slashes on Windows too, so callers can join with "/" and test for a
// trailing '/'.
std::string utf8_of(const fs::path& path) {
    std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Steady, so a change of the system's time cannot stretch or cut a wait. Only differences between
// two readings mean anything.
double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Links the build's data folder into a run folder; where links cannot be
// made (Windows without the privilege), a copy.
void link_or_copy_dir(const std::string& source, const std::string& target) {
    std::error_code error;
    fs::create_directory_symlink(path_of(source), path_of(target), error);
    if (error)
        fs::copy(path_of(source), path_of(target), fs::copy_options::recursive, error);
}

} // namespace

std::string run_dir() {
    return CRAGMOOR_RUN_DIR;
}

std::string binary_dir() {
    return CRAGMOOR_BINARY_DIR;
}

// A file that cannot be opened and an empty one both give "". Binary mode and counted appends keep
// line ends and zero bytes as they are.
std::string read_file(const std::string& path) {
    std::string text;
    FILE* in = system_open_file(path.c_str(), "rb");
    if (!in)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, n);
    fclose(in);
    return text;
}

std::string read_stream(FILE* stream) {
    fflush(stream);
    rewind(stream);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

bool write_file(const std::string& path, const std::string& data) {
    FILE* out = system_open_file(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), out) == data.size();
    // The close comes first so that it runs even after a short write. Buffered data may fail to
    // reach the disk only here, so its result counts too.
    return fclose(out) == 0 && ok;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // The error code keeps this from throwing: a missing folder gives an empty list, and a failure
    // midway ends it with the names so far.
    for (fs::directory_iterator it(path_of(path), error), end; !error && it != end; it.increment(error))
        names.push_back(utf8_of(it->path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string today_log_name() {
    time_t now = time(nullptr);
    struct tm local {};
#ifdef _WIN32
    // The two systems' functions take the same arguments in opposite order.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char name[32];
    strftime(name, sizeof name, "%m-%d-%Y.log", &local);
    return name;
}

std::string make_temp_dir(const std::string& prefix) {
    std::error_code error;
    std::string base = utf8_of(fs::temp_directory_path(error));
    if (error || base.empty())
        base = ".";
    // A base of "/" becomes empty here, and the join below still gives a path from the root.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string dir = base + "/" + prefix + std::to_string(random() % 1000000000u);
        // For a folder that already exists this returns false without an error, so a folder in use
        // is never handed out and another number is tried.
        if (fs::create_directory(path_of(dir), error) && !error)
            return dir;
    }
    return "";
}

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void remove_tree(const std::string& path) {
    std::error_code error;
    fs::remove_all(path_of(path), error);
}

RunFolder::RunFolder(const std::string& config, bool with_config) {
    dir = make_temp_dir("cragmoor-run-");
    // With no folder of its own the run uses the shared temporary folder itself, which the
    // destructor must then recognise and leave in place.
    if (dir.empty())
        dir = utf8_of(fs::temp_directory_path());
    for (const char* data : {"kv6", "png", "wav", "fonts"}) {
        std::string source = run_dir() + "/" + data;
        std::error_code error;
        if (fs::exists(path_of(source), error))
            link_or_copy_dir(source, dir + "/" + data);
    }
    if (!with_config)
        return;
    // An empty `config` means the build's own file, so an empty config.ini cannot be asked for
    // this way.
    if (config.empty())
        write_file(dir + "/config.ini", read_file(run_dir() + "/config.ini"));
    else
        write_file(dir + "/config.ini", config);
}

RunFolder::~RunFolder() {
    // Removing the tree drops the links to the data folders, not the build's data. The variable
    // keeps the folder whatever its value, even an empty one.
    if (path_of(dir) != fs::temp_directory_path() && !getenv("CRAGMOOR_KEEP_RUN"))
        remove_tree(dir);
}

// `dir` should be empty at the start, since a file already there is returned at once. Of several,
// the name sorted last wins.
std::string wait_for_new_file(const std::string& dir, double seconds) {
    double deadline = seconds_now() + seconds;
    while (seconds_now() < deadline) {
        std::vector<std::string> names = list_dir(dir);
        if (!names.empty())
            return names.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

int free_port(bool tcp_too) {
    if (!socket_startup())
        return 0;
    for (int attempt = 0; attempt < 50; attempt++) {
        int u = socket_open(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a {};
        // The port stays 0, so the bind lets the system pick one, and getsockname then writes the
        // choice back into `a`.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(u, (sockaddr*)&a, sizeof a);
        socklen_t length = sizeof a;
        getsockname(u, (sockaddr*)&a, &length);
        bool ok = true;
        if (tcp_too) {
            int t = socket_open(AF_INET, SOCK_STREAM, 0);
            // `a` now holds the UDP port, so this tries the same number for TCP while the UDP
            // socket still holds it.
            ok = bind(t, (sockaddr*)&a, sizeof a) == 0;
            socket_close(t);
        }
        socket_close(u);
        int port = ntohs(a.sin_port);
        if (ok && (port < 32880 || port > 32889))
            return port;
    }
    return 0;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos)
            lines.push_back(line);
    return lines;
}

double json_number(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":");
    // The 3 skips the two quotes and the colon. In {"hp":75} the match is at 1, so reading starts
    // at 1 + 2 + 3 = 6, the 7, and atof stops at the brace. A value that is not a number gives 0,
    // not NaN.
    return at == std::string::npos ? NAN : atof(line.c_str() + at + key.size() + 3);
}

} // namespace harness
