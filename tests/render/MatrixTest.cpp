/*
 * Checks the affine matrix helpers against hand-worked transforms. SetMatrix takes the six
 * coefficients a to f, and TransformPoint maps a point with them. MatrixMultiply composes two
 * matrices so that the first is applied first. InvertMatrix returns an optional that is empty when
 * no usable inverse exists.
 */
#include <vintrel/render/PDFMatrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vintrel {
namespace {

// Compares with an absolute tolerance of 1e-9, because composing and inverting round away the last
// bits.
void ExpectPoint(const TPDFPoint& actual, double x, double y)
{
    EXPECT_NEAR(actual.x, x, 1e-9);
    EXPECT_NEAR(actual.y, y, 1e-9);
}

TEST(MatrixTest, TransformPointUsesRowVectors)
{
    // With (10, 100) the point becomes (10 + 300 + 5, 20 + 400 + 6) = (315, 426).
    const TPDFMatrix m = SetMatrix(1, 2, 3, 4, 5, 6);
    // x' = a x + c y + e, y' = b x + d y + f
    ExpectPoint(TransformPoint(m, 10, 100), 1 * 10 + 3 * 100 + 5, 2 * 10 + 4 * 100 + 6);
}

struct TMultiplyCase
{
    const char* Name;
    TPDFMatrix First;
    TPDFMatrix Second;
    double X, Y;
};

TEST(MatrixTest, MultiplyAppliesFirstThenSecond)
{
    // The first two cases swap one pair. Translated first, (1, 1) goes to (11, 1) and then (22,
    // 3). Scaled first, it goes to (2, 3) and then (12, 3).
    const TMultiplyCase cases[] = {
        {"translate then scale", SetMatrix(1, 0, 0, 1, 10, 0), SetMatrix(2, 0, 0, 3, 0, 0), 1, 1},
        {"scale then translate", SetMatrix(2, 0, 0, 3, 0, 0), SetMatrix(1, 0, 0, 1, 10, 0), 1, 1},
        {"rotate then skew", SetMatrix(0, 1, -1, 0, 0, 0), SetMatrix(1, 0, 0.5, 1, 0, 0), 3, 7},
        {"page flip after cm", SetMatrix(2, 0, 0, 2, 5, 5), SetMatrix(1, 0, 0, -1, 0, 792), 4, 9},
    };
    for (const TMultiplyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPDFPoint once = TransformPoint(c.First, c.X, c.Y);
        const TPDFPoint twice = TransformPoint(c.Second, once.x, once.y);
        ExpectPoint(TransformPoint(MatrixMultiply(c.First, c.Second), c.X, c.Y), twice.x, twice.y);
    }
    // Not commutative: the order is part of the contract.
    EXPECT_NE(MatrixMultiply(cases[0].First, cases[0].Second),
              MatrixMultiply(cases[0].Second, cases[0].First));
}

TEST(MatrixTest, InverseUndoesTheMatrix)
{
    for (const TPDFMatrix& m : {SetMatrix(2, 0, 0, -2, 10, 792), SetMatrix(0, 1, -1, 0, 3, 4),
                                SetMatrix(1e-3, 2, 5, 7, -100, 1e4)}) {
        const auto inverse = InvertMatrix(m);
        ASSERT_TRUE(inverse.has_value());
        const TPDFPoint p = TransformPoint(m, 12.5, -3.25);
        ExpectPoint(TransformPoint(*inverse, p.x, p.y), 12.5, -3.25);
    }
}

TEST(MatrixTest, SingularOrNonFiniteMatricesHaveNoInverse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last matrix has determinant 1e-400, which is smaller than any double, so it must be
    // refused like the singular ones.
    for (const TPDFMatrix& m :
         {SetMatrix(0, 0, 0, 0, 1, 1), SetMatrix(1, 2, 2, 4, 0, 0), SetMatrix(nan, 0, 0, 1, 0, 0),
          SetMatrix(1, 0, 0, 1, inf, 0), SetMatrix(1e-200, 0, 0, 1e-200, 0, 0)}) {
        EXPECT_FALSE(InvertMatrix(m).has_value()) << m.a << " " << m.b << " " << m.e;
    }
}

} // namespace
} // namespace vintrel
