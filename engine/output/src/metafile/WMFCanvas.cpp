// Placeable Windows metafile records (MS-WMF 2.3). Every coordinate is a 16-bit field: the
// placeable header's units per inch are chosen so that the page fills as much of that range as
// it can (sub-pixel precision for pages that are small in pixels, and pages too large for the
// range are scaled into it, never wrapped).
#include "metafile/MetafileInternal.h"

#include "metafile/MetafileCanvas.h"
#include <vintrel/output/OutputError.h>
#include <vintrel/render/PDFBitmap.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vintrel {

namespace {

enum : std::uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_INTERSECTCLIPRECT = 0x0416,
    META_POLYPOLYGON = 0x0538,
    META_STRETCHDIB = 0x0F43,
};

// Object table slots: the two null objects never change; the brush and pen are replaced in
// place (a new object takes the lowest free slot, which is the one just deleted).
constexpr std::uint16_t NullBrushSlot = 0;
constexpr std::uint16_t NullPenSlot = 1;
constexpr std::uint16_t BrushSlot = 2;
constexpr std::uint16_t PenSlot = 3;
constexpr std::uint16_t ObjectCount = 4;
// Point counts are 16-bit fields; a longer polygon or polyline is thinned to this many.
constexpr std::size_t MaxPolyPoints = 32000;
// Polygons of one POLYPOLYGON (a 16-bit count); more go to the next record.
constexpr std::size_t MaxPolygons = 4000;
// Curves are flattened to this distance from the true curve, in device pixels.
constexpr double FlattenTolerance = 0.15;
// The DIB of one record is bounded by MaxDIBBytes; record sizes are 32-bit word counts.
constexpr std::uint64_t MaxFileWords = std::numeric_limits<std::uint32_t>::max();

std::int32_t Clamp16(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

} // namespace

struct TWMFCanvas::TState
{
    std::string Records;
    std::uint64_t Count = 0;
    std::uint32_t MaxRecordWords = 0;
    TPDFOutputMeter* Meter = nullptr;
    double S = 1;
    int Inch = 72;
    int Width = 1;
    int Height = 1;
    std::int32_t ExtentX = 1;
    std::int32_t ExtentY = 1;

    struct TEmitted
    {
        bool PenSelected = false;
        std::uint32_t PenStyle = 0;
        std::int32_t PenWidth = -1;
        TColor PenColor = 0;
        bool BrushSelected = false;
        TColor Brush = 0;
        bool BrushValid = false;
        bool NullPenSelected = false;
        bool NullBrushSelected = false;
        int PolyFill = 0;
        std::shared_ptr<const TMetaClipNode> Clip;
    };
    TEmitted E;
    struct TMark
    {
        std::size_t Size;
        std::uint64_t Count;
        std::uint32_t MaxRecordWords;
        TEmitted E;
    };
    std::vector<TMark> Marks;

    std::vector<TPDFPoint> Flat;
    std::vector<TFlatSubpath> Subpaths;
    std::vector<TPDFPoint> Dashed;
    std::vector<TFlatSubpath> DashedSubpaths;

    std::size_t Begin(std::uint16_t function)
    {
        const std::size_t at = Records.size();
        AppendLE32(Records, 0);
        AppendLE16(Records, function);
        return at;
    }
    void End(std::size_t at)
    {
        if (Records.size() % 2 != 0)
            AppendByte(Records, 0);
        const std::uint64_t words = (Records.size() - at) / 2;
        // The file's size is a 32-bit count of 16-bit words.
        if (words > MaxFileWords || (Records.size() + 64) / 2 > MaxFileWords)
            throw EOutputError("The page gives a WMF larger than 8 GB");
        StoreLE32(Records, at, static_cast<std::uint32_t>(words));
        MaxRecordWords = std::max(MaxRecordWords, static_cast<std::uint32_t>(words));
        ++Count;
        // The file holds the two headers (22 and 18 bytes) and the end record besides. Past
        // the budget the page fails: the records are not worth their memory any more.
        if (!Meter->Fits(Count + 1, 22 + 18 + Records.size() + 6))
            std::string().swap(Records);
    }
    void Simple(std::uint16_t function, std::initializer_list<std::int32_t> values)
    {
        const std::size_t at = Begin(function);
        for (std::int32_t v : values)
            AppendI16(Records, v);
        End(at);
    }
    std::int32_t X(double v) const { return Clamp16(ClampCoordinate(v) * S); }

    void Select(std::uint16_t slot) { Simple(META_SELECTOBJECT, {slot}); }

    void NullPen()
    {
        if (!E.NullPenSelected) {
            Select(NullPenSlot);
            E.NullPenSelected = true;
            E.PenSelected = false;
        }
    }
    void NullBrush()
    {
        if (!E.NullBrushSelected) {
            Select(NullBrushSlot);
            E.NullBrushSelected = true;
            E.BrushSelected = false;
        }
    }
    void CreateBrush(std::uint16_t style, TColor color)
    {
        const std::size_t at = Begin(META_CREATEBRUSHINDIRECT);
        AppendLE16(Records, style);
        AppendLE32(Records, color);
        AppendLE16(Records, 0);
        End(at);
    }
    void CreatePen(std::uint32_t style, std::int32_t width, TColor color)
    {
        const std::size_t at = Begin(META_CREATEPENINDIRECT);
        AppendLE16(Records, style);
        AppendI16(Records, width);
        AppendI16(Records, 0);
        AppendLE32(Records, color);
        End(at);
    }
    void UseBrush(TColor color)
    {
        if (!E.BrushValid || E.Brush != color) {
            NullBrush();
            Simple(META_DELETEOBJECT, {BrushSlot});
            CreateBrush(0, color);
            E.Brush = color;
            E.BrushValid = true;
        }
        if (!E.BrushSelected) {
            Select(BrushSlot);
            E.BrushSelected = true;
            E.NullBrushSelected = false;
        }
    }
    void UsePen(const TMetafileCanvas::TPen& pen)
    {
        static constexpr std::uint32_t caps[3] = {0x200, 0x000, 0x100};     // flat, round, square
        static constexpr std::uint32_t joins[3] = {0x2000, 0x0000, 0x1000}; // miter, round, bevel
        const double width = pen.Width * S;
        // Below one unit the pen is the one-pixel pen (width 0).
        const std::int32_t w =
            width < 1.0 ? 0 : static_cast<std::int32_t>(std::min(std::lround(width), 32767L));
        const std::uint32_t style = w == 0 ? 0u : (caps[pen.Cap] | joins[pen.Join]);
        if (E.PenWidth != w || E.PenStyle != style || E.PenColor != pen.Color) {
            NullPen();
            Simple(META_DELETEOBJECT, {PenSlot});
            CreatePen(style, w, pen.Color);
            E.PenWidth = w;
            E.PenStyle = style;
            E.PenColor = pen.Color;
        }
        if (!E.PenSelected) {
            Select(PenSlot);
            E.PenSelected = true;
            E.NullPenSelected = false;
        }
    }
    void SetPolyFill(int rule)
    {
        const int mode = rule == FillRuleNonZero ? 2 : 1;
        if (E.PolyFill != mode) {
            Simple(META_SETPOLYFILLMODE, {mode, 0});
            E.PolyFill = mode;
        }
    }

    // Points of one subpath, thinned to what a 16-bit count holds.
    void AppendPoints(const std::vector<TPDFPoint>& points, const TFlatSubpath& sub,
                      std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t index = count == sub.Count ? i : i * (sub.Count - 1) / (count - 1);
            const TPDFPoint& p = points[sub.First + index];
            AppendI16(Records, X(p.x));
            AppendI16(Records, X(p.y));
        }
    }

    void Polygons(const std::vector<TPDFPoint>& points, const std::vector<TFlatSubpath>& subs)
    {
        std::size_t i = 0;
        while (i < subs.size()) {
            const std::size_t end = std::min(subs.size(), i + MaxPolygons);
            std::size_t used = 0;
            for (std::size_t j = i; j < end; ++j)
                if (subs[j].Count >= 2)
                    ++used;
            if (used > 0) {
                const std::size_t at = Begin(used == 1 ? META_POLYGON : META_POLYPOLYGON);
                if (used > 1) {
                    AppendLE16(Records, static_cast<std::uint32_t>(used));
                    for (std::size_t j = i; j < end; ++j)
                        if (subs[j].Count >= 2)
                            AppendLE16(Records, static_cast<std::uint32_t>(
                                                    std::min(subs[j].Count, MaxPolyPoints)));
                }
                for (std::size_t j = i; j < end; ++j) {
                    if (subs[j].Count < 2)
                        continue;
                    const std::size_t count = std::min(subs[j].Count, MaxPolyPoints);
                    if (used == 1)
                        AppendLE16(Records, static_cast<std::uint32_t>(count));
                    AppendPoints(points, subs[j], count);
                }
                End(at);
            }
            i = end;
        }
    }

    void Lines(const std::vector<TPDFPoint>& points, const std::vector<TFlatSubpath>& subs)
    {
        for (const TFlatSubpath& sub : subs) {
            if (sub.Count < 2 && !sub.Closed)
                continue;
            const std::size_t count = std::min(sub.Count, MaxPolyPoints);
            // A closed figure is a polygon under the null brush, so its last corner is joined.
            const std::size_t at = Begin(sub.Closed ? META_POLYGON : META_POLYLINE);
            AppendLE16(Records, static_cast<std::uint32_t>(count));
            AppendPoints(points, sub, count);
            End(at);
        }
    }

    void SyncClip(const std::shared_ptr<const TMetaClipNode>& wanted)
    {
        if (wanted == E.Clip)
            return;
        if (E.Clip) {
            Simple(META_RESTOREDC, {-1});
            E.PenSelected = E.BrushSelected = false;
            E.NullPenSelected = E.NullBrushSelected = false;
            E.PolyFill = 0;
        }
        E.Clip.reset();
        if (!wanted)
            return;
        // Only the null objects may be selected across SaveDC: they are never deleted, so
        // RestoreDC cannot bring back a deleted object.
        NullPen();
        NullBrush();
        Simple(META_SAVEDC, {});
        // One rectangle, the intersection of the chain's (readers differ on a second one at
        // the same level). Chains are as deep as the content's q nesting, which the
        // interpreter bounds.
        double rect[4] = {wanted->Rect[0], wanted->Rect[1], wanted->Rect[2], wanted->Rect[3]};
        for (const TMetaClipNode* n = wanted->Parent.get(); n != nullptr; n = n->Parent.get()) {
            rect[0] = std::max(rect[0], n->Rect[0]);
            rect[1] = std::max(rect[1], n->Rect[1]);
            rect[2] = std::min(rect[2], n->Rect[2]);
            rect[3] = std::min(rect[3], n->Rect[3]);
        }
        const std::int32_t x0 = X(rect[0]), y0 = X(rect[1]);
        Simple(META_INTERSECTCLIPRECT,
               {std::max(y0, X(rect[3])), std::max(x0, X(rect[2])), y0, x0});
        E.Clip = wanted;
    }

    void StretchDIB(double x0, double y0, double x1, double y1, int width, int height, int bits,
                    const auto& appendBits)
    {
        const std::size_t at = Begin(META_STRETCHDIB);
        AppendLE32(Records, 0x00CC0020); // SRCCOPY
        AppendLE16(Records, 0);          // DIB_RGB_COLORS
        AppendI16(Records, height);
        AppendI16(Records, width);
        AppendI16(Records, 0);
        AppendI16(Records, 0);
        const std::int32_t dx = X(x0), dy = X(y0);
        AppendI16(Records, std::max(1, X(y1) - dy));
        AppendI16(Records, std::max(1, X(x1) - dx));
        AppendI16(Records, dy);
        AppendI16(Records, dx);
        AppendBitmapInfo(Records, width, height, bits);
        appendBits(Records);
        End(at);
    }
};

TWMFCanvas::TWMFCanvas(int width, int height, double dpi, const TGDIPlusSettings& settings,
                       std::int64_t maxShadowArea)
    : TMetafileCanvas(width, height, settings, maxShadowArea), FState(std::make_unique<TState>())
{
    TState& s = *FState;
    s.Meter = &Meter();
    s.Width = Width();
    s.Height = Height();
    const double resolution = std::isfinite(dpi) && dpi > 0 ? dpi : 1.0;
    const double side = std::max(s.Width, s.Height);
    // Units per inch: up to 16 per pixel, no more than the 16-bit coordinates hold for the
    // page's longer side, and a whole number no larger than the header's 16-bit field.
    const double perPixel = std::min(16.0, 32767.0 / side);
    const double inch = std::min(std::floor(resolution * perPixel), 65535.0);
    if (inch < 1.0 || side * inch / resolution > 32767.0)
        throw EOutputError("The page is too large for a WMF at this resolution");
    s.Inch = static_cast<int>(inch);
    s.S = inch / resolution;
    s.ExtentX = Clamp16(s.Width * s.S);
    s.ExtentY = Clamp16(s.Height * s.S);
    s.Simple(META_SETWINDOWORG, {0, 0});
    s.Simple(META_SETWINDOWEXT, {s.ExtentY, s.ExtentX});
    // The background mode stays OPAQUE: brushes are solid and dashes are cut into the geometry,
    // so it never shows, and a common reader draws every fill half transparent under
    // TRANSPARENT.
    s.Simple(META_SETSTRETCHBLTMODE, {3, 0}); // COLORONCOLOR
    s.CreateBrush(1, 0);                      // slot 0: BS_NULL
    s.CreatePen(5, 0, 0);                     // slot 1: PS_NULL
    s.CreateBrush(0, 0x00FFFFFF);             // slot 2: the brush, white for the page
    s.CreatePen(0, 0, 0);                     // slot 3: the pen
    s.E.Brush = 0x00FFFFFF;
    s.E.BrushValid = true;
    s.E.PenStyle = 0;
    s.E.PenWidth = 0;
    s.E.PenColor = 0;
    s.NullPen();
    s.UseBrush(0x00FFFFFF);
    const std::size_t at = s.Begin(META_POLYGON);
    AppendLE16(s.Records, 4);
    for (const auto& [x, y] :
         {std::pair{0, 0}, {s.ExtentX, 0}, {s.ExtentX, s.ExtentY}, {0, s.ExtentY}}) {
        AppendI16(s.Records, x);
        AppendI16(s.Records, y);
    }
    s.End(at);
}

TWMFCanvas::~TWMFCanvas() = default;

double TWMFCanvas::Scale() const noexcept
{
    return FState->S;
}

int TWMFCanvas::UnitsPerInch() const noexcept
{
    return FState->Inch;
}

bool TWMFCanvas::CanClip(const TMetaClipNode* clip) const
{
    // WMF clips are rectangles (regions are scan lists few readers honour); a chain with any
    // other shape is drawn from the raster shadow.
    for (const TMetaClipNode* n = clip; n != nullptr; n = n->Parent.get())
        if (!n->IsRect)
            return false;
    return true;
}

void TWMFCanvas::EmitPath(const TPDFGenericShape& path, int rule, bool fill, bool stroke)
{
    TState& s = *FState;
    s.SyncClip(Clip());
    FlattenPath(path, FlattenTolerance, s.Flat, s.Subpaths);
    if (s.Subpaths.empty())
        return;
    if (fill) {
        s.NullPen();
        s.UseBrush(FillColor());
        s.SetPolyFill(rule);
        s.Polygons(s.Flat, s.Subpaths);
    }
    if (stroke) {
        s.NullBrush();
        const TPen& pen = Pen();
        s.UsePen(pen);
        // Pen styles dash only one-pixel pens: the pattern is cut into the geometry instead.
        if (!pen.Dash.empty() &&
            DashSubpaths(s.Flat, s.Subpaths, pen.Dash, pen.DashPhase, s.Dashed, s.DashedSubpaths))
            s.Lines(s.Dashed, s.DashedSubpaths);
        else
            s.Lines(s.Flat, s.Subpaths);
    }
}

bool TWMFCanvas::EmitPicture(const TPDFBitmap& picture, const TPDFPoint corners[3], double alpha)
{
    // WMF has no alpha and no transforms: only opaque, upright pictures are records.
    if (picture.Format() != TPDFPixelFormat::RGB24 || UnitToByte(alpha) != 255)
        return false;
    const TPDFPoint& p0 = corners[0];
    const TPDFPoint& p1 = corners[1];
    const TPDFPoint& p2 = corners[2];
    const double eps = 1e-6 * std::max(1.0, std::abs(p1.x - p0.x) + std::abs(p2.y - p0.y));
    if (!(std::abs(p1.y - p0.y) <= eps && std::abs(p2.x - p0.x) <= eps && p1.x > p0.x &&
          p2.y > p0.y))
        return false;
    const int bits = OpaquePictureBits(picture);
    if (picture.Width() > 32767 || picture.Height() > 32767 ||
        DIBStride(static_cast<std::size_t>(picture.Width()), bits) *
                static_cast<std::size_t>(picture.Height()) >
            MaxDIBBytes)
        return false;
    TState& s = *FState;
    s.SyncClip(Clip());
    s.StretchDIB(p0.x, p0.y, p1.x, p2.y, picture.Width(), picture.Height(), bits,
                 [&](std::string& out) { AppendPictureBits(out, picture, bits); });
    return true;
}

bool TWMFCanvas::EmitStencil(const TPDFBitmap& /*mask*/, const TPDFPoint* /*corners*/,
                             double /*alpha*/)
{
    // A stencil needs transparency, which WMF pictures lack: the shadow draws it.
    return false;
}

void TWMFCanvas::EmitRaster(const TMetaRect& rect, const std::uint8_t* rows, std::ptrdiff_t stride)
{
    TState& s = *FState;
    s.SyncClip(nullptr);
    const int width = rect.X1 - rect.X0;
    const int height = rect.Y1 - rect.Y0;
    s.StretchDIB(rect.X0, rect.Y0, rect.X1, rect.Y1, width, height, 24,
                 [&](std::string& out) { AppendRasterBits(out, rows, stride, width, height); });
}

void TWMFCanvas::PushMark()
{
    TState& s = *FState;
    s.Marks.push_back({s.Records.size(), s.Count, s.MaxRecordWords, s.E});
}

void TWMFCanvas::PopMark(bool rewind)
{
    TState& s = *FState;
    if (s.Marks.empty())
        return;
    // A spent budget has dropped the records the mark points into.
    if (rewind && !s.Meter->Spent()) {
        s.Records.resize(s.Marks.back().Size);
        s.Count = s.Marks.back().Count;
        s.MaxRecordWords = s.Marks.back().MaxRecordWords;
        s.E = s.Marks.back().E;
    }
    s.Marks.pop_back();
}

void TWMFCanvas::WriteTo(std::string& out)
{
    if (Meter().Spent())
        throw EOutputError(Meter().Message("WMF"));
    const TState& s = *FState;
    const std::uint64_t words = 9 + s.Records.size() / 2 + 3;
    if (words > MaxFileWords)
        throw EOutputError("The page gives a WMF larger than 8 GB");
    out.reserve(out.size() + 22 + static_cast<std::size_t>(words) * 2);
    // Placeable header: key, no handle, the bounding box in logical units, units per inch,
    // and the checksum of its first ten words.
    const std::size_t start = out.size();
    AppendLE32(out, 0x9AC6CDD7u);
    AppendLE16(out, 0);
    AppendI16(out, 0);
    AppendI16(out, 0);
    AppendI16(out, s.ExtentX);
    AppendI16(out, s.ExtentY);
    AppendLE16(out, static_cast<std::uint32_t>(s.Inch));
    AppendLE32(out, 0);
    std::uint32_t checksum = 0;
    for (std::size_t i = 0; i < 10; ++i)
        checksum ^=
            static_cast<std::uint8_t>(out[start + 2 * i]) |
            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(out[start + 2 * i + 1])) << 8);
    AppendLE16(out, checksum);
    AppendLE16(out, 1);      // memory metafile
    AppendLE16(out, 9);      // header words
    AppendLE16(out, 0x0300); // version
    AppendLE32(out, static_cast<std::uint32_t>(words));
    AppendLE16(out, ObjectCount);
    AppendLE32(out, std::max<std::uint32_t>(s.MaxRecordWords, 3));
    AppendLE16(out, 0);
    out += s.Records;
    AppendLE32(out, 3);
    AppendLE16(out, META_EOF);
}

} // namespace vintrel
