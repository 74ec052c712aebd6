// Importing a JPEG picture as an image object and painting the current image on a page.
#include "JPEGHeader.h"
#include "VintrelImpl.h"
#include "vintrel/reader/ResourceNames.h"

#include <cstring>

namespace vintrel {

namespace {

enum class TImageKind { None, PlaceableMetafile, EnhancedMetafile, BMP, JPEG, TIFF, PNG, GIF };

// Reads four bytes at at as a little-endian number, so bytes 01 02 03 04 give 0x04030201; the
// caller keeps at + 4 within data.
std::uint32_t LE32(std::string_view data, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
}

std::uint16_t LE16(std::string_view data, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                      static_cast<unsigned char>(data[at + 1]) << 8);
}

// Tests run in this order and the first match wins; each test first checks that data is long
// enough, and anything unmatched, including empty data, is None.
TImageKind RecogniseImage(std::string_view data)
{
    if (data.size() >= 22 && LE32(data, 0) == 0x9AC6CDD7u) {
        // The signature is accepted only when the XOR of the first ten 16-bit words equals the
        // word at offset 20.
        std::uint16_t sum = 0;
        for (std::size_t k = 0; k < 10; ++k)
            sum = static_cast<std::uint16_t>(sum ^ LE16(data, 2 * k));
        if (sum == LE16(data, 20))
            return TImageKind::PlaceableMetafile;
    }
    if (data.size() >= 44 && LE32(data, 0) == 1 && data.substr(40, 4) == " EMF")
        return TImageKind::EnhancedMetafile;
    if (data.size() >= 10 && data.substr(0, 2) == "BM" && LE16(data, 6) == 0 &&
        LE16(data, 8) == 0)
        return TImageKind::BMP;
    if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
        static_cast<unsigned char>(data[1]) == 0xD8)
        return TImageKind::JPEG;
    if (data.size() >= 2 && (data.substr(0, 2) == "MM" || data.substr(0, 2) == "II"))
        return TImageKind::TIFF;
    if (data.size() >= 8 && data.substr(0, 8) == "\x89PNG\r\n\x1a\n")
        return TImageKind::PNG;
    if (data.size() >= 6 && (data.substr(0, 6) == "GIF87a" || data.substr(0, 6) == "GIF89a"))
        return TImageKind::GIF;
    return TImageKind::None;
}

} // namespace

TPDFObject* TVintrel::TImpl::CurrentImageObject()
{
    // The walk runs at most once: the flag is set before it starts, so a document with no image
    // stream is not searched again.
    if (CurrentImage != nullptr || CurrentObjectsFetched)
        return CurrentImage;
    CurrentObjectsFetched = true;
    TPDFDocument& document = Document();
    // In object-number order; the walk loads objects, so it runs only when an image is needed.
    const std::size_t count = document.SortedNumbers.size();
    // The loop also records the first Font dictionary as CurrentFont and stops early once both an
    // image and a font are held.
    for (std::size_t k = 0; k < count && (CurrentImage == nullptr || CurrentFont == nullptr);
         ++k) {
        TPDFObject* object = document.GetObjectByNumber(document.SortedNumbers[k]);
        if (object == nullptr)
            continue;
        if (TPDFStream* stream = object->AsStream()) {
            if (CurrentImage == nullptr && stream->Dictionary->GetName("Subtype") == "Image")
                CurrentImage = stream;
        } else if (TPDFDictionary* dictionary = object->AsDictionary()) {
            if (CurrentFont == nullptr && dictionary->GetTypeName() == "Font")
                CurrentFont = dictionary;
        }
    }
    return CurrentImage;
}

TPDFObject* TVintrel::ImportImage(std::string_view data, int imageIndex)
{
    FImpl->ForgetRenderCaches();
    // Only index 0 and JPEG data are accepted; other formats that RecogniseImage knows still give
    // null.
    if (imageIndex != 0)
        return nullptr;
    return FacadeBoundary(static_cast<TPDFObject*>(nullptr), [&]() -> TPDFObject* {
        if (RecogniseImage(data) != TImageKind::JPEG)
            return nullptr;
        const TJPEGHeader header = ScanJPEGHeader(data);
        // A header with zero width or height is refused before anything is added to the document.
        if (header.Width == 0 || header.Height == 0)
            return nullptr;
        TPDFDocument& document = FImpl->Document();
        TPDFStructure& store = document.Store;
        TPDFDictionary* dictionary = store.NewDictionary();
        dictionary->SetValue("Type", store.NewName("XObject"));
        dictionary->SetValue("Subtype", store.NewName("Image"));
        dictionary->SetValue("Width", store.NewNumber(header.Width));
        dictionary->SetValue("Height", store.NewNumber(header.Height));
        // One component maps to DeviceGray, four to DeviceCMYK, and any other count, such as 3, to
        // DeviceRGB.
        if (header.Components == 1) {
            dictionary->SetValue("ColorSpace", store.NewName("DeviceGray"));
        } else if (header.Components == 4) {
            // Adobe's CMYK JPEGs store inverted values.
            dictionary->SetValue("ColorSpace", store.NewName("DeviceCMYK"));
            // Each 1 0 pair maps a sample value v to 1 - v for one of the four components.
            dictionary->SetValue("Decode", store.NewIntegerArray({1, 0, 1, 0, 1, 0, 1, 0}));
        } else {
            dictionary->SetValue("ColorSpace", store.NewName("DeviceRGB"));
        }
        dictionary->SetValue("BitsPerComponent", store.NewNumber(8));
        dictionary->SetValue("Filter", store.NewName("DCTDecode"));
        // The JPEG bytes are kept unchanged as the stream data, with DCTDecode naming the filter
        // readers apply to them.
        TPDFStream* image = store.NewStream(dictionary, std::string());
        image->SetRawData(std::string(data));
        document.NewIndirectObject(image);
        // The new image becomes the current one with a fresh resource name, so PaintImage uses it
        // next.
        FImpl->CurrentImage = image;
        FImpl->CurrentImageName = NewImageResourceName();
        return image;
    });
}

int TVintrel::PaintImage(double left, double top, double width, double height)
{
    FImpl->ForgetRenderCaches();
    return FacadeBoundary(0, [&] {
        TPDFObject* image = FImpl->CurrentImageObject();
        TPDFPageTree& pages = FImpl->Pages();
        // Painting needs an indirect image object and a prepared page; an image found by
        // CurrentImageObject gets a name here if it has none.
        if (image == nullptr || !image->IsIndirect || !pages.PagePrepared)
            return 0;
        if (FImpl->CurrentImageName.empty())
            FImpl->CurrentImageName = NewImageResourceName();
        const double unit = FImpl->CurrentSlot().UnitFactor;
        const double x = FImpl->ToUserX(left);
        const double y = FImpl->ToUserY(top);
        width /= unit;
        height /= unit;
        // The image is added to the page's XObject resources under its name and object number
        // before the Do that refers to it.
        pages.RegisterResource("XObject", FImpl->CurrentImageName, image->ObjectNumber,
                               image->GenerationNumber);
        TPDFPainter& painter = pages.Painter;
        painter.AppendOperator("q\n");
        // The matrix scales the unit image square to width by height and puts its lower-left
        // corner at x, y - height, since y is the top edge: top 700 and height 100 cover 600 to
        // 700.
        for (double number : {width, 0.0, 0.0, height, x, y - height})
            painter.AppendNumber(number);
        painter.AppendOperator("cm\n");
        painter.AppendName(FImpl->CurrentImageName);
        painter.AppendOperator(" Do\nQ\n");
        painter.Flush();
        return 1;
    });
}

} // namespace vintrel
