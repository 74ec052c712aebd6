// TVintrel: the engine's one way in. Each front-end operation makes a facade, works on one file
// and frees it; a facade is never shared between threads. Nothing here raises except on
// exhausted memory: failures come back as 0, false or none, and some as LastFailure().
//
// Lengths are PDF points. Texts are UTF-8 (file names, passwords, facts).
#pragma once

#include "vintrel/facade/FileFacts.h"
#include "vintrel/facade/OutputFormat.h"

#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

// Opaque to the front end: it only hands documents back to the facade that gave them out.
class TPDFDocument;
class TPDFObject;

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

    // Resolutions a conversion accepts, in dots per inch. The renderer itself draws at any
    // positive resolution; this is the range the front ends offer and check.
    static constexpr int MinResolution = 1;
    static constexpr int MaxResolution = 10000;
    static constexpr bool IsValidResolution(int dpi) noexcept
    {
        return dpi >= MinResolution && dpi <= MaxResolution;
    }

    // The JPEG quality of a facade until SetOutputQuality changes it.
    static constexpr int DefaultOutputQuality = 75;

    // A raster never has more pixels a side than this (the drawing surface's limit).
    static constexpr std::int64_t MaxRasterSide = 32767;
    // The raster area a facade allows until SetMaxRasterArea changes it (2^28 pixels).
    static constexpr std::int64_t DefaultMaxRasterArea = std::int64_t{1} << 28;

    struct TRasterSize
    {
        std::int64_t Width = 0;
        std::int64_t Height = 0;
    };
    // The pixels of the raster that WritePageImage makes of a width x height point page at
    // `dpi` (after the resolution factor): each side the nearest whole number, one more when
    // that falls short, at least 1; sides too large to count come back as 2^40. Compare with
    // MaxRasterSide and the raster area limit before rendering.
    static TRasterSize RasterSize(double width, double height, double dpi);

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

    // Page preparation (VintrelEditing.cpp, VintrelStore.cpp, VintrelImage.cpp). Coordinates
    // follow the coordinate origin; sizes are divided by the unit factor.

    // Bakes the selected page's rotation and crop offset into its content: rotation 0, all five
    // boxes [0 0 w h] of the rotated crop size, annotations moved along. Only mode 0 exists
    // (true); any other mode does nothing (false).
    bool FlattenPageGeometry(int mode);
    // CropBox of the selected page from the top-left corner and size. Returns 1.
    int SetCropRect(double left, double top, double width, double height);
    // Box 1..5 (MediaBox, CropBox, BleedBox, TrimBox, ArtBox): 1, or 0 for another index.
    int AssignPageBox(int boxIndex, double left, double top, double width, double height);
    // A blank page after the last, sized like the selected page's media box, selected; the new
    // count, or 0.
    int AppendBlankPage();
    // MediaBox and CropBox [0 0 width height]: 1, or 0 (and the old size) when the size does
    // not read back.
    int ResizePage(double width, double height);
    // count (1..9999) blank pages before `position`, the first selected; the new count, or 0.
    int InsertBlankPages(int position, int count);
    // Removes a run of pages (cut at the last page; the last page of the document always
    // stays); page 1 is selected afterwards. The remaining count, or 0.
    int RemovePages(int firstPage, int count);
    // Joins the selected page's content streams into one wrapped in q/Q; false when /Contents
    // is not an array.
    bool MergePageContent();
    // Flate-compresses every page's content that is not compressed yet. Returns 1.
    int PackAllContent();
    // The decoded text of the selected page's drawing stream (after MergePageContent, all of
    // its content).
    std::string ReadPageContent();
    // Stores the text, uncompressed, as the drawing stream. Returns 1.
    int ReplacePageContent(std::string_view text);
    // Keeps the pages a page-range text names ("1,3,5-7") in a new current document built
    // from the current one (which stays listed). 1 on success; 0 with LastFailure 412 when the
    // text names no page, 409 when a named page cannot be read.
    int KeepPageSelection(std::string_view pageRange);
    // The pages a page-range text names, ascending, as KeepPageSelection reads it: digits, ","
    // and "-" count and every other character is ignored; items are split at ","; an item is
    // one page or a run "a-b" (counting down when b < a); an item with an empty number, or one
    // beyond 2^31 - 1 (leading zeros aside), is skipped, and so are pages outside 1..pageCount
    // and repeats.
    static std::vector<int> PageRangePages(std::string_view pageRange, int pageCount);
    // Dates the current document (ModDate) and writes it as a PDF file (UTF-8 name); an
    // existing file is replaced only once the new one is complete. A document opened from a
    // file or memory (and not encrypted) is written as KeepPageSelection of all its pages
    // would make it, so that all pages and a selection come out the same; false with
    // LastFailure 409 when one of its pages cannot be read.
    bool StoreFile(std::string_view fileName);
    // As StoreFile, into memory; empty on failure.
    std::string StoreToMemory();
    // A JPEG picture as a new image object of the current document, which becomes the current
    // image; none for other data (BMP, TIFF, PNG, GIF and metafiles are recognised but not
    // converted) and for a JPEG without a frame size. Only image index 0 exists.
    TPDFObject* ImportImage(std::string_view data, int imageIndex = 0);
    // Draws the current image (the last imported one, else the document's first image) on the
    // selected page over the rectangle. 1, or 0 without an image.
    int PaintImage(double left, double top, double width, double height);

    // Rendering.

    // Stores the path of the drawing library when the file exists (1); otherwise 0.
    int SetDrawingLibraryPath(std::string_view path);
    // Multiplies every later resolution. Returns 1.
    int SetResolutionFactor(double factor);
    // JPEG quality, clamped to 1..100 (DefaultOutputQuality until set). Returns 1.
    int SetOutputQuality(int quality);
    // Largest raster of a page render in pixels (default 2^28); a page that needs more fails
    // with a message. Values below 1 restore the default. Returns 1.
    int SetMaxRasterArea(std::int64_t pixels);
    // Largest file of a vector page (EMF and WMF records, EPS lines; and bytes), by default
    // 4,194,304 records and 256 MB; a page that needs more fails with a message instead of
    // writing a file no reader opens. Values below 1 restore the default. Returns 1.
    int SetMaxVectorOutput(std::int64_t records, std::int64_t bytes);
    // Once `flag` is set, a page being rendered ends within a few thousand operators and
    // WritePageImage fails with "stopped". None (the default) never stops; the flag must outlive
    // every later render.
    void SetStopFlag(const std::atomic<bool>* flag) noexcept;
    // Renders a page (clamped to 1..count) of the current document at resolution x factor dots
    // per inch in the format and appends the file's bytes to `stream`. The selected page is
    // kept. A page that cannot be drawn leaves the stream empty or white, with the reason in
    // LastRenderMessage(). Memory running out anywhere in the page throws std::bad_alloc: never
    // a page with parts missing.
    bool WritePageImage(int resolution, int pageNumber, std::string& stream, TOutputFormat format);
    const std::string& LastRenderMessage() const noexcept;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace vintrel
