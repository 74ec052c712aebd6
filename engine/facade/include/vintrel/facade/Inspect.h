// A diagnostic view of how a file's structure reads: for users who want to see why a file
// will not convert.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vintrel {

struct TInspectReport
{
    bool Opened = false;
    std::string Reason; // one line when not opened
    std::string Version;
    std::vector<std::int64_t> Sections; // offsets of the cross-reference sections read
    bool Hybrid = false;
    bool Linearized = false;
    std::int64_t Entries = 0;
    std::int64_t Objects = 0;
    std::int64_t NullObjects = 0;
    std::int32_t Pages = 0;
    std::string Trailer;
};

TInspectReport InspectFile(const std::string& fileName);

} // namespace vintrel
