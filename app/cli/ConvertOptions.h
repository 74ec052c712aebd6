// The options of `pagelight-cli convert` and the list of files they name.
#pragma once

#include "pagelight/core/ConversionJob.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pagelight {

struct TConvertOptions
{
    std::vector<std::string> Files;     // as given: files, and folders with -R
    std::vector<std::string> FileLists; // --files-from, "-" for standard input
    bool NulSeparated = false;          // -0: the lists are NUL-separated
    bool Recursive = false;             // -R
    std::string OutputFolder;           // empty: beside each source file; "-": standard output
    TOutputFormat Format = TOutputFormat::JPEG; // as the options dialog starts
    int Resolution = 72;
    int Quality = 100;
    std::string Pages = "All";
    std::string Password;
    std::int64_t MaxPixels = 0; // 0: the engine's default
    bool HasSize = false;
    double SizeWidth = 0;
    double SizeHeight = 0;
    int Unit = -1;
    int ScaleSide = 0; // TScaleSide: --scale-to, --scale-to-x, --scale-to-y
    std::int64_t ScalePixels = 0;
    bool HasResolution = false; // -r given
    int Workers = 0; // 0: one per usable core
    bool Quiet = false;
    std::string NamePattern; // empty: 1.jpg, 2.jpg ...
    std::string ReportFile;  // empty: no report; "-": standard output

    bool ToStandardOutput() const { return OutputFolder == "-"; }
};

// Returns an empty text when the options are fine, else the usage error.
std::string ParseConvertOptions(const std::vector<std::string>& args, TConvertOptions& options);

// One file to convert and the base folder its new folder is made in.
struct TConvertInput
{
    std::string File;
    std::filesystem::path BaseFolder;
};

// The files of the arguments and lists in order: a folder given with -R adds every file below
// it whose name ends in .pdf (any case), sorted, each with the base folder that keeps its place
// below the folder (under -o, or beside the file). Returns an empty text, or why the list
// cannot be made (a list that cannot be read, a folder without -R, no file at all).
std::string CollectConvertInputs(const TConvertOptions& options,
                                 std::vector<TConvertInput>& inputs);

} // namespace pagelight
