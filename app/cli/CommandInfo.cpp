#include "Commands.h"

#include <cstdio>

namespace pagelight {

int RunInfo(const std::vector<std::string>&)
{
    std::fputs("info: not available yet\n", stderr);
    return ExitFailed;
}

} // namespace pagelight
