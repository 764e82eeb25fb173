// process: a child program whose standard input is a pipe from this program
// and whose standard output this program reads, and which never outlives
// this program: on Linux it is sent SIGTERM when its parent dies, on Windows
// it runs in a job object that ends it when the last handle (this program's)
// closes. Its standard error goes to a file.
//
//   Process p;
//   if (process_start({"./server", "--port", "1"}, "logs/server.log", &p)) {
//       long n = process_read(&p, buffer, sizeof buffer); // never waits
//       process_close_input(&p);                           // asks it to end
//       ProcessEnd end;
//       if (!process_wait(&p, 5.0, &end)) process_kill(&p);
//       process_release(&p);
//   }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The system's handles: one owner, the code that started the process.
struct Process {
    int id = -1;          // the process id, -1 for none
    intptr_t input = -1;  // the write end of its standard input
    intptr_t output = -1; // the read end of its standard output
    intptr_t handle = -1; // Windows: the process; POSIX: unused
    intptr_t job = -1;    // Windows: the job that ends it with this program
};

struct ProcessEnd {
    bool signalled = false; // ended by a signal (POSIX) rather than exiting
    int code = 0;           // the exit status, or the signal
};

// The program's file name as this system writes it ("x" or "x.exe").
std::string process_program_file(const char* name);
// True when `path` names a program this process may start.
bool process_can_run(const char* path);

// Starts arguments[0] with the rest as its arguments. False (errno set) when
// it could not be started; nothing is left open then.
bool process_start(const std::vector<std::string>& arguments, const char* error_file, Process* process);
// What the child printed, without waiting: bytes read, 0 when nothing is
// there now (or it closed its output).
long process_read(Process* process, char* buffer, size_t size);
// Closes its standard input: the end-of-input a well-behaved child ends on.
void process_close_input(Process* process);
// Waits up to `seconds` for it to end (0: only a look); true once it has
// ended and is reaped, with how in *end.
bool process_wait(Process* process, double seconds, ProcessEnd* end);
// Asks it to end (SIGTERM), or ends it outright (SIGKILL, TerminateProcess).
void process_terminate(Process* process);
void process_kill(Process* process);
// Closes whatever is still open. The child must have been reaped.
void process_release(Process* process);
