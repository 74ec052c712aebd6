// Where the program keeps its files: beside the executable when that folder is writable,
// otherwise the XDG folders of the user.
#pragma once

#include <filesystem>

namespace pagelight {

// The folder of the running executable (/proc/self/exe).
std::filesystem::path ProgramFolder();

// Log folder: <program>/Log, else $XDG_STATE_HOME/pagelight/Log (~/.local/state/...).
std::filesystem::path LogFolder();
// Settings folder holding "app.cfg": <program>, else $XDG_CONFIG_HOME/pagelight (~/.config/...).
std::filesystem::path ConfigFolder();
// Downloads: <program>, else $XDG_CACHE_HOME/pagelight (~/.cache/...).
std::filesystem::path CacheFolder();

} // namespace pagelight
