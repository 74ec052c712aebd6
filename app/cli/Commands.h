// The commands of pagelight-cli; each returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace vintrel {
class TVintrel;
}

namespace pagelight {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitInterrupted = 130; // the shell's status for a run ended by Ctrl-C

// The report for an encrypted file whose password is missing or wrong, as info and convert
// both print it.
inline constexpr const char* PasswordRejectedText = "the password was not accepted";

// Opens `file` on the facade with the password (the empty one without --password); false with
// the one-line reason when it cannot be converted or copied (missing, damaged, no page tree,
// password not accepted).
bool OpenInputFile(vintrel::TVintrel& facade, const std::string& file,
                   const std::string& password, bool hasPassword, std::string& reason);

int RunInspect(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunConvert(const std::vector<std::string>& args);
int RunExtract(const std::vector<std::string>& args);

} // namespace pagelight
