/*
 * Supplies the building blocks the metafile writers share: little-endian field writers, bottom-up
 * device-independent bitmap headers, pixel rows converted from Cairo pixel words, and path
 * geometry reduced to straight segments. A picture goes through OpaquePictureBits first, and its
 * result is the bit count both AppendBitmapInfo and AppendPictureBits must be given, so the
 * header's palette and size match the rows that follow. FlattenPath fills point and subpath
 * buffers that DashSubpaths may then cut into dash pieces. Both clear their outputs first, so
 * callers can reuse the same vectors from path to path.
 */
#include "metafile/MetafileInternal.h"

#include <vintrel/render/PDFBitmap.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace vintrel {

void AppendFloat(std::string& out, float value)
{
    // The float's IEEE bits are stored as a little-endian word, with no numeric conversion.
    AppendLE32(out, std::bit_cast<std::uint32_t>(value));
}

void StoreLE32(std::string& out, std::size_t at, std::uint32_t value)
{
    // Overwrites four bytes already in `out`, low byte first, so a size field reserved earlier can
    // be filled in once its record is complete; `at + 3` must lie inside the string.
    out[at] = static_cast<char>(value & 0xFFu);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFFu);
    out[at + 2] = static_cast<char>((value >> 16) & 0xFFu);
    out[at + 3] = static_cast<char>((value >> 24) & 0xFFu);
}

void AppendBitmapInfo(std::string& out, int width, int height, int bits)
{
    // The header's own size comes first. The positive height that follows marks the rows as
    // bottom-up, and then come one plane and the bit count.
    AppendLE32(out, 40);
    AppendI32(out, width);
    AppendI32(out, height);
    AppendLE16(out, 1);
    AppendLE16(out, static_cast<std::uint32_t>(bits));
    AppendLE32(out, 0); // BI_RGB
    // The image size counts padded rows: width 3 at 24 bits is 9 bytes padded to 12, so a height
    // of 2 records 24.
    AppendLE32(out, static_cast<std::uint32_t>(DIBStride(static_cast<std::size_t>(width), bits) *
                                               static_cast<std::size_t>(height)));
    AppendLE32(out, 0);
    AppendLE32(out, 0);
    // There are 2 palette entries for 1 bit, 256 for 8 bits and none otherwise; the same count
    // fills the colours-used field.
    const std::uint32_t colours = static_cast<std::uint32_t>(PaletteBytes(bits) / 4);
    AppendLE32(out, colours);
    AppendLE32(out, 0);
    for (std::uint32_t i = 0; i < colours; ++i) {
        // With two entries the levels are 0 and 255, black then white; with 256 entries each index
        // is its own grey. Each entry is written as blue, green, red and a zero byte.
        const std::uint32_t level = colours == 2 ? i * 255 : i;
        AppendLE32(out, level << 16 | level << 8 | level);
    }
}

namespace {

std::uint32_t PixelWord(const std::uint8_t* row, int x)
{
    const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 4;
    // Cairo's pixels are host-endian words.
    std::uint32_t word;
    // The copy reads the four bytes whatever the row's alignment and keeps them in host byte
    // order.
    __builtin_memcpy(&word, p, 4);
    return word;
}

} // namespace

int OpaquePictureBits(const TPDFBitmap& picture)
{
    // Only RGB24 is scanned; any other format stays at 24 bits.
    if (picture.Format() != TPDFPixelFormat::RGB24)
        return 24;
    const std::uint8_t* data = picture.Data();
    bool blackAndWhite = true;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * picture.Stride();
        for (int x = 0; x < picture.Width(); ++x) {
            // The top byte is ignored. A pixel is grey when its red, green and blue bytes are
            // equal: 0x808080 is level 0x80, while 0x808081 ends the scan at 24 bits.
            const std::uint32_t w = PixelWord(row, x) & 0xFFFFFFu;
            const std::uint32_t level = w & 0xFFu;
            if (w != (level << 16 | level << 8 | level))
                return 24;
            blackAndWhite = blackAndWhite && (level == 0 || level == 255);
        }
    }
    // An empty picture reports 1 bit, since no pixel ever clears the flag.
    return blackAndWhite ? 1 : 8;
}

void AppendPictureBits(std::string& out, const TPDFBitmap& picture, int bits)
{
    const int width = picture.Width();
    const int height = picture.Height();
    const std::uint8_t* data = picture.Data();
    const std::ptrdiff_t stride = picture.Stride();
    const std::size_t rowBytes = DIBStride(static_cast<std::size_t>(width), bits);
    const std::size_t start = out.size();
    // Resizing zero-fills the new bytes, which pads each row's tail and gives the 1-bit case its
    // cleared rows.
    out.resize(start + rowBytes * static_cast<std::size_t>(height), '\0');
    char* dst = out.data() + start;
    const bool opaque = picture.Format() != TPDFPixelFormat::ARGB32;
    // Source row height-1 is written first, giving the bottom-up order that the header's positive
    // height declares.
    for (int y = height - 1; y >= 0; --y, dst += rowBytes) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        char* d = dst;
        if (bits == 8) {
            // The blue byte serves as the palette index; for a grey pixel it equals red and green.
            for (int x = 0; x < width; ++x)
                d[x] = static_cast<char>(PixelWord(row, x) & 0xFF);
            continue;
        }
        // Pixel x lands in byte x >> 3 under mask 0x80 >> (x & 7), most significant bit first, so
        // x = 10 sets mask 0x20 in byte 1.
        if (bits == 1) {
            // Index 1 is white; the row was cleared, so only white pixels set their bit.
            for (int x = 0; x < width; ++x)
                if ((PixelWord(row, x) & 0xFF) != 0)
                    d[x >> 3] = static_cast<char>(d[x >> 3] | (0x80 >> (x & 7)));
            continue;
        }
        // Taking the low byte first yields blue, green, red from a 0x00RRGGBB word.
        for (int x = 0; x < width; ++x) {
            const std::uint32_t w = PixelWord(row, x);
            *d++ = static_cast<char>(w & 0xFF);
            *d++ = static_cast<char>((w >> 8) & 0xFF);
            *d++ = static_cast<char>((w >> 16) & 0xFF);
            // A picture that is not ARGB32 gets alpha 255. ARGB32 words pass through with their
            // own alpha byte, which Cairo keeps premultiplied.
            if (bits == 32)
                *d++ = static_cast<char>(opaque ? 0xFF : (w >> 24) & 0xFF);
        }
    }
}

void AppendStencilBits(std::string& out, const TPDFBitmap& mask, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b)
{
    const int width = mask.Width();
    const int height = mask.Height();
    const std::uint8_t* data = mask.Data();
    const std::ptrdiff_t stride = mask.Stride();
    // At 32 bits a row is exactly width * 4 bytes and needs no padding.
    const std::size_t rowBytes = DIBStride(static_cast<std::size_t>(width), 32);
    const std::size_t start = out.size();
    out.resize(start + rowBytes * static_cast<std::size_t>(height), '\0');
    char* dst = out.data() + start;
    for (int y = height - 1; y >= 0; --y, dst += rowBytes) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        char* d = dst;
        for (int x = 0; x < width; ++x) {
            // The mask holds one coverage byte per pixel. Each channel is premultiplied with
            // rounding: blue 200 at coverage 128 gives (25600 + 127) / 255 = 100. Coverage 255
            // keeps the colour, and 0 gives black with zero alpha.
            const unsigned a = row[x];
            *d++ = static_cast<char>((b * a + 127) / 255);
            *d++ = static_cast<char>((g * a + 127) / 255);
            *d++ = static_cast<char>((r * a + 127) / 255);
            *d++ = static_cast<char>(a);
        }
    }
}

void AppendRasterBits(std::string& out, const std::uint8_t* rows, std::ptrdiff_t stride, int width,
                      int height)
{
    // Uses the same bottom-up 24-bit layout as AppendPictureBits, reading the caller's rows
    // through their own stride.
    const std::size_t rowBytes = DIBStride(static_cast<std::size_t>(width), 24);
    const std::size_t start = out.size();
    out.resize(start + rowBytes * static_cast<std::size_t>(height), '\0');
    char* dst = out.data() + start;
    for (int y = height - 1; y >= 0; --y, dst += rowBytes) {
        const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(y) * stride;
        char* d = dst;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t w = PixelWord(row, x);
            *d++ = static_cast<char>(w & 0xFF);
            *d++ = static_cast<char>((w >> 8) & 0xFF);
            *d++ = static_cast<char>((w >> 16) & 0xFF);
        }
    }
}

namespace {

// Segments of one cubic: enough that the chord error stays below the tolerance, at most this
// many (a curve that needs more is far larger than any page).
constexpr int MaxCurveSegments = 256;

int CurveSegments(const TPDFPoint& p0, const TPDFPoint& p1, const TPDFPoint& p2,
                  const TPDFPoint& p3, double tolerance)
{
    // These are the second differences of the control polygon; both are zero when the control
    // points are evenly spaced along a line.
    const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    const double d = std::max(std::hypot(ax, ay), std::hypot(bx, by));
    // A non-finite control point gives one chord rather than a huge or undefined count.
    if (!std::isfinite(d))
        return 1;
    // The flattening error of n uniform steps is at most 3/4 * d / n^2.
    const double n = std::ceil(std::sqrt(0.75 * d / tolerance));
    // Example: d = 100 at tolerance 0.15 gives sqrt(500) ≈ 22.4, so 23 segments; d = 0 gives 0,
    // which is raised to 1.
    return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(MaxCurveSegments)));
}

} // namespace

void FlattenPath(const TPDFGenericShape& path, double tolerance, std::vector<TPDFPoint>& points,
                 std::vector<TFlatSubpath>& subpaths)
{
    points.clear();
    subpaths.clear();
    TPDFPoint current{0, 0};
    // The subpath being replaced is always the last one, so cutting `points` back to its First
    // removes exactly its one point.
    auto open = [&](const TPDFPoint& p) {
        if (!subpaths.empty() && subpaths.back().Count < 2 && !subpaths.back().Closed) {
            // A lone point: restart it.
            points.resize(subpaths.back().First);
            subpaths.pop_back();
        }
        subpaths.push_back({points.size(), 1, false});
        points.push_back(p);
    };
    for (const TShapeCommand& c : path.Commands()) {
        switch (c.Kind) {
        case TShapeCommandKind::MoveTo:
            current = c.Points[0];
            open(current);
            break;
        case TShapeCommandKind::LineTo:
            // A drawing command with no open subpath, at the start or after ClosePath, begins one
            // at the current point. ClosePath does not move the current point back to the
            // subpath's start.
            if (subpaths.empty() || subpaths.back().Closed)
                open(current);
            current = c.Points[0];
            points.push_back(current);
            ++subpaths.back().Count;
            break;
        case TShapeCommandKind::CurveTo: {
            if (subpaths.empty() || subpaths.back().Closed)
                open(current);
            const TPDFPoint p0 = current, p1 = c.Points[0], p2 = c.Points[1], p3 = c.Points[2];
            const int n = CurveSegments(p0, p1, p2, p3, tolerance);
            // Samples at t = i/n for i from 1 to n. The start point is already the subpath's last
            // point, and t = 1 lands exactly on p3.
            for (int i = 1; i <= n; ++i) {
                const double t = static_cast<double>(i) / n;
                const double u = 1 - t;
                const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
                points.push_back({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                                  b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
            }
            subpaths.back().Count += static_cast<std::size_t>(n);
            current = p3;
            break;
        }
        case TShapeCommandKind::ClosePath:
            // A closed subpath is kept even with a single point; later commands open a new subpath
            // rather than extend it.
            if (!subpaths.empty() && !subpaths.back().Closed)
                subpaths.back().Closed = true;
            break;
        // Other command kinds add no geometry.
        default:
            break;
        }
    }
    // A trailing lone MoveTo point is dropped the same way open drops one.
    if (!subpaths.empty() && subpaths.back().Count < 2 && !subpaths.back().Closed) {
        points.resize(subpaths.back().First);
        subpaths.pop_back();
    }
}

namespace {

// More dash pieces than this in one path (dots along a long hairline) are stroked solid.
constexpr std::size_t MaxDashPieces = 200000;

} // namespace

bool DashSubpaths(const std::vector<TPDFPoint>& points, const std::vector<TFlatSubpath>& subpaths,
                  const std::vector<double>& dash, double phase, std::vector<TPDFPoint>& outPoints,
                  std::vector<TFlatSubpath>& outSubpaths)
{
    outPoints.clear();
    outSubpaths.clear();
    double period = 0;
    for (double d : dash)
        period += d;
    // An empty pattern, or one whose sum is zero, negative or NaN, cannot be walked.
    if (dash.empty() || !(period > 0))
        return false;
    double length = 0;
    // An open subpath has Count - 1 segments. A closed one adds the segment from its last point
    // back to First, which i % Count picks at i = Count.
    for (const TFlatSubpath& s : subpaths)
        for (std::size_t i = 1; i <= s.Count - (s.Closed ? 0 : 1); ++i) {
            const TPDFPoint& a = points[s.First + i - 1];
            const TPDFPoint& b = points[s.First + (i % s.Count)];
            length += std::hypot(b.x - a.x, b.y - a.y);
        }
    // Pieces are estimated as periods times entries: length 1000 with dash {2, 3} gives 200
    // periods and 400 pieces.
    if (!std::isfinite(length) ||
        length / period * static_cast<double>(dash.size()) > static_cast<double>(MaxDashPieces))
        return false;
    // The phase is reduced into [0, period): phase -1 with period 5 gives fmod -1, which is
    // shifted to 4. A non-finite phase counts as 0.
    double start = std::fmod(std::isfinite(phase) ? phase : 0.0, period);
    if (start < 0)
        start += period;
    for (const TFlatSubpath& s : subpaths) {
        // Every subpath starts the pattern afresh (ISO 32000-1 8.4.3.6).
        std::size_t index = 0;
        double left = dash[0];
        double skip = start;
        // With {2, 3} and start 4, the walk skips the 2-long dash and leaves 1 of the 3-long gap,
        // ending at index 1 with left 1.
        while (skip > 0) {
            if (skip >= left) {
                skip -= left;
                index = (index + 1) % dash.size();
                left = dash[index];
            } else {
                left -= skip;
                skip = 0;
            }
        }
        // Even entries are dashes and odd entries are gaps.
        bool on = index % 2 == 0;
        if (on) {
            outSubpaths.push_back({outPoints.size(), 1, false});
            outPoints.push_back(points[s.First]);
        }
        const std::size_t segments = s.Count - (s.Closed ? 0 : 1);
        for (std::size_t i = 1; i <= segments; ++i) {
            TPDFPoint a = points[s.First + i - 1];
            const TPDFPoint b = points[s.First + (i % s.Count)];
            double segment = std::hypot(b.x - a.x, b.y - a.y);
            // The strict comparison leaves a boundary that falls exactly on b to the next segment,
            // where left is 0 and the split lands on that segment's first point.
            while (segment > left) {
                const double t = left / segment;
                const TPDFPoint p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                // During a dash the split point ends the current piece; during a gap it starts a
                // new one. A zero-length dash entry therefore yields a two-point piece at a single
                // spot.
                if (on) {
                    outPoints.push_back(p);
                    ++outSubpaths.back().Count;
                } else {
                    outSubpaths.push_back({outPoints.size(), 1, false});
                    outPoints.push_back(p);
                }
                on = !on;
                segment -= left;
                a = p;
                index = (index + 1) % dash.size();
                left = dash[index];
            }
            // What remains of the current entry carries into the next segment, so dashes run
            // across corners. An on piece takes b as well, so it follows the corner.
            left -= segment;
            if (on) {
                outPoints.push_back(b);
                ++outSubpaths.back().Count;
            }
        }
    }
    return true;
}

} // namespace vintrel
