// process on Windows: CreateProcessW in a job object that is ended when its
// last handle closes, which this program holds until it ends (however it
// ends), as the SIGTERM-on-parent-death of the Linux side does.
#include "base/process.h"

#include "base/text_windows.h"

#include <cerrno>
#include <windows.h>

namespace {

// The fields hold -1 for none; every other value is the handle itself.
HANDLE as_handle(intptr_t h) { return h == -1 ? INVALID_HANDLE_VALUE : (HANDLE)h; }

// Leaves -1 behind, so closing the same field again does nothing.
void close_handle(intptr_t* h) {
    if (*h != -1)
        CloseHandle((HANDLE)*h);
    *h = -1;
}

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring* line, const std::wstring& argument) {
    if (!line->empty())
        line->push_back(L' ');
    // An argument without blanks or quotes goes in as it is. An empty one needs its quotes, or it
    // would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        *line += argument;
        return;
    }
    line->push_back(L'"');
    // Backslashes are literal unless a quote follows them, so they are counted and written only
    // once the next character is known.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote itself: one
        // backslash and a quote become three backslashes and a quote.
        if (c == L'"')
            backslashes = backslashes * 2 + 1;
        line->append(backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    // The closing quote follows these, so a folder name ending in one backslash gets two;
    // otherwise the closing quote would be read as text.
    line->append(backslashes * 2, L'\\');
    line->push_back(L'"');
}

// Returns null when no job can be made; process_start then runs the child without one.
HANDLE job_ending_with_us() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

} // namespace

std::string process_program_file(const char* name) { return std::string(name) + ".exe"; }

bool process_can_run(const char* path) {
    // Tests that the path exists and is no folder, not whether it may be executed.
    DWORD attributes = GetFileAttributesW(text_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool process_start(const std::vector<std::string>& arguments, const char* error_file, Process* process) {
    *process = Process {};
    if (arguments.empty()) {
        errno = EINVAL;
        return false;
    }
    // Makes both ends of each pipe inheritable. The two ends kept here are taken back below: a
    // child holding the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherited {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherited, 0)) {
        errno = EMFILE;
        return false;
    }
    if (!CreatePipe(&out_read, &out_write, &inherited, 0)) {
        CloseHandle(in_read);
        CloseHandle(in_write);
        errno = EMFILE;
        return false;
    }
    // This program's ends stay here.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE console = CreateFileW(text_wide(error_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without the error file the child's messages are dropped and the start goes on.
    if (console == INVALID_HANDLE_VALUE)
        console = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);

    std::wstring line;
    for (const std::string& a : arguments)
        append_quoted(&line, text_wide(a.c_str()));
    std::wstring program = text_wide(arguments[0].c_str());
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = console;
    PROCESS_INFORMATION info {};
    HANDLE job = job_ending_with_us();
    // Started suspended, so that it is in the job before it runs any code or starts children of
    // its own. CreateProcessW may write into the command line, hence the writable buffer.
    BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // The child has its own copies now. Keeping out_write open here would hide the end of its
    // output.
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
    if (!started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        if (job)
            CloseHandle(job);
        errno = GetLastError() == ERROR_FILE_NOT_FOUND ? ENOENT : EACCES;
        return false;
    }
    if (job && !AssignProcessToJobObject(job, info.hProcess)) {
        CloseHandle(job); // this system will not nest jobs: the pipe still ends it
        job = nullptr;
    }
    // The child runs from here on. Its thread handle is not needed again; the process handle
    // serves for waiting, the exit code and termination.
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process->id = (int)info.dwProcessId;
    process->handle = (intptr_t)info.hProcess;
    // A missing job is stored as -1, the value close_handle skips.
    process->job = job ? (intptr_t)job : -1;
    process->input = (intptr_t)in_write;
    process->output = (intptr_t)out_read;
    return true;
}

long process_read(Process* process, char* buffer, size_t size) {
    if (process->output == -1)
        return 0;
    DWORD available = 0;
    // ReadFile would wait on an empty pipe, so the pipe is asked first. The peek also fails once
    // the child has closed its end and all is read, which gives 0 too.
    if (!PeekNamedPipe(as_handle(process->output), nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return 0;
    DWORD n = 0;
    // Asks for no more than is there or fits: with 100 bytes waiting and room for 64, it reads 64
    // and leaves 36 for the next call.
    DWORD wanted = available < size ? available : (DWORD)size;
    if (!ReadFile(as_handle(process->output), buffer, wanted, &n, nullptr))
        return 0;
    return (long)n;
}

void process_close_input(Process* process) { close_handle(&process->input); }

bool process_wait(Process* process, double seconds, ProcessEnd* end) {
    // Nothing left to wait for: true, with *end untouched.
    if (process->id <= 0 || process->handle == -1)
        return true;
    // 2.5 seconds become 2500 ms; zero or less only looks.
    DWORD ms = seconds <= 0 ? 0 : (DWORD)(seconds * 1000.0);
    if (WaitForSingleObject(as_handle(process->handle), ms) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(as_handle(process->handle), &code);
    // There are no signals here, so a child ended by process_kill shows up as an ordinary exit
    // with code 1.
    end->signalled = false;
    end->code = (int)code;
    // With the handle gone, later waits return true at once and process_terminate does nothing.
    // The job stays open until process_release.
    close_handle(&process->handle);
    process->id = -1;
    return true;
}

// Windows has no polite signal for a windowless child: the end of its input
// is the request to end, so both of these end it outright.
void process_terminate(Process* process) {
    if (process->handle != -1)
        TerminateProcess(as_handle(process->handle), 1);
}

// TerminateProcess does not wait for the end, so process_wait is still needed afterwards to
// collect it.
void process_kill(Process* process) { process_terminate(process); }

void process_release(Process* process) {
    close_handle(&process->input);
    close_handle(&process->output);
    close_handle(&process->handle);
    // Closing the job's last handle also ends any processes the child started that are still in
    // it.
    close_handle(&process->job);
}
