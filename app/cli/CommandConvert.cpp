#include "Commands.h"

#include "pagelight/core/PageChoice.h"
#include "vintrel/facade/Vintrel.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>

#include <sched.h>

namespace pagelight {

namespace {

namespace fs = std::filesystem;

struct TConvertOptions
{
    std::vector<std::string> Files;
    std::string OutputFolder; // empty: beside each source file
    int Format = 1;           // JPEG, as the options dialog starts
    int Resolution = 72;
    int Quality = 100;
    std::string Pages = "All";
    std::string Password;
    bool HasPassword = false;
    std::int64_t MaxPixels = 0; // 0: the engine's default
};

bool ParseInt(const std::string& text, int& value)
{
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Returns an empty text when the options are fine, else the usage error.
std::string ParseOptions(const std::vector<std::string>& args, TConvertOptions& options)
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
            if (!value(options.OutputFolder))
                return "-o needs a folder";
        } else if (arg == "-f") {
            if (!value(text))
                return "-f needs a format";
            options.Format = FormatFromName(text);
            if (options.Format < 0 || options.Format == 4)
                return "unknown or unavailable format: " + text;
        } else if (arg == "-r") {
            if (!value(text) || !ParseInt(text, options.Resolution) || options.Resolution < 1 ||
                options.Resolution > 10000)
                return "-r needs a resolution from 1 to 10000";
        } else if (arg == "-q") {
            if (!value(text) || !ParseInt(text, options.Quality) || options.Quality < 1 ||
                options.Quality > 100)
                return "-q needs a quality from 1 to 100";
        } else if (arg == "-p") {
            if (!value(options.Pages))
                return "-p needs a page choice";
        } else if (arg == "--max-pixels") {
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
            options.HasPassword = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return "unknown option: " + arg;
        } else {
            options.Files.push_back(arg);
        }
    }
    if (options.Files.empty())
        return "no input file";
    return {};
}

std::mutex OutputLock;

// One whole line per failure: "FILE: reason".
void Report(const std::string& file, std::string reason)
{
    // Engine messages may span lines ("...\r\nToken position 12"); keep one line per report.
    for (char& c : reason) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    std::lock_guard<std::mutex> lock(OutputLock);
    std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
}

// The cores this process may run on (taskset, a container's cpuset), not all the machine has:
// a worker more than there are cores only parses the file again.
std::size_t UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Converts one file; false when the file or any page failed.
bool ConvertFile(const TConvertOptions& options, const std::string& file)
{
    std::string reason;
    vintrel::TVintrel probe;
    if (!OpenInputFile(probe, file, options.Password, options.HasPassword, reason)) {
        Report(file, reason);
        return false;
    }
    const int count = probe.CountPages();
    if (count <= 0) {
        Report(file, "the document has no pages");
        return false;
    }
    std::vector<int> pages;
    if (options.Pages != "All" && options.Pages != "all")
        pages = ParsePageRange(ExpandPageChoice(options.Pages, count), count);
    if (pages.empty()) {
        // A choice that names no page converts the whole file.
        for (int p = 1; p <= count; ++p)
            pages.push_back(p);
    }
    fs::path folder;
    try {
        const fs::path source(file);
        const fs::path base =
            options.OutputFolder.empty() ? source.parent_path() : fs::path(options.OutputFolder);
        folder = MakeUniqueFolder(base / source.stem());
    } catch (const std::exception& e) {
        Report(file, std::string("cannot create the output folder: ") + e.what());
        return false;
    }
    const std::string extension(ExtensionForFormat(options.Format));

    // Pages are independent: each worker has its own facade on the file.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> allWritten{true};
    auto convertPages = [&](vintrel::TVintrel* given) {
        std::unique_ptr<vintrel::TVintrel> own;
        vintrel::TVintrel* facade = given;
        if (facade == nullptr) {
            own = std::make_unique<vintrel::TVintrel>();
            std::string why;
            if (!OpenInputFile(*own, file, options.Password, options.HasPassword, why)) {
                Report(file, why);
                allWritten = false;
                return;
            }
            facade = own.get();
        }
        facade->SetOutputQuality(options.Quality);
        facade->SetMaxRasterArea(options.MaxPixels);
        std::string bytes;
        for (std::size_t k = next++; k < pages.size(); k = next++) {
            const std::string page = "page " + std::to_string(pages[k]);
            try {
                bytes.clear();
                facade->WritePageImage(options.Resolution, pages[k], bytes, options.Format);
            } catch (const std::bad_alloc&) {
                // The facade lets only exhausted memory through; the pages after this one may
                // need less.
                Report(file, page + " not converted: not enough memory");
                allWritten = false;
                std::string().swap(bytes);
                continue;
            } catch (const std::exception& e) {
                Report(file, page + " not converted: " + e.what());
                allWritten = false;
                std::string().swap(bytes);
                continue;
            }
            const std::string name = std::to_string(k + 1) + extension;
            if (bytes.empty()) {
                const std::string why = facade->LastRenderMessage().empty()
                                            ? "no image produced"
                                            : facade->LastRenderMessage();
                Report(file, page + " not converted: " + why);
                allWritten = false;
                continue;
            }
            if (!facade->LastRenderMessage().empty()) {
                // The image was written; what could not be drawn is worth a line.
                Report(file, page + ": " + facade->LastRenderMessage());
            }
            std::ofstream out(folder / name, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                Report(file, "cannot write " + (folder / name).string());
                allWritten = false;
            }
        }
    };
    // Nothing may leave a thread body: an exception there would end the process.
    auto worker = [&](vintrel::TVintrel* given) noexcept {
        try {
            convertPages(given);
        } catch (const std::exception& e) {
            Report(file, std::string("pages not converted: ") + e.what());
            allWritten = false;
        } catch (...) {
            Report(file, "pages not converted: unknown failure");
            allWritten = false;
        }
    };
    const std::size_t threads = std::min<std::size_t>(UsableCores(), pages.size());
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(worker, nullptr);
    worker(&probe);
    for (auto& helper : helpers)
        helper.join();
    return allWritten;
}

} // namespace

int RunConvert(const std::vector<std::string>& args)
{
    TConvertOptions options;
    const std::string error = ParseOptions(args, options);
    if (!error.empty()) {
        std::fprintf(stderr, "convert: %s\n", error.c_str());
        return ExitUsage;
    }
    bool allOk = true;
    for (const std::string& file : options.Files) {
        // A file that exhausts memory while it opens is reported; the next file still runs.
        try {
            allOk = ConvertFile(options, file) && allOk;
        } catch (const std::exception& e) {
            Report(file, std::string("not converted: ") + e.what());
            allOk = false;
        }
    }
    return allOk ? ExitOk : ExitFailed;
}

} // namespace pagelight
