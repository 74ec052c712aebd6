// Whole files read through the C library's descriptors. No stream objects: the first file
// stream of a process sets up the C++ locale machinery, about half a megabyte of a small
// conversion's memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vintrel {

// The bytes of the regular file at `path`; nothing when it cannot be opened or read in full,
// or holds `maxSize` bytes or more.
std::optional<std::string> ReadFileBytes(const std::string& path, std::uint64_t maxSize);
std::optional<std::vector<std::uint8_t>> ReadFileByteVector(const std::string& path,
                                                            std::uint64_t maxSize);

} // namespace vintrel
