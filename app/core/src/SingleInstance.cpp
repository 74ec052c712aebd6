#include "pagelight/core/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pagelight {

std::filesystem::path TSingleInstance::LockFile(std::string_view name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return std::filesystem::path(runtime) / ("pagelight-" + std::string(name) + ".lock");
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error)
        temporary = "/tmp";
    // The temporary folder is shared: the user id keeps users apart.
    return temporary /
           ("pagelight-" + std::to_string(::getuid()) + "-" + std::string(name) + ".lock");
}

TSingleInstance::TSingleInstance(std::string_view name)
{
    // O_NOFOLLOW: in a shared folder another user's symbolic link must not pick our file.
    FHandle = ::open(LockFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FHandle < 0)
        return;
    int result;
    do
        result = ::flock(FHandle, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK)
        FFirst = false;
}

TSingleInstance::~TSingleInstance()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

} // namespace pagelight
