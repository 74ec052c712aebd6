// TVintrel: the engine's one way in. Each front-end operation makes a facade, works on one file
// and frees it; a facade is never shared between threads. Nothing here raises except on
// exhausted memory: failures come back as 0, false or none, and some as LastFailure().
//
// Lengths are PDF points. Texts are UTF-8 (file names, passwords, facts).
#pragma once

#include "vintrel/facade/FileFacts.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace vintrel {

// Opaque to the front end: it only hands documents back to the facade that gave them out.
class TPDFDocument;

class TVintrel
{
public:
    // Coordinate origins of SetCoordinateOrigin.
    static constexpr int OriginBottomLeft = 0;
    static constexpr int OriginTopLeft = 1;
    static constexpr int OriginTopRight = 2;
    static constexpr int OriginBottomRight = 3;

    // Box indices of PageBoxValue; items 0..5 are left, top, width, height, right, bottom.
    static constexpr int BoxMedia = 1;
    static constexpr int BoxCrop = 2;
    static constexpr int BoxBleed = 3;
    static constexpr int BoxTrim = 4;
    static constexpr int BoxArt = 5;

    // Starts with one blank one-page document, current, page 1 selected.
    TVintrel();
    ~TVintrel();
    TVintrel(const TVintrel&) = delete;
    TVintrel& operator=(const TVintrel&) = delete;

    // Documents.

    // Stored for the documents opened afterwards; returns 1.
    int UsePassword(std::string_view password);
    // 1 opened (appended, current, page 1 selected); 2 the structure was read but there is no
    // page tree; 0 otherwise. A name starting with the bytes FE FF is UTF-16BE. An encrypted
    // file whose password (given with UsePassword) was not accepted still opens, undecrypted,
    // with LastFailure 404: its pages cannot be drawn.
    int OpenFile(std::string_view fileName);
    // As OpenFile, over a stream read to its end.
    int OpenStream(std::istream& stream);
    // 1 when the bytes open as a document, else 0.
    int OpenFromMemory(std::string_view bytes);
    // A new blank document, appended and current.
    TPDFDocument* CreateBlankDocument();
    // Removes and frees a listed document; the list is never left empty, and the neighbour of
    // a dropped current document (the previous one where there is one) becomes current.
    void DropDocument(TPDFDocument* document);
    void MakeCurrent(TPDFDocument* document);
    TPDFDocument* CurrentDocument() const noexcept;
    // 1 when the current document was encrypted with an accepted key and is now decrypted.
    int StripEncryption();
    // Removes /UR and /UR3 from the catalog's /Perms (and an emptied /Perms); false without one.
    bool StripUsageRights();

    // Pages of the current document.

    // Never more than the document has objects, whatever /Count says.
    int CountPages();
    bool GoToPage(int pageNumber);
    int CurrentPage();
    double MediaWidth();
    double MediaHeight();
    // An absent box falls back to the CropBox and then the MediaBox; out of range gives 0.
    double PageBoxValue(int boxIndex, int item);
    int RotationAngle();
    // Multiples of 90 only: 1 when set, else 0.
    int SetRotationAngle(int angle);
    // Values outside 0..3 are taken as 0. Returns 1.
    int SetCoordinateOrigin(int origin);

    // File facts, read without loading the file. The list belongs to the facade (free it with
    // ReleaseFileFacts or with the facade); none on failure, with LastFailure 401 (missing or
    // unreadable), 404 (password not accepted) or 409 (damaged file).
    const TFileFacts* ReadFileFacts(std::string_view fileName, std::string_view password);
    int ReleaseFileFacts(const TFileFacts* facts);

    std::int32_t LastFailure() const noexcept;

    // Rendering.

    // Stores the path of the drawing library when the file exists (1); otherwise 0.
    int SetDrawingLibraryPath(std::string_view path);
    // Multiplies every later resolution. Returns 1.
    int SetResolutionFactor(double factor);
    // JPEG quality, clamped to 1..100. Returns 1.
    int SetOutputQuality(int quality);
    // Largest raster of a page render in pixels (default 2^28); a page that needs more fails
    // with a message. Values below 1 restore the default. Returns 1.
    int SetMaxRasterArea(std::int64_t pixels);
    // Renders a page (clamped to 1..count) of the current document at resolution x factor dots
    // per inch in the format (0 BMP, 1 JPEG, 2 WMF, 3 EMF, 4 EPS, 5 PNG, 6 GIF, 7 TIFF) and
    // appends the file's bytes to `stream`. The selected page is kept. A page that cannot be
    // drawn leaves the stream empty or white, with the reason in LastRenderMessage().
    bool WritePageImage(int resolution, int pageNumber, std::string& stream, int format);
    const std::string& LastRenderMessage() const noexcept;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace vintrel
