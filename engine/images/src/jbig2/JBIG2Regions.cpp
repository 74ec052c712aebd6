// JBIG2 region decoding procedures: generic (T.88 6.2), generic refinement (6.3) and text
// regions (6.4).
#include "jbig2/JBIG2Internal.h"

#include "ccitt/CCITTCore.h"

#include <algorithm>
#include <cstring>

namespace vintrel::jbig2 {

namespace {

// Context sizes per template, and the context that codes the typical-prediction flag.
constexpr int GenericContextBits[4] = {16, 13, 10, 10};
// The context index whose statistic codes the typical-prediction flag, one per template. Each
// value is below its template's table size (for template 1, 0x0795 < 2^13), so indexing `cx` with
// it stays in range.
constexpr std::uint32_t GenericSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
// Context sizes for refinement templates 0 and 1. `TRefinementStats::Reset` sizes its table to
// 2^13 or 2^10 entries from these.
constexpr int RefinementContextBits[2] = {13, 10};
constexpr std::uint32_t RefinementSLTP[2] = {0x0010, 0x0008};

// The adaptive pixels' nominal places and their bits in each template's context.
constexpr TATPixel NominalAT[4][4] = {{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}},
                                      {{3, -1}, {0, 0}, {0, 0}, {0, 0}},
                                      {{2, -1}, {0, 0}, {0, 0}, {0, 0}},
                                      {{2, -1}, {0, 0}, {0, 0}, {0, 0}}};
// Each entry is the bit where the sliding windows already hold the nominal pixel. For template 0,
// (3,-1) is `w1` bit 0, shifted left by 4, giving bit 4. (-2,-2) is `w2` bit 4, shifted by 11,
// giving bit 15. Template 0 uses all four entries; the other templates use only the first, and the
// zero entries are never read.
constexpr int ATBit[4][4] = {{4, 10, 11, 15}, {3, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}};

// This read has no bounds check. `DecodeGenericRow` reads at most width+3, and `line1`/`line2`
// have stride+2 bytes, so the read always falls inside the buffer.
inline std::uint32_t PaddedPixel(const std::uint8_t* row, int x)
{
    // Pixels are stored MSB-first. For x = 10 this reads byte 1, shifted right by 5.
    return static_cast<std::uint32_t>(row[x >> 3] >> (7 - (x & 7))) & 1U;
}

// This variant returns 0 for a null row and for any x outside [0, width). It is used only to seed
// the windows, where x-offsets could start past a narrow row.
inline std::uint32_t Pixel(const std::uint8_t* row, int x, int width)
{
    if (!row || x < 0 || x >= width)
        return 0;
    return static_cast<std::uint32_t>(row[x >> 3] >> (7 - (x & 7))) & 1U;
}

// One row of generic decoding. The fixed template pixels slide through three small windows,
// one per row, so each pixel costs a shift and one new pixel per row; the adaptive pixels
// are fetched only when they are not at their nominal places.
// r1 and r2 are the two rows above, copied with zero padding so that reading up to four
// pixels past the row end needs no bounds checks.
template <int Template>
void DecodeGenericRow(TMQDecoder& mq, std::uint8_t* cx, const TGenericParams& params,
                      bool nominal, TJBIG2Bitmap& bitmap, int y, const std::uint8_t* r1,
                      const std::uint8_t* r2)
{
    // `row` is written only by OR-ing in set bits. A decoded 0 leaves the byte as it already was.
    const int width = bitmap.Width();
    std::uint8_t* row = bitmap.Row(y);
    // `atMask` gathers the context bits of every adaptive pixel, so that they can be cleared
    // before the real pixels are substituted.
    const int atCount = Template == 0 ? 4 : 1;
    std::uint32_t atMask = 0;
    for (int i = 0; i < atCount; ++i)
        atMask |= 1U << ATBit[Template][i];

    // `w2`, `w1` and `w0` hold recent pixels of rows y-2, y-1 and y, with the newest pixel in bit
    // 0. Bits above each template's mask are ignored and eventually shift out.
    std::uint32_t w2 = 0;
    std::uint32_t w1 = 0;
    std::uint32_t w0 = 0;
    // Windows at x = 0: line 2 up to x+2 (x+1 for template 2), line 1 up to x+3 (x+2 for
    // templates 2 and 3).
    const int ahead2 = Template == 2 ? 1 : 2;
    const int ahead1 = Template >= 2 ? 2 : 3;
    // Seeding fills the lead-in bits that represent x < 0 with zeros. For template 0, `w2` becomes
    // pixels 0..2, so its 5-bit mask sees x-2..x+2 at x = 0.
    for (int i = 0; i <= ahead2; ++i)
        w2 = (w2 << 1) | Pixel(r2, i, width);
    for (int i = 0; i <= ahead1; ++i)
        w1 = (w1 << 1) | Pixel(r1, i, width);

    for (int x = 0; x < width; ++x) {
        std::uint32_t ctx;
        // The windows cover these pixels per template. Template 0: row y-2 at x-2..x+2, row y-1 at
        // x-3..x+3, row y at x-4..x-1, which is 16 bits. Template 1: 4+6+3 = 13 bits. Template 2:
        // 3+5+2 = 10 bits. Template 3: row y-1 at x-3..x+2 plus 4 current pixels, which is 10
        // bits.
        if constexpr (Template == 0)
            ctx = ((w2 & 0x1F) << 11) | ((w1 & 0x7F) << 4) | (w0 & 0xF);
        else if constexpr (Template == 1)
            ctx = ((w2 & 0xF) << 9) | ((w1 & 0x3F) << 3) | (w0 & 0x7);
        else if constexpr (Template == 2)
            ctx = ((w2 & 0x7) << 7) | ((w1 & 0x1F) << 2) | (w0 & 0x3);
        else
            ctx = ((w1 & 0x3F) << 4) | (w0 & 0xF);
        // When the adaptive pixels are moved, the window's pixel at the nominal place is wrong.
        // Its bit is cleared and the pixel at the real offset is read from the bitmap.
        if (!nominal) {
            ctx &= ~atMask;
            for (int i = 0; i < atCount; ++i)
                ctx |= static_cast<std::uint32_t>(bitmap.Get(x + params.AT[static_cast<std::size_t>(i)].X,
                                                             y + params.AT[static_cast<std::size_t>(i)].Y))
                       << ATBit[Template][i];
        }
        std::uint32_t pixel = 0;
        // Pixels marked in `Skip` consume no MQ decision and remain 0.
        if (!params.Skip || !params.Skip->Get(x, y))
            pixel = static_cast<std::uint32_t>(mq.Decode(cx[ctx]));
        if (pixel)
            row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        // After each pixel, every window shifts once. The next look-ahead pixel enters `w1` and
        // `w2` through the zero padding, which keeps the context formulas above valid at x+1.
        w0 = (w0 << 1) | pixel;
        w2 = (w2 << 1) | PaddedPixel(r2, x + ahead2 + 1);
        w1 = (w1 << 1) | PaddedPixel(r1, x + ahead1 + 1);
    }
}

} // namespace

void TGenericStats::Reset(int templ)
{
    // The table is sized 2^bits and every state is zeroed. The template is masked, so out-of-range
    // values reuse templates 0–3.
    Cx.assign(std::size_t{1} << GenericContextBits[templ & 3], 0);
}

void TRefinementStats::Reset(int templ)
{
    Cx.assign(std::size_t{1} << RefinementContextBits[templ & 1], 0);
}

// Generic and refinement decoding read on past the end of their data: encoders may drop
// the trailing bytes that the decoder's 1-bit fill stands for (T.88 E.3.4), and the work is
// bounded by the bitmap's size.
void DecodeGenericRegion(TMQDecoder& mq, TGenericStats& stats, const TGenericParams& params,
                         TJBIG2Bitmap& bitmap)
{
    const int templ = params.Template & 3;
    // Statistics sized for a different template are discarded and restarted. A matching size keeps
    // the state carried over from earlier regions.
    if (stats.Cx.size() != (std::size_t{1} << GenericContextBits[templ]))
        stats.Reset(templ);
    // The statistics are already resized when this return happens.
    if (bitmap.Empty())
        return; // nothing is coded for an empty bitmap
    const int atCount = templ == 0 ? 4 : 1;
    bool nominal = true;
    // An adaptive pixel counts as causal when it is on an earlier row, or on the same row and
    // strictly to the left. Any mismatch with the nominal places switches every row to the slower
    // substitution path.
    for (int i = 0; i < atCount; ++i) {
        const TATPixel at = params.AT[static_cast<std::size_t>(i)];
        // Adaptive pixels must lie among the pixels already decoded.
        if (at.Y > 0 || (at.Y == 0 && at.X >= 0))
            Fail("adaptive pixel outside the template area");
        if (at.X != NominalAT[templ][i].X || at.Y != NominalAT[templ][i].Y)
            nominal = false;
    }
    std::uint8_t* cx = stats.Cx.data();
    const std::size_t stride = bitmap.Stride();
    // The two extra bytes are the padding that `PaddedPixel` reads past the row's end.
    std::vector<std::uint8_t> line1(stride + 2, 0);
    std::vector<std::uint8_t> line2(stride + 2, 0);
    const int tailBits = bitmap.Width() & 7;
    // This mask clears the copied row's bits past the width, so look-ahead reads there give 0. For
    // width 13, tailBits = 5 and the mask is 0xF8. For a width that is a multiple of 8, all 8 bits
    // are kept.
    const auto tailMask = static_cast<std::uint8_t>(tailBits ? 0xFF << (8 - tailBits) : 0xFF);
    int ltp = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        // The swap moves the old row y-1 into `line2`, which becomes row y-2, before `line1` is
        // refilled. At y = 0 both buffers are zero; at y = 1 `line2` is still zero.
        std::swap(line1, line2);
        if (y >= 1 && stride > 0) {
            std::memcpy(line1.data(), bitmap.Row(y - 1), stride);
            line1[stride - 1] &= tailMask;
        }
        if (params.TPGDON) {
            // The flag toggles the prediction state. While that state is set, a row equals the row
            // above and no pixels are decoded. Row 0 is left as allocated.
            ltp ^= mq.Decode(cx[GenericSLTP[templ]]);
            if (ltp) {
                if (y > 0)
                    std::memcpy(bitmap.Row(y), bitmap.Row(y - 1), bitmap.Stride());
                continue;
            }
        }
        // A separate instantiation per template lets each context formula be fixed at compile
        // time.
        switch (templ) {
        case 0:
            DecodeGenericRow<0>(mq, cx, params, nominal, bitmap, y, line1.data(), line2.data());
            break;
        case 1:
            DecodeGenericRow<1>(mq, cx, params, nominal, bitmap, y, line1.data(), line2.data());
            break;
        case 2:
            DecodeGenericRow<2>(mq, cx, params, nominal, bitmap, y, line1.data(), line2.data());
            break;
        default:
            DecodeGenericRow<3>(mq, cx, params, nominal, bitmap, y, line1.data(), line2.data());
            break;
        }
    }
}

std::size_t DecodeMMRRegion(std::span<const std::uint8_t> data, TJBIG2Bitmap& bitmap)
{
    if (bitmap.Empty())
        return 0;
    const TMMRResult result =
        DecodeMMRRows(data, bitmap.Width(), bitmap.Height(), bitmap.Data().data(), bitmap.Stride());
    // After a clean decode of every row, the next 24 bits are compared with the end-of-block
    // pattern. Bits past the data read as 0, so a truncated code never matches.
    std::size_t bits = result.BitsUsed;
    // An end-of-block code right after the last row belongs to this bitmap.
    if (!result.Damaged && result.Rows == bitmap.Height()) {
        std::uint32_t next = 0;
        for (int i = 0; i < 24; ++i) {
            const std::size_t at = bits + static_cast<std::size_t>(i);
            const std::uint32_t bit =
                (at >> 3) < data.size() ? static_cast<std::uint32_t>(data[at >> 3] >> (7 - (at & 7))) & 1U : 0U;
            next = (next << 1) | bit;
        }
        if (next == 0x001001)
            bits += 24;
    }
    // The result is in whole bytes, rounded up and capped at the data size. For example, 100 bits
    // used gives 13 bytes.
    return std::min((bits + 7) / 8, data.size());
}

void DecodeRefinementRegion(TMQDecoder& mq, TRefinementStats& stats,
                            const TRefinementParams& params, TJBIG2Bitmap& bitmap)
{
    const int templ = params.Template & 1;
    if (stats.Cx.size() != (std::size_t{1} << RefinementContextBits[templ]))
        stats.Reset(templ);
    if (!params.Reference)
        Fail("refinement without a reference");
    // Only template 0's first adaptive pixel reads the bitmap being decoded, so it alone must be
    // causal. `AT[1]` addresses the reference and may lie anywhere.
    if (templ == 0 && (params.AT[0].Y > 0 || (params.AT[0].Y == 0 && params.AT[0].X >= 0)))
        Fail("adaptive pixel outside the template area");
    const TJBIG2Bitmap& ref = *params.Reference;
    std::uint8_t* cx = stats.Cx.data();
    int ltp = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        if (params.TPGRON)
            ltp ^= mq.Decode(cx[RefinementSLTP[templ]]);
        // Pixel (x, y) lines up with reference pixel (x-DX, y-DY).
        const int ry = y - params.DY;
        for (int x = 0; x < bitmap.Width(); ++x) {
            const int rx = x - params.DX;
            if (ltp) {
                // Typical prediction: a pixel whose reference neighbourhood is uniform copies it.
                const int v = ref.Get(rx, ry);
                bool uniform = true;
                // The inner `break` leaves the row of neighbours. The outer condition then stops
                // the scan once any neighbour differs.
                for (int dy = -1; dy <= 1 && uniform; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (ref.Get(rx + dx, ry + dy) != v) {
                            uniform = false;
                            break;
                        }
                // A predicted pixel consumes no MQ decision.
                if (uniform) {
                    if (v)
                        bitmap.Set(x, y, 1);
                    continue;
                }
            }
            std::uint32_t ctx;
            // Template 0 builds 13 bits: eight reference pixels around (rx, ry) (omitting the
            // upper-left corner) plus `AT[1]`, then four already-decoded pixels. Template 1 builds
            // 10 bits: six reference pixels and four decoded ones.
            if (templ == 0) {
                ctx = static_cast<std::uint32_t>(ref.Get(rx + 1, ry + 1)) |
                      static_cast<std::uint32_t>(ref.Get(rx, ry + 1)) << 1 |
                      static_cast<std::uint32_t>(ref.Get(rx - 1, ry + 1)) << 2 |
                      static_cast<std::uint32_t>(ref.Get(rx + 1, ry)) << 3 |
                      static_cast<std::uint32_t>(ref.Get(rx, ry)) << 4 |
                      static_cast<std::uint32_t>(ref.Get(rx - 1, ry)) << 5 |
                      static_cast<std::uint32_t>(ref.Get(rx + 1, ry - 1)) << 6 |
                      static_cast<std::uint32_t>(ref.Get(rx, ry - 1)) << 7 |
                      static_cast<std::uint32_t>(ref.Get(rx + params.AT[1].X, ry + params.AT[1].Y)) << 8 |
                      static_cast<std::uint32_t>(bitmap.Get(x - 1, y)) << 9 |
                      static_cast<std::uint32_t>(bitmap.Get(x + 1, y - 1)) << 10 |
                      static_cast<std::uint32_t>(bitmap.Get(x, y - 1)) << 11 |
                      static_cast<std::uint32_t>(bitmap.Get(x + params.AT[0].X, y + params.AT[0].Y)) << 12;
            } else {
                ctx = static_cast<std::uint32_t>(ref.Get(rx + 1, ry + 1)) |
                      static_cast<std::uint32_t>(ref.Get(rx, ry + 1)) << 1 |
                      static_cast<std::uint32_t>(ref.Get(rx + 1, ry)) << 2 |
                      static_cast<std::uint32_t>(ref.Get(rx, ry)) << 3 |
                      static_cast<std::uint32_t>(ref.Get(rx - 1, ry)) << 4 |
                      static_cast<std::uint32_t>(ref.Get(rx, ry - 1)) << 5 |
                      static_cast<std::uint32_t>(bitmap.Get(x - 1, y)) << 6 |
                      static_cast<std::uint32_t>(bitmap.Get(x + 1, y - 1)) << 7 |
                      static_cast<std::uint32_t>(bitmap.Get(x, y - 1)) << 8 |
                      static_cast<std::uint32_t>(bitmap.Get(x - 1, y - 1)) << 9;
            }
            if (mq.Decode(cx[ctx]))
                bitmap.Set(x, y, 1);
        }
    }
}

void TTextStats::Reset(int codeLength)
{
    // Every integer-coding context is zeroed. The symbol-ID coder is resized to the current code
    // length, because that length depends on the symbol count.
    for (TIntStats* s : {&IADT, &IAFS, &IADS, &IAIT, &IARI, &IARDW, &IARDH, &IARDX, &IARDY})
        s->Reset();
    IAID.Reset(codeLength);
}

namespace {

// Coordinates beyond this cannot touch any bitmap within the budget; refusing them keeps the
// running sums of damaged data from overflowing.
constexpr std::int64_t CoordinateLimit = std::int64_t{1} << 40;

// Pixels a text region may draw: four times the largest region, far more overlap than
// any page of text has.
std::uint64_t TextWorkLimit()
{
    // `PixelBudget` is multiplied by four and compared against the running sum of drawn symbol
    // areas in `DecodeTextRegion`.
    return 4 * PixelBudget();
}

std::int64_t Checked(std::int64_t v)
{
    // Every sum of coordinate deltas passes through this bound, so later additions of decoded
    // values stay far inside the int64 range.
    if (v > CoordinateLimit || v < -CoordinateLimit)
        Fail("coordinate out of range");
    return v;
}

} // namespace

void DecodeTextRegion(const TTextParams& p, TTextCoders& coders, TJBIG2Bitmap& region)
{
    // The whole region starts filled with the default pixel, before any decoding is attempted.
    region.Allocate(p.Width, p.Height, p.DefaultPixel != 0);
    const bool huff = p.Huffman;
    // Huffman decoding needs the bit reader. Arithmetic decoding needs both the MQ decoder and the
    // integer statistics.
    if (huff ? !coders.Bits : !(coders.MQ && coders.Stats))
        Fail("text region without a decoder");
    TTextStats* st = coders.Stats;
    // `readInt` returns false on an out-of-band value. The member pointer picks which of the
    // `TTextStats` statistics the arithmetic path uses; a null table only matters in Huffman mode.
    auto readInt = [&](const THuffmanTable* table, TIntStats TTextStats::*arith, std::int64_t& v) {
        if (huff) {
            if (!table)
                Fail("missing Huffman table");
            return table->Decode(*coders.Bits, v);
        }
        return DecodeInt(*coders.MQ, st->*arith, v);
    };
    // `readValue` is for fields where out-of-band is not allowed.
    auto readValue = [&](const THuffmanTable* table, TIntStats TTextStats::*arith) {
        std::int64_t v = 0;
        if (!readInt(table, arith, v))
            Fail("unexpected out-of-band value");
        return v;
    };
    // Only the arithmetic decoder is checked for exhaustion here.
    auto checkData = [&]() {
        if (!huff)
            coders.MQ->CheckExhausted();
    };

    // With LogStrips = 2, strips is 4. T values then step in multiples of 4, and the offset within
    // a strip is read in 2 bits.
    const std::int64_t strips = std::int64_t{1} << p.LogStrips;
    // STRIPT starts at minus the first DT times strips. For example, DT = 3 gives -12.
    std::int64_t stript = Checked(-readValue(p.TableDT, &TTextStats::IADT) * strips);
    std::int64_t firsts = 0;
    std::uint32_t instances = 0;
    TJBIG2Bitmap refined;
    std::uint64_t composed = 0;
    // Every instance is counted against NumInstances, and damaged data stops the decoders.
    while (instances < p.NumInstances) {
        checkData();
        // Each strip begins by advancing STRIPT. FIRSTS persists across strips, while CURS
        // restarts from it.
        stript = Checked(stript + readValue(p.TableDT, &TTextStats::IADT) * strips);
        std::int64_t curs = 0;
        bool first = true;
        for (;;) {
            checkData();
            if (first) {
                firsts = Checked(firsts + readValue(p.TableFS, &TTextStats::IAFS));
                curs = firsts;
                first = false;
            } else {
                std::int64_t ds = 0;
                // Out-of-band here ends the current strip and returns to read the next strip's DT.
                if (!readInt(p.TableDS, &TTextStats::IADS, ds))
                    break; // end of strip
                // Reaching the announced count in mid-strip ends decoding at once. The symbols
                // composed so far stay in `region`.
                if (instances >= p.NumInstances)
                    return; // more instances than announced: the data is damaged
                curs = Checked(curs + ds + p.DSOffset);
            }
            std::int64_t curt = 0;
            // With a single strip there is no T offset to read, so `curt` stays 0.
            if (strips != 1)
                curt = huff ? coders.Bits->ReadBits(p.LogStrips) : DecodeIntValue(*coders.MQ, st->IAIT);
            const std::int64_t ti = stript + curt;

            std::uint64_t id;
            if (huff)
                id = p.SymbolCodes ? static_cast<std::uint64_t>(p.SymbolCodes->DecodeValue(*coders.Bits))
                                   : coders.Bits->ReadBits(p.SymbolCodeLength);
            else
                id = DecodeIAID(*coders.MQ, st->IAID);
            // The index must name a symbol that is present.
            if (id >= p.Symbols.size() || !p.Symbols[id])
                Fail("symbol ID out of range");
            const TJBIG2Bitmap* symbol = p.Symbols[id];

            int ri = 0;
            if (p.Refine)
                ri = huff ? static_cast<int>(coders.Bits->ReadBit())
                          : static_cast<int>(DecodeIntValue(*coders.MQ, st->IARI));
            if (ri) {
                const std::int64_t rdw = readValue(p.TableRDW, &TTextStats::IARDW);
                const std::int64_t rdh = readValue(p.TableRDH, &TTextStats::IARDH);
                const std::int64_t rdx = readValue(p.TableRDX, &TTextStats::IARDX);
                const std::int64_t rdy = readValue(p.TableRDY, &TTextStats::IARDY);
                // The refined size is the symbol's size plus signed deltas. Negative results fail;
                // oversized results are clamped to int range before allocation.
                const std::int64_t w = symbol->Width() + rdw;
                const std::int64_t h = symbol->Height() + rdh;
                if (w < 0 || h < 0 || w > CoordinateLimit || h > CoordinateLimit)
                    Fail("bad refinement size");
                refined.Allocate(static_cast<int>(std::min<std::int64_t>(w, INT32_MAX)),
                                 static_cast<int>(std::min<std::int64_t>(h, INT32_MAX)));
                TRefinementParams rp;
                rp.Template = p.RefinementTemplate;
                rp.Reference = symbol;
                // Offsets beyond 2^30 put the reference wholly outside any bitmap.
                rp.DX = static_cast<int>(std::clamp<std::int64_t>((rdw >> 1) + rdx, -(1 << 30), 1 << 30));
                rp.DY = static_cast<int>(std::clamp<std::int64_t>((rdh >> 1) + rdy, -(1 << 30), 1 << 30));
                rp.AT = p.RefinementAT;
                if (!coders.Refinement)
                    Fail("missing refinement statistics");
                if (huff) {
                    // Without a size table, standard table 1 is used. The refinement data starts
                    // on a byte boundary and runs in its own MQ decoder, limited to `size` bytes.
                    // The reader then skips exactly `size` bytes, however many the decoder
                    // consumed.
                    const std::int64_t size = p.TableRSize ? p.TableRSize->DecodeValue(*coders.Bits)
                                                           : StandardTable(1).DecodeValue(*coders.Bits);
                    coders.Bits->AlignToByte();
                    auto rest = coders.Bits->Remaining();
                    TMQDecoder local(rest.first(std::min<std::size_t>(rest.size(), static_cast<std::size_t>(size))));
                    DecodeRefinementRegion(local, *coders.Refinement, rp, refined);
                    coders.Bits->SkipBytes(static_cast<std::uint64_t>(size));
                } else {
                    DecodeRefinementRegion(*coders.MQ, *coders.Refinement, rp, refined);
                }
                // `refined` is reused for every refined instance, so this pointer stays valid only
                // until the next refinement.
                symbol = &refined;
            }

            const int w = symbol->Width();
            const int h = symbol->Height();
            // Corners 0 and 2 anchor at the bottom; corners 2 and 3 anchor at the right.
            const int corner = p.RefCorner & 3;
            const bool right = corner == 2 || corner == 3;
            const bool bottom = corner == 0 || corner == 2;
            // A right anchor (or a bottom anchor when transposed) moves CURS to the symbol's far
            // edge before placement. Otherwise the move happens after drawing, so CURS always ends
            // w-1 (or h-1) further on.
            if (!p.Transposed && right)
                curs += w - 1;
            else if (p.Transposed && bottom)
                curs += h - 1;
            const std::int64_t s = curs;
            std::int64_t x;
            std::int64_t y;
            if (!p.Transposed) {
                // Example: not transposed, corner 2, CURS 10, w 4. CURS becomes 13, so x = 13 - 4
                // + 1 = 10.
                x = right ? s - w + 1 : s;
                y = bottom ? ti - h + 1 : ti;
            } else {
                x = right ? ti - w + 1 : ti;
                y = bottom ? s - h + 1 : s;
            }
            // Overlapping symbols cost their full area each time; damaged counts could
            // otherwise ask for endless drawing of the same spot.
            composed += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
            // The full area of each instance counts, even when it is clipped or overlaps earlier
            // ones.
            if (composed > TextWorkLimit())
                Fail("text region draws too much");
            region.Compose(*symbol, x, y, p.CombinationOperator);
            if (!p.Transposed && !right)
                curs += w - 1;
            else if (p.Transposed && !bottom)
                curs += h - 1;
            // Every composed instance counts toward `NumInstances`, whether refined or not.
            ++instances;
        }
    }
}

} // namespace vintrel::jbig2
