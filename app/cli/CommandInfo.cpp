// pagelight-cli info: the file facts as "Label: value" lines, read without loading the file.
#include "Commands.h"

#include "vintrel/facade/FileFacts.h"
#include "vintrel/facade/Vintrel.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace pagelight {

namespace {

// Exit statuses of this command beyond the shared ones.
constexpr int ExitFileMissing = 3;
constexpr int ExitPasswordRejected = 4;
constexpr int ExitDamagedFile = 5;

// Indexed by k, the position of the access fact FactAccessCode0 + k read in the loop below, so the
// order here must follow the facts; the array has exactly AccessCodeCount entries.
const char* const AccessLabels[vintrel::AccessCodeCount] = {
    "Security method",   "Document open password", "Permissions password",
    "Printing",          "Changing the document",  "Content copying",
    "Commenting",        "Filling of form fields", "Content copying for accessibility",
    "Document assembly", "Encryption level"};

// Any code not listed, including the -1 left when the fact's text does not parse as a number,
// gives "unknown".
const char* AccessWord(int code)
{
    switch (code) {
    case vintrel::AccessNoSecurity:
        return "no security";
    case vintrel::AccessPasswordSecurity:
        return "password security";
    case vintrel::AccessNo:
        return "no";
    case vintrel::AccessYes:
        return "yes";
    case vintrel::AccessHighResolution:
        return "high resolution";
    case vintrel::AccessNotAllowed:
        return "not allowed";
    case vintrel::AccessAllowed:
        return "allowed";
    case vintrel::AccessRC4Bits40:
        return "40-bit RC4";
    case vintrel::AccessRC4Bits128:
        return "128-bit RC4";
    case vintrel::AccessLowResolution:
        return "low resolution";
    case vintrel::AccessNone:
        return "none";
    case vintrel::AccessAESBits128:
        return "128-bit AES";
    case vintrel::AccessAESBits256:
        return "256-bit AES";
    default:
        return "unknown";
    }
}

// Returns true for empty text, so callers check the length before calling.
bool AllDigits(std::string_view text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// "D:YYYYMMDDHHmmSS+HH'mm'" (ISO 32000-1 7.9.4) as "YYYY-MM-DD HH:mm:SS +HH:mm"; the fields
// that are present, and the text as written when it is not a date.
std::string FormatDate(std::string_view text)
{
    std::string_view date = text.starts_with("D:") ? text.substr(2) : text;
    std::size_t digits = 0;
    // Stops after 14 digits, so digits of a zone written straight after the seconds are not read
    // as date fields.
    while (digits < date.size() && digits < 14 && date[digits] >= '0' && date[digits] <= '9')
        ++digits;
    // Fewer than 4 digits or an odd count is not a date; e.g. 5 digits leave the text as written.
    if (digits < 4 || digits % 2 != 0)
        return std::string(text);
    std::string out(date.substr(0, 4));
    const char* separators[] = {"-", "-", " ", ":", ":"};
    // Each pair after the year takes the next separator. Example: 10 digits give "YYYY-MM-DD HH";
    // the five separators cover the five pairs of 14 digits.
    for (std::size_t k = 4, s = 0; k < digits; k += 2, ++s)
        out += separators[s] + std::string(date.substr(k, 2));
    std::string_view zone = date.substr(digits);
    // After the digits: "Z" means UTC; a sign with two hour digits gives " +HH", and the minutes
    // are the first two digits found from position 3 on, past the apostrophe, or ":00" when there
    // are none. Example: "+05'30'" gives " +05:30". Anything else after the digits prints the
    // whole text as written.
    if (zone.starts_with("Z")) {
        out += " UTC";
    } else if ((zone.starts_with("+") || zone.starts_with("-")) && zone.size() >= 3 &&
               AllDigits(zone.substr(1, 2))) {
        out += " " + std::string(zone.substr(0, 3));
        const std::size_t minutes = zone.find_first_of("0123456789", 3);
        if (minutes != std::string_view::npos && zone.size() >= minutes + 2 &&
            AllDigits(zone.substr(minutes, 2)))
            out += ":" + std::string(zone.substr(minutes, 2));
        else
            out += ":00";
    } else if (!zone.empty()) {
        return std::string(text);
    }
    return out;
}

void PrintLine(const char* label, const std::string& value)
{
    std::printf("%s: %s\n", label, value.c_str());
}

// pdfinfo leaves out the information entries that a file does not have.
void PrintIfPresent(const char* label, const std::string& value)
{
    if (!value.empty())
        PrintLine(label, value);
}

} // namespace

int RunInfo(const std::vector<std::string>& args)
{
    std::string file;
    std::string password;
    bool haveFile = false;
    // Accepts "--password PW", "--password=PW" and one file name not starting with "-". Any other
    // argument, such as a second file or a last "--password" with no value, clears haveFile and
    // ends the loop, so the usage line is printed.
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (args[k] == "--password" && k + 1 < args.size()) {
            password = args[++k];
        } else if (args[k].starts_with("--password=")) {
            // 11 is the length of "--password=".
            password = args[k].substr(11);
        } else if (!haveFile && !args[k].starts_with("-")) {
            file = args[k];
            haveFile = true;
        } else {
            haveFile = false;
            break;
        }
    }
    if (!haveFile) {
        std::fputs("usage: pagelight-cli info FILE [--password PW]\n", stderr);
        return ExitUsage;
    }

    vintrel::TVintrel engine;
    const vintrel::TFileFacts* facts = engine.ReadFileFacts(file, password);
    // A null result means the facts could not be read. Each known failure has its own exit status;
    // any other falls back to ExitFailed.
    if (facts == nullptr) {
        switch (engine.LastFailure()) {
        case vintrel::FailureFileUnreadable:
            std::fprintf(stderr, "%s: the file does not exist or cannot be read\n", file.c_str());
            return ExitFileMissing;
        case vintrel::FailurePasswordRejected:
            std::fprintf(stderr, "%s: %s\n", file.c_str(), PasswordRejectedText);
            return ExitPasswordRejected;
        case vintrel::FailureDamagedFile:
            std::fprintf(stderr, "%s: the file is damaged or is not a PDF file\n", file.c_str());
            return ExitDamagedFile;
        default:
            std::fprintf(stderr, "%s: the file facts could not be read\n", file.c_str());
            return ExitFailed;
        }
    }
    const vintrel::TFileFacts& f = *facts;
    using namespace vintrel;
    // Name, size, version, page count, security and usage rights print even when empty; the
    // document information entries print only when present.
    PrintLine("File", f[FactFileName]);
    PrintLine("File size", f[FactFileSize] + " bytes");
    PrintIfPresent("Author", f[FactAuthor]);
    PrintIfPresent("Title", f[FactTitle]);
    PrintIfPresent("Subject", f[FactSubject]);
    PrintIfPresent("Keywords", f[FactKeywords]);
    PrintIfPresent("Creator", f[FactCreator]);
    PrintIfPresent("Producer", f[FactProducer]);
    PrintLine("PDF version", f[FactVersion]);
    PrintLine("Pages", f[FactPageCount]);
    // The dates print only when present, reformatted by FormatDate; text that is not a date prints
    // as written.
    if (!f[FactCreationDate].empty())
        PrintLine("CreationDate", FormatDate(f[FactCreationDate]));
    if (!f[FactModDate].empty())
        PrintLine("ModDate", FormatDate(f[FactModDate]));
    PrintLine("Security", f[FactSecurity]);
    // "Yes" with a known name gets the name in parentheses; otherwise the fact prints as it is.
    PrintLine("Usage rights", f[FactUsageRights] == "Yes" && !f[FactUsageRightsName].empty()
                                  ? "Yes (" + f[FactUsageRightsName] + ")"
                                  : f[FactUsageRights]);
    // Each access fact is numeric text. When it does not parse, value stays -1 and the word is
    // "unknown"; the raw text always follows in parentheses.
    for (int k = 0; k < AccessCodeCount; ++k) {
        const std::string& code = f[FactAccessCode0 + static_cast<std::size_t>(k)];
        int value = -1;
        std::from_chars(code.data(), code.data() + code.size(), value);
        PrintLine(AccessLabels[k], std::string(AccessWord(value)) + " (" + code + ")");
    }
    PrintLine("Form fields", f[FactFieldCount]);
    return ExitOk;
}

} // namespace pagelight
