// The program's version, taken from the build (the project's VERSION in CMake).
#pragma once

#include <string>

namespace pagelight {

struct TVersionNumbers
{
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
};

// The numbers this program was built with; a version given with fewer parts has 0 for the rest.
TVersionNumbers ProgramVersion();

// "major.minor.release" when threeParts is set, else "major.minor.release.build".
std::string FormatVersionText(const TVersionNumbers& version, bool threeParts);
// The same for the running program.
std::string GetVersionText(bool threeParts);

} // namespace pagelight
