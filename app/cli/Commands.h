// The commands of pagelight-cli; each returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace pagelight {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

int RunInspect(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunConvert(const std::vector<std::string>& args);

} // namespace pagelight
