/*
 * Prints the structure report that vintrel::InspectFile builds for one file: its version, the
 * offset of each cross-reference section, whether the file is linearized, the counts of entries,
 * objects and null objects, the page count and the trailer text. Exactly one argument is accepted.
 * When the file does not open, the report's reason goes to stderr and the status is ExitFailed.
 */
#include "Commands.h"

#include "vintrel/facade/Inspect.h"

#include <cstdio>

namespace pagelight {

int RunInspect(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fputs("usage: pagelight-cli inspect FILE\n", stderr);
        return ExitUsage;
    }
    const vintrel::TInspectReport report = vintrel::InspectFile(args[0]);
    if (!report.Opened) {
        std::fprintf(stderr, "%s: %s\n", args[0].c_str(), report.Reason.c_str());
        return ExitFailed;
    }
    std::printf("Version: %s\n", report.Version.c_str());
    std::printf("Cross-reference sections: %zu\n", report.Sections.size());
    // Sections at offset 0 are listed with the others and marked as failed, not skipped.
    for (std::int64_t offset : report.Sections)
        std::printf("  at %lld%s\n", static_cast<long long>(offset),
                    offset == 0 ? " (failed)" : "");
    std::printf("Linearized: %s\n", report.Linearized ? "yes" : "no");
    std::printf("Entries: %lld\n", static_cast<long long>(report.Entries));
    std::printf("Objects: %lld\n", static_cast<long long>(report.Objects));
    std::printf("Null objects: %lld\n", static_cast<long long>(report.NullObjects));
    std::printf("Pages: %d\n", report.Pages);
    // The trailer text is printed as given; no line end is added after it.
    std::printf("Trailer:\n%s", report.Trailer.c_str());
    return ExitOk;
}

} // namespace pagelight
