/*
 * Checks that a recorded shape replays through a matrix into canvas calls, that the cubic built
 * from a quadratic traces the same curve, and that the recording canvas formats numbers and names
 * clip states. Each test either builds a TPDFGenericShape and replays it into a TRecordingCanvas,
 * or drives the canvas directly. It then compares the canvas text log, one line per call, with an
 * expected transcript.
 */
#include <vintrel/render/GenericShape.h>
#include <vintrel/render/PDFBitmap.h>

#include "RecordingCanvas.h"

#include <gtest/gtest.h>

#include <limits>

namespace vintrel {
namespace {

TEST(GenericShapeTest, ReplayTransformsEveryPointInOrder)
{
    TPDFGenericShape shape;
    shape.AddMoveTo(0, 0);
    shape.AddLineTo(10, 0);
    shape.AddCurveTo(10, 5, 5, 10, 0, 10);
    shape.AddQuadTo(-5, 5, 0, 0);
    shape.AddClosePath();

    TRecordingCanvas canvas;
    // Scale by 2, flip y, move to (100, 50): a glyph outline placed on a page.
    ReplayShape(canvas, shape, SetMatrix(2, 0, 0, -2, 100, 50));
    // Each point maps to (2x + 100, 50 - 2y): the line end (10, 0) becomes 120 50, and the first
    // curve control (10, 5) becomes 120 40.
    EXPECT_EQ(canvas.Text(), "MoveTo 100 50\n"
                             "LineTo 120 50\n"
                             "CurveTo 120 40 110 30 100 30\n"
                             "QuadTo 90 40 100 50\n"
                             "ClosePath\n");
}

// The cubic every canvas draws for a quadratic traces the same curve: same ends, and the same
// point at every parameter.
TEST(GenericShapeTest, ElevatedQuadraticTracesTheSameCurve)
{
    const TPDFPoint p0{1, 2}, q{7, 11}, p2{13, -4};
    const TCubicControls c = ElevateQuadratic(p0, q, p2);
    // The expected controls are two thirds of the way from each end toward q: 1 + 2/3 * (7 - 1) =
    // 5 and 13 + 2/3 * (7 - 13) = 9, with the same for y.
    EXPECT_DOUBLE_EQ(c.First.x, 5);
    EXPECT_DOUBLE_EQ(c.First.y, 8);
    EXPECT_DOUBLE_EQ(c.Second.x, 9);
    EXPECT_DOUBLE_EQ(c.Second.y, 6);
    // Only interior parameters are sampled, because at 0 and 1 both curves reduce to p0 and p2.
    for (double t : {0.25, 0.5, 0.8}) {
        const double u = 1 - t;
        const double qx = u * u * p0.x + 2 * u * t * q.x + t * t * p2.x;
        const double qy = u * u * p0.y + 2 * u * t * q.y + t * t * p2.y;
        const double cx = u * u * u * p0.x + 3 * u * u * t * c.First.x +
                          3 * u * t * t * c.Second.x + t * t * t * p2.x;
        const double cy = u * u * u * p0.y + 3 * u * u * t * c.First.y +
                          3 * u * t * t * c.Second.y + t * t * t * p2.y;
        EXPECT_NEAR(cx, qx, 1e-12) << t;
        EXPECT_NEAR(cy, qy, 1e-12) << t;
    }
}

TEST(GenericShapeTest, ReplayMapsPaintKindsToCanvasOperations)
{
    TPDFGenericShape shape;
    for (TShapeCommandKind kind : {TShapeCommandKind::NewPath, TShapeCommandKind::Stroke,
                                   TShapeCommandKind::Fill, TShapeCommandKind::FillStroke}) {
        // The point payload is empty: only the kind drives replay, and each kind becomes one
        // canvas call in the same order.
        shape.AddCommand({kind, {}});
    }
    TRecordingCanvas canvas;
    ReplayShape(canvas, shape, TPDFMatrix{});
    EXPECT_EQ(canvas.Text(), "NewPath\nStrokePath\nFillPath\nFillStrokePath\n");
}

TEST(GenericShapeTest, ClearKeepsNothingButStorage)
{
    TPDFGenericShape shape;
    for (int i = 0; i < 100; ++i) {
        shape.AddLineTo(i, i);
    }
    EXPECT_EQ(shape.Count(), 100u);
    shape.Clear();
    EXPECT_TRUE(shape.Empty());
    shape.AddMoveTo(1, 2);
    TRecordingCanvas canvas;
    ReplayShape(canvas, shape, TPDFMatrix{});
    // After Clear, replay shows only the new MoveTo and none of the 100 earlier lines.
    EXPECT_EQ(canvas.Text(), "MoveTo 1 2\n");
}

TEST(RecordingCanvasTest, NumbersAreRoundedToTwoDecimals)
{
    const struct
    {
        double Value;
        const char* Text;
    } cases[] = {{0, "0"},
                 {-0.001, "0"},
                 {12.345, "12.35"},
                 {-3, "-3"},
                 {2.5, "2.5"},
                 {0.05, "0.05"},
                 {-0.999, "-1"},
                 {1e20, "1e+20"},
                 {std::numeric_limits<double>::quiet_NaN(), "nan"},
                 {-std::numeric_limits<double>::infinity(), "-inf"}};
    // Values round to two decimals and trailing zeros are dropped; -0.001 prints as "0" rather
    // than "-0", and huge, NaN and infinite values print in exponent or word form.
    for (const auto& c : cases) {
        EXPECT_EQ(TRecordingCanvas::FormatNumber(c.Value), c.Text) << c.Value;
    }
}

TEST(RecordingCanvasTest, ClipHandlesNameTheClipState)
{
    TRecordingCanvas canvas;
    // Pen and brush lines are left out of the log, so it shows only the clip and path calls below.
    canvas.RecordPenAndBrush = false;
    const TPDFClipHandle initial = canvas.SaveClip();
    canvas.NewPath();
    canvas.SetClipPending(FillRuleEvenOdd);
    canvas.EndPath();
    const TPDFClipHandle clipped = canvas.SaveClip();
    // With no clip change in between, a second SaveClip returns the same handle.
    EXPECT_EQ(canvas.SaveClip(), clipped);
    canvas.RestoreClip(initial);
    // After RestoreClip, SaveClip reports the restored handle again instead of a new one.
    EXPECT_EQ(canvas.SaveClip(), initial);
    TPDFBitmap picture(3, 2);
    // The log shows the bitmap size as 3x2, followed by the six placement numbers.
    canvas.DrawGraphic(picture, 0, 0, 3, 0, 0, 2);
    EXPECT_EQ(canvas.Text(), "SaveClip -> c0\n"
                             "NewPath\n"
                             "SetClipPending 2\n"
                             "EndPath\n"
                             "SaveClip -> c1\n"
                             "SaveClip -> c1\n"
                             "RestoreClip c0\n"
                             "SaveClip -> c0\n"
                             "DrawGraphic 3x2 0 0 3 0 0 2\n");
}

} // namespace
} // namespace vintrel
