/*
 * Turns the convert command's arguments into TConvertOptions, then into the list of input files,
 * each with its output folder. ParseConvertOptions runs first: it reads the arguments in order,
 * checks each value's range as it goes, then checks how the options combine, and ends with the
 * size check. CollectConvertInputs runs after it. It adds the names read from each file list to
 * the named files, and with -R it expands a folder into its PDF files, sorted, each given the
 * folder its images go to. Both functions report a problem as a returned message; the empty string
 * means success.
 */
#include "ConvertOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>

#include "pagelight/core/NamePattern.h"

namespace pagelight {

namespace {

namespace fs = std::filesystem;

// The whole text must be a number: "12a" and "" fail because ptr must reach the end, and values
// out of int range fail on ec.
bool ParseInt(const std::string& text, int& value)
{
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Applies the same rule to doubles and also refuses the infinite and NaN values that from_chars
// parses.
bool ParseNumber(std::string_view text, double& value)
{
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(value);
}

// "WxH" (or "WXH"); a single number is taken for both.
bool ParseSize(const std::string& text, double& width, double& height)
{
    // Example: "800x600" gives 800 and 600, "500" gives 500 for both, and "800x" fails because the
    // empty height does not parse.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        return ParseNumber(text, width) && ParseNumber(text, height = width);
    return ParseNumber(std::string_view(text).substr(0, x), width) &&
           ParseNumber(std::string_view(text).substr(x + 1), height);
}

// "px" and "in" are short forms of pixel and inch; any other name gives -1, which the caller
// reports as an error.
int UnitFromName(const std::string& name)
{
    static const std::pair<const char*, int> units[] = {
        {"percent", UnitPercent}, {"pixel", UnitPixel}, {"px", UnitPixel}, {"mm", UnitMillimeter},
        {"cm", UnitCentimeter},   {"inch", UnitInch},   {"in", UnitInch}};
    for (const auto& [text, unit] : units) {
        if (name == text)
            return unit;
    }
    return -1;
}

// Runs after every argument is read. --unit without --size is an error, and --size without --unit
// means pixels; Unit is set in options. A percent value is checked on SizeWidth, in the range
// above 0 up to 10000. Other units are converted by CustomSizeFromUnits, and each side must be
// from 1 to MaxCustomSide.
std::string CheckSize(TConvertOptions& options)
{
    if (options.Unit >= 0 && !options.HasSize)
        return "--unit needs --size";
    if (!options.HasSize)
        return {};
    if (options.Unit < 0)
        options.Unit = UnitPixel;
    if (options.Unit == UnitPercent) {
        if (!(options.SizeWidth > 0 && options.SizeWidth <= 10000))
            return "--size in percent needs a value above 0 and at most 10000";
        return {};
    }
    // The sizes the options dialog accepts, in whole points.
    const TCustomSize size =
        CustomSizeFromUnits(options.Unit, options.SizeWidth, options.SizeHeight);
    const std::string range = "1 to " + std::to_string(MaxCustomSide) + " points";
    if (size.Width < 1 || size.Width > MaxCustomSide)
        return "--size: the width must be " + range;
    if (size.Height < 1 || size.Height > MaxCustomSide)
        return "--size: the height must be " + range;
    return {};
}

// Compares the lowercased extension, so ".PDF" and ".Pdf" match as well.
bool HasPdfExtension(const fs::path& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

// The names of a list, one a line (a "\r" before the line end is kept: it may be part of a
// name) or NUL-separated; empty entries are skipped.
std::string ReadFileList(const std::string& list, bool nul, std::vector<std::string>& names)
{
    // "-" reads standard input, which is left open. The "e" in the mode is glibc's close-on-exec
    // flag.
    std::FILE* in = list == "-" ? stdin : std::fopen(list.c_str(), "rbe");
    if (in == nullptr)
        return "cannot read the file list " + list;
    std::string text;
    char buffer[1 << 14];
    // The whole list is read into memory before it is split; a read error refuses the whole list.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        text.append(buffer, got);
    const bool failed = std::ferror(in) != 0;
    if (in != stdin)
        std::fclose(in);
    if (failed)
        return "cannot read the file list " + list;
    // Example with lines: "a.pdf\n\nb.pdf" gives "a.pdf" and "b.pdf". The empty line is skipped,
    // and a last name without a final separator is kept.
    const char separator = nul ? '\0' : '\n';
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(separator, at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return {};
}

} // namespace

// Fills options in place and returns the first error found; after an error, options may be partly
// filled.
std::string ParseConvertOptions(const std::vector<std::string>& args, TConvertOptions& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "-o") {
            // An empty folder is refused because an empty OutputFolder stands for no -o in
            // CollectConvertInputs.
            if (!value(options.OutputFolder) || options.OutputFolder.empty())
                return "-o needs a folder, or - for standard output";
        } else if (arg == "-f") {
            if (!value(text))
                return "-f needs a format";
            const std::optional<TOutputFormat> format = OutputFormatFromName(text);
            if (!format)
                return "unknown format: " + text;
            options.Format = *format;
        } else if (arg == "-r") {
            if (!value(text) || !ParseInt(text, options.Resolution) ||
                !IsValidResolution(options.Resolution))
                return "-r needs a resolution from " + std::to_string(MinResolution) + " to " +
                       std::to_string(MaxResolution);
            // Recorded so that -r can be refused together with --scale-to below; the value of
            // Resolution alone does not show whether -r was given.
            options.HasResolution = true;
        } else if (arg == "--scale-to" || arg == "--scale-to-x" || arg == "--scale-to-y") {
            // A number too large for long long leaves pixels at 0, with ptr at the end, so the
            // lower bound rejects it.
            long long pixels = 0;
            if (!value(text) ||
                std::from_chars(text.data(), text.data() + text.size(), pixels).ptr !=
                    text.data() + text.size() ||
                pixels < 1 || pixels > MaxCustomSide)
                return arg + " needs a number of pixels from 1 to " +
                       std::to_string(MaxCustomSide);
            const int side = arg == "--scale-to"     ? ScaleLongest
                             : arg == "--scale-to-x" ? ScaleWidth
                                                     : ScaleHeight;
            // Giving the same option again is allowed, and the last value wins; two different
            // sides are refused.
            if (options.ScaleSide != ScaleNone && options.ScaleSide != side)
                return "--scale-to, --scale-to-x and --scale-to-y exclude each other";
            options.ScaleSide = side;
            options.ScalePixels = pixels;
        } else if (arg == "-q") {
            if (!value(text) || !ParseInt(text, options.Quality) || options.Quality < 1 ||
                options.Quality > 100)
                return "-q needs a quality from 1 to 100";
        } else if (arg == "-p") {
            if (!value(options.Pages))
                return "-p needs a page choice";
        } else if (arg == "--max-pixels") {
            // Has no upper bound here; a value too large for long long stays 0 and fails the test
            // for a positive count.
            long long pixels = 0;
            if (!value(text) ||
                std::from_chars(text.data(), text.data() + text.size(), pixels).ptr !=
                    text.data() + text.size() ||
                pixels < 1)
                return "--max-pixels needs a positive pixel count";
            options.MaxPixels = pixels;
        } else if (arg == "--password") {
            if (!value(options.Password))
                return "--password needs a password";
        } else if (arg == "--size") {
            if (!value(text) || !ParseSize(text, options.SizeWidth, options.SizeHeight))
                return "--size needs WxH, such as 800x600";
            options.HasSize = true;
        } else if (arg == "--unit") {
            // Unit is assigned even for an unknown name, as -1, and the error is returned at once.
            if (!value(text) || (options.Unit = UnitFromName(text)) < 0)
                return "--unit needs percent, pixel, mm, cm or inch";
        } else if (arg == "-j") {
            if (!value(text) || !ParseInt(text, options.Workers) || options.Workers < 1 ||
                options.Workers > 256)
                return "-j needs a number of pages converted at once, from 1 to 256";
        } else if (arg == "--quiet") {
            options.Quiet = true;
        } else if (arg == "--name") {
            if (!value(options.NamePattern))
                return "--name needs a pattern, such as {name}-{page:03}";
            // The pattern is checked when it is read, so a bad pattern is a usage error before any
            // file is opened.
            const std::string error = CheckNamePattern(options.NamePattern);
            if (!error.empty())
                return "--name: " + error;
        } else if (arg == "--report") {
            if (!value(options.ReportFile) || options.ReportFile.empty())
                return "--report needs a file, or - for standard output";
        } else if (arg == "--files-from") {
            if (!value(text) || text.empty())
                return "--files-from needs a file, or - for standard input";
            // Several lists may be given; CollectConvertInputs reads them in this order, after the
            // names given on the command line.
            options.FileLists.push_back(text);
        } else if (arg == "-0") {
            options.NulSeparated = true;
        } else if (arg == "-R") {
            options.Recursive = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return "unknown option: " + arg;
        } else {
            // Any other argument, including a lone "-", is kept as an input name.
            options.Files.push_back(arg);
        }
    }
    if (options.Files.empty() && options.FileLists.empty())
        return "no input file";
    // Standard input can be read only once, so at most one list may be "-".
    if (std::count(options.FileLists.begin(), options.FileLists.end(), "-") > 1)
        return "standard input can be read as one file list only";
    if (options.NulSeparated && options.FileLists.empty())
        return "-0 needs --files-from";
    // Standard output can carry only one thing, so --report - excludes -o - and needs --quiet.
    if (options.ReportFile == "-") {
        if (options.ToStandardOutput())
            return "--report - and -o - both write to standard output";
        if (!options.Quiet)
            return "--report - needs --quiet, so that standard output holds the report alone";
    }
    if (options.ScaleSide != ScaleNone) {
        // Each fixes the image's size: one of them only.
        if (options.HasSize || options.Unit >= 0)
            return "--scale-to and --size exclude each other";
        if (options.HasResolution)
            return "--scale-to and -r exclude each other";
    }
    // The size check comes last because it depends on both --size and --unit, in any order; it may
    // set Unit to pixels.
    return CheckSize(options);
}

// Collects the names in order and gives each input its output folder: the -o folder when one is
// given and is not "-", otherwise the file's own parent folder. A folder without -R, an unreadable
// list or folder, or an empty result returns an error.
std::string CollectConvertInputs(const TConvertOptions& options,
                                 std::vector<TConvertInput>& inputs)
{
    std::vector<std::string> names = options.Files;
    for (const std::string& list : options.FileLists) {
        const std::string error = ReadFileList(list, options.NulSeparated, names);
        if (!error.empty())
            return error;
    }
    const bool custom = !options.OutputFolder.empty() && !options.ToStandardOutput();
    const fs::path output(options.OutputFolder);
    for (const std::string& name : names) {
        std::error_code error;
        if (!fs::is_directory(name, error)) {
            // Files that do not exist are the job's to report, with the others converted.
            const fs::path parent = fs::path(name).parent_path();
            // Example: without -o, "docs/a.pdf" goes to "docs" and a bare "a.pdf" goes to ".";
            // with -o out, both go to "out".
            inputs.push_back({name, custom ? output : parent.empty() ? fs::path(".") : parent});
            continue;
        }
        if (!options.Recursive)
            return name + " is a folder; -R converts the PDF files below it";
        std::vector<fs::path> found;
        // Subfolders that cannot be read are skipped, and the walk goes on; any other error ends
        // it with a message.
        const auto walk = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(name, walk, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code kind;
            // is_regular_file takes its own error code, so an entry whose type cannot be read is
            // skipped without ending the walk.
            if (HasPdfExtension(it->path()) && it->is_regular_file(kind))
                found.push_back(it->path());
        }
        if (error)
            return "cannot read the folder " + name + ": " + error.message();
        // Sorted, so the files are converted in path order whatever order the directory lists them
        // in.
        std::sort(found.begin(), found.end());
        for (const fs::path& file : found) {
            // Mirrors the tree under -o. Walking "in" with -o out, the file "in/sub/x.pdf" goes to
            // "out/sub"; a file directly in "in" gives ".", which lexically_normal turns into
            // "out/".
            const fs::path below = file.parent_path().lexically_relative(name);
            inputs.push_back({file.string(), custom ? (output / below).lexically_normal()
                                                    : file.parent_path()});
        }
    }
    // Reached, for example, when every name was a folder holding no PDF file.
    if (inputs.empty())
        return "no PDF file to convert";
    return {};
}

} // namespace pagelight
