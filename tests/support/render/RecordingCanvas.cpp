/*
 * Records canvas calls as text lines in Lines. Path and setter calls append a name with numbers
 * formatted by FormatNumber, and painting calls go through Paint. Pen and brush lines, or clip
 * lines, are skipped when their flag is off. The clip state is tracked by a number rather than by
 * geometry: SetClipPending marks a clip, and the next painting call applies it under a new number.
 * SaveClip hands out a shared handle that carries the current number, and RestoreClip switches
 * back to the number a handle carries.
 */
#include "RecordingCanvas.h"

#include <vintrel/render/PDFBitmap.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vintrel {

namespace {

// This handle object carries only a clip number, which RestoreClip reads back.
class TRecordedClip final : public TPDFClipSnapshot
{
public:
    explicit TRecordedClip(int id) : Id(id) {}
    const int Id;
};

std::string ClipName(int id)
{
    return "c" + std::to_string(id);
}

std::string ColorText(TColor color)
{
    char text[8];
    // Each colour component is written as two uppercase hex digits after '#'.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", ColorRed(color), ColorGreen(color),
                  ColorBlue(color));
    return text;
}

} // namespace

std::string TRecordingCanvas::FormatNumber(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // Rounding to hundredths first lets the digits come from an integer. 20.5 gives 2050 and
    // prints "20.5" because a zero last digit is dropped. -0.004 rounds to 0 and prints "0"
    // without a sign.
    const double hundredths = std::round(value * 100.0);
    // Below 9e15 the hundredths are exact integers in a double and fit a long long. Larger values
    // fall back to the shortest form that to_chars produces.
    if (std::fabs(hundredths) >= 9.0e15) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        return std::string(text, result.ptr);
    }
    const auto whole = static_cast<long long>(hundredths);
    const long long magnitude = whole < 0 ? -whole : whole;
    std::string text = whole < 0 ? "-" : "";
    // The integer and fraction parts come from the magnitude, so a negative value gets a single
    // leading minus.
    text += std::to_string(magnitude / 100);
    const long long fraction = magnitude % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

std::string TRecordingCanvas::Text() const
{
    std::string text;
    for (const std::string& line : Lines) {
        text += line;
        text += '\n';
    }
    return text;
}

void TRecordingCanvas::Add(std::string_view name, std::initializer_list<double> values)
{
    std::string line(name);
    for (double v : values) {
        line += ' ';
        line += FormatNumber(v);
    }
    Lines.push_back(std::move(line));
}

void TRecordingCanvas::Paint(std::string_view name)
{
    Lines.emplace_back(name);
    // Painting applies a pending clip, and EndPath counts as painting. The clip takes a number
    // never used before, even after restores, and the cached handle is dropped so the next
    // SaveClip names the new clip.
    if (FClipPending) {
        FClipPending = false;
        FClipId = FNextClipId++;
        FClipHandle.reset();
    }
}

void TRecordingCanvas::NewPath()
{
    Add("NewPath", {});
}

void TRecordingCanvas::MoveTo(double x, double y)
{
    Add("MoveTo", {x, y});
}

void TRecordingCanvas::LineTo(double x, double y)
{
    Add("LineTo", {x, y});
}

void TRecordingCanvas::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    Add("CurveTo", {x1, y1, x2, y2, x3, y3});
}

void TRecordingCanvas::QuadTo(double x1, double y1, double x2, double y2)
{
    Add("QuadTo", {x1, y1, x2, y2});
}

void TRecordingCanvas::ClosePath()
{
    Add("ClosePath", {});
}

void TRecordingCanvas::StrokePath()
{
    Paint("StrokePath");
}

void TRecordingCanvas::FillPath()
{
    Paint("FillPath");
}

void TRecordingCanvas::FillStrokePath()
{
    Paint("FillStrokePath");
}

void TRecordingCanvas::EndPath()
{
    Paint("EndPath");
}

void TRecordingCanvas::DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2,
                                   double y2, double x3, double y3)
{
    // The image size goes into the name. This call does not go through Paint, so a pending clip
    // stays pending.
    Add("DrawGraphic " + std::to_string(graphic.Width()) + "x" + std::to_string(graphic.Height()),
        {x1, y1, x2, y2, x3, y3});
}

void TRecordingCanvas::SetFillColor(TColor color)
{
    if (RecordPenAndBrush) {
        Lines.push_back("SetFillColor " + ColorText(color));
    }
}

void TRecordingCanvas::SetFillAlpha(double alpha)
{
    if (RecordPenAndBrush) {
        Add("SetFillAlpha", {alpha});
    }
}

void TRecordingCanvas::SetStrokeColor(TColor color)
{
    if (RecordPenAndBrush) {
        Lines.push_back("SetStrokeColor " + ColorText(color));
    }
}

void TRecordingCanvas::SetStrokeAlpha(double alpha)
{
    if (RecordPenAndBrush) {
        Add("SetStrokeAlpha", {alpha});
    }
}

void TRecordingCanvas::SetLineWidth(double width)
{
    if (RecordPenAndBrush) {
        Add("SetLineWidth", {width});
    }
}

void TRecordingCanvas::SetLineCap(int cap)
{
    if (RecordPenAndBrush) {
        Lines.push_back("SetLineCap " + std::to_string(cap));
    }
}

void TRecordingCanvas::SetLineJoin(int join)
{
    if (RecordPenAndBrush) {
        Lines.push_back("SetLineJoin " + std::to_string(join));
    }
}

void TRecordingCanvas::SetMiterLimit(double limit)
{
    if (RecordPenAndBrush) {
        Add("SetMiterLimit", {limit});
    }
}

void TRecordingCanvas::SetDash(std::span<const double> dashes, double phase)
{
    if (!RecordPenAndBrush) {
        return;
    }
    // This prints as "SetDash [3 1] 0", and an empty array gives "SetDash [] 0".
    std::string line = "SetDash [";
    for (std::size_t i = 0; i < dashes.size(); ++i) {
        if (i > 0) {
            line += ' ';
        }
        line += FormatNumber(dashes[i]);
    }
    line += "] ";
    line += FormatNumber(phase);
    Lines.push_back(std::move(line));
}

void TRecordingCanvas::SetFillRule(int rule)
{
    if (RecordPenAndBrush) {
        Lines.push_back("SetFillRule " + std::to_string(rule));
    }
}

void TRecordingCanvas::SetClipPending(int rule)
{
    // The flag is set even when the line is not recorded, so clip numbering is the same with
    // RecordClip off.
    FClipPending = true;
    if (RecordClip) {
        Lines.push_back("SetClipPending " + std::to_string(rule));
    }
}

TPDFClipHandle TRecordingCanvas::SaveClip()
{
    // Repeated saves of one clip state share one handle. A clip that is still pending is not yet
    // part of the number saved.
    if (!FClipHandle) {
        FClipHandle = std::make_shared<const TRecordedClip>(FClipId);
    }
    if (RecordClip) {
        Lines.push_back("SaveClip -> " + ClipName(FClipId));
    }
    return FClipHandle;
}

void TRecordingCanvas::RestoreClip(const TPDFClipHandle& handle)
{
    // A null handle, or one not made here, reads as c0, the starting clip.
    const auto* clip = dynamic_cast<const TRecordedClip*>(handle.get());
    const int id = clip != nullptr ? clip->Id : 0;
    if (RecordClip) {
        Lines.push_back("RestoreClip " + ClipName(id));
    }
    // Adopting the handle makes a later SaveClip return this same object. FNextClipId is left
    // untouched.
    if (id != FClipId) {
        FClipId = id;
        FClipHandle = handle;
    }
}

} // namespace vintrel
