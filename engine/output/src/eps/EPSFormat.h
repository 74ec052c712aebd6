// Number and text forms of EPS output.
#pragma once

#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/Color.h"
#include "vintrel/render/PDFMatrix.h"

#include <span>
#include <string>
#include <string_view>

namespace vintrel {

// Up to `decimals` decimals, a point, no trailing zeros, then one space; "-0" is written "0".
// Magnitudes beyond 1e9 are held there: no page coordinate comes near it.
void AppendFixed(std::string& out, double value, int decimals);
inline void AppendCoordinate(std::string& out, double value)
{
    AppendFixed(out, value, 4);
}
// Matrix entries keep six decimals: a glyph space at 1/1000 of a small font size would lose
// its scale at four.
inline void AppendMatrixNumber(std::string& out, double value)
{
    AppendFixed(out, value, 6);
}
inline void AppendInteger(std::string& out, long long value)
{
    out += std::to_string(value);
    out += ' ';
}
// The "[ ... ] phase setdash" line of a dash pattern given as `lengths` and `phase` times `unit`
// in the PostScript's user space, whose unit is `pagePerUnit` points; empty for a solid line.
// A pattern PostScript would refuse (a negative or non-finite length, all zeros) or one too fine
// for any printer's dot is drawn solid; lengths below four decimals get the digits they need.
std::string PostScriptDash(std::span<const double> lengths, double phase, double unit,
                           double pagePerUnit);
// A colour number: at most three decimals, a point as separator, no trailing zeros, followed by
// one space (0.5 gives "0.5 ", 1 gives "1 ").
void AppendPostScriptNumber(std::string& out, double value);
// The PostScript that sets a model colour ("0.5 setgray", "... findcmykcustomcolor 1
// setcustomcolor"); empty when it has no model.
std::string DeviceColorText(const TPDFDeviceColor& color);
// The six numbers of a "[ a b c d e f ] cm" line as PostScript reads them back.
TPDFMatrix ParseWrittenMatrix(std::string_view line);
// A comment line that cannot end early: control characters and bytes outside ASCII become
// "?", and the line is cut at 255 characters, the DSC line limit.
std::string DSCSafe(std::string_view line);

} // namespace vintrel
