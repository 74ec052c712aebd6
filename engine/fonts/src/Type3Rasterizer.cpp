// Type 3 glyph procedures (ISO 32000-1 9.6.5) and the drawer of installed faces by code.
#include "truetype/TrueTypeParser.h"

#include "vintrel/fonts/FontCollection.h"
#include "vintrel/reader/PDFObject.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vintrel {

// Reads FontMatrix and the CharProcs table once; glyph streams are not resolved or decoded here
// but on first use, by Procedure.
TPDFType3Rasterizer::TPDFType3Rasterizer(TPDFDictionary* font) : FFont(font)
{
    // Only a six-entry FontMatrix is used; an entry that is missing, not numeric or not finite
    // keeps its value from the 0.001-scale default, so [0.002 0 0 x 0 0] with a bad x becomes
    // [0.002 0 0 0.001 0 0].
    if (TPDFArray* matrix = font->GetArray("FontMatrix"); matrix != nullptr && matrix->Count() == 6) {
        std::array<double, 6> m{0.001, 0, 0, 0.001, 0, 0};
        for (int i = 0; i < 6; ++i) {
            TPDFObject* item = matrix->ItemResolved(i);
            if (item != nullptr && item->AsNumeric() != nullptr && std::isfinite(item->AsNumeric()->Value))
                m[static_cast<std::size_t>(i)] = item->AsNumeric()->Value;
        }
        FFontMatrix = SetMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    if (TPDFDictionary* procs = font->GetDictionary("CharProcs")) {
        // Each value is stored as found in the dictionary; with a repeated glyph name, emplace
        // keeps the first one.
        for (const TPDFDictionaryEntry& entry : procs->EntryList()) {
            if (entry.Key == nullptr)
                continue;
            TProc proc;
            proc.Source = entry.Value;
            FProcs.emplace(entry.Key->Value, proc);
        }
    }
}

// Returns null only for a name absent from CharProcs; a name whose value is not a referenced
// stream yields a pointer to empty text, which DrawGlyph reports as drawn.
const std::string* TPDFType3Rasterizer::Procedure(std::string_view glyphName)
{
    auto it = FProcs.find(std::string(glyphName));
    if (it == FProcs.end())
        return nullptr;
    TProc& proc = it->second;
    if (!proc.Decoded) {
        // The flag is set before decoding, so a procedure that fails to resolve is not retried on
        // every call.
        proc.Decoded = true;
        // Only a stream reached through a reference carries a procedure.
        if (proc.Source != nullptr && proc.Source->AsIndRef() != nullptr) {
            TPDFObject* target = proc.Source->AsIndRef()->Resolve();
            if (target != nullptr && target->AsStream() != nullptr)
                proc.Text = target->AsStream()->GetDecodedData();
        }
    }
    return &proc.Text;
}

bool TPDFType3Rasterizer::DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                                    std::string_view key, double rise, double penOffset)
{
    const std::string* text = Procedure(key);
    if (text == nullptr)
        return false;
    // The glyph is shifted by the pen offset and rise, combined with the caller's matrix and then
    // with FontMatrix, so procedure coordinates pass through glyph space first.
    TPDFMatrix placed = MatrixMultiply(SetMatrix(1, 0, 0, 1, penOffset, rise), matrix);
    placed = MatrixMultiply(FFontMatrix, placed);
    // A small stack machine over the path operators; everything else clears the stack.
    std::array<double, 6> stack{};
    // Number of operands held; when a seventh number arrives the oldest is dropped, so the stack
    // keeps the last six, e.g. "1 2 3 4 5 6 7 c" curves with 2 through 7.
    std::size_t depth = 0;
    const std::string_view content = *text;
    std::size_t i = 0;
    auto map = [&](double x, double y) { return TransformPoint(placed, x, y); };
    while (i < content.size()) {
        const auto c = static_cast<unsigned char>(content[i]);
        if (IsPDFWhiteSpace(c)) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < content.size() && !IsPDFWhiteSpace(static_cast<unsigned char>(content[i])) &&
               !IsPDFDelimiter(static_cast<unsigned char>(content[i])))
            ++i;
        if (i == start) {
            ++i; // a delimiter: strings, arrays and names are not part of a path
            depth = 0;
            continue;
        }
        const std::string_view token = content.substr(start, i - start);
        const char first = token[0];
        // A token starting with a digit, sign or point is read as a number; any other token is an
        // operator.
        if ((first >= '0' && first <= '9') || first == '-' || first == '.' || first == '+') {
            if (depth == stack.size()) {
                for (std::size_t k = 1; k < stack.size(); ++k)
                    stack[k - 1] = stack[k];
                --depth;
            }
            stack[depth++] = TextToNumber(token);
            continue;
        }
        // m and l use the top two operands, so extra numbers below them are ignored.
        if (token == "m" && depth >= 2) {
            const TPDFPoint p = map(stack[depth - 2], stack[depth - 1]);
            canvas.MoveTo(p.x, p.y);
        } else if (token == "l" && depth >= 2) {
            const TPDFPoint p = map(stack[depth - 2], stack[depth - 1]);
            canvas.LineTo(p.x, p.y);
        } else if (token == "c" && depth >= 6) {
            const TPDFPoint a = map(stack[0], stack[1]), b = map(stack[2], stack[3]),
                            e = map(stack[4], stack[5]);
            canvas.CurveTo(a.x, a.y, b.x, b.y, e.x, e.y);
        } else if (token == "re" && depth >= 4) {
            const double x = stack[depth - 4], y = stack[depth - 3], w = stack[depth - 2],
                         h = stack[depth - 1];
            const TPDFPoint p0 = map(x, y), p1 = map(x + w, y), p2 = map(x + w, y + h),
                            p3 = map(x, y + h);
            canvas.MoveTo(p0.x, p0.y);
            canvas.LineTo(p1.x, p1.y);
            canvas.LineTo(p2.x, p2.y);
            canvas.LineTo(p3.x, p3.y);
            canvas.ClosePath();
        } else if (token == "h") {
            canvas.ClosePath();
        }
        // Every operator, including painting, colour and d0 or d1 operators that draw nothing
        // here, discards the operands.
        depth = 0;
    }
    // Returns true whenever the procedure exists, even if it held no path.
    return true;
}

TPDFSimpleTrueTypeRasterizer::TPDFSimpleTrueTypeRasterizer(
    std::unique_ptr<TPDFTrueTypeRasterizer2> face)
    : FFace(std::move(face))
{
    // Prefers the Windows Unicode BMP cmap (3,1), then Windows full Unicode (3,10), then the
    // Unicode platform (0,3); a negative index means none was found.
    if (FFace) {
        FSubtable = FFace->Parser().FindCMap(3, 1);
        if (FSubtable < 0)
            FSubtable = FFace->Parser().FindCMap(3, 10);
        if (FSubtable < 0)
            FSubtable = FFace->Parser().FindCMap(0, 3);
    }
}

TPDFSimpleTrueTypeRasterizer::~TPDFSimpleTrueTypeRasterizer() = default;

bool TPDFSimpleTrueTypeRasterizer::DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                                             std::string_view key, double rise, double penOffset)
{
    if (!FFace)
        return false;
    // Only "CID:" or "GID:" keys give a code; any other key is looked up as code 0.
    const int code = key.starts_with("CID:") || key.starts_with("GID:") ? GlyphKeyNumber(key) : 0;
    // The code goes through the chosen cmap subtable; without one the glyph is 0 and nothing is
    // drawn.
    const int glyph = FSubtable >= 0 ? FFace->Parser().CMapGlyph(FSubtable, static_cast<std::uint32_t>(code)) : 0;
    // A character the face lacks draws nothing rather than the face's .notdef box.
    if (glyph == 0)
        return false;
    // The face is called again with a "GID:" key built from the mapped glyph; 16 characters hold
    // the prefix and any int. Example: key "CID:65" with a subtable mapping 65 to glyph 36 draws
    // "GID:36".
    std::array<char, 16> buffer{'G', 'I', 'D', ':'};
    auto result = std::to_chars(buffer.data() + 4, buffer.data() + buffer.size(), glyph);
    return FFace->DrawGlyph(canvas, matrix,
                            std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())),
                            rise, penOffset);
}

} // namespace vintrel
