// Affine transforms in PDF notation (ISO 32000-1 8.3.3): points are row vectors, so
// x' = a*x + c*y + e and y' = b*x + d*y + f.
#pragma once

#include <optional>

namespace vintrel {

struct TPDFMatrix
{
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double e = 0.0;
    double f = 0.0;

    friend bool operator==(const TPDFMatrix&, const TPDFMatrix&) = default;
};

struct TPDFPoint
{
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const TPDFPoint&, const TPDFPoint&) = default;
};

TPDFMatrix SetMatrix(double a, double b, double c, double d, double e, double f) noexcept;

// The product that applies `first`, then `second` (PDF's `cm` is MatrixMultiply(new, CTM)).
TPDFMatrix MatrixMultiply(const TPDFMatrix& first, const TPDFMatrix& second) noexcept;

TPDFPoint TransformPoint(const TPDFMatrix& m, double x, double y) noexcept;

// None when the matrix is singular or the inverse would not be finite.
std::optional<TPDFMatrix> InvertMatrix(const TPDFMatrix& m) noexcept;

} // namespace vintrel
