#include "pagelight/core/PrivateTemp.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pagelight {

namespace fs = std::filesystem;

namespace {

// Live folders, readable from a signal handler: the descriptor is published last, after the
// path, and withdrawn first.
struct TSlot
{
    std::atomic<int> Directory{-1};
    std::array<char, 4096> Path{};
};
// Folders alive at once: one per running job, and a process runs few.
constexpr std::size_t SlotCount = 32;
std::array<TSlot, SlotCount> Slots;

// A folder without its lock file for this long was left between its making and its locking.
constexpr std::time_t LocklessGrace = 600;

int TakeSlot(const std::string& path, int directory)
{
    if (path.size() >= Slots[0].Path.size())
        return -1;
    for (std::size_t i = 0; i < SlotCount; ++i) {
        int expected = -1;
        // -2 reserves the slot while its path is written.
        if (Slots[i].Directory.compare_exchange_strong(expected, -2)) {
            std::memcpy(Slots[i].Path.data(), path.c_str(), path.size() + 1);
            Slots[i].Directory.store(directory);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Unlinks every entry of the open folder, then the folder. Only system calls: this runs inside
// signal handlers.
void EmptyAndRemove(int directory, const char* path) noexcept
{
    struct TEntry
    {
        std::uint64_t Inode;
        std::int64_t Offset;
        unsigned short Length;
        unsigned char Type;
        char Name[1];
    };
    alignas(8) static char buffer[8192];
    // Each pass unlinks what it read; a pass that reads nothing ends it. The bound guards a
    // folder that something else keeps filling.
    for (int pass = 0; pass < 64; ++pass) {
        ::lseek(directory, 0, SEEK_SET);
        const long n = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bool removed = false;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const TEntry*>(buffer + at);
            if (entry->Length == 0)
                break;
            at += entry->Length;
            const char* name = entry->Name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (::unlinkat(directory, name, 0) == 0)
                removed = true;
        }
        if (!removed)
            break;
    }
    ::rmdir(path);
}

extern "C" void OnEndingSignal(int number)
{
    const int saved = errno;
    RemovePrivateTempFoldersNow();
    errno = saved;
    // The handler was reset on entry; the signal, blocked while it runs, then ends the process
    // as it would have.
    ::raise(number);
}

} // namespace

fs::path PrivateTempRoot()
{
    const char* dir = std::getenv("TMPDIR");
    std::error_code error;
    if (dir != nullptr && *dir == '/' && fs::is_directory(dir, error))
        return dir;
    return "/tmp";
}

TPrivateTempFolder::TPrivateTempFolder()
{
    std::string pattern = (PrivateTempRoot() / PrivateTempPrefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
    FPath = pattern;
    FDirectory = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    // The lock is taken under another name and then renamed into place, so that a run looking
    // for stale folders never finds the lock file unlocked while this process lives.
    const fs::path taking = FPath / ".locking";
    FLock = ::open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FDirectory < 0 || FLock < 0 || ::flock(FLock, LOCK_EX) != 0 ||
        ::rename(taking.c_str(), (FPath / PrivateTempLockName).c_str()) != 0) {
        const int error = errno;
        if (FLock >= 0)
            ::close(FLock);
        if (FDirectory >= 0)
            ::close(FDirectory);
        std::error_code ignored;
        fs::remove_all(FPath, ignored);
        throw std::system_error(error, std::generic_category(), "cannot make a temporary folder");
    }
    FSlot = TakeSlot(FPath.string(), FDirectory);
}

TPrivateTempFolder::~TPrivateTempFolder()
{
    if (FSlot >= 0)
        Slots[static_cast<std::size_t>(FSlot)].Directory.store(-1);
    std::error_code error;
    fs::remove_all(FPath, error);
    ::close(FLock);
    ::close(FDirectory);
}

int RemoveStalePrivateTempFolders(const fs::path& root)
{
    int removed = 0;
    std::error_code error;
    const std::string prefix = PrivateTempPrefix;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat info
        {
        };
        // Only real folders of this user: never follow a link someone else put there.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        const fs::path lock = it->path() / PrivateTempLockName;
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool stale = false;
        if (fd >= 0) {
            // A lock we can take has no live owner (our own folders' locks refuse us too).
            stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
        } else if (errno == ENOENT) {
            stale = std::time(nullptr) - info.st_mtime > LocklessGrace;
        }
        if (!stale)
            continue;
        std::error_code ignored;
        if (fs::remove_all(it->path(), ignored) > 0 && !ignored)
            ++removed;
    }
    return removed;
}

void RemovePrivateTempFoldersNow() noexcept
{
    for (TSlot& slot : Slots) {
        const int directory = slot.Directory.exchange(-1);
        if (directory >= 0)
            EmptyAndRemove(directory, slot.Path.data());
        else if (directory == -2)
            slot.Directory.store(-2);
    }
}

void InstallPrivateTempCleanup()
{
    static const int ending[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    // The sanitizers report crashes from handlers of their own, which these would replace.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static const int crashes[] = {SIGABRT};
#else
    static const int crashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif
    struct sigaction action = {};
    action.sa_handler = OnEndingSignal;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    auto install = [&](int number) {
        struct sigaction previous = {};
        sigaction(number, &action, &previous);
        // A signal the caller ignores (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN)
            sigaction(number, &previous, nullptr);
    };
    for (int number : ending)
        install(number);
    for (int number : crashes)
        install(number);
}

} // namespace pagelight
