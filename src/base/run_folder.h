// run_folder: where the program keeps the player's files and where it finds
// its read-only game data.
//
// Started in a build's run folder (the working directory holds kv6/), the
// program works there, exactly as it always has. Installed, with the data
// under <prefix>/share/cragmoor and the working directory anywhere, it works
// in the player's own folder $XDG_DATA_HOME/cragmoor (default
// ~/.local/share/cragmoor), made on the first start with the shipped
// config.ini and the folders it writes into. Data files are then looked for in
// the run folder first, so a player can override a model or a sound, and in
// the installed data folder after it.
#pragma once

#include <string>

struct RunFolder {
    std::string path;     // the folder the program works in (absolute)
    std::string data;     // the installed data folder searched after it, or empty
    bool installed;       // path is the player's own folder, not the working directory
};

// Decides without touching anything (so --help can tell it on any machine).
RunFolder run_folder_find();
// The same decision for a given working directory, program folder, the data
// folder the build was configured to install to, and environment (null for an
// unset variable): what run_folder_find uses.
RunFolder run_folder_decide(const std::string& working_dir, const std::string& program_dir,
                            const std::string& configured_data, const char* xdg_data_home, const char* home);

// Creates the folder on the first start (the shipped config.ini copied in,
// logs/, cache/, screenshots/, demos/ and maps/ beside it), makes it the
// working directory and sets the data search path. false, with the reason on
// standard error, when the folder cannot be made or entered.
bool run_folder_enter(const RunFolder& folder);

// The folders the program writes into, made when missing.
constexpr const char* RUN_FOLDER_SUBFOLDERS[] = {"logs", "cache", "screenshots", "demos", "maps"};
