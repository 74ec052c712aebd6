// pagelight-cli: the command line over the converter.
#include "vintrel/facade/Inspect.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace pagelight {

namespace {

constexpr int ExitUsage = 2;

void PrintUsage(std::FILE* to)
{
    std::fputs("usage: pagelight-cli inspect FILE\n", to);
}

int RunInspect(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    const vintrel::TInspectReport report = vintrel::InspectFile(args[0]);
    if (!report.Opened) {
        std::fprintf(stderr, "%s: %s\n", args[0].c_str(), report.Reason.c_str());
        return 1;
    }
    std::printf("Version: %s\n", report.Version.c_str());
    std::printf("Cross-reference sections: %zu\n", report.Sections.size());
    for (std::int64_t offset : report.Sections)
        std::printf("  at %lld%s\n", static_cast<long long>(offset), offset == 0 ? " (failed)" : "");
    std::printf("Linearized: %s\n", report.Linearized ? "yes" : "no");
    std::printf("Entries: %lld\n", static_cast<long long>(report.Entries));
    std::printf("Objects: %lld\n", static_cast<long long>(report.Objects));
    std::printf("Null objects: %lld\n", static_cast<long long>(report.NullObjects));
    std::printf("Pages: %d\n", report.Pages);
    std::printf("Trailer:\n%s", report.Trailer.c_str());
    return 0;
}

} // namespace

int Main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return ExitUsage;
    }
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "inspect")
        return RunInspect(args);
    if (command == "--help" || command == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    std::fprintf(stderr, "unknown command: %s\n", command.c_str());
    PrintUsage(stderr);
    return ExitUsage;
}

} // namespace pagelight

int main(int argc, char** argv)
{
    try {
        return pagelight::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
