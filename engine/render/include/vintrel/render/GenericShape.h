// A recorded path (glyph outlines are cached this way) that can be replayed onto any canvas.
#pragma once

#include <vintrel/render/PDFMatrix.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vintrel {

class TPDFGenericCanvas;

enum class TShapeCommandKind : std::uint8_t {
    NewPath = 0,
    MoveTo = 1,
    LineTo = 2,
    CurveTo = 3, // control 1, control 2, end
    QuadTo = 4,  // control, end
    ClosePath = 5,
    Stroke = 6,
    Fill = 7,
    FillStroke = 8
};

struct TShapeCommand
{
    TShapeCommandKind Kind = TShapeCommandKind::NewPath;
    std::array<TPDFPoint, 3> Points{};
};

class TPDFGenericShape
{
public:
    TPDFGenericShape();

    void AddMoveTo(double x, double y);
    void AddLineTo(double x, double y);
    void AddCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void AddQuadTo(double x1, double y1, double x2, double y2);
    void AddClosePath();
    void AddCommand(const TShapeCommand& command) { FCommands.push_back(command); }

    // Empties the shape and keeps its storage, so a reused shape does not allocate again.
    void Clear() noexcept { FCommands.clear(); }

    std::size_t Count() const noexcept { return FCommands.size(); }
    bool Empty() const noexcept { return FCommands.empty(); }
    std::span<const TShapeCommand> Commands() const noexcept { return FCommands; }

private:
    std::vector<TShapeCommand> FCommands;
};

// The inner control points of the cubic Bézier that draws the same curve as the quadratic
// from `from` through `control` to `to`: two thirds of the way from each end to the control
// point. Every canvas raises quadratics with this one rule, so outputs of one path agree.
struct TCubicControls
{
    TPDFPoint First;
    TPDFPoint Second;
};
inline TCubicControls ElevateQuadratic(TPDFPoint from, TPDFPoint control, TPDFPoint to) noexcept
{
    return {
        {from.x + 2.0 / 3.0 * (control.x - from.x), from.y + 2.0 / 3.0 * (control.y - from.y)},
        {control.x + 1.0 / 3.0 * (to.x - control.x), control.y + 1.0 / 3.0 * (to.y - control.y)}};
}

// Calls, for each command in order, the canvas operation of the same kind with every point
// transformed by the matrix.
void ReplayShape(TPDFGenericCanvas& canvas, const TPDFGenericShape& shape,
                 const TPDFMatrix& matrix);

} // namespace vintrel
