// sound_library_log: the sound libraries' own messages, kept off the terminal
// and put into the game's log.
//
// The device library and its system backend write their diagnostics to the
// terminal by themselves while the device opens; a machine without a sound
// card got a screenful of them on every start. Between
// sound_library_log_begin and sound_library_log_end the terminal's stream
// goes to a scratch file (and the system backend's reports to a handler);
// each library message then goes into the log once, at DEBUG, and the last
// one is given back for the game's own single warning. Anything else written
// meanwhile (another thread's log lines) is passed on to the terminal.
// Main thread.
#pragma once

#include <string>

void sound_library_log_begin();
// Returns the last library message of the span ("" for none).
std::string sound_library_log_end();
