// Private temporary folders for the copies a conversion makes of the user's files (the chosen
// pages of a file that may be protected), and their removal when the process is ended.
#pragma once
#include <filesystem>

namespace pagelight {

// A folder of this process under $TMPDIR (else /tmp), mode 0700, named "pagelight-XXXXXX".
// It holds a lock file that stays locked while the process lives, so that a later run can tell
// a folder left by a killed process from a live one. The folder and everything in it is removed
// on destruction, and by RemovePrivateTempFoldersNow when the process is ended by a signal.
class TPrivateTempFolder
{
public:
    // Throws std::system_error when the folder cannot be made.
    TPrivateTempFolder();
    ~TPrivateTempFolder();
    TPrivateTempFolder(const TPrivateTempFolder&) = delete;
    TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
    int FDirectory = -1; // kept open for the signal-time cleanup, which cannot allocate
    int FLock = -1;
    int FSlot = -1;
};

// The prefix of the folders' names and the name of the lock file inside them.
inline constexpr const char* PrivateTempPrefix = "pagelight-";
inline constexpr const char* PrivateTempLockName = ".lock";

// The folder the private folders are made in: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path PrivateTempRoot();

// Removes the folders under `root` that a process of this user left behind (their lock file is
// no longer held); folders of running processes and of other users are left alone. Returns how
// many were removed.
int RemoveStalePrivateTempFolders(const std::filesystem::path& root = PrivateTempRoot());

// Empties and removes every live private folder of this process. Async-signal-safe: only
// system calls on descriptors opened beforehand.
void RemovePrivateTempFoldersNow() noexcept;

// SIGTERM, SIGHUP, SIGINT and SIGQUIT, and the crash signals outside sanitizer builds, remove the
// private folders before the process ends with the signal's usual outcome. A caller that treats
// the first SIGINT as a stop request installs its own SIGINT handler afterwards.
void InstallPrivateTempCleanup();

} // namespace pagelight
