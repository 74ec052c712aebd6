/*
 * Reads a whole regular file into a std::string or a byte vector with POSIX calls. A missing file,
 * a non-regular file, a size at or above maxSize, or a failed or short read gives nullopt.
 */
#include "vintrel/reader/FileBytes.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vintrel {

namespace {

class TFileDescriptor
{
public:
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open. The
    // destructor closes it on every return path.
    explicit TFileDescriptor(const std::string& path)
        : FHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~TFileDescriptor()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Handle() const noexcept { return FHandle; }

private:
    int FHandle;
};

template <typename TBuffer>
std::optional<TBuffer> ReadInto(const std::string& path, std::uint64_t maxSize)
{
    const TFileDescriptor file(path);
    struct stat info
    {
    };
    // Only regular files pass, because st_size gives the content length only for them. The check
    // is strict: with maxSize 100, a 100-byte file is refused.
    if (file.Handle() < 0 || ::fstat(file.Handle(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) >= maxSize)
        return std::nullopt;
    // An empty file skips the loop and yields an empty buffer, not nullopt.
    TBuffer bytes(static_cast<std::size_t>(info.st_size), 0);
    std::size_t done = 0;
    // Each pass reads at least one byte or ends, so the loop is bounded by the file's size.
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.Handle(), reinterpret_cast<char*>(bytes.data()) + done,
                                 bytes.size() - done);
        // A read interrupted by a signal is retried rather than treated as failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt; // a read error, or the file shrank while it was read
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, std::uint64_t maxSize)
{
    return ReadInto<std::string>(path, maxSize);
}

std::optional<std::vector<std::uint8_t>> ReadFileByteVector(const std::string& path,
                                                            std::uint64_t maxSize)
{
    return ReadInto<std::vector<std::uint8_t>>(path, maxSize);
}

} // namespace vintrel
