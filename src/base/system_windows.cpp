// system on Windows: the wide-character calls, with UTF-8 paths outside.
#include "base/system.h"

#include "base/text_windows.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>

bool system_replace_file(const char* from, const char* to) {
    // Write-through makes the call return only once the move has reached the disk.
    if (MoveFileExW(text_wide(from).c_str(), text_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // Win32 calls report through GetLastError and leave errno alone, so a caller that reads errno
    // needs it set here. Every failure gets the same code.
    errno = EACCES;
    return false;
}

bool system_sync_file(FILE* file) { return fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool system_sync_descriptor(int descriptor) { return _commit(descriptor) == 0; }

bool system_make_dir(const char* path) {
    std::wstring wide = text_wide(path);
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    // The create also fails when the name is taken, so an existing directory is accepted here and
    // an existing file is not.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string system_real_path(const std::string& path) {
    std::wstring wide = text_wide(path.c_str());
    // GetFullPathNameW works on the text alone and succeeds for names that do not exist. This test
    // is what makes a missing path give an empty string, as realpath does on POSIX.
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    wchar_t full[32768];
    DWORD n = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
    // Zero is a failure. When the buffer is too small the call returns the size it needs, so a
    // count at or above the capacity means that no usable path was written.
    if (n == 0 || n >= 32768)
        return {};
    return text_slashes(text_utf8(full));
}

bool system_path_is_absolute(const char* path) {
    if (!path || !path[0])
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return true;
    // Setting bit 32 turns a capital into its small letter: 'C' is 67, and 67 | 32 is 99, 'c'.
    // "C:maps" is refused because it is relative to the current directory of that drive. The tests
    // run left to right and stop at the terminator, so a short string is not read past its end.
    return ((path[0] | 32) >= 'a' && (path[0] | 32) <= 'z') && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

std::string system_program_dir() {
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // A path that does not fit is cut off and the full capacity returned, so that count is treated
    // as a failure too.
    if (n == 0 || n >= 32768)
        return {};
    std::string path = text_slashes(text_utf8(buffer));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const char* system_data_home() {
    // Static so that the returned pointer outlives the call. It points into this string, which the
    // next call assigns again.
    static std::string folder;
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    if (!appdata || !appdata[0])
        return nullptr;
    folder = text_slashes(text_utf8(appdata));
    return folder.c_str();
}

const char* system_home() { return nullptr; }

void system_open_url(const char* address) {
    ShellExecuteW(nullptr, L"open", text_wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

int system_create_fresh(const char* path, int permissions) {
    std::wstring wide = text_wide(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // An existing file is deleted first because _O_EXCL below refuses any name that is taken. A
    // directory is not deleted, so the open fails on it.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && !DeleteFileW(wide.c_str())) {
        errno = EACCES;
        return -1;
    }
    // _O_BINARY keeps line feeds from being written as CR LF, and _O_NOINHERIT keeps child
    // processes from holding the file open.
    return _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

FILE* system_create_new_file(const char* path) {
    int fd = _wopen(text_wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
    return fd >= 0 ? _fdopen(fd, "wb") : nullptr;
}

bool system_error_is_disk_full(int error_number) { return error_number == ENOSPC; }

const char* system_name() { return "Windows"; }

// Only where nobody would read it otherwise: a program started from the
// desktop has no standard error; one started from a console, a script or a
// test has, and the message is already there.
void system_show_fatal(const char* message) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE)
        return;
    MessageBoxW(nullptr, text_wide(message).c_str(), L"Cragmoor", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void system_attach_console() {
    // Streams already redirected (to a file or a pipe) stay so.
    bool out = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr && GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE;
    bool err = GetStdHandle(STD_ERROR_HANDLE) != nullptr && GetStdHandle(STD_ERROR_HANDLE) != INVALID_HANDLE_VALUE;
    // Attaching fails when the parent has no console, as with a start from the desktop; the
    // streams then stay as they are.
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The C streams were set up before the console was attached, so each one that had no handle is
    // reopened on it.
    if (!out)
        freopen("CONOUT$", "w", stdout);
    if (!err)
        freopen("CONOUT$", "w", stderr);
}

FILE* system_open_file(const char* path, const char* mode) {
    return _wfopen(text_wide(path).c_str(), text_wide(mode).c_str());
}

std::string system_current_dir() {
    wchar_t buffer[32768];
    DWORD n = GetCurrentDirectoryW(32768, buffer);
    return n == 0 || n >= 32768 ? std::string() : text_slashes(text_utf8(buffer));
}

bool system_change_dir(const char* path) {
    if (SetCurrentDirectoryW(text_wide(path).c_str()))
        return true;
    errno = ENOENT;
    return false;
}

bool system_remove_file(const char* path) {
    // A file that is already gone counts as removed. The error code has to be read straight after
    // DeleteFileW, before another call can replace it.
    return DeleteFileW(text_wide(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

unsigned system_user_id() { return 0; }

double system_thread_cpu_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0.0;
    // Joins the two 32-bit halves. The cast comes before the shift, because shifting a 32-bit
    // value by 32 is undefined. A high half of 1 and a low half of 0 give 4294967296 ticks, about
    // 429.5 seconds.
    auto ticks = [](const FILETIME& f) { return (double)((uint64_t)f.dwHighDateTime << 32 | f.dwLowDateTime); };
    return (ticks(kernel) + ticks(user)) * 1e-7; // in 100 ns
}

FILE* system_open_regular_file(const char* path, bool* not_regular) {
    *not_regular = false;
    std::wstring wide = text_wide(path);
    struct _stat64 info {};
    // The type is looked up by path before anything is opened. A failed lookup returns null with
    // not_regular still false, so the caller can tell a missing file from one of the wrong kind.
    if (_wstat64(wide.c_str(), &info) != 0)
        return nullptr;
    if (!(info.st_mode & _S_IFREG)) {
        *not_regular = true;
        return nullptr;
    }
    return _wfopen(wide.c_str(), L"rb");
}

namespace {

bool set_value(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and must include the terminating zero: "ab" is (2 + 1) * 2 = 6 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value.c_str(),
                          (DWORD)((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool set_key(const wchar_t* path, const wchar_t* name, const std::wstring& value) {
    HKEY key;
    // Opens the key if it exists and creates it, with any missing parents, if not.
    // HKEY_CURRENT_USER needs no administrator rights.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = set_value(key, name, value);
    RegCloseKey(key);
    return ok;
}

} // namespace

bool system_register_links(std::string* message) {
    wchar_t program[32768];
    DWORD n = GetModuleFileNameW(nullptr, program, 32768);
    if (n == 0 || n >= 32768) {
        *message = "cannot tell where this program is";
        return false;
    }
    std::wstring exe(program, n);
    // A null name sets the key's default value. The "URL Protocol" value marks the class as a link
    // scheme by being present, so its text stays empty. The quotes hold a program path with spaces
    // together, and the shell puts the clicked link in place of %1. The chain stops at the first
    // failure, and keys written before it remain.
    bool ok = set_key(L"Software\\Classes\\zek", nullptr, L"URL:Cragmoor game link") &&
              set_key(L"Software\\Classes\\zek", L"URL Protocol", L"") &&
              set_key(L"Software\\Classes\\zek\\DefaultIcon", nullptr, L"\"" + exe + L"\",0") &&
              set_key(L"Software\\Classes\\zek\\shell\\open\\command", nullptr, L"\"" + exe + L"\" \"%1\"");
    *message = ok ? "zek:// links now open " + text_utf8(exe.c_str()) + " (for this user)"
                  : "could not write the zek:// handler under HKEY_CURRENT_USER\\Software\\Classes";
    return ok;
}
