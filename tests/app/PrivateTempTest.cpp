/*
 * Tests the private temporary folders. The fixture points TMPDIR at a fresh root for each test, so
 * TPrivateTempFolder is created there and RemoveStalePrivateTempFolders scans only what the test
 * made. One test checks a live folder's name, mode and held lock, and that it goes with its
 * contents. Another lays out stale, young, foreign and symlinked candidates and expects only the
 * stale one removed. The last forks a child for each ending signal and checks that
 * InstallPrivateTempCleanup removes the folder before the signal ends the child.
 */
#include "pagelight/core/PrivateTemp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pagelight;
namespace fs = std::filesystem;

namespace {

class PrivateTemp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pid and test name keep each root apart from other test processes and from the other
        // tests of this run.
        Root = fs::temp_directory_path() /
               ("pagelight-temp-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first drops leftovers of an earlier run with the same pid and name, which the
        // stale-folder scan would otherwise count.
        fs::remove_all(Root);
        fs::create_directories(Root);
        // An unset TMPDIR and an empty one differ, so both the value and whether it existed are
        // kept for TearDown.
        const char* old = std::getenv("TMPDIR");
        SavedTmp = old != nullptr ? old : "";
        HadTmp = old != nullptr;
        ::setenv("TMPDIR", Root.c_str(), 1);
    }
    void TearDown() override
    {
        // Restores the earlier state exactly: an unset TMPDIR stays unset rather than becoming
        // empty.
        if (HadTmp)
            ::setenv("TMPDIR", SavedTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(Root);
    }

    fs::path Root;
    std::string SavedTmp;
    bool HadTmp = false;
};

TEST_F(PrivateTemp, FolderIsPrivateLockedAndGoesWithItsContents)
{
    fs::path path;
    {
        // The inner scope ends the folder's life before the check that it is gone.
        TPrivateTempFolder folder;
        path = folder.Path();
        EXPECT_EQ(path.parent_path(), Root);
        // rfind with position 0 returns 0 only when the name starts with the prefix.
        EXPECT_EQ(path.filename().string().rfind(PrivateTempPrefix, 0), 0u);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Only the permission bits are compared; 0700 is owner-only access.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Live: its lock cannot be taken, so no other run counts it as stale.
        const int fd = ::open((path / PrivateTempLockName).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // flock locks belong to open file descriptions, so this second open cannot take the lock
        // the folder object holds, even within one process.
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
        // The live folder is the only candidate under Root, and it is locked, so nothing is
        // removed.
        EXPECT_EQ(RemoveStalePrivateTempFolders(Root), 0);
        // A file inside shows that the destructor removes a folder that is not empty.
        std::ofstream(path / "copy.pdf") << "bytes";
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PrivateTemp, OnlyFoldersLeftByEndedRunsOfThisUserAreRemoved)
{
    // The lock argument writes an empty lock file that no process holds.
    auto make = [&](const std::string& name, bool lock) {
        fs::create_directories(Root / name);
        std::ofstream(Root / name / "copy.pdf") << "bytes";
        if (lock)
            std::ofstream(Root / name / PrivateTempLockName) << "";
        return Root / name;
    };
    const fs::path stale = make(std::string(PrivateTempPrefix) + "stale1", true);
    // Its lock was never made: only a folder older than the grace counts as stale.
    const fs::path young = make(std::string(PrivateTempPrefix) + "young1", false);
    const fs::path other = make("someone-elses", true);
    const fs::path target = make("target", true);
    // A prefixed link to a folder with a lock file: following it would delete the target's copy.
    fs::create_directory_symlink(target, Root / (std::string(PrivateTempPrefix) + "link"));
    const TPrivateTempFolder live;

    EXPECT_EQ(RemoveStalePrivateTempFolders(Root), 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young / "copy.pdf"));
    EXPECT_TRUE(fs::exists(other / "copy.pdf"));
    EXPECT_TRUE(fs::exists(target / "copy.pdf")); // a link is never followed
    EXPECT_TRUE(fs::exists(live.Path() / PrivateTempLockName));
}

// Ending signals (and crashes) remove the folder before the process ends as the signal says.
TEST_F(PrivateTemp, EndingSignalsRemoveTheFolderFirst)
{
    std::vector<int> signals = {SIGTERM, SIGHUP, SIGINT};
#if !defined(__SANITIZE_ADDRESS__)
    signals.push_back(SIGSEGV);
#endif
    for (const int number : signals) {
        // The pipe carries the folder's path to the parent, since only the child creates the
        // folder.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A zero core limit keeps the crash from writing a core file.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            InstallPrivateTempCleanup();
            auto* folder = new TPrivateTempFolder(); // never destroyed: the signal ends us
            std::ofstream(folder->Path() / "copy.pdf") << "bytes";
            const std::string path = folder->Path().string();
            if (::write(pipeFds[1], path.data(), path.size()) < 0)
                ::_exit(3);
            ::close(pipeFds[1]);
            // The pause and exit status 2 are reached only if the signal fails to end the child,
            // which then fails the WIFSIGNALED check.
            if (number == SIGSEGV)
                ::raise(SIGSEGV);
            else
                ::kill(::getpid(), number);
            ::pause();
            ::_exit(2);
        }
        ::close(pipeFds[1]);
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        ::close(pipeFds[0]);
        int status = 0;
        // Reaping comes before the read check so the child is waited for even when it wrote
        // nothing.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_GT(n, 0);
        const fs::path folder(std::string(buffer, static_cast<std::size_t>(n)));
        // The child must end by the same signal, so the cleanup has to hand the signal on rather
        // than exit.
        EXPECT_TRUE(WIFSIGNALED(status)) << number;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), number);
        }
        EXPECT_FALSE(fs::exists(folder)) << "signal " << number;
    }
}

} // namespace
