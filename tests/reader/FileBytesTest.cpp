/*
 * Checks ReadFileBytes and ReadFileByteVector against a 70000-byte file, an empty file, a folder
 * and a missing path, all inside a per-process temporary folder that is removed at the end.
 */
#include "vintrel/reader/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace vintrel {
namespace {

namespace fs = std::filesystem;

TEST(FileBytes, ReadsWholeRegularFilesBelowTheLimit)
{
    // The process id keeps parallel runs from sharing one folder.
    const fs::path folder =
        fs::temp_directory_path() / ("vintrel-filebytes-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "data.bin";
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    const fs::path empty = folder / "empty.bin";
    std::fclose(std::fopen(empty.c_str(), "wb"));

    // The limit is the size plus one because a file of exactly maxSize bytes is refused.
    EXPECT_EQ(ReadFileBytes(file.string(), bytes.size() + 1), bytes);
    const auto vector = ReadFileByteVector(file.string(), bytes.size() + 1);
    ASSERT_TRUE(vector.has_value());
    EXPECT_EQ(std::string(vector->begin(), vector->end()), bytes);
    EXPECT_EQ(ReadFileBytes(empty.string(), 1), std::string());
    // A file of maxSize bytes or more, a folder and a missing path give nothing.
    EXPECT_FALSE(ReadFileBytes(file.string(), bytes.size()).has_value());
    EXPECT_FALSE(ReadFileBytes(folder.string(), 1u << 20).has_value());
    EXPECT_FALSE(ReadFileBytes((folder / "missing").string(), 1u << 20).has_value());
    fs::remove_all(folder);
}

} // namespace
} // namespace vintrel
