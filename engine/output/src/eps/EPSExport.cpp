// The PostScript writer of EPS output: header, comments, q/Q levels and the lines that set
// its state and build its paths.
#include "eps/EPSExport.h"

#include "eps/EPSCapture.h"
#include "eps/EPSFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vintrel {

namespace {

// This text is the colour of the base level. WriteColor writes a colour line only when the text
// differs from the level's colour.
constexpr std::string_view InitialColor = "0 1 0 setrgbcolor";

// Short names defined once in the prolog. The state and path lines written later use them.
constexpr std::string_view Procedures[] = {
    "/c { curveto } def",   "/cm { concat } def",       "/cp { currentpoint } def",
    "/f { fill } def",      "/f* { eofill } def",       "/h { closepath } def",
    "/j { setlinejoin } def", "/J { setlinecap } def",  "/l { lineto } def",
    "/m { moveto } def",    "/M { setmiterlimit } def", "/n { newpath } def",
    "/q { gsave } def",     "/Q { grestore } def",      "/s { stroke } def",
    "/w { setlinewidth } def", "/W { clip } def",       "/W* { eoclip } def"};

// PostScript's own initial state: a one-unit pen, the nonzero rule.
TVectorState InitialState()
{
    TVectorState state;
    state.LineWidth = 1;
    state.FillRule = FillRuleNonZero;
    return state;
}

} // namespace

// Runs BeginDocument with a letter-size box so that every member is set up. It then discards that
// output and its counters and drops the shadow, which leaves an empty exporter that waits for
// BeginDocument with the real box.
TPDFEPSExport::TPDFEPSExport() : TVectorCanvas(InitialState())
{
    BeginDocument(0, 0, 612, 792);
    Lines.clear();
    FFileLines = 0;
    FFileBytes = 0;
    DropShadow();
}

TPDFEPSExport::~TPDFEPSExport() = default;

void TPDFEPSExport::AddLine(std::string line)
{
    // A trailing space, such as the one left after a line's last number, is cut before the line is
    // counted and stored.
    if (!line.empty() && line.back() == ' ')
        line.pop_back();
    Emit(std::move(line));
}

void TPDFEPSExport::Emit(std::string line)
{
    // Once the budget is spent, every later line is dropped without being counted.
    if (Meter().Spent())
        return;
    // Picture data comes as one entry of many lines.
    FFileLines += 1 + static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
    FFileBytes += line.size() + 2;
    if (!Meter().Fits(FFileLines, FFileBytes)) {
        // The page fails: its lines are not worth their memory any more.
        std::vector<std::string>().swap(Lines);
        return;
    }
    Lines.push_back(std::move(line));
}

void TPDFEPSExport::DeviceSize(double x0, double y0, double x1, double y1, int& width,
                               int& height)
{
    // A box beyond a surface's side is held there before the extra point is added
    // (fuzz/corpus/eps/huge-box).
    const auto side = [](double extent) {
        // For each axis, the side is the rounded far edge plus one point, held between 1 and
        // MaxSide. For example, a far corner of (612.4, 792) gives 613 x 793.
        return RoundToInt32(std::clamp(std::nearbyint(extent) + 1.0, 1.0,
                                       static_cast<double>(TPDFBitmap::MaxSide)));
    };
    width = side(std::max(x0, x1));
    height = side(std::max(y0, y1));
}

void TPDFEPSExport::BeginDocument(double x0, double y0, double x1, double y1)
{
    // Resets every per-page member so the exporter starts a new document from nothing. The capture
    // is dropped first.
    FCapture.reset();
    TVectorState& state = EditState();
    state.SoftMask.reset();
    state.BlendMode = TPDFBlendMode::Normal;
    Lines.clear();
    FFileLines = 0;
    FFileBytes = 0;
    Meter().Restart();
    CustomColors.clear();
    FWrittenImages.clear();
    FImageCount = 0;
    FGlyphs.clear();
    // The box is normalised so the base clip has x0 <= x1 and y0 <= y1, whichever corners were
    // given. The BoundingBox comment below writes the values in the order given.
    FBoxX0 = std::min(x0, x1);
    FBoxY0 = std::min(y0, y1);
    FBoxX1 = std::max(x0, x1);
    FBoxY1 = std::max(y0, y1);
    MakeShadow();
    FLevels.clear();
    TLevel base;
    base.Color = InitialColor;
    base.ClipX0 = FBoxX0;
    base.ClipY0 = FBoxY0;
    base.ClipX1 = FBoxX1;
    base.ClipY1 = FBoxY1;
    FLevels.push_back(std::move(base));
    FPathOpen = false;
    state.ClipPending = false;
    state.FillPaint.reset();
    state.StrokePaint.reset();

    Emit("%!PS-Adobe-3.0 EPSF-3.0");
    std::string box = "%%BoundingBox: ";
    for (double v : {x0, y0, x1, y1})
        AppendInteger(box, RoundToInt32(v));
    AddLine(std::move(box));
    Emit("%%Creator: (Vintrel Library DVer)");
    Emit("%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)");
    // The index of %%EndComments. FinishDocument inserts the custom colour comments there, which
    // keeps them inside the header comment block.
    FEndCommentsLine = Lines.size();
    Emit("%%EndComments");
    Emit("%%VintrelLibrary-Start");
    for (std::string_view procedure : Procedures)
        Emit(std::string(procedure));
    Emit("%%VintrelLibrary-End");
}

void TPDFEPSExport::FinishDocument()
{
    // Any open capture is ended while the shadow still exists, since a capture may draw on it. The
    // shadow is dropped only after that.
    if (FCapture)
        EndCapture();
    DropShadow();
    // Every level above the base is closed with Q, so the q/Q pairs of the file balance.
    while (FLevels.size() > 1)
        WriteRestore();
    // Once the budget is spent, neither the colour comments nor %%EOF are added.
    if (Meter().Spent())
        return;
    if (!CustomColors.empty()) {
        // Comment lines carry the string tokens as written: escapes keep them on one line.
        std::vector<std::string> comments;
        // First pass: the custom colour list, one name per colour, with %%+ continuation lines
        // after the first. A text with no '(' gets the empty string "()".
        for (std::size_t i = 0; i < CustomColors.size(); ++i) {
            const std::string_view text = CustomColors[i];
            const std::size_t open = text.find('(');
            const std::string_view name =
                open == std::string_view::npos ? "()" : PostScriptStringToken(text.substr(open));
            comments.push_back((i == 0 ? "%%DocumentCustomColors: " : "%%+ ") +
                               std::string(name));
        }
        // Second pass: each colour's text up to the end of its name string, which holds its CMYK
        // values and name.
        for (std::size_t i = 0; i < CustomColors.size(); ++i) {
            const std::string_view text = CustomColors[i];
            const std::size_t open = text.find('(');
            std::size_t end = text.size();
            if (open != std::string_view::npos)
                end = open + PostScriptStringToken(text.substr(open)).size();
            comments.push_back((i == 0 ? "%%CMYKCustomColor: " : "%%+ ") +
                               std::string(text.substr(0, end)));
        }
        for (std::string& line : comments) {
            // DSCSafe runs before the bytes are counted, so the budget sees the text that is
            // actually written.
            line = DSCSafe(line);
            FFileBytes += line.size() + 2;
        }
        FFileLines += comments.size();
        // All the comments are counted together. Either every one is inserted, or the page fails
        // and Lines is emptied, as in Emit.
        if (!Meter().Fits(FFileLines, FFileBytes)) {
            std::vector<std::string>().swap(Lines);
            return;
        }
        // The comments go just before %%EndComments, and the insertion point moves past them.
        Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(FEndCommentsLine),
                     comments.begin(), comments.end());
        FEndCommentsLine += comments.size();
    }
    Emit("%%EOF");
}

void TPDFEPSExport::SaveToStream(std::string& out) const
{
    // The lines and their CRLFs are summed first so `out` is reserved once, rather than growing
    // again and again for a large file.
    std::size_t size = 0;
    for (const std::string& line : Lines)
        size += line.size() + 2;
    out.reserve(out.size() + size);
    for (const std::string& line : Lines) {
        out += line;
        out += "\r\n";
    }
}

void TPDFEPSExport::WriteSave()
{
    Emit("q");
    // A new level starts as a copy of the current one, as gsave does, so later writes change only
    // the copy and Q brings the old values back.
    TLevel copy = Top();
    FLevels.push_back(std::move(copy));
}

void TPDFEPSExport::WriteRestore()
{
    // The base level is the page's own: a restore below it would leave the file's space.
    if (FLevels.size() <= 1)
        return;
    Emit("Q");
    FLevels.pop_back();
}

bool TPDFEPSExport::WriteMatrix(double a, double b, double c, double d, double e, double f)
{
    // The line is built first so that the numbers actually written, after the formatters round
    // them, decide everything below.
    std::string line = "[ ";
    for (double v : {a, b, c, d})
        AppendMatrixNumber(line, v);
    for (double v : {e, f})
        AppendCoordinate(line, v);
    line += "] cm";
    // PostScript holds the written values, so the inverse is made from them.
    const TPDFMatrix written = ParseWrittenMatrix(line);
    // A matrix that is written as the identity adds nothing and counts as success.
    if (written == TPDFMatrix())
        return true;
    // The written matrix comes first, then the current one, matching the way cm concatenates onto
    // the current matrix.
    const TPDFMatrix matrix = MatrixMultiply(written, Top().Matrix);
    const std::optional<TPDFMatrix> inverse = InvertMatrix(matrix);
    // A result with no inverse is refused: nothing is written, and the caller gets false.
    // SetCurrentMatrix needs each level's Inverse.
    if (!inverse)
        return false;
    AddLine(std::move(line));
    Top().Matrix = matrix;
    Top().Inverse = *inverse;
    return true;
}

void TPDFEPSExport::SetFillDeviceColor(const TPDFDeviceColor& color)
{
    // Only the text is stored here; no line is written.
    FFillText = DeviceColorText(color);
}

void TPDFEPSExport::SetStrokeDeviceColor(const TPDFDeviceColor& color)
{
    FStrokeText = DeviceColorText(color);
}

void TPDFEPSExport::SetCurrentMatrix(const TPDFMatrix& ctm)
{
    // A raster takes its points in page space; the PostScript's matrix waits.
    if (FCapture)
        return;
    // If the matrix is unchanged or cannot be inverted, nothing is written.
    if (ctm == Top().Matrix)
        return;
    if (!InvertMatrix(ctm))
        return;
    // The relative matrix is ctm times the current inverse, so concatenating it gives ctm. For
    // example, a current scale of 2 and a target of 6 writes a scale of 3.
    const TPDFMatrix relative = MatrixMultiply(ctm, Top().Inverse);
    WriteMatrix(relative.a, relative.b, relative.c, relative.d, relative.e, relative.f);
}

void TPDFEPSExport::WriteLineWidth(double width)
{
    std::string line;
    AppendCoordinate(line, width);
    AddLine(line + "w");
    // The width is recorded on the current level, so a Q brings back the earlier value along with
    // PostScript's own state.
    Top().LineWidth = width;
}

void TPDFEPSExport::WriteLineCap(int cap)
{
    std::string line;
    AppendInteger(line, cap);
    AddLine(line + "J");
    Top().LineCap = cap;
}

void TPDFEPSExport::WriteLineJoin(int join)
{
    std::string line;
    AppendInteger(line, join);
    AddLine(line + "j");
    Top().LineJoin = join;
}

void TPDFEPSExport::WriteMiterLimit(double limit)
{
    std::string line;
    AppendCoordinate(line, limit);
    AddLine(line + "M");
    Top().MiterLimit = limit;
}

void TPDFEPSExport::WriteNewPath()
{
    Emit("n");
}

void TPDFEPSExport::WriteMoveTo(double x, double y)
{
    std::string line;
    AppendCoordinate(line, x);
    AppendCoordinate(line, y);
    AddLine(line + "m");
}

void TPDFEPSExport::WriteLineTo(double x, double y)
{
    std::string line;
    AppendCoordinate(line, x);
    AppendCoordinate(line, y);
    AddLine(line + "l");
}

void TPDFEPSExport::WriteCurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    std::string line;
    for (double v : {x1, y1, x2, y2, x3, y3})
        AppendCoordinate(line, v);
    AddLine(line + "c");
}

void TPDFEPSExport::WriteClosePath()
{
    Emit("h");
}

void TPDFEPSExport::WriteFill(bool evenOdd)
{
    Emit(evenOdd ? "f*" : "f");
}

void TPDFEPSExport::WriteStroke()
{
    Emit("s");
}

void TPDFEPSExport::WriteClip(bool evenOdd)
{
    Emit(evenOdd ? "W*" : "W");
}

void TPDFEPSExport::WriteColor(std::string_view text)
{
    // A custom colour is recognised by its operator name. The key runs up to the end of its name
    // string, so each colour is listed once in the comments however often it is used.
    if (text.find("findcmykcustomcolor") != std::string_view::npos) {
        // A custom colour is its CMYK and name; its tints are one colour for the comments.
        const std::size_t open = text.find('(');
        const std::string_view key =
            open == std::string_view::npos
                ? text
                : text.substr(0, open + PostScriptStringToken(text.substr(open)).size());
        if (std::find(CustomColors.begin(), CustomColors.end(), key) == CustomColors.end())
            CustomColors.emplace_back(key);
    }
    // The text is compared with the current level's colour, not with the last line written, so
    // after a Q the restored colour is the one that counts.
    if (text == Top().Color)
        return;
    Top().Color.assign(text);
    AddLine(std::string(text));
}

} // namespace vintrel
