/*
 * Records a vector path as a list of commands, each holding its kind and up to three points in
 * shape coordinates, and plays that list back onto a canvas. The Add methods append in call order,
 * so a shape is built by calling them in the order its path should be drawn. ReplayShape walks the
 * list once and maps every point through the given matrix before each canvas call. One recorded
 * shape can therefore be drawn at many positions and scales without being rebuilt.
 */
#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/GenericShape.h>

namespace vintrel {

namespace {

// Glyph outlines are the main use; most fit in this many commands.
constexpr std::size_t InitialCapacity = 20;

} // namespace

TPDFGenericShape::TPDFGenericShape()
{
    // Reserving up front keeps a typical outline from reallocating while its commands are added;
    // longer shapes still grow as the vector does.
    FCommands.reserve(InitialCapacity);
}

void TPDFGenericShape::AddMoveTo(double x, double y)
{
    FCommands.push_back({TShapeCommandKind::MoveTo, {TPDFPoint{x, y}}});
}

void TPDFGenericShape::AddLineTo(double x, double y)
{
    FCommands.push_back({TShapeCommandKind::LineTo, {TPDFPoint{x, y}}});
}

void TPDFGenericShape::AddCurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    // The two control points come first and the end point last, and ReplayShape passes them to the
    // canvas in that same order.
    FCommands.push_back(
        {TShapeCommandKind::CurveTo, {TPDFPoint{x1, y1}, TPDFPoint{x2, y2}, TPDFPoint{x3, y3}}});
}

void TPDFGenericShape::AddQuadTo(double x1, double y1, double x2, double y2)
{
    FCommands.push_back({TShapeCommandKind::QuadTo, {TPDFPoint{x1, y1}, TPDFPoint{x2, y2}}});
}

void TPDFGenericShape::AddClosePath()
{
    FCommands.push_back({TShapeCommandKind::ClosePath, {}});
}

// Commands are replayed in recorded order. The matrix is applied here, point by point, so the
// canvas only ever receives coordinates that are already mapped.
void ReplayShape(TPDFGenericCanvas& canvas, const TPDFGenericShape& shape, const TPDFMatrix& matrix)
{
    for (const TShapeCommand& cmd : shape.Commands()) {
        // The first point is mapped before the switch because every point-taking kind uses it;
        // kinds with more points map the rest inside their own case.
        const TPDFPoint p0 = TransformPoint(matrix, cmd.Points[0].x, cmd.Points[0].y);
        switch (cmd.Kind) {
        case TShapeCommandKind::NewPath:
            canvas.NewPath();
            break;
        case TShapeCommandKind::MoveTo:
            canvas.MoveTo(p0.x, p0.y);
            break;
        case TShapeCommandKind::LineTo:
            canvas.LineTo(p0.x, p0.y);
            break;
        case TShapeCommandKind::CurveTo: {
            const TPDFPoint p1 = TransformPoint(matrix, cmd.Points[1].x, cmd.Points[1].y);
            const TPDFPoint p2 = TransformPoint(matrix, cmd.Points[2].x, cmd.Points[2].y);
            canvas.CurveTo(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y);
            break;
        }
        case TShapeCommandKind::QuadTo: {
            const TPDFPoint p1 = TransformPoint(matrix, cmd.Points[1].x, cmd.Points[1].y);
            canvas.QuadTo(p0.x, p0.y, p1.x, p1.y);
            break;
        }
        case TShapeCommandKind::ClosePath:
            canvas.ClosePath();
            break;
        case TShapeCommandKind::Stroke:
            canvas.StrokePath();
            break;
        case TShapeCommandKind::Fill:
            canvas.FillPath();
            break;
        case TShapeCommandKind::FillStroke:
            canvas.FillStrokePath();
            break;
        }
    }
}

} // namespace vintrel
