// text_windows: UTF-8 <-> UTF-16 for the Windows files of base (the wide
// system calls under UTF-8 paths). Windows builds only.
#pragma once

#include <string>

std::wstring text_wide(const char* utf8);
std::string text_utf8(const wchar_t* wide);
// Backslashes as forward slashes: one separator through the program.
std::string text_slashes(std::string path);
