/*
 * Keeps one shared, timestamped, append-only text log and rotates older logs when it opens.
 * OpenSharedLog rotates log1.txt to log10.txt, then puts a new TLog for log1.txt into a
 * process-wide slot. LogInfo and LogError write through that slot and do nothing while it is
 * empty. Each entry is escaped onto a single line and appended under the TLog's mutex.
 */
#include "pagelight/core/Log.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace pagelight {

namespace {

// Through stdio rather than a file stream: the first file stream of a process sets up the
// C++ locale machinery, half a megabyte of a small conversion's memory.
void AppendToFile(const std::filesystem::path& file, std::string_view text)
{
    // Binary append mode writes the "\r\n" endings unchanged; if the file cannot be opened, the
    // text is dropped without any report.
    std::FILE* out = std::fopen(file.c_str(), "ab");
    if (out == nullptr)
        return;
    // Empty text still opens and closes the file, so the constructor uses this call to create the
    // file.
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, which is why the format below adds 1900 and 1.
    localtime_r(&now, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::unique_ptr<TLog>& SharedSlot()
{
    // Function-local static: it lives until exit, and only OpenSharedLog replaces what it holds.
    static std::unique_ptr<TLog> shared;
    return shared;
}

} // namespace

TLog::TLog(std::filesystem::path file) : File(std::move(file))
{
    std::error_code error;
    // Errors are ignored; if the folder cannot be made, later appends fail silently.
    if (File.has_parent_path())
        std::filesystem::create_directories(File.parent_path(), error);
    if (!std::filesystem::exists(File, error))
        AppendToFile(File, {});
}

// Info lines get a four-space gap after the stamp and errors a two-space one, so the two kinds can
// be told apart.
void TLog::WriteInfo(std::string_view text) { WriteLine("    ", text); }

void TLog::WriteError(std::string_view text) { WriteLine("  ", text); }

void TLog::WriteLine(std::string_view gap, std::string_view text)
{
    std::string line = Stamp();
    line += gap;
    line += EscapeLogText(text);
    line += "\r\n";
    // Only the file write is locked; the stamp is taken earlier, so lines from two threads may
    // land slightly out of stamp order.
    const std::lock_guard guard(Lock);
    AppendToFile(File, line);
}

void RotateLogs(const std::filesystem::path& logFolder)
{
    std::error_code error;
    // Counting down keeps renames from overwriting: log10 is removed, log9 becomes log10, and so
    // on down to log1 becoming log2, which frees log1.
    for (int n = 10; n >= 1; --n) {
        const auto name = logFolder / ("log" + std::to_string(n) + ".txt");
        if (!std::filesystem::exists(name, error))
            continue;
        if (n == 10)
            std::filesystem::remove(name, error);
        else
            std::filesystem::rename(name, logFolder / ("log" + std::to_string(n + 1) + ".txt"), error);
    }
}

std::string EscapeLogText(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Backslashes are doubled so that an escape such as "\n" in the log always stands for a
        // real control byte.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            // Other control bytes become two hex digits, high nibble first: byte 0x1B becomes
            // "\x1B".
            out += "\\x";
            out += Hex[u >> 4];
            out += Hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

TLog* SharedLog() { return SharedSlot().get(); }

TLog& OpenSharedLog(const std::filesystem::path& logFolder)
{
    // The logs rotate once per process: a command that opens the log the program's start
    // already opened keeps writing into it.
    if (TLog* open = SharedLog(); open && open->FileName() == logFolder / "log1.txt")
        return *open;
    std::error_code error;
    std::filesystem::create_directories(logFolder, error);
    RotateLogs(logFolder);
    // Assigning to the slot destroys any TLog it held before.
    SharedSlot() = std::make_unique<TLog>(logFolder / "log1.txt");
    return *SharedSlot();
}

void LogInfo(std::string_view text)
{
    // With no shared log open, the text is silently dropped.
    if (TLog* log = SharedLog())
        log->WriteInfo(text);
}

void LogError(std::string_view text)
{
    if (TLog* log = SharedLog())
        log->WriteError(text);
}

} // namespace pagelight
