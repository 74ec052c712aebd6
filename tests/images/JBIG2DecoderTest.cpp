// JBIG2 decoding: streams built here with a small MQ encoder (T.88 Annex E encoder side, from
// the procedure descriptions), damaged variants of them, and the embedded streams of the
// shared corpus, whose decoded pages were checked against two reference renderers.
#include "jbig2/JBIG2Decoder.h"

#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PDFObject.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

using TBytes = std::vector<std::uint8_t>;

// ---- MQ encoder --------------------------------------------------------------------------

struct TQe
{
    // Probability estimate for the less probable symbol. NMPS and NLPS are the next state after
    // coding the more or less probable symbol, and Switch set means an LPS in this state flips the
    // context's MPS.
    std::uint32_t Qe;
    int NMPS, NLPS, Switch;
};
// Indexed by TContext::Index; each NMPS and NLPS entry lies within 0 to 46, so a context stays
// inside the table as it adapts.
constexpr TQe Qe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};

// Adaptive state of one context: its row in Qe and its current more probable symbol, both starting
// at 0.
struct TContext
{
    int Index = 0;
    int MPS = 0;
};

class TMQEncoder
{
public:
    TMQEncoder() { FOut.push_back(0); } // the byte before the first, dropped at the end

    // Codes bit d in context cx. FA is the interval width and FC its low end. An MPS renormalises
    // only when FA drops below 0x8000, while an LPS always does. When the reduced FA is smaller
    // than Qe the two sub-intervals swap, which is why both branches test FA < Qe.
    void Encode(TContext& cx, int d)
    {
        const TQe& q = Qe[cx.Index];
        FA -= q.Qe;
        if (d == cx.MPS) {
            if ((FA & 0x8000) == 0) {
                if (FA < q.Qe)
                    FA = q.Qe;
                else
                    FC += q.Qe;
                cx.Index = q.NMPS;
                Renormalise();
            } else {
                FC += q.Qe;
            }
        } else {
            if (FA < q.Qe)
                FC += q.Qe;
            else
                FA = q.Qe;
            if (q.Switch)
                cx.MPS ^= 1;
            cx.Index = q.NLPS;
            Renormalise();
        }
    }

    // Flushes the coder: sets as many low bits of FC as stay below FC + FA, pushes the last two
    // bytes, and appends the FF AC marker that ends the data, then drops the placeholder byte at
    // the front.
    TBytes Finish()
    {
        const std::uint32_t temp = FC + FA;
        FC |= 0xFFFF;
        if (FC >= temp)
            FC -= 0x8000;
        FC <<= FCT;
        ByteOut();
        FC <<= FCT;
        ByteOut();
        // No second FF is added when the last byte is already FF, so the data never ends FF FF AC.
        if (FOut.back() != 0xFF)
            FOut.push_back(0xFF);
        FOut.push_back(0xAC);
        return TBytes(FOut.begin() + 1, FOut.end());
    }

private:
    // Doubles FA and FC until bit 15 of FA is set again; FCT counts shifts, so a byte goes out
    // after every 8, or 7 after an FF.
    void Renormalise()
    {
        do {
            FA <<= 1;
            FC <<= 1;
            if (--FCT == 0)
                ByteOut();
        } while ((FA & 0x8000) == 0);
    }
    // After an FF only 7 bits go out, leaving room for a carry. Otherwise a carry in FC bit 27 is
    // first added into the last byte; if that turns it into FF, the next byte also gets only 7
    // bits.
    void ByteOut()
    {
        if (FOut.back() == 0xFF) {
            Emit7();
        } else if (FC < 0x8000000) {
            Emit8();
        } else {
            ++FOut.back();
            if (FOut.back() == 0xFF) {
                FC &= 0x7FFFFFF;
                Emit7();
            } else {
                Emit8();
            }
        }
    }
    // Pushes the byte at FC bits 20 and up, keeps the low 20 bits and reloads the counter with 7;
    // Emit8 does the same at bit 19 with 8.
    void Emit7()
    {
        FOut.push_back(static_cast<std::uint8_t>(FC >> 20));
        FC &= 0xFFFFF;
        FCT = 7;
    }
    void Emit8()
    {
        FOut.push_back(static_cast<std::uint8_t>(FC >> 19));
        FC &= 0x7FFFF;
        FCT = 8;
    }

    // Coded bytes, with a placeholder at index 0 so back() always exists for the carry and FF
    // checks.
    TBytes FOut;
    std::uint32_t FA = 0x8000;
    std::uint32_t FC = 0;
    // The first byte goes out after 12 shifts; later bytes after 8, or 7.
    int FCT = 12;
};

// Integer encoding of T.88 A.2, the inverse of the decoding procedure.
struct TIntEncoder
{
    // prev in Put stays within 1 to 511, so 512 contexts cover every value.
    std::array<TContext, 512> Cx{};
    // Writes a sign bit, a prefix of 1s closed by a 0 that picks a range, then magnitude minus the
    // range's low end in that range's bit count. Example, 5: sign 0, too big for [0, 4), prefix 1
    // 0, then 1 in 4 bits, 0001. oob writes sign 1 with magnitude 0, a pattern no integer value
    // produces.
    void Put(TMQEncoder& mq, std::int64_t value, bool oob = false)
    {
        unsigned prev = 1;
        auto bit = [&](int d) {
            mq.Encode(Cx[prev], d);
            // prev starts at 1 and collects bits; once it reaches 256 only its low 8 bits plus bit
            // 8 are kept, so it keeps indexing Cx.
            prev = prev < 256 ? (prev << 1) | static_cast<unsigned>(d)
                              : (((prev << 1) | static_cast<unsigned>(d)) & 511) | 256;
        };
        const std::uint64_t magnitude = oob ? 0 : static_cast<std::uint64_t>(value < 0 ? -value : value);
        bit(oob || value < 0 ? 1 : 0);
        struct TRange
        {
            int PrefixOnes;
            int Bits;
            std::uint64_t Low;
        };
        const TRange ranges[] = {{0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
        for (const TRange& r : ranges) {
            // The last range has no upper bound and no closing 0; magnitudes from 4436 up, which
            // is 340 + 4096, all land there.
            if (r.PrefixOnes < 5 && magnitude >= r.Low + (std::uint64_t{1} << r.Bits))
                continue;
            for (int i = 0; i < r.PrefixOnes; ++i)
                bit(1);
            if (r.PrefixOnes < 5)
                bit(0);
            const std::uint64_t v = magnitude - r.Low;
            for (int i = r.Bits - 1; i >= 0; --i)
                bit(static_cast<int>((v >> i) & 1));
            return;
        }
    }
};

// ---- Bitmaps and generic region contexts, written from the template pictures ---------------

struct TBitmap
{
    // Pixels hold 0 or 1; Get returns 0 outside the bitmap, which the contexts and typical
    // prediction rely on at the edges and above row 0.
    int W = 0;
    int H = 0;
    std::vector<int> Pixels;
    TBitmap(int w, int h) : W(w), H(h), Pixels(static_cast<std::size_t>(w * h), 0) {}
    int Get(int x, int y) const
    {
        return x < 0 || y < 0 || x >= W || y >= H ? 0 : Pixels[static_cast<std::size_t>(y * W + x)];
    }
    void Set(int x, int y, int v) { Pixels[static_cast<std::size_t>(y * W + x)] = v; }
};

struct TAT
{
    int X, Y;
};

// Context of pixel (x, y): the template's pixels, nearest first in the low bits.
std::uint32_t GenericContext(const TBitmap& b, int templ, const std::array<TAT, 4>& at, int x, int y)
{
    struct TPix
    {
        int X, Y;
    };
    std::vector<TPix> pixels;
    auto add = [&](std::initializer_list<TPix> list) { pixels.insert(pixels.end(), list); };
    // Listed from bit 0 upwards.
    switch (templ) {
    case 0:
        add({{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {at[0].X, at[0].Y}, {2, -1}, {1, -1}, {0, -1}, {-1, -1},
             {-2, -1}, {at[1].X, at[1].Y}, {at[2].X, at[2].Y}, {1, -2}, {0, -2}, {-1, -2}, {at[3].X, at[3].Y}});
        break;
    case 1:
        add({{-1, 0}, {-2, 0}, {-3, 0}, {at[0].X, at[0].Y}, {2, -1}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1},
             {2, -2}, {1, -2}, {0, -2}, {-1, -2}});
        break;
    case 2:
        add({{-1, 0}, {-2, 0}, {at[0].X, at[0].Y}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {1, -2}, {0, -2},
             {-1, -2}});
        break;
    default:
        add({{-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {at[0].X, at[0].Y}, {1, -1}, {0, -1}, {-1, -1}, {-2, -1},
             {-3, -1}});
        break;
    }
    std::uint32_t ctx = 0;
    // Pixel i becomes bit i, so the pixel to the left, (-1, 0), is bit 0.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ctx |= static_cast<std::uint32_t>(b.Get(x + pixels[i].X, y + pixels[i].Y)) << i;
    return ctx;
}

// Codes b row by row into mq with cx indexed by GenericContext. cx carries over between calls, so
// bitmaps coded with one cx share adaptive state, as the dictionary symbols and halftone bitplanes
// do.
void EncodeGeneric(TMQEncoder& mq, std::vector<TContext>& cx, const TBitmap& b, int templ,
                   const std::array<TAT, 4>& at, bool tpgdon)
{
    // One fixed context index per template for the row-repeat flag, kept apart from the pixel
    // contexts.
    constexpr std::uint32_t sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
    int ltp = 0;
    for (int y = 0; y < b.H; ++y) {
        // With typical prediction each row starts with a flag saying whether it repeats the row
        // above, coded as a change from the previous flag. In TestPicture, row 14 codes 1, rows 15
        // to 17 code 0, and a repeated row codes no pixels.
        if (tpgdon) {
            bool same = true;
            for (int x = 0; x < b.W; ++x)
                same = same && b.Get(x, y) == b.Get(x, y - 1);
            mq.Encode(cx[sltp[templ]], (same ? 1 : 0) ^ ltp);
            ltp = same ? 1 : 0;
            if (same)
                continue;
        }
        for (int x = 0; x < b.W; ++x)
            mq.Encode(cx[GenericContext(b, templ, at, x, y)], b.Get(x, y));
    }
}

// ---- Segments ----------------------------------------------------------------------------

void Put32(TBytes& out, std::uint32_t v)
{
    // Big-endian, most significant byte first.
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Header: 4-byte number, type byte, the referred-to count in the top three bits of one byte, one
// byte per referred-to segment, page byte and 4-byte data length, then the data. Without
// references the header is 11 bytes, and with one it is 12, which the tests below patch by offset.
TBytes Segment(std::uint32_t number, int type, std::vector<std::uint8_t> refs, int page, const TBytes& data,
               bool unknownLength = false)
{
    TBytes out;
    Put32(out, number);
    out.push_back(static_cast<std::uint8_t>(type));
    out.push_back(static_cast<std::uint8_t>(refs.size() << 5));
    out.insert(out.end(), refs.begin(), refs.end());
    out.push_back(static_cast<std::uint8_t>(page));
    Put32(out, unknownLength ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Page information: width, height, two zero fields, flags byte and a 2-byte striping field, as
// segment 0 of type 48 on page 1.
TBytes PageInfo(std::uint32_t width, std::uint32_t height, int flags = 0, std::uint16_t striping = 0)
{
    TBytes d;
    Put32(d, width);
    Put32(d, height);
    Put32(d, 0);
    Put32(d, 0);
    d.push_back(static_cast<std::uint8_t>(flags));
    d.push_back(static_cast<std::uint8_t>(striping >> 8));
    d.push_back(static_cast<std::uint8_t>(striping));
    return Segment(0, 48, {}, 1, d);
}

// The 17-byte region header: width, height, x, y and the external combination operator, so the
// operator sits 16 bytes into a region's data.
TBytes RegionInfo(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y, int op = 0)
{
    TBytes d;
    Put32(d, w);
    Put32(d, h);
    Put32(d, x);
    Put32(d, y);
    d.push_back(static_cast<std::uint8_t>(op));
    return d;
}

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes out;
    for (const TBytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TBitmap TestPicture(int w, int h)
{
    // Rectangles, a diagonal, repeated rows (for typical prediction) and some scatter.
    TBitmap b(w, h);
    // Fixed seed, so every call with the same size gives the same picture.
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Linear congruential step; bits 16 and up pick about one pixel in eleven as scatter.
            seed = seed * 1103515245 + 12345;
            int v = (x > 3 && x < 15 && y > 2 && y < 12) || x == y || ((seed >> 16) % 11 == 0);
            // Rows 14 to 17 copy row 13, so typical prediction has repeated rows to skip.
            if (y >= 14 && y < 18)
                v = b.Get(x, 13);
            b.Set(x, y, v);
        }
    return b;
}

// The page as the filter hands it on: rows of packed bits, 0 for black.
TBytes FilterRows(const TBitmap& b)
{
    // Rows round up to whole bytes: 37 pixels give a stride of 5. Rows start all white (FF), and
    // each black pixel clears its bit, most significant bit first.
    const std::size_t stride = static_cast<std::size_t>((b.W + 7) / 8);
    TBytes out(stride * static_cast<std::size_t>(b.H), 0xFF);
    for (int y = 0; y < b.H; ++y)
        for (int x = 0; x < b.W; ++x)
            if (b.Get(x, y))
                out[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] &=
                    static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
    return out;
}

void ExpectPage(const TJBIG2Page& page, const TBitmap& want, const std::string& what)
{
    ASSERT_EQ(page.Width, want.W) << what;
    ASSERT_EQ(page.Height, want.H) << what;
    const TBytes expected = FilterRows(want);
    ASSERT_EQ(page.Data.size(), expected.size()) << what;
    const std::size_t stride = static_cast<std::size_t>((want.W + 7) / 8);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Padding bits in the last byte of a row are not compared. For a width of 37, 37 % 8 = 5
        // gives mask F8, keeping the five real pixels.
        std::uint8_t mask = 0xFF;
        if (i % stride == stride - 1 && want.W % 8)
            mask = static_cast<std::uint8_t>(0xFF << (8 - want.W % 8));
        ASSERT_EQ(page.Data[i] & mask, expected[i] & mask) << what << " row " << i / stride;
    }
}

TBytes GenericRegionSegment(std::uint32_t number, const TBitmap& b, int templ, const std::array<TAT, 4>& at,
                            bool tpgdon, std::uint32_t x = 0, std::uint32_t y = 0, int type = 38)
{
    TMQEncoder mq;
    // A new coder and 1 << 16 fresh contexts per region, so each region decodes on its own.
    std::vector<TContext> cx(std::size_t{1} << 16);
    EncodeGeneric(mq, cx, b, templ, at, tpgdon);
    TBytes d = RegionInfo(static_cast<std::uint32_t>(b.W), static_cast<std::uint32_t>(b.H), x, y);
    // Template in bits 1 and 2, typical prediction in bit 3; bit 0 stays clear, so the region is
    // arithmetic-coded.
    d.push_back(static_cast<std::uint8_t>((templ << 1) | (tpgdon ? 8 : 0)));
    // Template 0 carries four AT pairs and the others one, each written as two signed bytes.
    for (int i = 0; i < (templ == 0 ? 4 : 1); ++i) {
        d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(at[static_cast<std::size_t>(i)].X)));
        d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(at[static_cast<std::size_t>(i)].Y)));
    }
    const TBytes coded = mq.Finish();
    d.insert(d.end(), coded.begin(), coded.end());
    return Segment(number, type, {}, 1, d);
}

// A symbol dictionary of three symbols (all exported) and a text region drawing two of them
// three times.
struct TTextFixture
{
    TBytes Dictionary;
    TBytes Text;
    TBitmap Expected{20, 8};
};

// 0xFF keeps ID 0 for the first instance; any other value replaces it, as the damaged-stream test
// does with 3, past the last symbol.
TTextFixture TextFixture(std::uint8_t idOverride = 0xFF)
{
    TBitmap a(5, 4);
    TBitmap b(3, 4);
    TBitmap c(2, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            a.Set(x, y, x == 0 || y == 3 || x == y);
            if (x < 3)
                b.Set(x, y, (x + y) % 2);
            if (x < 2)
                c.Set(x, y, 1);
        }
    TTextFixture f;
    {
        // Flags: arithmetic, template 0; nominal AT; 3 exported, 3 new symbols.
        TBytes d = {0x00, 0x00, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
        Put32(d, 3);
        Put32(d, 3);
        TMQEncoder mq;
        // Each integer kind has its own 512 contexts, while the three bitmaps share cx.
        TIntEncoder iadh, iadw, iaex;
        std::vector<TContext> cx(std::size_t{1} << 16);
        // The same positions as the eight signed bytes after the flags, so the decoder reads the
        // AT pixels this encoder used.
        const std::array<TAT, 4> at{{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}};
        iadh.Put(mq, 4);  // height class 4
        iadw.Put(mq, 5);  // symbol A, width 5
        EncodeGeneric(mq, cx, a, 0, at, false);
        iadw.Put(mq, -2); // symbol B, width 3
        EncodeGeneric(mq, cx, b, 0, at, false);
        iadw.Put(mq, -1); // symbol C, width 2
        EncodeGeneric(mq, cx, c, 0, at, false);
        iadw.Put(mq, 0, true); // end of the height class
        iaex.Put(mq, 0);       // no symbols skipped
        iaex.Put(mq, 3);       // all exported
        const TBytes coded = mq.Finish();
        d.insert(d.end(), coded.begin(), coded.end());
        f.Dictionary = Segment(1, 0, {}, 1, d);
    }
    {
        TBytes d = RegionInfo(20, 8, 0, 0);
        d.push_back(0x00);
        d.push_back(0x10); // top-left reference corner
        // Three symbol instances.
        Put32(d, 3);
        TMQEncoder mq;
        TIntEncoder iadt, iafs, iads;
        std::array<TContext, 4> iaid{}; // two-bit symbol IDs
        // The high bit of the ID is coded in context 1 and the low bit in context 2 or 3, chosen
        // by the high bit.
        auto putId = [&](int id) {
            mq.Encode(iaid[1], id >> 1);
            mq.Encode(iaid[static_cast<std::size_t>(2 | (id >> 1))], id & 1);
        };
        iadt.Put(mq, 0);  // initial strip T
        iadt.Put(mq, 2);  // strip at T = 2
        iafs.Put(mq, 1);  // first symbol at S = 1
        putId(idOverride == 0xFF ? 0 : idOverride);
        iads.Put(mq, 2);  // next at 1 + 4 + 2 = 7
        putId(1);
        iads.Put(mq, 1);  // next at 7 + 2 + 1 = 10
        putId(0);
        // Out-of-band S ends the strip, after all three instances.
        iads.Put(mq, 0, true);
        const TBytes coded = mq.Finish();
        d.insert(d.end(), coded.begin(), coded.end());
        // Text region referring to segment 1, the dictionary.
        f.Text = Segment(2, 6, {1}, 1, d);
    }
    // Symbols go on rows 2 to 5 at S positions 1, 7 and 10, the third again symbol A (ID 0).
    auto draw = [&](const TBitmap& s, int x0) {
        for (int y = 0; y < s.H; ++y)
            for (int x = 0; x < s.W; ++x)
                if (s.Get(x, y))
                    f.Expected.Set(x0 + x, 2 + y, 1);
    };
    draw(a, 1);
    draw(b, 7);
    draw(a, 10);
    return f;
}

// A pattern dictionary of 3 x 3 patterns of growing darkness and a halftone region whose 4 x 3
// grid (one cell every 3 pixels) picks them through Gray-coded bitplanes.
struct THalftoneFixture
{
    TBytes Patterns;
    TBytes Halftone;
    TBitmap Expected{12, 9};
};

THalftoneFixture HalftoneFixture(int grayMax = 3)
{
    // grayMax 3 gives four patterns, and therefore two bitplanes.
    const int count = grayMax + 1;
    std::vector<TBitmap> patterns;
    for (int i = 0; i < count; ++i) {
        TBitmap p(3, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                p.Set(x, y, i == 3 || (i >= 1 && x == 1 && y == 1) || (i == 2 && (x == 1 || y == 1)));
        patterns.push_back(p);
    }
    THalftoneFixture f;
    {
        // The patterns side by side in one bitmap 3 × count wide, coded as a single generic
        // region.
        TBitmap collective(3 * count, 3);
        for (int i = 0; i < count; ++i)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    collective.Set(3 * i + x, y, patterns[static_cast<std::size_t>(i)].Get(x, y));
        TBytes d = {0x00, 3, 3};
        Put32(d, static_cast<std::uint32_t>(grayMax));
        TMQEncoder mq;
        std::vector<TContext> cx(std::size_t{1} << 16);
        // AT pixel 0 at (-3, 0), one pattern width to the left.
        EncodeGeneric(mq, cx, collective, 0, {{{-3, 0}, {-3, -1}, {2, -2}, {-2, -2}}}, false);
        const TBytes coded = mq.Finish();
        d.insert(d.end(), coded.begin(), coded.end());
        f.Patterns = Segment(1, 16, {}, 1, d);
    }
    // Gray value of each grid cell, row m and column n.
    const int values[3][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}};
    {
        TBytes d = RegionInfo(12, 9, 0, 0);
        d.push_back(0x00); // arithmetic, template 0, no skipping, OR, white
        // Grid 4 cells wide and 3 high, with its origin at (0, 0).
        Put32(d, 4);
        Put32(d, 3);
        Put32(d, 0);
        Put32(d, 0);
        d.push_back(3); // grid vector (3, 0) in 1/256 pixels
        d.push_back(0);
        d.push_back(0);
        d.push_back(0);
        TMQEncoder mq;
        std::vector<TContext> cx(std::size_t{1} << 16);
        // Two bitplanes cover values 0 to 3; they are coded most significant first and share one
        // cx.
        for (int j = 1; j >= 0; --j) {
            TBitmap plane(4, 3);
            for (int m = 0; m < 3; ++m)
                for (int n = 0; n < 4; ++n) {
                    const int v = values[m][n];
                    // Gray code: value 2 becomes 3, bits 1 and 1; value 3 becomes 2, bits 1 and 0.
                    plane.Set(n, m, ((v ^ (v >> 1)) >> j) & 1);
                }
            EncodeGeneric(mq, cx, plane, 0, {{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}}, false);
        }
        const TBytes coded = mq.Finish();
        d.insert(d.end(), coded.begin(), coded.end());
        // Halftone region referring to segment 1, the pattern dictionary.
        f.Halftone = Segment(2, 22, {1}, 1, d);
    }
    // Cell (n, m) is drawn at (3n, 3m). With grayMax 2 the cells holding 3 have no pattern and
    // stay white.
    for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 4; ++n)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    if (values[m][n] < count && patterns[static_cast<std::size_t>(values[m][n])].Get(x, y))
                        f.Expected.Set(3 * n + x, 3 * m + y, 1);
    return f;
}

} // namespace

TEST(JBIG2Decoder, ArithmeticGenericRegionsInEveryTemplate)
{
    const TBitmap picture = TestPicture(37, 23);
    // Nominal AT positions for each template.
    const std::array<TAT, 4> nominal[4] = {{{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}},
                                           {{{3, -1}, {0, 0}, {0, 0}, {0, 0}}},
                                           {{{2, -1}, {0, 0}, {0, 0}, {0, 0}}},
                                           {{{2, -1}, {0, 0}, {0, 0}, {0, 0}}}};
    // Used for every template; templates 1 to 3 read only the first pair.
    const std::array<TAT, 4> moved{{{-5, 0}, {4, -2}, {-7, -1}, {1, -3}}};
    // 4 templates × 2 prediction settings × 2 AT sets: 16 streams, each decoded with empty
    // globals.
    for (int templ = 0; templ < 4; ++templ)
        for (bool tpgdon : {false, true})
            for (bool atMoved : {false, true}) {
                const auto& at = atMoved ? moved : nominal[templ];
                const TBytes stream = Concat({PageInfo(37, 23), GenericRegionSegment(1, picture, templ, at, tpgdon)});
                TJBIG2Page page;
                const std::string what = "template " + std::to_string(templ) + " tpgdon " + std::to_string(tpgdon) +
                                         " moved " + std::to_string(atMoved);
                ASSERT_TRUE(DecodeJBIG2(stream, {}, page)) << what;
                ExpectPage(page, picture, what);
            }
}

TEST(JBIG2Decoder, RegionsAreClippedAndCombinedOntoThePage)
{
    // A black page (default pixel 1) with the picture XORed at (30, 20): clipped at the edges.
    const TBitmap picture = TestPicture(37, 23);
    const std::array<TAT, 4> at{{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}};
    TBytes region = GenericRegionSegment(1, picture, 0, at, false, 30, 20);
    region[11 + 16] = 2; // external combination operator XOR
    const TBytes stream = Concat({PageInfo(40, 30, 0x04), region});
    TJBIG2Page page;
    ASSERT_TRUE(DecodeJBIG2(stream, {}, page));
    TBitmap want(40, 30);
    // Get is 0 outside the picture, so those pixels stay 1; only the 10 × 10 overlap from (30, 20)
    // to the page edge is flipped.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            want.Set(x, y, 1 ^ picture.Get(x - 30, y - 20));
    ExpectPage(page, want, "xor");
}

TEST(JBIG2Decoder, UnknownHeightPageGrowsWithStripesAndRegions)
{
    const TBitmap picture = TestPicture(16, 10);
    const std::array<TAT, 4> at{{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}};
    TBytes stripeEnd;
    Put32(stripeEnd, 24); // the last stripe ends at row 24
    // The second region has an unknown data length: it ends at FF AC and a row count.
    TBytes second = GenericRegionSegment(2, picture, 0, at, false, 0, 12);
    // Bytes 7 to 10 of a header without references are the length; they become FF FF FF FF. The
    // row count 10 is appended after the coded data, which already ends in FF AC from Finish.
    second.erase(second.begin() + 7, second.begin() + 11);
    const TBytes unknownLength = {0xFF, 0xFF, 0xFF, 0xFF};
    second.insert(second.begin() + 7, unknownLength.begin(), unknownLength.end());
    Put32(second, 10);
    // Height 0xFFFFFFFF leaves the height open. An end-of-stripe segment (type 50) and an
    // end-of-page segment (type 49) follow the two regions at y 0 and 12.
    const TBytes stream = Concat({PageInfo(16, 0xFFFFFFFF, 0, 0x8000 | 12), GenericRegionSegment(1, picture, 0, at, false),
                                  second, Segment(3, 50, {}, 1, stripeEnd), Segment(4, 49, {}, 1, {})});
    TJBIG2Page page;
    ASSERT_TRUE(DecodeJBIG2(stream, {}, page));
    // The last stripe ends at row 24, so the page has 25 rows; each region covers 10 of them.
    TBitmap want(16, 25);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 16; ++x)
            want.Set(x, y, picture.Get(x, y) | picture.Get(x, y - 12));
    ExpectPage(page, want, "striped");
}

TEST(JBIG2Decoder, MMRGenericRegion)
{
    // 8 x 2: a white row (V0), then white 2, black 4 in horizontal mode and V0 to the end.
    TBytes d = RegionInfo(8, 2, 0, 0);
    // Flags byte 0x01 selects MMR coding.
    d.push_back(0x01);
    d.push_back(0x97);
    d.push_back(0x70);
    TJBIG2Page page;
    ASSERT_TRUE(DecodeJBIG2(Concat({PageInfo(8, 2), Segment(1, 38, {}, 1, d)}), {}, page));
    // C3 is 11000011 in filter output: white 2, black 4, white 2, below an all-white first row.
    EXPECT_EQ(page.Data, TBytes({0xFF, 0xC3}));
}

TEST(JBIG2Decoder, TextRegionWithSymbolDictionaryHereOrInGlobals)
{
    const TTextFixture f = TextFixture();
    TJBIG2Page page;
    ASSERT_TRUE(DecodeJBIG2(Concat({PageInfo(20, 8), f.Dictionary, f.Text}), {}, page));
    ExpectPage(page, f.Expected, "one stream");
    // The dictionary in the globals, with page association 0.
    TBytes globalDictionary = f.Dictionary;
    // Byte 6 is the page association of a header without references.
    globalDictionary[6] = 0;
    ASSERT_TRUE(DecodeJBIG2(Concat({PageInfo(20, 8), f.Text}), globalDictionary, page));
    ExpectPage(page, f.Expected, "globals");
    // The stand-alone file format, sequential and random-access (all headers first, closed by
    // an end-of-file segment).
    const TBytes id = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    const TBytes pageInfo = PageInfo(20, 8);
    // A flags byte and the 4-byte page count 1; only the flags byte differs from the random-access
    // header below.
    const TBytes sequential = Concat({id, {0x01, 0, 0, 0, 1}, pageInfo, f.Dictionary, f.Text});
    ASSERT_TRUE(DecodeJBIG2(sequential, {}, page));
    ExpectPage(page, f.Expected, "sequential file");
    // head and tail split a segment at its header length, 11 bytes, or 12 for the text region's
    // one reference.
    auto head = [](const TBytes& seg, std::size_t n) { return TBytes(seg.begin(), seg.begin() + static_cast<long>(n)); };
    auto tail = [](const TBytes& seg, std::size_t n) { return TBytes(seg.begin() + static_cast<long>(n), seg.end()); };
    const TBytes randomAccess =
        Concat({id, {0x00, 0, 0, 0, 1}, head(pageInfo, 11), head(f.Dictionary, 11), head(f.Text, 12),
                Segment(3, 51, {}, 0, {}), tail(pageInfo, 11), tail(f.Dictionary, 11), tail(f.Text, 12)});
    ASSERT_TRUE(DecodeJBIG2(randomAccess, {}, page));
    ExpectPage(page, f.Expected, "random-access file");
}

TEST(JBIG2Decoder, HalftoneRegionDrawsPatternsByGrayValue)
{
    const THalftoneFixture f = HalftoneFixture();
    TJBIG2Page page;
    ASSERT_TRUE(DecodeJBIG2(Concat({PageInfo(12, 9), f.Patterns, f.Halftone}), {}, page));
    ExpectPage(page, f.Expected, "halftone");
}

TEST(JBIG2Decoder, DamagedStreamsFailCleanly)
{
    const TTextFixture f = TextFixture();
    const TBytes good = Concat({PageInfo(20, 8), f.Dictionary, f.Text});
    TBytes missingRef = f.Text;
    missingRef[6] = 9; // refers to segment 9, which does not exist
    // 65536 × 65536 pixels, over the default pixel budget.
    TBytes hugePage = PageInfo(0x10000, 0x10000);
    TBytes badRefCount = f.Text;
    badRefCount[5] = 5 << 5; // referred-to count 5 is reserved
    struct TCase
    {
        const char* Name;
        TBytes Data;
    };
    const std::vector<TCase> cases = {
        {"empty", {}},
        {"no page information", Concat({f.Dictionary, f.Text})},
        {"missing referred-to segment", Concat({PageInfo(20, 8), f.Dictionary, missingRef})},
        {"symbol ID out of range", Concat({PageInfo(20, 8), f.Dictionary, TextFixture(3).Text})},
        {"page over the pixel budget", hugePage},
        {"reserved referred-to count", Concat({PageInfo(20, 8), f.Dictionary, badRefCount})},
        {"gray value without a pattern",
         Concat({PageInfo(12, 9), HalftoneFixture(2).Patterns, HalftoneFixture(2).Halftone})},
        {"halftone referring to a symbol dictionary",
         Concat({PageInfo(12, 9), f.Dictionary, HalftoneFixture().Halftone})},
    };
    // Every failure must also leave page.Data empty.
    for (const TCase& c : cases) {
        TJBIG2Page page;
        EXPECT_FALSE(DecodeJBIG2(c.Data, {}, page)) << c.Name;
        EXPECT_TRUE(page.Data.empty()) << c.Name;
    }
    // A lower budget refuses the same page; a page of unknown height stops growing at it.
    TJBIG2Page budgeted;
    // A budget of 100 pixels against a page of 20 × 8 = 160.
    EXPECT_FALSE(DecodeJBIG2(good, {}, budgeted, 100));
    const TBitmap picture = TestPicture(16, 10);
    const std::array<TAT, 4> at{{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}};
    // A region at y 0x7FFFFF00 would grow a page of unknown height far past the budget.
    const TBytes farDown = Concat({PageInfo(16, 0xFFFFFFFF), GenericRegionSegment(1, picture, 0, at, false, 0, 0x7FFFFF00)});
    ASSERT_TRUE(DecodeJBIG2(farDown, {}, budgeted, 4096));
    // Growth stops at 4096 / 16 = 256 rows.
    EXPECT_EQ(budgeted.Height, 256);
    // Every truncation either decodes or fails; none may crash or hang (ASan runs this too).
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        TJBIG2Page page;
        const bool ok = DecodeJBIG2(std::span<const std::uint8_t>(good.data(), cut), {}, page);
        // At every cut, success and a non-empty page go together.
        EXPECT_EQ(ok, !page.Data.empty()) << cut;
    }
}

namespace {

// 64-bit FNV-1a over the page bytes, using that hash's offset basis and prime.
std::uint64_t Fnv1a(const TBytes& data)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint8_t b : data)
        h = (h ^ b) * 1099511628211ULL;
    return h;
}

} // namespace

// Pages decoded from the shared corpus; each hash is of output that matched the references
// byte for byte (or, where one reference fails, the other's extracted image).
TEST(JBIG2Decoder, CorpusStreamsDecodeAsTheReferencesDo)
{
    const std::filesystem::path corpus = PAGELIGHT_CORPUS_DIR;
    // The corpus path comes from a macro, and the test is skipped when that directory is absent.
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "no shared corpus";
    struct TCase
    {
        const char* File;
        int Object;
        std::uint64_t Hash;
    };
    // The four pdfjs files code one picture four ways (globals, refinement template 1,
    // Huffman text with refinement, arithmetic data without its trailing bytes).
    const TCase cases[] = {
        {"pdfium/bug_631912.pdf", 5, 3708744907444772975ULL},
        {"pdfjs/bitmap-p32-eof.pdf", 6, 10719786009505452074ULL},
        {"pdfjs/bitmap-refine-template1.pdf", 5, 10719786009505452074ULL},
        {"pdfjs/bitmap-symbol-texthuffrefineB15.pdf", 5, 10719786009505452074ULL},
        {"pdfjs/bitmap-trailing-7fff-stripped-harder.pdf", 5, 10719786009505452074ULL},
        {"pdfminer/contrib__pdf-with-jbig2.pdf", 6, 17221934426171466834ULL},
        {"pypdf/Seige_of_Vicksburg_Sample_OCR.pdf", 5, 13199886902949764652ULL},
    };
    for (const TCase& c : cases) {
        TPDFDocument document;
        ASSERT_TRUE(document.OpenFromFile((corpus / c.File).string())) << c.File;
        auto* stream = dynamic_cast<TPDFStream*>(document.GetObjectByNumber(c.Object));
        ASSERT_NE(stream, nullptr) << c.File;
        std::string globals;
        // Globals are the decoded /JBIG2Globals stream from DecodeParms; otherwise an empty span
        // is passed.
        if (TPDFDictionary* parms = stream->Dictionary->GetDictionary("DecodeParms"))
            if (TPDFStream* g = parms->GetStream("JBIG2Globals"))
                globals = g->GetDecodedData();
        // The raw, undecoded stream data is passed, so DecodeJBIG2 does the decoding the filter
        // would.
        const std::string& raw = stream->RawData;
        TJBIG2Page page;
        ASSERT_TRUE(DecodeJBIG2(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()),
                                std::span(reinterpret_cast<const std::uint8_t*>(globals.data()), globals.size()),
                                page))
            << c.File;
        // Several files share one hash because they code the same picture in different ways.
        EXPECT_EQ(Fnv1a(page.Data), c.Hash) << c.File;
    }
}
