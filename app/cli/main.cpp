// pagelight-cli: the command line over the converter.
#include "Commands.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "usage: pagelight-cli inspect FILE\n"
    "       pagelight-cli info FILE [--password PW]\n"
    "       pagelight-cli convert FILE... [-o DIR] [-f bmp|jpeg|png|gif|tiff|wmf|emf]\n"
    "                     [-r DPI] [-q QUALITY] [-p PAGES] [--password PW] [--max-pixels N]\n"
    "       pagelight-cli extract FILE -o OUT.pdf [-p PAGES] [--password PW]\n";

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc < 2) {
            std::fputs(Usage, stderr);
            return pagelight::ExitUsage;
        }
        const std::string command = argv[1];
        const std::vector<std::string> args(argv + 2, argv + argc);
        if (command == "inspect")
            return pagelight::RunInspect(args);
        if (command == "info")
            return pagelight::RunInfo(args);
        if (command == "convert")
            return pagelight::RunConvert(args);
        if (command == "extract")
            return pagelight::RunExtract(args);
        if (command == "--help" || command == "-h") {
            std::fputs(Usage, stdout);
            return pagelight::ExitOk;
        }
        std::fprintf(stderr, "unknown command: %s\n%s", command.c_str(), Usage);
        return pagelight::ExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return pagelight::ExitFailed;
    }
}
