// Showing text: layout of the codes of Tj/TJ/'/" operands (ISO 32000-1 9.4.4), the eight render
// modes (9.3.6) and Type 3 glyph procedures run through the interpreter (9.6.5).
#include "vintrel/fonts/TextShower.h"
#include "vintrel/reader/PDFObject.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vintrel {

// Where the outlines of shown glyphs go: forwarded to the target canvas (when there is one, so
// that the shower can paint them in batches) and, in the clipping modes, kept in device space
// for the clip applied at ET.
class TPDFFontTextShower::TPathSink final : public TPDFGenericCanvas
{
public:
    TPDFGenericCanvas* Target = nullptr;
    TPDFGenericShape* Shape = nullptr;
    // Commands forwarded to the target since the last paint.
    std::size_t Forwarded = 0;

    void NewPath() override {}
    void MoveTo(double x, double y) override
    {
        if (Shape != nullptr)
            Shape->AddMoveTo(x, y);
        if (Target != nullptr) {
            Target->MoveTo(x, y);
            ++Forwarded;
        }
    }
    void LineTo(double x, double y) override
    {
        if (Shape != nullptr)
            Shape->AddLineTo(x, y);
        if (Target != nullptr) {
            Target->LineTo(x, y);
            ++Forwarded;
        }
    }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override
    {
        if (Shape != nullptr)
            Shape->AddCurveTo(x1, y1, x2, y2, x3, y3);
        if (Target != nullptr) {
            Target->CurveTo(x1, y1, x2, y2, x3, y3);
            ++Forwarded;
        }
    }
    void QuadTo(double x1, double y1, double x2, double y2) override
    {
        if (Shape != nullptr)
            Shape->AddQuadTo(x1, y1, x2, y2);
        if (Target != nullptr) {
            Target->QuadTo(x1, y1, x2, y2);
            ++Forwarded;
        }
    }
    void ClosePath() override
    {
        if (Shape != nullptr)
            Shape->AddClosePath();
        if (Target != nullptr) {
            Target->ClosePath();
            ++Forwarded;
        }
    }
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TPDFBitmap&, double, double, double, double, double, double) override {}
};

struct TPDFFontTextShower::TScratch
{
    std::string Decoded;
    std::vector<std::uint32_t> Codes;
    std::vector<std::uint8_t> Lengths;
    TPathSink Sink;
};

namespace {

// Text clips of one BT/ET beyond this many path commands (some 30,000 glyphs) are not grown
// further: no real page clips to that much text, and the clip is kept and applied as one path
// (56 bytes a command here, as much again in the canvas).
constexpr std::size_t MaxClipCommands = 1'000'000;

// Outlines on their way to the canvas are painted whenever the path holds this many commands
// (a few thousand glyphs), so that the canvas's path does not grow with the length of the
// string. Ordinary strings stay well below it and are painted as one path, as they always were.
constexpr std::size_t MaxTextPathCommands = 1u << 17;

// A glyph key written into a fixed buffer, so laying out a glyph allocates nothing.
class TKeyBuffer
{
public:
    std::string_view Numbered(std::string_view prefix, std::uint32_t number) noexcept
    {
        std::size_t n = prefix.copy(FText.data(), 8);
        auto result = std::to_chars(FText.data() + n, FText.data() + FText.size(), number);
        return {FText.data(), static_cast<std::size_t>(result.ptr - FText.data())};
    }
    std::string_view UnicodeName(std::uint32_t unicode) noexcept
    {
        static constexpr char Hex[] = "0123456789ABCDEF";
        std::size_t n = 0;
        const int digits = unicode > 0xFFFF ? (unicode > 0xFFFFF ? 6 : 5) : 4;
        if (digits == 4) {
            FText[n++] = 'u';
            FText[n++] = 'n';
            FText[n++] = 'i';
        } else {
            FText[n++] = 'u';
        }
        for (int k = digits - 1; k >= 0; --k)
            FText[n++] = Hex[(unicode >> (4 * k)) & 0xF];
        return {FText.data(), n};
    }

private:
    std::array<char, 24> FText{};
};

std::uint32_t FirstCodePoint(const std::u16string& text) noexcept
{
    if (text.empty())
        return 0;
    const std::uint32_t first = text[0];
    if (first >= 0xD800 && first < 0xDC00 && text.size() > 1 && text[1] >= 0xDC00 &&
        text[1] < 0xE000)
        return 0x10000 + ((first - 0xD800) << 10) + (text[1] - 0xDC00u);
    return first;
}

} // namespace

TPDFFontTextShower::TPDFFontTextShower(TPDFFontCollection& fonts) : FFonts(fonts) {}

TPDFFontTextShower::~TPDFFontTextShower() = default;

void TPDFFontTextShower::SelectStateFont(TPDFDrawContext& context)
{
    const std::string& name = context.State().FontResourceName;
    if (name.size() > 2 && name.ends_with(" R") && context.Store() != nullptr) {
        // "12 0 R", written by an ExtGState /Font entry.
        const char* first = name.data();
        const char* last = name.data() + name.size() - 2;
        std::int32_t number = 0, generation = 0;
        auto r1 = std::from_chars(first, last, number);
        if (r1.ec == std::errc() && r1.ptr < last && *r1.ptr == ' ') {
            auto r2 = std::from_chars(r1.ptr + 1, last, generation);
            if (r2.ec == std::errc() && r2.ptr == last && number > 0) {
                const TPDFIndRef reference(context.Store(), number, generation);
                FFonts.SelectFont(reference);
            }
        }
        return;
    }
    if (name.empty() || name[0] != '/' || context.Resources() == nullptr)
        return;
    TPDFDictionary* fonts = context.Resources()->GetDictionary("Font");
    if (fonts == nullptr)
        return;
    TPDFObject* entry = fonts->GetValue(std::string_view(name).substr(1), false);
    if (entry == nullptr)
        return;
    if (TPDFIndRef* reference = entry->AsIndRef())
        FFonts.SelectFont(*reference);
    else if (TPDFDictionary* direct = entry->AsDictionary())
        FFonts.LoadDirectFont(direct);
}

void TPDFFontTextShower::BeginText(TPDFDrawContext& /*context*/)
{
    FClipShape.Clear();
    FClipActive = false;
}

void TPDFFontTextShower::EndText(TPDFDrawContext& context)
{
    if (!FClipActive || context.Canvas() == nullptr)
        return;
    TPDFGenericCanvas& canvas = *context.Canvas();
    canvas.NewPath();
    ReplayShape(canvas, FClipShape, TPDFMatrix());
    canvas.SetClipPending(FillRuleNonZero);
    canvas.EndPath();
    FClipShape.Clear();
    FClipActive = false;
}

void TPDFFontTextShower::RunGlyphProcedure(TPDFDrawContext& context, TPDFFontCollectionData& font,
                                           std::string_view glyphName, const TPDFMatrix& textMatrix,
                                           double penX, double penY)
{
    TPDFType3Rasterizer& type3 = *font.Type3;
    const std::string* procedure = type3.Procedure(glyphName);
    static const std::string Empty;
    if (procedure == nullptr)
        procedure = &Empty;
    // The procedure may select fonts of its own; the text goes on in this one.
    TPDFFontCollectionData* current = FFonts.CurrentFont;
    // FontMatrix x T(pen, rise) x [Tfs*Th 0 0 Tfs 0 0] x Tm x CTM.
    context.DrawGlyphProcedure(
        type3.Font(), *procedure,
        MatrixMultiply(type3.FontMatrix(),
                       MatrixMultiply(SetMatrix(1, 0, 0, 1, penX, penY), textMatrix)));
    FFonts.CurrentFont = current;
}

void TPDFFontTextShower::ShowText(TPDFDrawContext& context,
                                  std::span<const std::string_view> operands)
{
    TPDFFontCollectionData* font = FFonts.CurrentFont;
    TPDFGraphicsState& state = context.State();
    const double size = state.FontSize;
    if (font == nullptr || size == 0 || !std::isfinite(size) || context.Canvas() == nullptr)
        return;
    TPDFGenericCanvas& canvas = *context.Canvas();

    if (FScratch.size() <= static_cast<std::size_t>(FDepth))
        FScratch.push_back(std::make_unique<TScratch>());
    TScratch& scratch = *FScratch[static_cast<std::size_t>(FDepth)];
    struct TDepth
    {
        int& Depth;
        explicit TDepth(int& d) : Depth(d) { ++Depth; }
        ~TDepth() { --Depth; }
    } depthGuard(FDepth);

    const int mode = state.RenderMode;
    const bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    const bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    const bool clip = mode >= 4 && mode <= 7;
    TPDFFontRasterizer* drawer = font->Rasterizer.get();
    TPDFType3Rasterizer* type3 = font->Type3;
    const bool vertical = font->IsComposite && font->WMode == 1;

    auto beginPath = [&] {
        canvas.NewPath();
        if (stroke)
            context.ApplyPen();
        if (fill)
            context.ApplyBrush(FillRuleNonZero);
    };
    auto paintPath = [&] {
        // Pattern colours are not painted (setting up the pen and brush settles that); the
        // other half of a fill-and-stroke still is.
        const bool doFill = fill && !state.FillSkip;
        const bool doStroke = stroke && !state.StrokeSkip;
        if (doFill && doStroke)
            canvas.FillStrokePath();
        else if (doFill)
            canvas.FillPath();
        else if (doStroke)
            canvas.StrokePath();
        else
            canvas.EndPath();
    };
    beginPath();

    // Glyph units per em: 1000, or 1 for Type 3 fonts whose widths go through the FontMatrix.
    const double units = type3 != nullptr ? 1.0 : 1000.0;
    const double scaleX = state.HorizontalScaling / 100.0;
    // One signed size throughout (ISO 32000-1 9.4.4): a negative size mirrors the glyphs and
    // the advance alike.
    const TPDFMatrix textMatrix =
        MatrixMultiply(SetMatrix(size / units * scaleX, 0, 0, size / units, 0, 0),
                       MatrixMultiply(state.TextMatrix, context.CTM()));
    const double widthToUnits = type3 != nullptr ? type3->FontMatrix().a : 1.0;
    const double charSpacing = state.CharSpacing * units / size;
    const double wordSpacing = state.WordSpacing * units / size;
    const double rise = state.TextRise * units / size;

    // Mode 7 only clips: its outlines reach no paint.
    TPathSink& sink = scratch.Sink;
    sink.Target = mode == 7 ? nullptr : &canvas;
    sink.Shape =
        clip && context.Visible() && FClipShape.Count() < MaxClipCommands ? &FClipShape : nullptr;
    sink.Forwarded = 0;
    if (clip)
        FClipActive = true;
    // Invisible text (mode 3, the text layer of scanned pages) adds no outlines: nothing would
    // paint them, and building them is most of the cost of such pages.
    const bool draw = context.Visible() && drawer != nullptr && mode != 3;

    double penX = 0;
    double penY = 0;
    TKeyBuffer key;
    // Plain filled text goes glyph by glyph through the canvas's coverage masks where it has
    // them. Only opaque fills: glyphs that overlap would otherwise darken where a single path
    // fill paints once.
    const bool masks =
        draw && type3 == nullptr && mode == 0 && !state.FillSkip && state.FillAlpha >= 1.0;
    auto place = [&](std::string_view glyphKey, double offsetX, double offsetY) {
        if (!draw)
            return;
        if (masks) {
            if (const TPDFGenericShape* outline = drawer->KeptGlyphShape(glyphKey)) {
                TPDFMatrix placed = textMatrix;
                const TPDFPoint origin =
                    TransformPoint(textMatrix, penX + offsetX, penY + offsetY + rise);
                placed.e = origin.x;
                placed.f = origin.y;
                if (canvas.FillGlyph(*outline, placed))
                    return;
            }
        }
        if (type3 != nullptr) {
            RunGlyphProcedure(context, *font, glyphKey, textMatrix, penX + offsetX,
                              penY + offsetY + rise);
            return;
        }
        // Whole glyphs only: a clip cut off inside a glyph would leave part of an outline.
        if (sink.Shape != nullptr && FClipShape.Count() >= MaxClipCommands)
            sink.Shape = nullptr;
        drawer->DrawGlyph(sink, textMatrix, glyphKey, penY + offsetY + rise, penX + offsetX);
        if (sink.Forwarded >= MaxTextPathCommands) {
            paintPath();
            beginPath();
            sink.Forwarded = 0;
        }
    };

    for (const std::string_view operand : operands) {
        if (operand.empty())
            continue;
        if (operand[0] != '(' && operand[0] != '<') {
            double adjust = TextToNumber(operand);
            if (!std::isfinite(adjust))
                adjust = 0;
            // A positive adjustment moves the next glyph left, or down in vertical writing.
            if (vertical)
                penY -= adjust * units / 1000.0;
            else
                penX -= adjust * units / 1000.0;
            continue;
        }
        std::string& bytes = scratch.Decoded;
        bytes = operand[0] == '(' ? DecodeLiteralString(operand) : DecodeHexString(operand);
        if (!font->IsComposite) {
            for (const char c : bytes) {
                const auto code = static_cast<unsigned char>(c);
                if (!font->GlyphKeys[code].empty())
                    place(font->GlyphKeys[code], 0, 0);
                double advance = font->Widths[code] * widthToUnits + charSpacing;
                if (code == 32)
                    advance += wordSpacing;
                penX += advance;
            }
            continue;
        }
        FFonts.CodesFromString(bytes, scratch.Codes, scratch.Lengths);
        for (std::size_t i = 0; i < scratch.Codes.size(); ++i) {
            const std::uint32_t code = scratch.Codes[i];
            const int length = scratch.Lengths[i];
            const std::uint32_t cid = FFonts.CIDOfCode(code, length);
            std::string_view glyphKey;
            if (draw) {
                if (font->UnicodeKeyed) {
                    const std::uint32_t unicode =
                        FirstCodePoint(FFonts.UnicodeForCode(code, length));
                    glyphKey = unicode == 0 ? std::string_view()
                               : font->UnicodeByCodePoint ? key.Numbered("CID:", unicode)
                                                          : key.UnicodeName(unicode);
                } else if (font->CIDKeyedProgram) {
                    glyphKey = key.Numbered("CID:", cid);
                } else if (!font->CIDToGIDMap.empty()) {
                    // A map too short for the CID gives glyph 0.
                    const std::size_t at = 2 * static_cast<std::size_t>(cid);
                    std::uint32_t glyph = 0;
                    if (at + 1 < font->CIDToGIDMap.size())
                        glyph = (static_cast<std::uint32_t>(
                                     static_cast<unsigned char>(font->CIDToGIDMap[at]))
                                 << 8) |
                                static_cast<unsigned char>(font->CIDToGIDMap[at + 1]);
                    glyphKey = key.Numbered("GID:", glyph);
                } else {
                    glyphKey = key.Numbered("GID:", cid);
                }
            }
            // Word spacing applies to the single-byte code 32 only (ISO 32000-1 9.3.3).
            const double spacing = charSpacing + (length == 1 && code == 32 ? wordSpacing : 0);
            if (vertical) {
                double w1y = -1000, vx = 500, vy = 880;
                font->CIDWidths.Vertical(cid, w1y, vx, vy);
                // The position vector takes the horizontal origin to the vertical one.
                if (!glyphKey.empty())
                    place(glyphKey, -vx, -vy);
                penY += w1y + spacing;
            } else {
                if (!glyphKey.empty())
                    place(glyphKey, 0, 0);
                penX += font->CIDWidths.Width(cid) + spacing;
            }
        }
    }

    if (vertical)
        state.TextMatrix =
            MatrixMultiply(SetMatrix(1, 0, 0, 1, 0, size * penY / units), state.TextMatrix);
    else
        state.TextMatrix = MatrixMultiply(SetMatrix(1, 0, 0, 1, size * penX / units * scaleX, 0),
                                          state.TextMatrix);

    if (mode == 3 || mode < 0 || mode > 7)
        return;
    paintPath();
}

} // namespace vintrel
