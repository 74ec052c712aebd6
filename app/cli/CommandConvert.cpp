#include "Commands.h"

#include <cstdio>

namespace pagelight {

int RunConvert(const std::vector<std::string>&)
{
    std::fputs("convert: not available yet\n", stderr);
    return ExitFailed;
}

} // namespace pagelight
