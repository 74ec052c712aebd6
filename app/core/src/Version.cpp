#include "pagelight/core/Version.h"

#include "BuildVersion.h"

namespace pagelight {

TVersionNumbers ProgramVersion()
{
    return {PAGELIGHT_VERSION_MAJOR, PAGELIGHT_VERSION_MINOR, PAGELIGHT_VERSION_RELEASE,
            PAGELIGHT_VERSION_BUILD};
}

std::string FormatVersionText(const TVersionNumbers& version, bool threeParts)
{
    std::string text = std::to_string(version.Major) + '.' + std::to_string(version.Minor) + '.' +
                       std::to_string(version.Release);
    if (!threeParts)
        text += '.' + std::to_string(version.Build);
    return text;
}

std::string GetVersionText(bool threeParts)
{
    return FormatVersionText(ProgramVersion(), threeParts);
}

} // namespace pagelight
