/*
 * Holds the command table that ties each command name to its help text and to the options that
 * take a separate value, together with the help texts themselves. CommandHelp looks a name up in
 * that table. FindHelpRequest uses the same entry to step over option values while it searches for
 * --help, -h or --version. The texts are string literals, so the pointers returned stay valid for
 * the whole run. FormatCompletionName and VersionLine build the short lines printed for --formats
 * and --version.
 */
#include "Help.h"

#include "pagelight/core/Version.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pagelight {

namespace {

// One entry of the command table. main refuses any name not found here as an unknown command
// before a command is run, so a new command needs an entry as well as its Run function.
struct TCommand
{
    std::string_view Name;
    // Called by CommandHelp; each entry points at one of the functions below.
    const char* (*Help)();
    // Options followed by a value; the value is never read as --help or --version.
    std::vector<std::string_view> ValueOptions;
};

// The table is built once, on the first call, and returned by reference, so CommandHelp and
// FindHelpRequest always read the same four entries.
const std::array<TCommand, 4>& Commands()
{
    // Each ValueOptions list names the options in that command's help text that are followed by a
    // separate value; convert's sixteen match its text one for one. An option added to a text
    // without an entry here would let its value, as in `--name --help`, be taken for a help
    // request.
    static const std::array<TCommand, 4> commands = {{
        {"inspect", InspectHelp, {}},
        {"info", InfoHelp, {"--password"}},
        {"convert",
         ConvertHelp,
         {"-o", "-f", "-r", "-q", "-p", "--password", "--max-pixels", "--size", "--unit", "-j",
          "--name", "--report", "--files-from", "--scale-to", "--scale-to-x", "--scale-to-y"}},
        {"extract", ExtractHelp, {"-o", "-p", "--password"}},
    }};
    return commands;
}

} // namespace

// main prints this on standard output for the top-level --help, and on standard error when the
// command is missing or unknown.
const char* UsageText()
{
    return "usage: pagelight-cli inspect FILE\n"
           "       pagelight-cli info FILE [--password PW]\n"
           "       pagelight-cli convert FILE... [-o DIR|-] [-f FORMAT] [-r DPI]\n"
           "                     [-q QUALITY] [-p PAGES] [--password PW] [--max-pixels N]\n"
           "                     [--size WxH] [--unit percent|pixel|mm|cm|inch] [-j N] [--quiet]\n"
           "                     [--scale-to N | --scale-to-x N | --scale-to-y N]\n"
           "                     [--name PATTERN] [--report FILE|-] [--files-from FILE|- [-0]]\n"
           "                     [-R]\n"
           "       pagelight-cli extract FILE -o OUT.pdf [-p PAGES] [--password PW]\n"
           "       pagelight-cli [COMMAND] --help | --version\n"
           "       pagelight-cli --formats\n";
}

const char* InspectHelp()
{
    return "usage: pagelight-cli inspect FILE\n"
           "\n"
           "Shows how the structure of a PDF file reads: its version, the cross-reference\n"
           "sections and where they start, whether it is linearized, the number of entries,\n"
           "objects and null objects, the page count and the trailer.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the program's version and exit\n"
           "\n"
           "Exit status: 0 when the file was read, 1 when it could not be, 2 for a usage error.\n";
}

const char* InfoHelp()
{
    return "usage: pagelight-cli info FILE [--password PW]\n"
           "\n"
           "Prints the facts of a PDF file as \"Label: value\" lines, reading only the parts of\n"
           "the file they need: file name and size, the information entries, the PDF version,\n"
           "the page count, the dates, the security, the usage rights, the eleven access codes\n"
           "and the number of form fields.\n"
           "\n"
           "      --password PW  the password of an encrypted file (also --password=PW);\n"
           "                     without it the empty password is tried\n"
           "  -h, --help         show this help and exit\n"
           "      --version      show the program's version and exit\n"
           "\n"
           "Exit status: 0 the facts were read; 1 any other failure; 2 usage error; 3 the file\n"
           "does not exist or cannot be read; 4 the password was not accepted; 5 the file is\n"
           "damaged or is not a PDF file.\n";
}

const char* ConvertHelp()
{
    return "usage: pagelight-cli convert FILE... [OPTIONS]\n"
           "\n"
           "Converts the pages of each FILE into image files, one numbered image per chosen\n"
           "page (1.jpg, 2.jpg ...) in a new folder named after the file (NAME, else NAME_1,\n"
           "NAME_2 ...), beside the file unless -o is given. A FILE that is a folder needs -R.\n"
           "\n"
           "  -o DIR             make the output folders in DIR\n"
           "  -o -               write the image to standard output; the choice must be one\n"
           "                     page of one file\n"
           "  -f FORMAT          bmp, jpeg (default), png, gif, tiff, wmf, emf or eps\n"
           "  -r DPI             resolution, 1 to 10000 (default 72)\n"
           "  -q QUALITY         JPEG quality, 1 to 100 (default 100)\n"
           "  -p PAGES           All (default), Odd, Event (or Even), or a range text such as\n"
           "                     1,3,5-7; a choice that names no page converts every page\n"
           "      --password PW  the password of the files; without it the empty one is tried\n"
           "      --max-pixels N a page whose image would have more than N pixels fails on\n"
           "                     its own (default 268435456)\n"
           "      --size WxH     a custom image size in the unit of --unit (one number stands\n"
           "                     for both); with percent, W scales the page and H is not used\n"
           "      --unit UNIT    percent, pixel (default), mm, cm or inch\n"
           "      --scale-to N   every image's longer side is N pixels, the resolution chosen\n"
           "                     per page; not with --size or -r\n"
           "      --scale-to-x N every image is N pixels wide (--scale-to-y N: high), the\n"
           "                     other side following the page's proportions\n"
           "  -j N               pages converted in parallel (default: the cores the process\n"
           "                     may use); the files written are the same whatever N\n"
           "      --quiet        no progress and no summary; failures are still reported\n"
           "      --name PATTERN the images' names, extension added: {name} the file's name\n"
           "                     without extension, {page} the page number, {n} the position\n"
           "                     in the choice, {page:03} and {n:03} zero-padded to 3 digits;\n"
           "                     {page} or {n} is needed (default {n})\n"
           "      --report FILE  a JSON Lines record: one object per page, per file and for\n"
           "                     the run, each line flushed as it is written; - for standard\n"
           "                     output, which needs --quiet\n"
           "      --files-from LIST  also convert the files named in LIST, one a line (- for\n"
           "                     standard input)\n"
           "  -0                 the names in the lists end with a NUL byte, not a new line\n"
           "  -R                 a folder converts every .pdf file below it (any case), its\n"
           "                     sub-folders kept below -o\n"
           "  -h, --help         show this help and exit\n"
           "      --version      show the program's version and exit\n"
           "\n"
           "Exit status: 0 when every page was written, 1 when any file or page failed (each\n"
           "named on standard error), 2 for a usage error, 130 when stopped with Ctrl-C.\n";
}

const char* ExtractHelp()
{
    return "usage: pagelight-cli extract FILE -o OUT.pdf [-p PAGES] [--password PW]\n"
           "\n"
           "Keeps the chosen pages of a PDF file and writes them as a new PDF file without\n"
           "encryption. An existing OUT.pdf is replaced only once the new file is complete.\n"
           "\n"
           "  -o OUT.pdf         the file to write (required)\n"
           "  -p PAGES           the pages, as for convert (default All)\n"
           "      --password PW  the password of the file; without it the empty one is tried\n"
           "  -h, --help         show this help and exit\n"
           "      --version      show the program's version and exit\n"
           "\n"
           "Exit status: 0 when the file was written, 1 when it was not, 2 for a usage error.\n";
}

// A linear search over the four entries. The name must match exactly, with no prefix matching or
// case folding.
const char* CommandHelp(std::string_view command)
{
    for (const TCommand& c : Commands()) {
        if (c.Name == command)
            return c.Help();
    }
    return nullptr;
}

// The first of --help, -h or --version from the left decides, so `--version --help` asks for the
// version.
THelpRequest FindHelpRequest(std::string_view command, const std::vector<std::string>& args)
{
    // Without an entry for the command, no value is skipped and every argument is checked.
    const TCommand* found = nullptr;
    for (const TCommand& c : Commands()) {
        if (c.Name == command)
            found = &c;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h")
            return THelpRequest::Help;
        if (arg == "--version")
            return THelpRequest::Version;
        // Steps over the value of an option that takes one. For info with {"--password",
        // "--help"}: --password matches at 0, the ++i here and the loop's own step move i to 2,
        // and None is returned. An attached value such as --password=PW is a single argument and
        // needs no skip. A value option given last simply ends the loop.
        if (found && std::find(found->ValueOptions.begin(), found->ValueOptions.end(), arg) !=
                         found->ValueOptions.end())
            ++i;
    }
    return THelpRequest::None;
}

std::string FormatCompletionName(vintrel::TOutputFormat format)
{
    // The engine's name is lowercased so that --formats lists each format in the form -f is given,
    // such as "jpeg".
    std::string name(vintrel::OutputFormatName(format));
    // The cast to unsigned char keeps bytes above 127 out of the negative range, which
    // std::tolower does not accept.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::string VersionLine()
{
    // The prefix is the program name used throughout the usage texts.
    return "pagelight-cli " + GetVersionText(true);
}

} // namespace pagelight
