// Enhanced metafile records (MS-EMF 2.3). Logical coordinates are device pixels times a
// whole factor, brought back to pixels by the world transform, so outlines keep sub-pixel
// precision at any resolution. (A window/viewport mapping would do the same for GDI, but some
// readers then leave pen widths unscaled.)
#include "metafile/MetafileInternal.h"

#include "metafile/MetafileCanvas.h"
#include <vintrel/output/OutputError.h>
#include <vintrel/render/PDFBitmap.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace vintrel {

namespace {

// Record type numbers for the only EMF records this canvas writes; each record starts with its
// type and its byte size as two little-endian 32-bit fields.
enum : std::uint32_t {
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_EOF = 14,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_MOVETOEX = 27,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SETMITERLIMIT = 58,
    EMR_SELECTCLIPPATH = 67,
    EMR_STRETCHDIBITS = 81,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_EXTCREATEPEN = 95,
    EMR_ALPHABLEND = 114,
};

// Stock object handles. Selecting one takes the private brush or pen out of the DC before that
// object is deleted or a SaveDC is written.
constexpr std::uint32_t StockWhiteBrush = 0x80000000u;
constexpr std::uint32_t StockBlackPen = 0x80000007u;
// The only private object handles. At most one brush and one pen exist at a time, each recreated
// under the same handle when its look changes; this is why the header declares a handle count of
// 3.
constexpr std::uint32_t BrushHandle = 1;
constexpr std::uint32_t PenHandle = 2;
// Region modes for SELECTCLIPPATH: AND intersects the path with the clip in force, COPY replaces
// that clip.
constexpr std::uint32_t RgnAnd = 1;
constexpr std::uint32_t RgnCopy = 5;
// Header bytes as WriteTo lays them out: 8 for type and size, 16 bounds, 16 frame, 20 for
// signature through handle counts, 12 for the description and palette, 16 for the device and
// millimetre sizes, 12 for the pixel format and OpenGL fields, 8 micrometres: 108 in all.
constexpr std::uint32_t HeaderSize = 108;
// The end record is five 32-bit fields: type, size, palette entry count, palette offset and the
// repeated size.
constexpr std::uint32_t EOFSize = 20;
// Points per polyline or Bézier record; longer runs continue in the next record.
constexpr std::size_t MaxBatchPoints = 8190;

// Everything EXTCREATEPEN writes that can vary. UsePen builds one of these and compares it with
// the emitted one, and creates a new pen only when they differ.
struct TPenKey
{
    std::uint32_t Style = 0;
    // Pen width in logical units: 1 for a cosmetic pen, otherwise at most 2^30.
    std::int32_t Width = 0;
    TColor Color = 0;
    // User dash entries in logical units, alternating dash and gap, with an even count.
    std::vector<std::uint32_t> Dash;
    friend bool operator==(const TPenKey&, const TPenKey&) = default;
};

} // namespace

// Holds the record body and a model of what those records have set in the reader's DC, so that
// unchanged pens, brushes, fill modes and clips are not written again.
struct TEMFCanvas::TState
{
    // Every record after the header; WriteTo puts the header before it and the end record after
    // it.
    std::string Records;
    // Records in Records only. The header's record count adds 2, for the header and the end
    // record.
    std::uint32_t Count = 0;
    TPDFOutputMeter* Meter = nullptr;
    // Logical units per device pixel, 1 to 16, chosen by the constructor. Every coordinate written
    // goes through L.
    double K = 16;
    double Dpi = 72;
    int Width = 1;
    int Height = 1;

    // What the records have put in force so far.
    struct TEmitted
    {
        // Exists means the handle holds a live object; Selected means it is selected in the DC
        // rather than the stock object.
        bool PenExists = false;
        bool PenSelected = false;
        TPenKey Pen;
        bool BrushExists = false;
        bool BrushSelected = false;
        TColor Brush = 0;
        // 0 means unknown, so the next SetPolyFill always writes the mode.
        int PolyFill = 0;
        // -1 means unknown, so the next miter-joined pen always writes its limit.
        std::int64_t Miter = -1;
        // The clip chain applied inside the current SaveDC; null when the DC is unclipped.
        std::shared_ptr<const TMetaClipNode> Clip;
    };
    TEmitted E;
    // A snapshot taken by PushMark: the record length, the record count and the emitted state, so
    // PopMark can drop everything written since.
    struct TMark
    {
        std::size_t Size;
        std::uint32_t Count;
        TEmitted E;
    };
    std::vector<TMark> Marks;

    // Scratch, kept between paths so that records are built without allocating.
    std::vector<std::int32_t> Batch;
    TPenKey PenScratch;
    std::vector<const TMetaClipNode*> ClipChain;

    // Writes the type and a zero size and returns the record's offset, which End needs to patch
    // the size. Every Begin must be matched by one End before the next Begin.
    std::size_t Begin(std::uint32_t type)
    {
        const std::size_t at = Records.size();
        AppendLE32(Records, type);
        AppendLE32(Records, 0);
        return at;
    }
    // Patches the record size as the bytes written since Begin, counts the record, and checks both
    // limits against the whole file.
    void End(std::size_t at)
    {
        const std::size_t size = Records.size() - at;
        // Record sizes and the file size are 32-bit fields; the whole file must fit them.
        if (size > std::numeric_limits<std::uint32_t>::max() ||
            Records.size() + HeaderSize + EOFSize > std::numeric_limits<std::uint32_t>::max())
            throw EOutputError("The page gives an EMF larger than 4 GB");
        StoreLE32(Records, at + 4, static_cast<std::uint32_t>(size));
        ++Count;
        // The file holds the header and the end record besides. Past the budget the page
        // fails: the records are not worth their memory any more.
        if (!Meter->Fits(std::uint64_t{Count} + 2, HeaderSize + Records.size() + EOFSize))
            std::string().swap(Records);
    }
    // A record that is only 32-bit values. For example, Simple(EMR_SAVEDC, {}) writes an 8-byte
    // record.
    void Simple(std::uint32_t type, std::initializer_list<std::uint32_t> values)
    {
        const std::size_t at = Begin(type);
        for (std::uint32_t v : values)
            AppendLE32(Records, v);
        End(at);
    }
    // Logical units from device pixels. For example, with K = 16, 10.3 px gives 164.8, which
    // rounds to 165.
    std::int32_t L(double v) const
    {
        return static_cast<std::int32_t>(std::lround(ClampCoordinate(v) * K));
    }
    // A bounds rectangle in device pixels, rounded outward so it covers fractional extents. For
    // example, 2.4..7.6 becomes 2..8.
    void AppendBounds(double x0, double y0, double x1, double y1)
    {
        AppendI32(Records, static_cast<std::int32_t>(std::floor(ClampCoordinate(x0))));
        AppendI32(Records, static_cast<std::int32_t>(std::floor(ClampCoordinate(y0))));
        AppendI32(Records, static_cast<std::int32_t>(std::ceil(ClampCoordinate(x1))));
        AppendI32(Records, static_cast<std::int32_t>(std::ceil(ClampCoordinate(y1))));
    }

    // Writes Batch as one poly record. The 16-bit variant is used only when every coordinate fits
    // in int16, otherwise the 32-bit one. The bounds go back to pixels by dividing by K.
    void FlushBatch(std::uint32_t type16, std::uint32_t type32)
    {
        const std::size_t n = Batch.size() / 2;
        if (n == 0)
            return;
        bool small = true;
        // The bounding box starts at the first point, so an empty batch must have returned before
        // this line.
        std::int32_t x0 = Batch[0], y0 = Batch[1], x1 = Batch[0], y1 = Batch[1];
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t x = Batch[2 * i], y = Batch[2 * i + 1];
            small = small && x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        const std::uint32_t type = small ? type16 : type32;
        const std::size_t at = Begin(type);
        AppendBounds(x0 / K, y0 / K, x1 / K, y1 / K);
        AppendLE32(Records, static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < 2 * n; ++i) {
            if (small)
                AppendI16(Records, Batch[i]);
            else
                AppendI32(Records, Batch[i]);
        }
        // 16-bit points may leave the record two bytes short of a 32-bit boundary.
        if (Records.size() % 4 != 0)
            AppendLE16(Records, 0);
        End(at);
        // Cleared so that the next run starts empty.
        Batch.clear();
    }

    // BEGINPATH, the figures, ENDPATH.
    // BEGINPATH, the figures, ENDPATH. A figure with curves is written as one Bézier run, its
    // lines as Béziers with the control points on them: a record per change of kind costs more
    // than the two extra points.
    void PathRecords(const TPDFGenericShape& path)
    {
        Simple(EMR_BEGINPATH, {});
        // The kind held in Batch; a change of kind flushes the batch first, since one record
        // carries only one kind.
        int batchKind = 0; // 1 lines, 2 curves
        Batch.clear();
        auto flush = [&] {
            if (batchKind == 1)
                FlushBatch(EMR_POLYLINETO16, EMR_POLYLINETO);
            else if (batchKind == 2)
                FlushBatch(EMR_POLYBEZIERTO16, EMR_POLYBEZIERTO);
            batchKind = 0;
        };
        const auto commands = path.Commands();
        bool curved = false;
        // The current point, the start of any line that is turned into a Bézier. It stays at the
        // origin until a MoveTo.
        TPDFPoint last{0, 0};
        auto curve = [&](const TPDFPoint& a, const TPDFPoint& b, const TPDFPoint& c) {
            // Flushes when the batch holds lines, or when three more points would pass
            // MaxBatchPoints.
            if (batchKind != 2 || Batch.size() / 2 + 3 > MaxBatchPoints)
                flush();
            batchKind = 2;
            for (const TPDFPoint* q : {&a, &b, &c}) {
                Batch.push_back(L(q->x));
                Batch.push_back(L(q->y));
            }
            last = c;
        };
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const TShapeCommand& c = commands[i];
            switch (c.Kind) {
            case TShapeCommandKind::MoveTo:
                flush();
                // MOVETOEX carries signed coordinates, so the int32 bit pattern goes through the
                // unsigned parameter unchanged.
                Simple(EMR_MOVETOEX, {static_cast<std::uint32_t>(L(c.Points[0].x)),
                                      static_cast<std::uint32_t>(L(c.Points[0].y))});
                last = c.Points[0];
                curved = false;
                // Looks ahead to the next MoveTo. A figure with any curve has all its lines
                // written as Béziers, even the lines before its first curve.
                for (std::size_t j = i + 1;
                     j < commands.size() && commands[j].Kind != TShapeCommandKind::MoveTo; ++j)
                    curved = curved || commands[j].Kind == TShapeCommandKind::CurveTo;
                break;
            case TShapeCommandKind::LineTo: {
                const TPDFPoint& p = c.Points[0];
                if (curved) {
                    // Control points at one and two thirds of the segment. For example, a line
                    // from (0,0) to (3,6) gets the controls (1,2) and (2,4).
                    curve({last.x + (p.x - last.x) / 3, last.y + (p.y - last.y) / 3},
                          {last.x + 2 * (p.x - last.x) / 3, last.y + 2 * (p.y - last.y) / 3}, p);
                    break;
                }
                // A line run flushes only when it is full, at exactly MaxBatchPoints points.
                if (batchKind != 1 || Batch.size() / 2 >= MaxBatchPoints)
                    flush();
                batchKind = 1;
                Batch.push_back(L(p.x));
                Batch.push_back(L(p.y));
                last = p;
                break;
            }
            case TShapeCommandKind::CurveTo:
                curve(c.Points[0], c.Points[1], c.Points[2]);
                break;
            case TShapeCommandKind::ClosePath:
                // The pending points are written first, so CLOSEFIGURE follows the figure's last
                // point.
                flush();
                Simple(EMR_CLOSEFIGURE, {});
                break;
            // Other command kinds write nothing.
            default:
                break;
            }
        }
        flush();
        Simple(EMR_ENDPATH, {});
    }

    // Open figures are drawn straight with the pen (POLYLINE, POLYBEZIER: no path bracket, so
    // no reader can take them for closed ones); the closed figures are gathered in `closed`.
    void OpenFigures(const TPDFGenericShape& path, TPDFGenericShape& closed)
    {
        // closed is reused between calls, so it is cleared before it is filled.
        closed.Clear();
        const auto commands = path.Commands();
        std::size_t i = 0;
        while (i < commands.size()) {
            std::size_t j = i + 1;
            // A figure runs up to the next MoveTo or ClosePath.
            while (j < commands.size() && commands[j].Kind != TShapeCommandKind::MoveTo &&
                   commands[j].Kind != TShapeCommandKind::ClosePath)
                ++j;
            // A figure ended by ClosePath is copied to closed with its ClosePath. Scanning resumes
            // after the ClosePath.
            if (j < commands.size() && commands[j].Kind == TShapeCommandKind::ClosePath) {
                for (std::size_t k = i; k <= j; ++k)
                    closed.AddCommand(commands[k]);
                i = j + 1;
                continue;
            }
            // Only open figures that begin with a MoveTo and have at least one more command are
            // stroked. A lone MoveTo, or commands after a ClosePath without a new MoveTo, draw
            // nothing here.
            if (commands[i].Kind == TShapeCommandKind::MoveTo && j > i + 1)
                OpenFigure(commands.subspan(i, j - i));
            i = j;
        }
    }

    // POLYLINE and POLYBEZIER take their start point as the first point. A batch therefore holds 1
    // + n line points, or 1 + 3n Bézier points.
    void OpenFigure(std::span<const TShapeCommand> figure)
    {
        bool curves = false;
        for (const TShapeCommand& c : figure)
            curves = curves || c.Kind == TShapeCommandKind::CurveTo;
        Batch.clear();
        TPDFPoint last = figure[0].Points[0];
        auto add = [&](const TPDFPoint& p) {
            Batch.push_back(L(p.x));
            Batch.push_back(L(p.y));
        };
        add(last);
        for (std::size_t k = 1; k < figure.size(); ++k) {
            const TShapeCommand& c = figure[k];
            // Checked before each command, so a Bézier batch is never left without room for a
            // whole segment. After the flush, add(last) repeats the end point as the start of the
            // next record.
            if (Batch.size() / 2 + 3 > MaxBatchPoints) {
                // The next record starts where this one ends.
                if (curves)
                    FlushBatch(EMR_POLYBEZIER16, EMR_POLYBEZIER);
                else
                    FlushBatch(EMR_POLYLINE16, EMR_POLYLINE);
                add(last);
            }
            if (c.Kind == TShapeCommandKind::CurveTo) {
                for (std::size_t n = 0; n < 3; ++n)
                    add(c.Points[n]);
                last = c.Points[2];
            } else if (c.Kind == TShapeCommandKind::LineTo) {
                const TPDFPoint& p = c.Points[0];
                if (curves) {
                    // A line as a Bézier with its control points on it.
                    add({last.x + (p.x - last.x) / 3, last.y + (p.y - last.y) / 3});
                    add({last.x + 2 * (p.x - last.x) / 3, last.y + 2 * (p.y - last.y) / 3});
                }
                add(p);
                last = p;
            }
        }
        if (curves)
            FlushBatch(EMR_POLYBEZIER16, EMR_POLYBEZIER);
        else
            FlushBatch(EMR_POLYLINE16, EMR_POLYLINE);
    }

    // The fill mode is written only when it changes. It applies both to FILLPATH and to turning a
    // path into a clip region.
    void SetPolyFill(int rule)
    {
        const int mode = rule == FillRuleNonZero ? 2 : 1; // WINDING : ALTERNATE
        if (E.PolyFill != mode) {
            Simple(EMR_SETPOLYFILLMODE, {static_cast<std::uint32_t>(mode)});
            E.PolyFill = mode;
        }
    }

    // Stock objects are selected before every SaveDC, so a RestoreDC never brings back an
    // object deleted since.
    void SelectStock()
    {
        // A stock object is selected only over a private one that is actually selected.
        if (E.PenSelected)
            Simple(EMR_SELECTOBJECT, {StockBlackPen});
        if (E.BrushSelected)
            Simple(EMR_SELECTOBJECT, {StockWhiteBrush});
        E.PenSelected = false;
        E.BrushSelected = false;
    }

    // After RestoreDC the DC is as it was at SaveDC. SelectStock had left stock objects selected
    // then, and the fill mode and miter limit are treated as unknown. The private handles still
    // exist, so the Exists flags are kept.
    void AfterRestore()
    {
        E.PenSelected = false;
        E.BrushSelected = false;
        E.PolyFill = 0;
        E.Miter = -1;
    }

    // Brings the records' clip to the chain in force: the unclipped state comes back, then the
    // chain is applied inside a SaveDC: its rectangles as one INTERSECTCLIPRECT (readers differ
    // on a second one at the same level), its other paths as clip paths.
    void SyncClip(const std::shared_ptr<const TMetaClipNode>& wanted)
    {
        // Compared by pointer: an equal chain held in a different node is written again.
        if (wanted == E.Clip)
            return;
        if (E.Clip != nullptr) {
            // RestoreDC with -1 undoes the single SaveDC of the previous clip, which brings back
            // the unclipped DC.
            Simple(EMR_RESTOREDC, {static_cast<std::uint32_t>(-1)});
            AfterRestore();
        }
        E.Clip.reset();
        if (!wanted)
            return;
        SelectStock();
        Simple(EMR_SAVEDC, {});
        bool haveRect = false;
        double rect[4] = {0, 0, 0, 0};
        std::vector<const TMetaClipNode*>& chain = ClipChain;
        chain.clear();
        // Chains are as deep as the content's q nesting, which the interpreter bounds.
        for (const TMetaClipNode* n = wanted.get(); n != nullptr; n = n->Parent.get()) {
            if (!n->IsRect) {
                chain.push_back(n);
                continue;
            }
            if (!haveRect) {
                std::copy(n->Rect, n->Rect + 4, rect);
                haveRect = true;
            } else {
                // Each further rectangle narrows the intersection.
                rect[0] = std::max(rect[0], n->Rect[0]);
                rect[1] = std::max(rect[1], n->Rect[1]);
                rect[2] = std::min(rect[2], n->Rect[2]);
                rect[3] = std::min(rect[3], n->Rect[3]);
            }
        }
        if (haveRect) {
            // Taking the max keeps right ≥ left and bottom ≥ top, so an empty intersection gives a
            // zero-size rectangle that clips everything.
            const std::int32_t x0 = L(rect[0]), y0 = L(rect[1]);
            Simple(EMR_INTERSECTCLIPRECT,
                   {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                    static_cast<std::uint32_t>(std::max(x0, L(rect[2]))),
                    static_cast<std::uint32_t>(std::max(y0, L(rect[3])))});
        }
        // The first clip path replaces the clip with COPY only when no rectangle has been set;
        // otherwise every path is ANDed.
        bool first = !haveRect;
        // The chain was collected from leaf to root, so iterating in reverse applies the outermost
        // clip path first.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            PathRecords((*it)->Path);
            SetPolyFill((*it)->Rule);
            Simple(EMR_SELECTCLIPPATH, {first ? RgnCopy : RgnAnd});
            first = false;
        }
        E.Clip = wanted;
    }

    // With a single brush handle, the same colour reuses it, selecting it if needed. A new colour
    // deselects the old brush, deletes it and recreates it.
    void UseBrush(TColor color)
    {
        if (E.BrushExists && E.Brush == color) {
            if (!E.BrushSelected) {
                Simple(EMR_SELECTOBJECT, {BrushHandle});
                E.BrushSelected = true;
            }
            return;
        }
        if (E.BrushExists) {
            if (E.BrushSelected)
                Simple(EMR_SELECTOBJECT, {StockWhiteBrush});
            Simple(EMR_DELETEOBJECT, {BrushHandle});
        }
        // Fields: the handle, the style, the colour and the hatch.
        Simple(EMR_CREATEBRUSHINDIRECT, {BrushHandle, 0 /* BS_SOLID */, color, 0});
        Simple(EMR_SELECTOBJECT, {BrushHandle});
        E.BrushExists = true;
        E.BrushSelected = true;
        E.Brush = color;
    }

    void UsePen(const TMetafileCanvas::TPen& pen);

    // One picture of width x height pixels onto the parallelogram of the three corners:
    // STRETCHDIBITS (24 bits) or ALPHABLEND (32 bits). An upright rectangle is written as it
    // is; anything else draws the picture's own pixel grid through a world transform.
    template <typename TBits>
    void Blit(const TPDFPoint corners[3], int width, int height, int bits, bool blend,
              std::uint8_t constantAlpha, bool perPixelAlpha, TBits&& appendBits)
    {
        const TPDFPoint& p0 = corners[0];
        const TPDFPoint& p1 = corners[1];
        const TPDFPoint& p2 = corners[2];
        // The fourth corner of the parallelogram. For example, p0 (10,20), p1 (110,20), p2 (10,70)
        // give (110,70); the bounds take all four corners.
        const double x3 = p1.x + p2.x - p0.x, y3 = p1.y + p2.y - p0.y;
        const double bx0 = std::min({p0.x, p1.x, p2.x, x3}), by0 = std::min({p0.y, p1.y, p2.y, y3});
        const double bx1 = std::max({p0.x, p1.x, p2.x, x3}), by1 = std::max({p0.y, p1.y, p2.y, y3});
        // The tolerance scales with the picture's extent, so large pages are not judged by an
        // absolute 1e-6.
        const double eps = 1e-6 * std::max(1.0, bx1 - bx0 + by1 - by0);
        // Upright means p1 lies straight to the right of p0 and p2 straight below it. A flipped or
        // rotated placement goes through the transform branch.
        const bool upright = std::abs(p1.y - p0.y) <= eps && std::abs(p2.x - p0.x) <= eps &&
                             p1.x > p0.x && p2.y > p0.y;
        std::int32_t dx, dy, dw, dh;
        if (upright) {
            dx = L(p0.x);
            dy = L(p0.y);
            // At least one logical unit, so that a sliver placement still draws.
            dw = std::max(1, L(p1.x) - dx);
            dh = std::max(1, L(p2.y) - dy);
        } else {
            // The picture's pixel grid straight onto the parallelogram in device pixels.
            Transform((p1.x - p0.x) / width, (p1.y - p0.y) / width, (p2.x - p0.x) / height,
                      (p2.y - p0.y) / height, ClampCoordinate(p0.x), ClampCoordinate(p0.y));
            // Under that transform one logical unit is one picture pixel, so the destination is
            // the picture's own size at the origin.
            dx = 0;
            dy = 0;
            dw = width;
            dh = height;
        }
        // Held in 32 bits. EmitPicture and EmitStencil compare the DIB size with MaxDIBBytes
        // before calling.
        const std::uint32_t bitsSize = static_cast<std::uint32_t>(
            DIBStride(static_cast<std::size_t>(width), bits) * static_cast<std::size_t>(height));
        if (blend) {
            const std::size_t at = Begin(EMR_ALPHABLEND);
            AppendBounds(bx0, by0, bx1, by1);
            AppendI32(Records, dx);
            AppendI32(Records, dy);
            AppendI32(Records, dw);
            AppendI32(Records, dh);
            // BLENDFUNCTION: AC_SRC_OVER, no flags, the constant alpha, AC_SRC_ALPHA or none.
            AppendByte(Records, 0);
            AppendByte(Records, 0);
            AppendByte(Records, constantAlpha);
            AppendByte(Records, perPixelAlpha ? 1 : 0);
            AppendI32(Records, 0);
            AppendI32(Records, 0);
            for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
                AppendFloat(Records, v);
            AppendLE32(Records, 0); // background colour
            AppendLE32(Records, 0); // DIB_RGB_COLORS
            // The offset of the bitmap info: 8 for type and size, 16 bounds, 16 destination, 4
            // blend function, 8 source origin, 24 transform, 4 colour, 4 usage, 16 offsets and
            // sizes, 8 source size: 108.
            AppendLE32(Records, 108);
            AppendLE32(Records, 40);
            // The bits follow the 40-byte bitmap info header: 108 + 40.
            AppendLE32(Records, 148);
            AppendLE32(Records, bitsSize);
            AppendI32(Records, width);
            AppendI32(Records, height);
            AppendBitmapInfo(Records, width, height, bits);
            appendBits(Records);
            End(at);
        } else {
            const std::size_t at = Begin(EMR_STRETCHDIBITS);
            AppendBounds(bx0, by0, bx1, by1);
            AppendI32(Records, dx);
            AppendI32(Records, dy);
            // The source origin is 0,0, and the source size is the whole picture.
            AppendI32(Records, 0);
            AppendI32(Records, 0);
            AppendI32(Records, width);
            AppendI32(Records, height);
            const auto bmiSize = static_cast<std::uint32_t>(40 + PaletteBytes(bits));
            // The offset of the bitmap info: 8 for type and size, 16 bounds, 24 destination
            // origin, source origin and source size, 16 offsets and sizes, 4 usage, 4 raster
            // operation, 8 destination size: 80.
            AppendLE32(Records, 80);
            AppendLE32(Records, bmiSize);
            AppendLE32(Records, 80 + bmiSize);
            AppendLE32(Records, bitsSize);
            AppendLE32(Records, 0);          // DIB_RGB_COLORS
            AppendLE32(Records, 0x00CC0020); // SRCCOPY
            AppendI32(Records, dw);
            AppendI32(Records, dh);
            AppendBitmapInfo(Records, width, height, bits);
            appendBits(Records);
            End(at);
        }
        // Brings back the 1/K scaling that every other record relies on.
        if (!upright)
            UnitTransform();
    }

    // The world transform as six floats, mapping logical units to device pixels.
    void Transform(double m11, double m12, double m21, double m22, double dx, double dy)
    {
        const std::size_t at = Begin(EMR_SETWORLDTRANSFORM);
        for (double v : {m11, m12, m21, m22, dx, dy})
            AppendFloat(Records, static_cast<float>(v));
        End(at);
    }
    // Logical units to device pixels.
    void UnitTransform() { Transform(1.0 / K, 0, 0, 1.0 / K, 0, 0); }
};

void TEMFCanvas::TState::UsePen(const TMetafileCanvas::TPen& pen)
{
    TPenKey& key = PenScratch;
    key.Dash.clear();
    key.Color = pen.Color;
    // The width in logical units; pen widths are in device pixels.
    const double width = pen.Width * K;
    // For example, with K = 16 a width of 0.05 px gives 0.8, which becomes a one-unit cosmetic
    // pen.
    if (width < 1.0) {
        // The thinnest line the device can draw (ISO 32000-1 8.4.3.2): a cosmetic pen.
        key.Style = 0; // PS_COSMETIC | PS_SOLID
        key.Width = 1;
    } else {
        static constexpr std::uint32_t caps[3] = {0x200, 0x000, 0x100};     // flat, round, square
        static constexpr std::uint32_t joins[3] = {0x2000, 0x0000, 0x1000}; // miter, round, bevel
        // 0x10000 makes the pen geometric, with the cap and join indexed by pen.Cap and pen.Join.
        // For example, round cap and round join give 0x10000 alone.
        key.Style = 0x10000u | caps[pen.Cap] | joins[pen.Join];
        // Rounded to whole logical units and capped at 2^30.
        key.Width = static_cast<std::int32_t>(std::min(std::lround(width), 1L << 30));
        if (!pen.Dash.empty()) {
            // PS_USERSTYLE entries alternate dash and gap from the start of each figure. A
            // phase is folded in by starting the pattern part-way; a zero-length entry keeps
            // dash and gap alternating where the cut falls.
            double total = 0;
            for (double d : pen.Dash)
                total += d;
            // The phase is folded into one period, and a negative phase is brought into [0,
            // total).
            double p = std::fmod(pen.DashPhase, total);
            if (p < 0)
                p += total;
            std::size_t i = 0;
            // Finds the entry the phase falls in and how far into it. For example, Dash {3,2} with
            // phase 4: p = 4 passes the 3-long dash, leaving i = 1 (a gap) and p = 1.
            while (i < pen.Dash.size() && p >= pen.Dash[i]) {
                p -= pen.Dash[i];
                ++i;
            }
            i %= pen.Dash.size();
            auto units = [&](double v) {
                return static_cast<std::uint32_t>(std::clamp(std::lround(v * K), 0L, 1L << 30));
            };
            // A phase that lands exactly on the start of a dash is a plain rotation of the
            // entries. For example, phase 5 of {3,2} gives {3,2}.
            if (p <= 0 && i % 2 == 0) {
                for (std::size_t j = 0; j < pen.Dash.size(); ++j)
                    key.Dash.push_back(units(pen.Dash[(i + j) % pen.Dash.size()]));
            } else {
                // When the cut falls in a gap, a zero-length dash keeps the first written entry in
                // a gap position.
                if (i % 2 == 1)
                    key.Dash.push_back(0);
                key.Dash.push_back(units(pen.Dash[i] - p));
                for (std::size_t j = 1; j < pen.Dash.size(); ++j)
                    key.Dash.push_back(units(pen.Dash[(i + j) % pen.Dash.size()]));
                // The part of the cut entry that the phase skipped ends the pattern. For {3,2} and
                // phase 4 this gives {0,1,3,1}: a total gap of 2 across the wrap, with a period of
                // 5.
                key.Dash.push_back(units(p));
                // An odd count is padded with a zero gap, keeping dash and gap alternating on
                // repetition.
                if (key.Dash.size() % 2 == 1)
                    key.Dash.push_back(0);
            }
            key.Style |= 7; // PS_USERSTYLE
        }
    }
    // The limit is written only for miter joins on geometric pens, rounded, at least 1, and only
    // when it differs from the last one written.
    if (pen.Join == 0 && key.Style != 0) {
        const std::int64_t miter = std::max<std::int64_t>(1, std::llround(pen.MiterLimit));
        if (E.Miter != miter) {
            Simple(EMR_SETMITERLIMIT, {static_cast<std::uint32_t>(miter)});
            E.Miter = miter;
        }
    }
    // The same key reuses the pen handle, which is selected again only if a stock pen replaced it.
    if (E.PenExists && E.Pen == key) {
        if (!E.PenSelected) {
            Simple(EMR_SELECTOBJECT, {PenHandle});
            E.PenSelected = true;
        }
        return;
    }
    if (E.PenExists) {
        if (E.PenSelected)
            Simple(EMR_SELECTOBJECT, {StockBlackPen});
        Simple(EMR_DELETEOBJECT, {PenHandle});
    }
    // The header fields come first: the handle and four zeros for the brush bitmap offsets and
    // sizes. Then come the style, width, brush style, colour, hatch, entry count and dash entries.
    const std::size_t at = Begin(EMR_EXTCREATEPEN);
    AppendLE32(Records, PenHandle);
    for (int i = 0; i < 4; ++i)
        AppendLE32(Records, 0); // no brush bitmap
    AppendLE32(Records, key.Style);
    AppendI32(Records, key.Width);
    AppendLE32(Records, 0); // BS_SOLID
    AppendLE32(Records, key.Color);
    AppendLE32(Records, 0);
    AppendLE32(Records, static_cast<std::uint32_t>(key.Dash.size()));
    for (std::uint32_t d : key.Dash)
        AppendLE32(Records, d);
    End(at);
    Simple(EMR_SELECTOBJECT, {PenHandle});
    E.PenExists = true;
    E.PenSelected = true;
    E.Pen = key;
}

// The constructor writes the records every page starts with: the unit world transform, the
// background and stretch modes, then a white fill of the whole page as a path.
TEMFCanvas::TEMFCanvas(int width, int height, double dpi, const TGDIPlusSettings& settings,
                       std::int64_t maxShadowArea)
    : TMetafileCanvas(width, height, settings, maxShadowArea), FState(std::make_unique<TState>())
{
    TState& s = *FState;
    s.Meter = &Meter();
    s.Width = Width();
    s.Height = Height();
    // A non-finite or non-positive resolution falls back to 1, and is used only for the header's
    // physical sizes.
    s.Dpi = std::isfinite(dpi) && dpi > 0 ? dpi : 1.0;
    const int side = std::max(s.Width, s.Height);
    // Logical units per pixel: as many as keep the page inside 16-bit points (the compact
    // records), at most 16; at least 1, with 32-bit points beyond 32,767 pixels.
    s.K = std::clamp(std::floor(32767.0 / side), 1.0, 16.0);
    // With K at least 1, this refuses sides above 1e9 pixels.
    if (static_cast<double>(side) * s.K > 1.0e9)
        throw EOutputError("The page is too large for an EMF at this resolution");
    s.UnitTransform();
    s.Simple(EMR_SETBKMODE, {1});         // TRANSPARENT: dash gaps stay empty
    s.Simple(EMR_SETSTRETCHBLTMODE, {4}); // HALFTONE
    // The page starts white.
    s.UseBrush(0x00FFFFFF);
    TPDFGenericShape page;
    page.AddMoveTo(0, 0);
    page.AddLineTo(s.Width, 0);
    page.AddLineTo(s.Width, s.Height);
    page.AddLineTo(0, s.Height);
    page.AddClosePath();
    s.PathRecords(page);
    // Paint records carry the whole page, 0..Width-1 by 0..Height-1, as their bounds.
    const std::size_t at = s.Begin(EMR_FILLPATH);
    s.AppendBounds(0, 0, s.Width - 1, s.Height - 1);
    s.End(at);
}

TEMFCanvas::~TEMFCanvas() = default;

// Paints a path in three steps: first the clip, then the brush and fill mode, then the pen. Paths
// without open figures take one FILLPATH, STROKEPATH or STROKEANDFILLPATH record.
void TEMFCanvas::EmitPath(const TPDFGenericShape& path, int rule, bool fill, bool stroke)
{
    // Queued glyphs are painted first, so they stay below this path as in the content order.
    FlushGlyphs();
    TState& s = *FState;
    s.SyncClip(Clip());
    if (fill) {
        s.UseBrush(FillColor());
        s.SetPolyFill(rule);
    }
    bool open = false;
    if (stroke) {
        s.UsePen(Pen());
        std::size_t moves = 0, closes = 0;
        for (const TShapeCommand& c : path.Commands()) {
            moves += c.Kind == TShapeCommandKind::MoveTo ? 1 : 0;
            closes += c.Kind == TShapeCommandKind::ClosePath ? 1 : 0;
        }
        // Counted over the whole path. For example, M L L Z M L has 2 moves and 1 close, so the
        // path is open.
        open = closes < moves;
    }
    auto paint = [&](const TPDFGenericShape& shape, std::uint32_t type) {
        s.PathRecords(shape);
        const std::size_t at = s.Begin(type);
        s.AppendBounds(0, 0, s.Width - 1, s.Height - 1);
        s.End(at);
    };
    if (!open) {
        paint(path,
              fill && stroke ? EMR_STROKEANDFILLPATH : (fill ? EMR_FILLPATH : EMR_STROKEPATH));
        return;
    }
    // With open figures, the whole path is filled first; the open figures are then stroked
    // straight, and the closed ones with one STROKEPATH.
    if (fill)
        paint(path, EMR_FILLPATH);
    s.OpenFigures(path, FClosedFigures);
    if (!FClosedFigures.Empty())
        paint(FClosedFigures, EMR_STROKEPATH);
}

// A text run of thousands of glyphs is flushed in parts of about this many commands.
constexpr std::size_t MaxGlyphCommands = 4096;

// Queues glyph outlines so that a run of glyphs with the same colour and clip is painted by one
// FILLPATH.
void TEMFCanvas::EmitGlyph(const TPDFGenericShape& path)
{
    // The size test runs before this glyph is added, so a batch can pass MaxGlyphCommands by one
    // glyph's commands.
    if (!FGlyphs.Empty() &&
        (FGlyphColor != FillColor() || FGlyphClip != Clip() || FGlyphs.Count() > MaxGlyphCommands))
        FlushGlyphs();
    if (FGlyphs.Empty()) {
        FGlyphColor = FillColor();
        FGlyphClip = Clip();
    }
    for (const TShapeCommand& c : path.Commands())
        FGlyphs.AddCommand(c);
}

// Paints the queued glyphs with the clip and colour they were queued under, always with the
// nonzero rule, then empties the queue.
void TEMFCanvas::FlushGlyphs()
{
    if (FGlyphs.Empty())
        return;
    TState& s = *FState;
    s.SyncClip(FGlyphClip);
    s.UseBrush(FGlyphColor);
    s.SetPolyFill(FillRuleNonZero);
    s.PathRecords(FGlyphs);
    const std::size_t at = s.Begin(EMR_FILLPATH);
    s.AppendBounds(0, 0, s.Width - 1, s.Height - 1);
    s.End(at);
    FGlyphs.Clear();
    // Reset so that the queue does not keep the clip chain alive.
    FGlyphClip.reset();
}

// GDI has no constant alpha for brushes. The path becomes a clip (inside SaveDC, so the clip in
// force comes back after) and a one-pixel picture of the colour is AlphaBlended over its box
// with the opacity as constant alpha: the shape stays vector, the colour exact.
bool TEMFCanvas::EmitAlphaFill(const TPDFGenericShape& path, int rule, double alpha)
{
    FlushGlyphs();
    TState& s = *FState;
    // The bounding box of every point, control points included; a Bézier stays inside the hull of
    // its points, so the box covers the curve.
    double box[4] = {0, 0, 0, 0};
    bool any = false;
    for (const TShapeCommand& c : path.Commands()) {
        const int count = c.Kind == TShapeCommandKind::CurveTo     ? 3
                          : c.Kind == TShapeCommandKind::ClosePath ? 0
                                                                   : 1;
        for (int i = 0; i < count; ++i) {
            const TPDFPoint& p = c.Points[static_cast<std::size_t>(i)];
            if (!any) {
                box[0] = box[2] = p.x;
                box[1] = box[3] = p.y;
                any = true;
            }
            box[0] = std::min(box[0], p.x);
            box[1] = std::min(box[1], p.y);
            box[2] = std::max(box[2], p.x);
            box[3] = std::max(box[3], p.y);
        }
    }
    // A path with no points, or an opacity that rounds to 0, paints nothing and still counts as
    // done.
    if (!any)
        return true;
    const std::uint8_t constant = UnitToByte(alpha);
    if (constant == 0)
        return true;
    s.SyncClip(Clip());
    // RestoreDC brings back the fill mode in force at SaveDC, so the modelled mode is set back to
    // match it.
    const int savedFill = s.E.PolyFill;
    s.Simple(EMR_SAVEDC, {});
    s.PathRecords(path);
    s.SetPolyFill(rule);
    // AND keeps the clip in force as well; COPY is used when the DC is unclipped.
    s.Simple(EMR_SELECTCLIPPATH, {s.E.Clip ? RgnAnd : RgnCopy});
    const TPDFPoint corners[3] = {{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}};
    const TColor color = FillColor();
    // A one-pixel 32-bit DIB stores blue, green, red, alpha. Its alpha is 255, so the opacity
    // comes only from the constant alpha.
    s.Blit(corners, 1, 1, 32, true, constant, false, [&](std::string& out) {
        AppendByte(out, ColorBlue(color));
        AppendByte(out, ColorGreen(color));
        AppendByte(out, ColorRed(color));
        AppendByte(out, 255);
    });
    s.Simple(EMR_RESTOREDC, {static_cast<std::uint32_t>(-1)});
    s.E.PolyFill = savedFill;
    return true;
}

bool TEMFCanvas::EmitPicture(const TPDFBitmap& picture, const TPDFPoint corners[3], double alpha)
{
    FlushGlyphs();
    const bool withAlpha = picture.Format() == TPDFPixelFormat::ARGB32;
    const std::uint8_t constant = UnitToByte(alpha);
    // Blending is used for pictures with alpha or for partial opacity; opaque pictures take
    // STRETCHDIBITS with the bit depth OpaquePictureBits picks.
    const bool blend = withAlpha || constant < 255;
    const int bits = blend ? 32 : OpaquePictureBits(picture);
    // Too large a DIB returns false before anything is written.
    if (DIBStride(static_cast<std::size_t>(picture.Width()), bits) *
            static_cast<std::size_t>(picture.Height()) >
        MaxDIBBytes)
        return false;
    if (constant == 0)
        return true;
    TState& s = *FState;
    s.SyncClip(Clip());
    s.Blit(corners, picture.Width(), picture.Height(), bits, blend, constant, withAlpha,
           [&](std::string& out) { AppendPictureBits(out, picture, bits); });
    return true;
}

bool TEMFCanvas::EmitStencil(const TPDFBitmap& mask, const TPDFPoint corners[3], double alpha)
{
    FlushGlyphs();
    // Only A8 masks are drawn: their alpha becomes per-pixel alpha on a 32-bit DIB coloured with
    // the fill colour. Other formats, or too large a DIB, return false.
    if (mask.Format() != TPDFPixelFormat::A8 ||
        DIBStride(static_cast<std::size_t>(mask.Width()), 32) *
                static_cast<std::size_t>(mask.Height()) >
            MaxDIBBytes)
        return false;
    const std::uint8_t constant = UnitToByte(alpha);
    if (constant == 0)
        return true;
    TState& s = *FState;
    s.SyncClip(Clip());
    const TColor color = FillColor();
    s.Blit(corners, mask.Width(), mask.Height(), 32, true, constant, true, [&](std::string& out) {
        AppendStencilBits(out, mask, ColorRed(color), ColorGreen(color), ColorBlue(color));
    });
    return true;
}

void TEMFCanvas::EmitRaster(const TMetaRect& rect, const std::uint8_t* rows, std::ptrdiff_t stride)
{
    FlushGlyphs();
    TState& s = *FState;
    // Raster blocks are placed unclipped, so any clip in force is undone first.
    s.SyncClip(nullptr);
    const int width = rect.X1 - rect.X0;
    const int height = rect.Y1 - rect.Y0;
    const TPDFPoint corners[3] = {{static_cast<double>(rect.X0), static_cast<double>(rect.Y0)},
                                  {static_cast<double>(rect.X1), static_cast<double>(rect.Y0)},
                                  {static_cast<double>(rect.X0), static_cast<double>(rect.Y1)}};
    // Opaque 24-bit pixels, written as an upright STRETCHDIBITS over the rectangle.
    s.Blit(corners, width, height, 24, false, 255, false,
           [&](std::string& out) { AppendRasterBits(out, rows, stride, width, height); });
}

void TEMFCanvas::PushMark()
{
    FlushGlyphs();
    TState& s = *FState;
    // Glyphs are flushed first, so the snapshot falls between whole records.
    s.Marks.push_back({s.Records.size(), s.Count, s.E});
}

void TEMFCanvas::PopMark(bool rewind)
{
    FlushGlyphs();
    TState& s = *FState;
    if (s.Marks.empty())
        return;
    // A spent budget has dropped the records the mark points into.
    if (rewind && !s.Meter->Spent()) {
        // Truncating the records and restoring the count and emitted state drops every record
        // since the mark, as if it had never been written.
        s.Records.resize(s.Marks.back().Size);
        s.Count = s.Marks.back().Count;
        s.E = s.Marks.back().E;
    }
    // The mark is removed whether or not the records were rewound.
    s.Marks.pop_back();
}

// Writes the header, the records and the end record to out. Glyphs still queued are painted first,
// and a spent budget throws instead of writing.
void TEMFCanvas::WriteTo(std::string& out)
{
    FlushGlyphs();
    if (Meter().Spent())
        throw EOutputError(Meter().Message("EMF"));
    const TState& s = *FState;
    // Counted in 64 bits, so the 4 GB test cannot wrap.
    const std::uint64_t bytes = std::uint64_t{HeaderSize} + s.Records.size() + EOFSize;
    if (bytes > std::numeric_limits<std::uint32_t>::max())
        throw EOutputError("The page gives an EMF larger than 4 GB");
    // The frame is the page's physical size in 0.01 mm; the reference device is the page at
    // the resolution, so its pixels are the records' device units.
    const double inchesW = s.Width / s.Dpi;
    const double inchesH = s.Height / s.Dpi;
    const double micrometresW = inchesW * 25400.0;
    const double micrometresH = inchesH * 25400.0;
    // Keeps the micrometre sizes inside int32; a NaN also fails here.
    if (!(micrometresW < 2.0e9 && micrometresH < 2.0e9))
        throw EOutputError("The page is too large for an EMF frame");
    out.reserve(out.size() + static_cast<std::size_t>(bytes));
    AppendLE32(out, EMR_HEADER);
    AppendLE32(out, HeaderSize);
    // Bounds in device pixels, inclusive.
    AppendI32(out, 0);
    AppendI32(out, 0);
    AppendI32(out, s.Width - 1);
    AppendI32(out, s.Height - 1);
    AppendI32(out, 0);
    AppendI32(out, 0);
    AppendI32(out, static_cast<std::int32_t>(std::lround(inchesW * 2540.0)));
    AppendI32(out, static_cast<std::int32_t>(std::lround(inchesH * 2540.0)));
    AppendLE32(out, 0x464D4520u); // " EMF"
    // The format version field.
    AppendLE32(out, 0x00010000u);
    AppendLE32(out, static_cast<std::uint32_t>(bytes));
    AppendLE32(out, s.Count + 2);
    AppendLE16(out, 3); // handle 0 is the metafile itself, then the brush and the pen
    AppendLE16(out, 0);
    AppendLE32(out, 0); // no description
    AppendLE32(out, 0);
    AppendLE32(out, 0); // no palette
    // The reference device in pixels, which match the records' device units.
    AppendI32(out, s.Width);
    AppendI32(out, s.Height);
    AppendI32(out,
              std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(inchesW * 25.4))));
    AppendI32(out,
              std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(inchesH * 25.4))));
    AppendLE32(out, 0); // no pixel format
    AppendLE32(out, 0);
    AppendLE32(out, 0); // not OpenGL
    // The sizes in micrometres.
    AppendI32(out, static_cast<std::int32_t>(std::lround(micrometresW)));
    AppendI32(out, static_cast<std::int32_t>(std::lround(micrometresH)));
    out += s.Records;
    // The end record: no palette entries, a palette offset of 16, then the record size repeated.
    AppendLE32(out, EMR_EOF);
    AppendLE32(out, EOFSize);
    AppendLE32(out, 0);
    AppendLE32(out, 16);
    AppendLE32(out, EOFSize);
}

} // namespace vintrel
