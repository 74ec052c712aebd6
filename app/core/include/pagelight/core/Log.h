// The program's log: whole lines appended to Log/log1.txt, rotated over ten files at start.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace pagelight {

class TLog {
public:
    // The log writes to file; the file is created empty when missing (its folder too).
    explicit TLog(std::filesystem::path file);

    // One line: the local stamp "YYYY-MM-DD HH:NN:SS", four spaces (info) or two (error), the
    // text with control characters shown as escapes, CR LF. The file is opened for each line and
    // closed again; lines from several threads never interleave. Failures to write are ignored.
    void WriteInfo(std::string_view text);
    void WriteError(std::string_view text);

    const std::filesystem::path& FileName() const { return File; }

private:
    void WriteLine(std::string_view gap, std::string_view text);

    std::filesystem::path File;
    std::mutex Lock;
};

// Moves Log/logN.txt to logN+1.txt for N from 9 down to 1 and deletes log10.txt, so that log1.txt
// no longer exists afterwards.
void RotateLogs(const std::filesystem::path& logFolder);

// Control characters (below 0x20 and 0x7F) as "\r", "\n", "\t" or "\xHH"; a backslash as "\\".
std::string EscapeLogText(std::string_view text);

// The process's shared log. Until OpenSharedLog was called, lines go nowhere.
TLog* SharedLog();
// Rotates the logs in logFolder, then makes the shared log for logFolder/log1.txt; when the shared
// log is already open there, it is returned as it is (the logs rotate once per process).
TLog& OpenSharedLog(const std::filesystem::path& logFolder);
// Shorthands that write through the shared log when there is one.
void LogInfo(std::string_view text);
void LogError(std::string_view text);

} // namespace pagelight
