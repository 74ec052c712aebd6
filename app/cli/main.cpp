// pagelight-cli: the command line over the converter.
#include "Commands.h"
#include "Help.h"

#include "pagelight/core/AppPaths.h"
#include "pagelight/core/Log.h"
#include "pagelight/core/SystemReport.h"
#include "vintrel/facade/OutputFormat.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int RunCommand(const std::string& command, const std::vector<std::string>& args)
{
    if (command == "inspect")
        return pagelight::RunInspect(args);
    if (command == "info")
        return pagelight::RunInfo(args);
    if (command == "convert")
        return pagelight::RunConvert(args);
    return pagelight::RunExtract(args);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace pagelight;
    try {
        if (argc < 2) {
            std::fputs(UsageText(), stderr);
            return ExitUsage;
        }
        const std::string command = argv[1];
        const std::vector<std::string> args(argv + 2, argv + argc);
        if (command == "--help" || command == "-h") {
            std::fputs(UsageText(), stdout);
            return ExitOk;
        }
        if (command == "--version") {
            std::puts(VersionLine().c_str());
            return ExitOk;
        }
        if (command == "--formats") {
            // The names -f accepts, for the shell completions: the list the program reads.
            for (const vintrel::TOutputFormat format : vintrel::OutputFormats)
                std::puts(FormatCompletionName(format).c_str());
            return ExitOk;
        }
        const char* help = CommandHelp(command);
        if (help == nullptr) {
            std::fprintf(stderr, "unknown command: %s\n%s", command.c_str(), UsageText());
            return ExitUsage;
        }
        switch (FindHelpRequest(command, args)) {
        case THelpRequest::Help:
            std::fputs(help, stdout);
            return ExitOk;
        case THelpRequest::Version:
            std::puts(VersionLine().c_str());
            return ExitOk;
        case THelpRequest::None:
            break;
        }
        // Every run of a command is logged as a start of the program is: the logs rotate and
        // the new one begins with the system report. There is no screen here.
        StartProgramLog(LogFolder(), 0, 0);
        int status = ExitFailed;
        try {
            status = RunCommand(command, args);
        } catch (const std::exception& e) {
            LogError(std::string("pagelight-cli ") + command + ": " + e.what());
            std::fprintf(stderr, "error: %s\n", e.what());
        }
        LogInfo("Program end");
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return ExitFailed;
    }
}
