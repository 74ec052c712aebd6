/*
 * Exercises clipping on the picture canvas through a test surface that starts white.
 * SetClipPending arms a clip, and the clip takes effect when the next path is ended or painted.
 * SaveClip hands back a handle for the clip in force, or null when there is none. RestoreClip
 * reinstates that clip, whether it lies on the current branch of nested clips or on another.
 * ClipDepth counts the chained clips, which shows whether restores undo clips or pile them up.
 */
#include <vintrel/render/Picasso.h>

#include "BitmapProbe.h"
#include "RecordingCanvas.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vintrel {
namespace {

// TColor values feed the canvas, while pixels are compared with the probe's TRGB colours.
const TColor RedColor = PackColor(255, 0, 0);
const TColor GreenColor = PackColor(0, 255, 0);

// W n on a rectangle.
void ClipRect(TPDFGenericCanvas& canvas, double x0, double y0, double x1, double y1)
{
    // The clip must be armed before the path ends, because ending the path is what applies it.
    canvas.SetClipPending(FillRuleNonZero);
    canvas.NewPath();
    AddRect(canvas, x0, y0, x1, y1);
    canvas.EndPath();
}

TEST(PicassoClipTest, RestoringASnapshotBringsBackItsClip)
{
    TTestSurface s;
    ClipRect(s.Canvas, 0, 0, 10, 20); // left half
    const TPDFClipHandle left = s.Canvas.SaveClip();
    ClipRect(s.Canvas, 0, 0, 20, 10); // and the top half
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    EXPECT_EQ(s.At(5, 5), Red);
    EXPECT_EQ(s.At(5, 15), White);
    EXPECT_EQ(s.At(15, 5), White);

    // Going back to the left-half handle drops the top-half clip, so the depth falls to 1 instead
    // of growing.
    s.Canvas.RestoreClip(left);
    FillRect(s.Canvas, 0, 0, 20, 20, GreenColor);
    EXPECT_EQ(s.At(5, 15), Green);
    EXPECT_EQ(s.At(15, 5), White) << Picture(s.Bitmap);
    EXPECT_EQ(s.Canvas.ClipDepth(), 1u);

    s.Canvas.RestoreClip(nullptr);
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    EXPECT_EQ(s.At(15, 15), Red);
    EXPECT_EQ(s.Canvas.ClipDepth(), 0u);
}

TEST(PicassoClipTest, SaveReturnsTheSameHandleUntilTheClipChanges)
{
    TTestSurface s;
    const TPDFClipHandle none = s.Canvas.SaveClip();
    EXPECT_EQ(none, nullptr);
    ClipRect(s.Canvas, 0, 0, 10, 10);
    const TPDFClipHandle first = s.Canvas.SaveClip();
    EXPECT_NE(first, nullptr);
    // Neither another save nor painting alters the clip, so the handle stays the same.
    EXPECT_EQ(s.Canvas.SaveClip(), first);
    FillRect(s.Canvas, 0, 0, 5, 5, RedColor);
    EXPECT_EQ(s.Canvas.SaveClip(), first);
    s.Canvas.RestoreClip(first);
    EXPECT_EQ(s.Canvas.ClipDepth(), 1u);
}

TEST(PicassoClipTest, RestoringAnotherBranchReappliesItsChain)
{
    TTestSurface s;
    ClipRect(s.Canvas, 0, 0, 10, 20); // left half
    const TPDFClipHandle left = s.Canvas.SaveClip();
    ClipRect(s.Canvas, 0, 0, 20, 10); // top-left quarter
    const TPDFClipHandle topLeft = s.Canvas.SaveClip();
    s.Canvas.RestoreClip(left);
    ClipRect(s.Canvas, 0, 10, 20, 20); // bottom-left quarter
    EXPECT_EQ(s.Canvas.ClipDepth(), 2u);

    // Drawing in the middle of a path (broken content does q/Q there) keeps the path.
    s.Canvas.SetFillColor(RedColor);
    s.Canvas.NewPath();
    s.Canvas.MoveTo(0, 0);
    s.Canvas.LineTo(20, 0);
    // Switching from the bottom-left branch to the top-left one rebuilds the left-half and
    // top-half clips at depth 2. The path's first two points survive and the later points join
    // them.
    s.Canvas.RestoreClip(topLeft);
    s.Canvas.LineTo(20, 20);
    s.Canvas.LineTo(0, 20);
    s.Canvas.FillPath();
    EXPECT_EQ(s.Canvas.ClipDepth(), 2u);
    EXPECT_EQ(s.At(5, 5), Red) << Picture(s.Bitmap);
    EXPECT_EQ(s.At(5, 15), White);
    EXPECT_EQ(s.At(15, 5), White);
}

TEST(PicassoClipTest, ClipUsesTheRuleInForceWhenThePathIsPainted)
{
    const struct
    {
        const char* Name;
        int ClipRule;
        int PaintRule; // -1: the path is ended without paint (n)
        TRGB Centre;
    } cases[] = {
        {"W* n", FillRuleEvenOdd, -1, White},
        {"W n", FillRuleNonZero, -1, Red},
        {"W* f: the fill's nonzero rule clips", FillRuleEvenOdd, FillRuleNonZero, Red},
        {"W f*", FillRuleNonZero, FillRuleEvenOdd, White},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestSurface s;
        s.Canvas.SetFillColor(GreenColor);
        s.Canvas.SetClipPending(c.ClipRule);
        s.Canvas.NewPath();
        AddRect(s.Canvas, 2, 2, 18, 18);
        AddRect(s.Canvas, 6, 6, 14, 14);
        if (c.PaintRule < 0) {
            s.Canvas.EndPath();
        } else {
            s.Canvas.SetFillRule(c.PaintRule);
            s.Canvas.FillPath();
        }
        // Red is painted through whichever clip the path left. The ring at (4, 10) always shows,
        // and the centre shows only when the clip's rule counted it inside.
        FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
        EXPECT_EQ(s.At(10, 10), c.Centre) << Picture(s.Bitmap);
        EXPECT_EQ(s.At(4, 10), Red);
        EXPECT_EQ(s.At(0, 0), White);
    }
}

// EndPath without NewPath has no path to clip with, so no clip is added and the whole surface
// stays paintable.
TEST(PicassoClipTest, PendingClipWithoutAPathChangesNothing)
{
    TTestSurface s;
    s.Canvas.SetClipPending(FillRuleNonZero);
    s.Canvas.EndPath();
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    EXPECT_EQ(s.At(19, 19), Red);
    EXPECT_EQ(s.Canvas.ClipDepth(), 0u);
}

// An empty path, unlike no path at all, makes a clip with no area.
TEST(PicassoClipTest, EmptyClipPathHidesEverything)
{
    TTestSurface s;
    s.Canvas.SetClipPending(FillRuleNonZero);
    s.Canvas.NewPath();
    s.Canvas.EndPath();
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    EXPECT_EQ(s.At(10, 10), White);
}

TEST(PicassoClipTest, HandlesOfOtherCanvasesAreRefused)
{
    TTestSurface s;
    TRecordingCanvas recorder;
    recorder.NewPath();
    recorder.SetClipPending(FillRuleNonZero);
    recorder.EndPath();
    // A handle from the recording canvas is of another kind, and restoring it throws
    // invalid_argument.
    EXPECT_THROW(s.Canvas.RestoreClip(recorder.SaveClip()), std::invalid_argument);
}

TEST(PicassoClipTest, HandlesOutliveTheirCanvas)
{
    TPDFClipHandle kept;
    {
        TTestSurface s;
        ClipRect(s.Canvas, 0, 0, 10, 10);
        kept = s.Canvas.SaveClip();
    }
    TTestSurface other;
    // The handle carries its clip with it, so a new surface gets the 10 by 10 clip of the surface
    // that was destroyed.
    other.Canvas.RestoreClip(kept);
    FillRect(other.Canvas, 0, 0, 20, 20, RedColor);
    EXPECT_EQ(other.At(5, 5), Red);
    EXPECT_EQ(other.At(15, 15), White);
}

TEST(PicassoClipTest, NestingIsBoundedAndSaveRestoreStaysCheap)
{
    TTestSurface s;
    // Two rectangles in turn: a clip equal to the one in force adds nothing to the chain.
    for (int i = 0; i < 1000; ++i) {
        // The widths alternate between 19 and 18, so no clip equals the one before it and each of
        // the 1000 clips adds a link.
        ClipRect(s.Canvas, 0, 0, 19 - i % 2, 20);
    }
    // q W n Q at this depth: each restore undoes one clip instead of rebuilding the chain.
    const TPDFClipHandle deep = s.Canvas.SaveClip();
    for (int i = 0; i < 5000; ++i) {
        ClipRect(s.Canvas, 0, 0, 20, 20);
        s.Canvas.RestoreClip(deep);
    }
    EXPECT_EQ(s.Canvas.ClipDepth(), 1000u);
    for (int i = 0; i < 2000; ++i) {
        ClipRect(s.Canvas, 0, 0, 19 - i % 2, 20);
    }
    EXPECT_EQ(s.Canvas.ClipDepth(), 1024u);
    FillRect(s.Canvas, 0, 0, 20, 20, RedColor);
    // The centre lies inside every rectangle, so it must still be painted after the depth bound of
    // 1024 is reached.
    EXPECT_EQ(s.At(10, 10), Red);
}

} // namespace
} // namespace vintrel
