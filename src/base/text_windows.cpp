// text_windows: the conversions through the system's own calls.
#include "base/text_windows.h"

#include <windows.h>

std::wstring text_wide(const char* utf8) {
    if (!utf8 || !utf8[0])
        return {};
    // With a length of -1 the count includes the terminating zero, so "abc" gives 4. Zero means
    // that the conversion failed.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    // Drops the terminator that the call wrote, so that size() counts text only and appending
    // works.
    wide.resize((size_t)n - 1);
    return wide;
}

std::string text_utf8(const wchar_t* wide) {
    if (!wide || !wide[0])
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string utf8((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
    // As in text_wide, the counted terminator is cut off; n is in bytes here, so "é" gives 3 and
    // leaves 2.
    utf8.resize((size_t)n - 1);
    return utf8;
}

std::string text_slashes(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}
