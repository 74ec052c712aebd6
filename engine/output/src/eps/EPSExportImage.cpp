// EPS output of pictures, stencil masks and the paints PostScript cannot hold (shadings,
// pattern tiles), which go as pictures of just the area they cover.
#include "eps/EPSExport.h"

#include "eps/EPSCapture.h"
#include "eps/EPSFormat.h"

#include "vintrel/reader/Filters.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/PaintPlacement.h"


#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace vintrel {

namespace {

// A mask is doubled each way before it is dithered to one bit, unless that passes this many
// samples (a scan-sized mask is fine enough as it is).
constexpr std::int64_t MaxDoubledMaskSamples = std::int64_t{16} << 20;

// One FNV-1a step per byte, continuing from `hash`, so several buffers can be chained into one
// value; HashBitmap starts it from the standard 64-bit offset basis.
std::uint64_t Fnv1a(std::uint64_t hash, const std::uint8_t* data, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Hashes only the `Width` pixels of each row, one, or four bytes each. Stride padding stays out,
// so two bitmaps with equal pixels but different strides give the same key.
std::uint64_t HashBitmap(const TPDFBitmap& bitmap, std::uint64_t hash) noexcept
{
    // Row y starts at `y * Stride()` bytes; the loop below feeds rows top to bottom in turn, so
    // row order is part of the hash.
    const std::uint8_t* data = bitmap.Data();
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) *
                                 (bitmap.Format() == TPDFPixelFormat::A8 ? 1u : 4u);
    for (int y = 0; y < bitmap.Height(); ++y)
        hash = Fnv1a(hash, data + static_cast<std::ptrdiff_t>(y) * bitmap.Stride(), rowBytes);
    return hash;
}

// The coverage (0..255) of one pixel of a mask or of a picture's alpha.
std::uint8_t CoverageAt(const TPDFBitmap& bitmap, const std::uint8_t* row, int x) noexcept
{
    // A8 is coverage itself. RGB24 has no alpha, so every pixel counts as fully covered.
    if (bitmap.Format() == TPDFPixelFormat::A8)
        return row[x];
    if (bitmap.Format() == TPDFPixelFormat::RGB24)
        return 255;
    // Other formats hold a 32-bit word per pixel with alpha in the top byte. memcpy reads it in
    // native order without an unaligned access.
    std::uint32_t word;
    std::memcpy(&word, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return static_cast<std::uint8_t>(word >> 24);
}

// Stops at the first pixel short of full coverage. A fully opaque picture then goes out without a
// mask, and RGB24 skips the scan entirely.
bool AnyTransparent(const TPDFBitmap& bitmap) noexcept
{
    if (bitmap.Format() == TPDFPixelFormat::RGB24)
        return false;
    const std::uint8_t* data = bitmap.Data();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * bitmap.Stride();
        for (int x = 0; x < bitmap.Width(); ++x)
            if (CoverageAt(bitmap, row, x) != 255)
                return true;
    }
    return false;
}

// Red, green, blue bytes per pixel, rows top first; premultiplied colours are undone.
std::string RGBRows(const TPDFBitmap& bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    // Three bytes per pixel with no row padding, the layout an 8-bit DeviceRGB image with `Width`
    // and `Height` reads.
    std::string out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, '\0');
    const std::uint8_t* data = bitmap.Data();
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * bitmap.Stride();
        for (int x = 0; x < width; ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            if (bitmap.Format() == TPDFPixelFormat::A8) {
                // A mask alone has no colour, so its samples come out black.
                r = g = b = 0;
            } else {
                std::uint32_t word;
                std::memcpy(&word, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
                r = static_cast<std::uint8_t>(word >> 16);
                g = static_cast<std::uint8_t>(word >> 8);
                b = static_cast<std::uint8_t>(word);
                const unsigned a = bitmap.Format() == TPDFPixelFormat::ARGB32 ? word >> 24 : 255;
                // Colours are stored multiplied by alpha and are divided back out, rounding to
                // nearest. For example, a = 128 and r = 64 gives (16320 + 64) / 128 = 128. Alpha 0
                // leaves the stored zeros, and the clamp catches colours above their alpha.
                if (a != 0 && a != 255) {
                    r = static_cast<std::uint8_t>(std::min(255u, (r * 255u + a / 2) / a));
                    g = static_cast<std::uint8_t>(std::min(255u, (g * 255u + a / 2) / a));
                    b = static_cast<std::uint8_t>(std::min(255u, (b * 255u + a / 2) / a));
                }
            }
            out[at++] = static_cast<char>(r);
            out[at++] = static_cast<char>(g);
            out[at++] = static_cast<char>(b);
        }
    }
    return out;
}

// The coverage as one bit per sample (1 where covered, rows of whole bytes, the first sample
// in the high bit), `factor` times as many samples each way, dithered by Stucki's error
// diffusion so that partial coverage keeps its share of set bits.
std::string DitheredMask(const TPDFBitmap& mask, int factor, int& width, int& height)
{
    // Each mask sample is repeated `factor` times each way: output row y and column x read mask
    // sample (y / factor, x / factor).
    width = mask.Width() * factor;
    height = mask.Height() * factor;
    // One-bit rows padded to whole bytes: a width of 10 takes 2 bytes, and the last 6 bits stay
    // clear.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    std::string out(rowBytes * static_cast<std::size_t>(height), '\0');
    // Three rows of error, two samples of margin either side.
    const std::size_t span = static_cast<std::size_t>(width) + 4;
    // A ring of three error rows indexed by y % 3, each with two spare entries at either end.
    // Kernel taps at x - 2 and x + 2 then never leave the row.
    std::vector<int> errors(span * 3, 0);
    const std::uint8_t* data = mask.Data();
    for (int y = 0; y < height; ++y) {
        int* current = errors.data() + span * static_cast<std::size_t>(y % 3);
        int* next = errors.data() + span * static_cast<std::size_t>((y + 1) % 3);
        int* after = errors.data() + span * static_cast<std::size_t>((y + 2) % 3);
        // The row two ahead reuses the buffer of the row just finished, so it is cleared before
        // any error reaches it.
        std::fill(after, after + span, 0);
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y / factor) * mask.Stride();
        for (int x = 0; x < width; ++x) {
            // Coverage is scaled by 42, the sum of the kernel weights 8 + 4 + (2+4+8+4+2) +
            // (1+2+4+2+1). Each share e * w / 42 then stays in whole units.
            const int value = CoverageAt(mask, row, x / factor) * 42 + current[x + 2];
            // Half coverage, 128 or more, sets the bit. Coverage 128 with no error gives 5376 and
            // sets the bit; the error -5334 passes -1016 to the right-hand neighbour.
            const int quantised = value >= 128 * 42 ? 255 * 42 : 0;
            if (quantised != 0)
                out[rowBytes * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) / 8] |=
                    static_cast<char>(0x80 >> (x % 8));
            // The difference between wanted and painted coverage is spread over later samples.
            // Over a region, the share of set bits then follows the average coverage.
            const int e = value - quantised;
            const std::size_t i = static_cast<std::size_t>(x) + 2;
            // Only samples to the right receive error on the current row, since those to the left
            // are already written.
            current[i + 1] += e * 8 / 42;
            current[i + 2] += e * 4 / 42;
            for (int k = -2; k <= 2; ++k) {
                static constexpr int Below[5] = {2, 4, 8, 4, 2};
                static constexpr int Further[5] = {1, 2, 4, 2, 1};
                next[static_cast<std::ptrdiff_t>(i) + k] += e * Below[k + 2] / 42;
                after[static_cast<std::ptrdiff_t>(i) + k] += e * Further[k + 2] / 42;
            }
        }
    }
    return out;
}

// Picks 2 while four times the sample count stays within MaxDoubledMaskSamples and each doubled
// side fits a bitmap. A 2048 by 2048 mask reaches exactly 16 << 20 and is still doubled.
int MaskFactor(const TPDFBitmap& mask) noexcept
{
    // Counted in 64 bits: the product of two large sides overflows int.
    const std::int64_t doubled = std::int64_t{4} * mask.Width() * mask.Height();
    return doubled <= MaxDoubledMaskSamples && mask.Width() * 2 <= TPDFBitmap::MaxSide &&
                   mask.Height() * 2 <= TPDFBitmap::MaxSide
               ? 2
               : 1;
}

} // namespace

// Finds the PostScript name already given to identical pixels, or predicts the name WriteImage
// will assign next. Call it before WriteImage, which registers the key and raises FImageCount.
std::string TPDFEPSExport::ImageLabel(const TPDFBitmap& image, const TPDFBitmap* mask)
{
    // The key joins size, pixel format and content hash, plus the same for the mask if there is
    // one. The same picture under a different mask is therefore a different entry.
    std::string key = std::to_string(image.Width()) + 'x' + std::to_string(image.Height()) + ':' +
                      std::to_string(static_cast<int>(image.Format())) + ':' +
                      std::to_string(HashBitmap(image, 0xcbf29ce484222325ULL));
    if (mask != nullptr)
        key += '/' + std::to_string(mask->Width()) + 'x' + std::to_string(mask->Height()) + ':' +
               std::to_string(HashBitmap(*mask, 0xcbf29ce484222325ULL));
    const auto found = FWrittenImages.find(key);
    if (found != FWrittenImages.end())
        return found->second;
    return "Img" + std::to_string(FImageCount + 1);
}

void TPDFEPSExport::WriteImage(const TPDFBitmap& image, const TPDFBitmap* mask,
                               std::string_view label, bool sharpMask)
{
    const std::string name(label);
    // The map is keyed by content but only the label is known here, so the search goes by value.
    const bool written = std::find_if(FWrittenImages.begin(), FWrittenImages.end(), [&](const auto& entry) {
                             return entry.second == name;
                         }) != FWrittenImages.end();
    int maskWidth = 0;
    int maskHeight = 0;
    if (mask != nullptr) {
        // Must pick the same factor as the DitheredMask call below, so the mask dictionary's size
        // matches its bits.
        const int factor = sharpMask ? 1 : MaskFactor(*mask);
        maskWidth = mask->Width() * factor;
        maskHeight = mask->Height() * factor;
    }
    // Maps the unit square onto the samples with y flipped, [w 0 0 -h 0 h]. Sample row 0, the top
    // row, lands at the top of the placement.
    auto matrixLine = [](int w, int h) {
        std::string line = "/ImageMatrix [ ";
        AppendInteger(line, w);
        line += "0 0 ";
        AppendInteger(line, -h);
        line += "0 ";
        AppendInteger(line, h);
        return line + "] def";
    };
    if (!written) {
        // Rebuilt just as ImageLabel builds it, so later ImageLabel calls find this entry.
        std::string key = std::to_string(image.Width()) + 'x' + std::to_string(image.Height()) +
                          ':' + std::to_string(static_cast<int>(image.Format())) + ':' +
                          std::to_string(HashBitmap(image, 0xcbf29ce484222325ULL));
        if (mask != nullptr)
            key += '/' + std::to_string(mask->Width()) + 'x' + std::to_string(mask->Height()) +
                   ':' + std::to_string(HashBitmap(*mask, 0xcbf29ce484222325ULL));
        FWrittenImages.emplace(std::move(key), name);
        ++FImageCount;
        if (mask != nullptr) {
            int w = 0;
            int h = 0;
            const std::string bits = DitheredMask(*mask, sharpMask ? 1 : MaskFactor(*mask), w, h);
            // The data goes in once, compressed, through a reusable stream bound to a name. Every
            // later use rewinds it with resetfile instead of repeating the bytes.
            Emit("currentfile /ASCII85Decode filter /FlateDecode filter");
            Emit("/ReusableStreamDecode filter");
            Emit(EncodeASCII85Lines(DeflateData(bits)));
            Emit("/maskstreamfor" + name + " exch def");
        }
        Emit("currentfile /ASCII85Decode filter /FlateDecode filter");
        Emit("/ReusableStreamDecode filter");
        Emit(EncodeASCII85Lines(DeflateData(RGBRows(image))));
        Emit("/datastreamfor" + name + " exch def");
        // Sets the colour space for the data dictionary's three components; the repeated use below
        // only needs this line.
        Emit("/DeviceRGB setcolorspace");
        Emit("/ImageDataDictionaryfor" + name + " 8 dict def");
        Emit("ImageDataDictionaryfor" + name + " begin");
        Emit("/ImageType 1 def");
        Emit("/Width " + std::to_string(image.Width()) + " def");
        Emit("/Height " + std::to_string(image.Height()) + " def");
        Emit("/BitsPerComponent 8 def");
        Emit("/DataSource datastreamfor" + name + " def");
        Emit("/MultipleDataSources false def");
        Emit(matrixLine(image.Width(), image.Height()));
        // Eight-bit samples read 0..255 onto 0..1 for each of the three components.
        Emit("/Decode [ 0 1 0 1 0 1 ] def");
        Emit("end");
        if (mask != nullptr) {
            Emit("/ImageMaskDictionaryfor" + name + " 8 dict def");
            Emit("ImageMaskDictionaryfor" + name + " begin");
            Emit("/ImageType 1 def");
            Emit("/Width " + std::to_string(maskWidth) + " def");
            Emit("/Height " + std::to_string(maskHeight) + " def");
            Emit("/BitsPerComponent 1 def");
            Emit("/DataSource maskstreamfor" + name + " def");
            Emit("/MultipleDataSources false def");
            Emit(matrixLine(maskWidth, maskHeight));
            // Reversed decode: set bits, the covered samples, are the ones painted.
            Emit("/Decode [ 1 0 ] def");
            Emit("end");
            Emit("/MaskedImageDictionaryfor" + name + " 7 dict def");
            Emit("MaskedImageDictionaryfor" + name + " begin");
            // ImageType 3 with InterleaveType 3 reads mask and colours from their own streams,
            // each with its own size. The doubled mask can therefore be finer than the picture.
            Emit("/ImageType 3 def");
            Emit("/InterleaveType 3 def");
            Emit("/MaskDict ImageMaskDictionaryfor" + name + " def");
            Emit("/DataDict ImageDataDictionaryfor" + name + " def");
            Emit("end");
        }
    } else {
        Emit("/DeviceRGB setcolorspace");
    }
    // The colour space is part of the PostScript state: the next colour text is written again.
    Top().Color.clear();
    if (mask != nullptr) {
        // Both streams are rewound before each use, since the previous use left them at their end.
        Emit("maskstreamfor" + name + " resetfile");
        Emit("datastreamfor" + name + " resetfile");
        Emit("MaskedImageDictionaryfor" + name + " image");
    } else {
        Emit("datastreamfor" + name + " resetfile");
        Emit("ImageDataDictionaryfor" + name + " image");
    }
}

bool TPDFEPSExport::WritePlacement(double x1, double y1, double x2, double y2, double x3,
                                   double y3)
{
    // Placement corners arrive in device space and are taken back through the inverse of the
    // matrix the PostScript holds. The written matrix then applies on top of it.
    const TPDFMatrix& inverse = Top().Inverse;
    const TPDFPoint upperLeft = TransformPoint(inverse, x1, y1);
    const TPDFPoint upperRight = TransformPoint(inverse, x2, y2);
    const TPDFPoint lowerLeft = TransformPoint(inverse, x3, y3);
    // Columns of the unit-square matrix: (1,0) goes to the upper right, (0,1) to the upper left,
    // and (0,0) to the lower left.
    const double a = upperRight.x - upperLeft.x, b = upperRight.y - upperLeft.y;
    const double c = upperLeft.x - lowerLeft.x, d = upperLeft.y - lowerLeft.y;
    // A picture on a line or a point paints nothing.
    return WriteMatrix(a, b, c, d, lowerLeft.x, lowerLeft.y);
}

void TPDFEPSExport::DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2,
                                double y2, double x3, double y3)
{
    // PostScript draws pictures opaquely: one with a constant alpha goes as what it changed
    // on the shadow.
    const auto before = TranslucentBefore(false, x1, y1, x2, y2, x3, y3);
    // The shadow raster gets the picture before either branch below returns, so it stays in step
    // with everything painted.
    if (Shadow()) {
        const TPDFPoint p1 = ShadowPoint(x1, y1), p2 = ShadowPoint(x2, y2),
                        p3 = ShadowPoint(x3, y3);
        Shadow()->Surface().DrawGraphic(graphic, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    }
    // While capturing, the picture goes to the capture surface only; with no surface it is
    // dropped.
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        const TPDFPoint p1 = ToCapture(x1, y1), p2 = ToCapture(x2, y2), p3 = ToCapture(x3, y3);
        CaptureSurface().DrawGraphic(graphic, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        return;
    }
    // A translucent picture was already drawn on the shadow; only the pixels it changed are
    // written.
    if (before) {
        WriteShadowChanges(*before);
        return;
    }
    // Save and restore bracket the placement matrix, so it does not leak into later drawing.
    WriteSave();
    if (WritePlacement(x1, y1, x2, y2, x3, y3)) {
        const std::string label = ImageLabel(graphic, nullptr);
        // A picture with alpha of its own goes through that alpha.
        WriteImage(graphic, AnyTransparent(graphic) ? &graphic : nullptr, label);
    }
    WriteRestore();
}

void TPDFEPSExport::DrawMaskedGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2,
                                      double y2, double x3, double y3, const TPDFBitmap& mask,
                                      double mx1, double my1, double mx2, double my2,
                                      double mx3, double my3)
{
    // Taken before the shadow is drawn on, so the changes can be measured against it.
    const auto before = TranslucentBefore(false, x1, y1, x2, y2, x3, y3);
    if (TVectorShadow* shadow = Shadow()) {
        const TPDFPoint p1 = ShadowPoint(x1, y1), p2 = ShadowPoint(x2, y2),
                        p3 = ShadowPoint(x3, y3);
        // The mask has its own corners, mapped to the shadow just as the picture's are.
        const TPDFPoint m1 = ShadowPoint(mx1, my1), m2 = ShadowPoint(mx2, my2),
                        m3 = ShadowPoint(mx3, my3);
        shadow->Surface().DrawMaskedGraphic(graphic, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, mask, m1.x,
                                            m1.y, m2.x, m2.y, m3.x, m3.y);
    }
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        const TPDFPoint p1 = ToCapture(x1, y1), p2 = ToCapture(x2, y2), p3 = ToCapture(x3, y3);
        const TPDFPoint m1 = ToCapture(mx1, my1), m2 = ToCapture(mx2, my2),
                        m3 = ToCapture(mx3, my3);
        CaptureSurface().DrawMaskedGraphic(graphic, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, mask,
                                           m1.x, m1.y, m2.x, m2.y, m3.x, m3.y);
        return;
    }
    if (before) {
        WriteShadowChanges(*before);
        return;
    }
    // The mask spans the picture's unit square; a picture cut short by its data is drawn over
    // the whole square with it.
    WriteSave();
    if (WritePlacement(x1, y1, x2, y2, x3, y3))
        WriteImage(graphic, &mask, ImageLabel(graphic, &mask));
    WriteRestore();
}

void TPDFEPSExport::FillMask(const TPDFBitmap& mask, double x1, double y1, double x2, double y2,
                             double x3, double y3)
{
    // A translucent stencil keeps its colour blended over white only where it lies on white.
    const auto before = TranslucentBefore(true, x1, y1, x2, y2, x3, y3);
    if (Shadow())
        ShadowFillMask(mask, x1, y1, x2, y2, x3, y3);
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        const TPDFPoint p1 = ToCapture(x1, y1), p2 = ToCapture(x2, y2), p3 = ToCapture(x3, y3);
        CapturePaintMask(mask, p1, p2, p3);
        return;
    }
    // Nothing is written for a fully transparent fill, but the shadow and capture above still
    // received the call.
    if (State().FillAlpha <= 0)
        return;
    if (before) {
        WriteShadowChanges(*before);
        return;
    }
    // The fill colour goes out before the save, since imagemask paints with the current colour.
    WriteFillColor();
    WriteSave();
    if (WritePlacement(x1, y1, x2, y2, x3, y3)) {
        // The prefix keeps stencils apart from picture keys, which start with a digit, so the same
        // pixels used both ways get separate entries.
        std::string key = "stencil:" + std::to_string(mask.Width()) + 'x' +
                          std::to_string(mask.Height()) + ':' +
                          std::to_string(HashBitmap(mask, 0xcbf29ce484222325ULL));
        auto found = FWrittenImages.find(key);
        std::string name;
        if (found != FWrittenImages.end()) {
            name = found->second;
        } else {
            // Unlike ImageLabel, the count is raised here at once, since the name is registered
            // immediately.
            name = "Img" + std::to_string(++FImageCount);
            FWrittenImages.emplace(std::move(key), name);
            // Stencils are sharp already: one sample per mask sample.
            int w = 0;
            int h = 0;
            const std::string bits = DitheredMask(mask, 1, w, h);
            Emit("currentfile /ASCII85Decode filter /FlateDecode filter");
            Emit("/ReusableStreamDecode filter");
            Emit(EncodeASCII85Lines(DeflateData(bits)));
            Emit("/maskstreamfor" + name + " exch def");
            Emit("/StencilDictionaryfor" + name + " 7 dict def");
            Emit("StencilDictionaryfor" + name + " begin");
            Emit("/ImageType 1 def");
            Emit("/Width " + std::to_string(w) + " def");
            Emit("/Height " + std::to_string(h) + " def");
            Emit("/BitsPerComponent 1 def");
            Emit("/DataSource maskstreamfor" + name + " def");
            // Same flipped unit-square matrix as in WriteImage.
            Emit("/ImageMatrix [ " + std::to_string(w) + " 0 0 " + std::to_string(-h) + " 0 " +
                 std::to_string(h) + " ] def");
            Emit("/Decode [ 1 0 ] def");
            Emit("end");
        }
        Emit("maskstreamfor" + name + " resetfile");
        Emit("StencilDictionaryfor" + name + " imagemask");
    }
    WriteRestore();
}

void TPDFEPSExport::WritePaintRaster(const TPDFPaint& paint, double alpha, double x0, double y0,
                                     double x1, double y1)
{
    // A limit polygon with fewer than three points covers no area, so nothing is painted.
    for (const auto& polygon : PaintLimits(paint))
        if (polygon.size() < 3)
            return;
    const TLevel& level = Top();
    // Painting is confined to the clip of the current level and the page box; an empty result, or
    // no alpha, writes nothing.
    x0 = std::max({x0, level.ClipX0, FBoxX0});
    y0 = std::max({y0, level.ClipY0, FBoxY0});
    x1 = std::min({x1, level.ClipX1, FBoxX1});
    y1 = std::min({y1, level.ClipY1, FBoxY1});
    if (!(x1 > x0 && y1 > y0) || alpha <= 0)
        return;
    double scale = RasterScale;
    const double area = (x1 - x0) * (y1 - y0) * scale * scale;
    // Lowers the scale so the pixel count stays near MaxRasterPixels. An area four times the limit
    // halves the scale.
    if (area > MaxRasterPixels)
        scale *= std::sqrt(MaxRasterPixels / area);
    const int width = std::clamp(static_cast<int>(std::ceil((x1 - x0) * scale)), 1,
                                 TPDFBitmap::MaxSide);
    const int height = std::clamp(static_cast<int>(std::ceil((y1 - y0) * scale)), 1,
                                  TPDFBitmap::MaxSide);
    TPDFBitmap picture(width, height, TPDFPixelFormat::ARGB32);
    // Maps (x0, y1) to pixel (0, 0) with y downward, so picture rows run top first as WriteImage
    // expects.
    PaintOnPicture(picture, paint, std::clamp(alpha, 0.0, 1.0),
                   SetMatrix(scale, 0, 0, -scale, -x0 * scale, y1 * scale));

    // Rounding up made the picture slightly larger than the area. The placement uses its real size
    // so that pixels keep the chosen scale.
    const double right = x0 + width / scale;
    const double bottom = y1 - height / scale;
    WriteSave();
    // Corners are passed as upper left, upper right and lower left, the order WritePlacement
    // reads.
    if (WritePlacement(x0, y1, right, y1, x0, bottom))
        WriteImage(picture, AnyTransparent(picture) ? &picture : nullptr,
                   ImageLabel(picture, nullptr));
    WriteRestore();
}

void TPDFEPSExport::PaintEverywhere(const TPDFPaint& paint, double alpha)
{
    // With a shadow and no capture, the paint goes onto the shadow over the clip rectangle, and
    // only the changes are written.
    if (Shadow() && !FCapture) {
        const TLevel& level = Top();
        const auto before = ShadowBefore(level.ClipX0, level.ClipY0, level.ClipX1, level.ClipY1);
        ShadowPaint(3, &paint, alpha);
        WriteShadowChanges(*before);
        return;
    }
    if (Shadow())
        ShadowPaint(3, &paint, alpha);
    // While capturing, the paint goes to the capture surface only.
    if (FCapture) {
        CapturePaint(3, &paint, alpha);
        return;
    }
    double x0 = FBoxX0, y0 = FBoxY0, x1 = FBoxX1, y1 = FBoxY1;
    for (const auto& polygon : PaintLimits(paint)) {
        // Starts each box inverted, so the first point sets it. An empty polygon leaves it
        // inverted and makes the area empty.
        double px0 = x1, py0 = y1, px1 = x0, py1 = y0;
        for (const TPDFPoint& p : polygon) {
            px0 = std::min(px0, p.x);
            py0 = std::min(py0, p.y);
            px1 = std::max(px1, p.x);
            py1 = std::max(py1, p.y);
        }
        // The area is the page box cut down by the bounding box of each limit polygon.
        x0 = std::max(x0, px0);
        y0 = std::max(y0, py0);
        x1 = std::min(x1, px1);
        y1 = std::min(y1, py1);
    }
    WritePaintRaster(paint, alpha, x0, y0, x1, y1);
}

} // namespace vintrel
