// The state behind TVintrel, shared by the facade's source files.
#pragma once

#include "vintrel/facade/Vintrel.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include "vintrel/render/GDIPlusSettings.h"
#include "vintrel/render/RasterDevice.h"
#include "vintrel/render/Renderer.h"

#include "PageDispatch.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

class TPDFImageCache;

// Runs one public operation: its exceptions become the fallback result, except exhausted
// memory, which reaches the caller.
template <typename T, typename F> T FacadeBoundary(T fallback, F&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return fallback;
    }
}

struct TVintrel::TImpl
{
    struct TDocumentSlot
    {
        std::unique_ptr<TPDFDocument> Document;
        std::string FileName; // UTF-8, empty for documents not read from a file
        // Points per facade unit; 1 for every document (the application never changes it).
        double UnitFactor = 1.0;
        int Origin = OriginBottomLeft;
        // Declared after the document, so dropped before it.
        std::unique_ptr<TPageRenderCache> RenderCache = std::make_unique<TPageRenderCache>();
        // Decoded pictures kept between the renders of this document's pages.
        std::shared_ptr<TPDFImageCache> Images;
        // Read from a file or memory: stored through a page selection of all its pages.
        bool Opened = false;
    };

    TImpl();

    std::vector<TDocumentSlot> Documents;
    std::size_t Current = 0;
    std::int32_t LastFailure = FailureNone;
    // UTF-8; NoPasswordMarker means that no password was supplied.
    std::string Password{NoPasswordMarker};
    TGDIPlusSettings DrawingSettings;
    // Only stored: the drawing library is linked in.
    std::string DrawingLibraryPath = "gdiplus.dll";
    std::int64_t MaxRasterArea = DefaultMaxRasterArea;
    TPDFOutputBudget VectorBudget;
    int OutputQuality = DefaultOutputQuality;
    double ResolutionFactor = 1.0;
    const std::atomic<bool>* StopFlag = nullptr;
    std::string LastRenderMessage;
    std::vector<std::unique_ptr<TFileFacts>> FactLists;
    // The last image made by ImportImage, owned by the current document's store, with its
    // resource name. Until an image is imported, the document's first image and font are
    // looked up on first use (CurrentImageObject), so that selecting a document stays cheap.
    TPDFObject* CurrentImage = nullptr;
    std::string CurrentImageName;
    TPDFObject* CurrentFont = nullptr;
    bool CurrentObjectsFetched = false;
    TPDFObject* CurrentImageObject();
    // With a trailing slash.
    std::string TemporaryFolder;

    TDocumentSlot& CurrentSlot()
    {
        return Documents[Current];
    }
    TPDFDocument& Document()
    {
        return *Documents[Current].Document;
    }
    TPDFPageTree& Pages()
    {
        return *Document().PageTree;
    }

    // Drops what renders keep between pages (fonts, glyph masks, decoded pictures) for every
    // document: they hold addresses of objects that an edit may free or change.
    void ForgetRenderCaches()
    {
        for (TDocumentSlot& slot : Documents) {
            slot.RenderCache->Reset();
            slot.Images.reset();
        }
    }

    // Appends the document, makes it current and selects page 1.
    TPDFDocument* Append(std::unique_ptr<TPDFDocument> document, std::string fileName);
    // The last steps of opening (read the bytes, register the document, find its page tree):
    // 1, 2 (no page tree) or 0.
    // knownSound: an earlier open of the same unchanged file found its page tree sound.
    int OpenBytes(std::string bytes, std::string fileName, bool knownSound = false);
    int OpenShared(std::shared_ptr<const std::string> bytes, std::string fileName,
                   bool knownSound = false);
    void MakeCurrent(std::size_t index);

    // The origin rule: facade coordinates to PDF user space of the selected page.
    double ToUserX(double x);
    double ToUserY(double y);
};

// The one-page document of a new facade: version 1.4, a 612 x 792 page, information entries
// naming the engine and dated now, page 1 selected.
std::unique_ptr<TPDFDocument> NewBlankDocument();
// A PDF date string (ISO 32000-1 7.9.4) of the current local time.
std::string PDFDateNow();
// UTF-8 file name from the text handed to the facade (UTF-16BE after the bytes FE FF).
std::string DecodeFacadeFileName(std::string_view name);
// The facts list of a file through the on-demand reader, or none with the failure code set.
// Exceptions (memory exhausted while walking the file) reach the caller.
std::unique_ptr<TFileFacts> ReadFileFactsList(const std::string& fileName,
                                              std::string_view password, std::int32_t& failure);

} // namespace vintrel
