/*
 * Affine matrix helpers in row-vector form, where a point (x, y) maps to (a x + c y + e, b x + d y
 * + f). MatrixMultiply composes two transforms and InvertMatrix undoes one. InvertMatrix returns
 * nothing when no finite inverse exists.
 */
#include <vintrel/render/PDFMatrix.h>

#include <cmath>

namespace vintrel {

TPDFMatrix SetMatrix(double a, double b, double c, double d, double e, double f) noexcept
{
    return TPDFMatrix{a, b, c, d, e, f};
}

TPDFMatrix MatrixMultiply(const TPDFMatrix& first, const TPDFMatrix& second) noexcept
{
    const TPDFMatrix& p = first;
    const TPDFMatrix& q = second;
    // The product applies first and then second. For example, translating by (10, 0) and then
    // scaling by 2 takes (0, 0) to (20, 0), since e = 10 times 2.
    return TPDFMatrix{p.a * q.a + p.b * q.c,       p.a * q.b + p.b * q.d,
                      p.c * q.a + p.d * q.c,       p.c * q.b + p.d * q.d,
                      p.e * q.a + p.f * q.c + q.e, p.e * q.b + p.f * q.d + q.f};
}

TPDFPoint TransformPoint(const TPDFMatrix& m, double x, double y) noexcept
{
    return TPDFPoint{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

std::optional<TPDFMatrix> InvertMatrix(const TPDFMatrix& m) noexcept
{
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0.0 || !std::isfinite(det)) {
        return std::nullopt;
    }
    const TPDFMatrix inv{m.d / det,
                         -m.b / det,
                         -m.c / det,
                         m.a / det,
                         (m.c * m.f - m.d * m.e) / det,
                         (m.b * m.e - m.a * m.f) / det};
    // A determinant that is nonzero but tiny can still overflow the divisions, so every entry is
    // checked as well. For example, (2, 0, 0, 2, 4, 6) inverts to (0.5, 0, 0, 0.5, -2, -3), which
    // maps (6, 8) back to (1, 1).
    for (double v : {inv.a, inv.b, inv.c, inv.d, inv.e, inv.f}) {
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
    }
    return inv;
}

} // namespace vintrel
