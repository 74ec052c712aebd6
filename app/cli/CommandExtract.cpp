// pagelight-cli extract: keeps the chosen pages of a PDF file and writes them as a new PDF file.
#include "Commands.h"

#include "pagelight/core/PageChoice.h"
#include "vintrel/facade/Vintrel.h"

#include <cstdio>
#include <string>

namespace pagelight {

namespace {

// Holds extract's options as parsed. Pages starts as "All", so without -p every page is kept.
// HasPassword tells an explicit --password, even an empty one, from none; OpenInputFile uses it to
// choose its wording.
struct TExtractOptions
{
    std::string File;
    std::string Output;
    std::string Pages = "All";
    std::string Password;
    bool HasPassword = false;
};

// Walks the arguments once and returns the first usage error, or an empty string when File and
// Output are both set. A lone "-" is taken as the file name, not as an option. Example: "a.pdf -p
// 2-3 -o b.pdf" gives File "a.pdf", Pages "2-3" and Output "b.pdf".
std::string ParseExtractOptions(const std::vector<std::string>& args, TExtractOptions& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value and advances i past it, so the loop does not read
        // it again as an option or a file; returns false when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        if (arg == "-o") {
            if (!value(options.Output))
                return "-o needs a file name";
        } else if (arg == "-p") {
            if (!value(options.Pages))
                return "-p needs a page choice";
        } else if (arg == "--password") {
            if (!value(options.Password))
                return "--password needs a password";
            options.HasPassword = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return "unknown option: " + arg;
        } else if (options.File.empty()) {
            options.File = arg;
        } else {
            return "one input file only";
        }
    }
    if (options.File.empty())
        return "no input file";
    if (options.Output.empty())
        return "no output file (-o OUT.pdf)";
    return {};
}

void Fail(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
}

} // namespace

int RunExtract(const std::vector<std::string>& args)
{
    TExtractOptions options;
    const std::string error = ParseExtractOptions(args, options);
    if (!error.empty()) {
        std::fprintf(stderr, "extract: %s\n", error.c_str());
        return ExitUsage;
    }
    const std::string& file = options.File;
    vintrel::TVintrel facade;
    std::string reason;
    // Without --password the empty password is tried; on failure the reason prints as "FILE:
    // reason".
    if (!OpenInputFile(facade, file, options.Password, options.HasPassword, reason)) {
        Fail(file, reason);
        return ExitFailed;
    }
    const int count = facade.CountPages();
    // A count of zero or below is refused here, before it could give a range such as "1-0".
    if (count <= 0) {
        Fail(file, "the document has no pages");
        return ExitFailed;
    }
    std::string choice = options.Pages;
    // Either spelling of all becomes an explicit range over the whole document, e.g. "1-12" for 12
    // pages; any other choice is expanded against the page count.
    if (choice == "All" || choice == "all")
        choice = "1-" + std::to_string(count);
    else
        choice = ExpandPageChoice(choice, count);
    // Any result but 1 is a failure, and LastFailure picks which of the three reasons is printed.
    if (facade.KeepPageSelection(choice) != 1) {
        const int failure = facade.LastFailure();
        Fail(file, failure == vintrel::FailureNoPageInRange
                       ? "the page choice names no page of the document"
                   : failure == vintrel::FailureDamagedFile
                       ? "a chosen page cannot be read (the page tree is damaged)"
                       : "the pages could not be copied");
        return ExitFailed;
    }
    facade.StripUsageRights();
    if (!facade.StoreFile(options.Output)) {
        Fail(file, "cannot write " + options.Output);
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace pagelight
