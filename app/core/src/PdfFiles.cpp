// The front ends' questions about a file, each in a facade of its own.
#include "pagelight/core/PdfFiles.h"

#include "vintrel/facade/Vintrel.h"

namespace pagelight {

int ProbeFile(const std::string& file, const std::string& password)
{
    vintrel::TVintrel facade;
    const vintrel::TFileFacts* facts = facade.ReadFileFacts(file, password);
    if (facts != nullptr) {
        facade.ReleaseFileFacts(facts);
        return 0;
    }
    const int failure = facade.LastFailure();
    return failure != 0 ? failure : vintrel::FailureDamagedFile;
}

TFileOutline ReadFileOutline(const std::string& file, const std::string& password)
{
    TFileOutline outline;
    vintrel::TVintrel facade;
    facade.UsePassword(password);
    // A file that does not open counts no page: the facade's blank document would otherwise
    // count as one. Nor does one opened without its key, whose pages cannot be drawn.
    if (facade.OpenFile(file) != 1 || facade.LastFailure() == vintrel::FailurePasswordRejected)
        return outline;
    outline.Pages = facade.CountPages();
    if (outline.Pages > 0 && facade.GoToPage(1)) {
        outline.FirstWidth = facade.MediaWidth();
        outline.FirstHeight = facade.MediaHeight();
    }
    return outline;
}

int GetPageCount(const std::string& file, const std::string& password)
{
    if (ProbeFile(file, password) != 0)
        return 0;
    return ReadFileOutline(file, password).Pages;
}

} // namespace pagelight
