/*
 * Chooses where the program keeps its log, settings and cache. It uses the running executable's
 * folder when the process may write there, and otherwise per-user folders that follow the XDG
 * variables, with fallbacks under HOME or /tmp.
 */
#include "pagelight/core/AppPaths.h"

#include <cstdlib>
#include <unistd.h>

namespace pagelight {

namespace {

bool ProgramFolderWritable()
{
    const auto folder = ProgramFolder();
    // An unreadable executable link yields an empty folder, which counts as not writable.
    return !folder.empty() && ::access(folder.c_str(), W_OK) == 0;
}

std::filesystem::path XdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    // Only an absolute value is used. Example: with XDG_STATE_HOME unset and HOME=/home/a, the log
    // goes to /home/a/.local/state/pagelight/Log.
    if (value && *value == '/')
        return std::filesystem::path(value) / "pagelight";
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home && *home ? home : "/tmp";
    return base / fallback / "pagelight";
}

} // namespace

std::filesystem::path ProgramFolder()
{
    std::error_code error;
    // /proc/self/exe links to the running binary, whatever the current directory.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path LogFolder()
{
    if (ProgramFolderWritable())
        return ProgramFolder() / "Log";
    return XdgFolder("XDG_STATE_HOME", ".local/state") / "Log";
}

std::filesystem::path ConfigFolder()
{
    if (ProgramFolderWritable())
        return ProgramFolder();
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path CacheFolder()
{
    if (ProgramFolderWritable())
        return ProgramFolder();
    return XdgFolder("XDG_CACHE_HOME", ".cache");
}

} // namespace pagelight
