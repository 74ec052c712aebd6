// A canvas that writes every call as one line of text, for readable interpreter tests:
//   NewPath / MoveTo 10 20.5 / LineTo 30 40 / ClosePath / SetFillColor #FF0000 / FillPath
// Numbers are rounded to two decimals without trailing zeros. Clip handles are named by the
// clip state they describe: c0 is the clip at the start, each clip applied makes the next.
#pragma once

#include <vintrel/render/GenericCanvas.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

class TRecordingCanvas : public TPDFGenericCanvas
{
public:
    // Pen and brush setters, fill rules included.
    bool RecordPenAndBrush = true;
    // SetClipPending, SaveClip and RestoreClip.
    bool RecordClip = true;

    std::vector<std::string> Lines;

    // All lines, each ended by a line feed.
    std::string Text() const;
    void Clear() { Lines.clear(); }

    void NewPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadTo(double x1, double y1, double x2, double y2) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    void DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                     double x3, double y3) override;

    void EndPath() override;
    void SetFillColor(TColor color) override;
    void SetFillAlpha(double alpha) override;
    void SetStrokeColor(TColor color) override;
    void SetStrokeAlpha(double alpha) override;
    void SetLineWidth(double width) override;
    void SetLineCap(int cap) override;
    void SetLineJoin(int join) override;
    void SetMiterLimit(double limit) override;
    void SetDash(std::span<const double> dashes, double phase) override;
    void SetFillRule(int rule) override;
    void SetClipPending(int rule) override;
    TPDFClipHandle SaveClip() override;
    void RestoreClip(const TPDFClipHandle& handle) override;

    // "12.35", "-3", "0"; non-finite values as "nan", "inf", "-inf".
    static std::string FormatNumber(double value);

private:
    void Add(std::string_view name, std::initializer_list<double> values);
    void Paint(std::string_view name);

    bool FClipPending = false;
    int FClipId = 0;
    int FNextClipId = 1;
    TPDFClipHandle FClipHandle;
};

} // namespace vintrel
