// version: the version a player sees, in the window's title and --version.
#pragma once

constexpr const char* CRAGMOOR_VERSION_TEXT = "v0.1.4";
