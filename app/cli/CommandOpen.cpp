// Opening the input file of convert and extract, with one wording for what went wrong.
#include "Commands.h"

#include "vintrel/facade/Vintrel.h"

#include <filesystem>
#include <system_error>

namespace pagelight {

bool OpenInputFile(vintrel::TVintrel& facade, const std::string& file,
                   const std::string& password, bool hasPassword, std::string& reason)
{
    // Without --password the empty password is tried, which opens files that only restrict
    // permissions (their objects are decrypted at opening).
    facade.UsePassword(password);
    const int opened = facade.OpenFile(file);
    if (opened == 1 && facade.LastFailure() == vintrel::FailurePasswordRejected) {
        // The document opened without its key: every page would come out blank.
        reason = PasswordRejectedText;
        return false;
    }
    if (opened == 1)
        return true;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        reason = "the file does not exist or cannot be read";
    else if (opened == 2)
        reason = hasPassword ? "the password was not accepted or the page tree is missing"
                             : "the file needs a password or its page tree is missing";
    else
        reason = "the file is damaged and cannot be read";
    return false;
}

} // namespace pagelight
