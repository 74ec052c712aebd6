// One running desktop program per user: an flock on a lock file, released when the process ends
// however it ends.
#pragma once

#include <filesystem>
#include <string_view>

namespace pagelight {

class TSingleInstance
{
public:
    // Takes the lock named `name` at once, without waiting.
    explicit TSingleInstance(std::string_view name = "Pagelight");
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // False when another instance holds the lock. When the lock file cannot be made at all the
    // program runs as the first instance: a missing lock must not stop it.
    bool IsFirst() const { return FFirst; }

    // $XDG_RUNTIME_DIR/pagelight-<name>.lock, else <temporary folder>/pagelight-<uid>-<name>.lock.
    static std::filesystem::path LockFile(std::string_view name);

private:
    int FHandle = -1;
    bool FFirst = true;
};

} // namespace pagelight
