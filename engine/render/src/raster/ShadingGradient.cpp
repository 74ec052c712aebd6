// Function-based, axial and radial shadings (ISO 32000-1 8.7.4.5.2 to 8.7.4.5.4): a sampled
// picture, and gradients with colour stops.
#include "raster/ShadingCommon.h"
#include "raster/CairoAccess.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/PDFBitmap.h"

#include <algorithm>
#include <cmath>

namespace vintrel {

namespace {

// The function is sampled this many times along a gradient; stops that a straight line
// between their neighbours reproduces are dropped again.
constexpr int GradientSamples = 256;
// A stop is dropped when the line between its kept neighbours is within this of it in every
// channel (a third of one 8-bit step).
constexpr double StopTolerance = 1.0 / 768.0;
// A function-based shading is sampled at device resolution up to this many samples; a larger
// area is sampled more coarsely and enlarged smoothly.
constexpr double MaxFunctionSamples = 1 << 20;

using TStop = TGradientStop;

bool NearLine(const TStop& a, const TStop& b, const TStop& m) noexcept
{
    const double span = b.Offset - a.Offset;
    if (!(span > 0))
        return false;
    const double t = (m.Offset - a.Offset) / span;
    auto off = [t](double x, double y, double z) { return std::fabs(x + t * (y - x) - z); };
    return off(a.Color.r, b.Color.r, m.Color.r) <= StopTolerance &&
           off(a.Color.g, b.Color.g, m.Color.g) <= StopTolerance &&
           off(a.Color.b, b.Color.b, m.Color.b) <= StopTolerance;
}

// Samples of the shading's function over s in [0, 1] (t = t0 + s (t1 - t0)), with the stops a
// straight line reproduces left out.
std::vector<TStop> SampleStops(const TShadingColors& colors, double t0, double t1)
{
    std::vector<TStop> samples;
    samples.reserve(GradientSamples + 1);
    for (int i = 0; i <= GradientSamples; ++i) {
        const double s = static_cast<double>(i) / GradientSamples;
        const double t = t0 + s * (t1 - t0);
        samples.push_back({s, colors.Evaluate(std::span<const double>(&t, 1))});
    }
    std::vector<TStop> kept;
    kept.push_back(samples.front());
    std::size_t anchor = 0;
    for (std::size_t j = 2; j < samples.size(); ++j) {
        bool fits = true;
        for (std::size_t m = anchor + 1; m < j && fits; ++m)
            fits = NearLine(samples[anchor], samples[j], samples[m]);
        if (!fits) {
            anchor = j - 1;
            kept.push_back(samples[anchor]);
        }
    }
    kept.push_back(samples.back());
    return kept;
}

// The stops of s in [0, 1] placed on a gradient that runs from s = lo to s = hi: the colour of
// s = 0 before the samples and of s = 1 after them, or transparent where `clearBefore` and
// `clearAfter` say that part paints nothing.
void AddStops(cairo_pattern_t* gradient, const std::vector<TStop>& stops, double lo, double hi,
              bool clearBefore, bool clearAfter)
{
    const double span = hi - lo;
    auto offset = [&](double s) { return std::clamp((s - lo) / span, 0.0, 1.0); };
    auto add = [&](double at, const TStop& stop, double alpha) {
        cairo_pattern_add_color_stop_rgba(gradient, at, stop.Color.r, stop.Color.g, stop.Color.b,
                                          alpha);
    };
    if (lo < 0) {
        add(0, stops.front(), clearBefore ? 0 : 1);
        if (clearBefore)
            add(offset(0), stops.front(), 0);
    }
    for (const TStop& stop : stops)
        add(offset(stop.Offset), stop, 1);
    if (hi > 1) {
        if (clearAfter)
            add(offset(1), stops.back(), 0);
        add(1, stops.back(), clearAfter ? 0 : 1);
    }
}

bool ReadNumbers(TPDFDictionary& shading, std::string_view key, std::span<double> out)
{
    TPDFArray* array = shading.GetArray(key);
    if (array == nullptr || array->Count() < static_cast<int>(out.size()) || !array->AllNumeric())
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = array->NumberAt(static_cast<int>(i));
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

void ReadExtend(TPDFDictionary& shading, bool& start, bool& end)
{
    start = end = false;
    if (TPDFArray* extend = shading.GetArray("Extend"); extend != nullptr && extend->Count() == 2) {
        TPDFObject* a = extend->ItemResolved(0);
        TPDFObject* b = extend->ItemResolved(1);
        start = a != nullptr && a->AsBoolean() != nullptr && a->AsBoolean()->Value;
        end = b != nullptr && b->AsBoolean() != nullptr && b->AsBoolean()->Value;
    }
}

std::shared_ptr<TPDFPaint> Axial(const double* coords, const std::vector<TStop>& stops, bool start,
                                 bool end, const TPDFMatrix& toDevice, const TDeviceBox& box)
{
    const double dx = coords[2] - coords[0];
    const double dy = coords[3] - coords[1];
    // A gradient of no length paints nothing.
    if (dx == 0 && dy == 0)
        return nullptr;
    cairo_pattern_t* gradient =
        cairo_pattern_create_linear(coords[0], coords[1], coords[2], coords[3]);
    auto paint = std::make_shared<TPDFPaint>(gradient);
    AddStops(gradient, stops, 0, 1, false, false);
    cairo_pattern_set_extend(gradient, start || end ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    if (!PlacePattern(gradient, toDevice))
        return nullptr;
    if (start != end) {
        // One side only is extended: the other ends at the line through its end point,
        // square to the axis in shading space.
        const TPDFPoint p0 = TransformPoint(toDevice, coords[0], coords[1]);
        const TPDFPoint p1 = TransformPoint(toDevice, coords[2], coords[3]);
        const TPDFPoint across = TransformPoint(toDevice, coords[0] - dy, coords[1] + dx);
        const TPDFPoint direction{across.x - p0.x, across.y - p0.y};
        if (!start)
            paint->Limits.push_back(HalfPlaneInBox(p0, direction, p1, box));
        else
            paint->Limits.push_back(HalfPlaneInBox(p1, direction, p0, box));
    }
    return paint;
}

// Radial shadings follow the drawing library's own rule (later circles over earlier ones,
// circles of negative radius not drawn), which is the rule of ISO 32000-1 8.7.4.5.4. An
// extension whose circles shrink to nothing ends where the radius reaches 0, so such a side is
// drawn by moving its end circle there; the library pads both sides or neither.
std::shared_ptr<TPDFPaint> Radial(const double* coords, const std::vector<TStop>& stops, bool start,
                                  bool end, const TPDFMatrix& toDevice)
{
    const double r0 = coords[2];
    const double r1 = coords[5];
    if (r0 < 0 || r1 < 0 || (r0 == 0 && r1 == 0))
        return nullptr;
    const double dr = r1 - r0;
    // s where the radius reaches 0 on either side, if it does.
    const double zero = dr != 0 ? -r0 / dr : 0;
    double lo = 0;
    double hi = 1;
    bool pad = false;
    bool clearBefore = false;
    bool clearAfter = false;
    if (start && end) {
        pad = true;
    } else if (start || end) {
        const bool startFinite = dr > 0;
        const bool endFinite = dr < 0;
        if (start) {
            if (startFinite)
                lo = zero;
            else
                pad = true;
        }
        if (end) {
            if (endFinite)
                hi = zero;
            else
                pad = true;
        }
        // Padding reaches the side that should stay unpainted too: its circles, down to
        // radius 0, are made transparent.
        if (pad && !start && startFinite && r0 > 0) {
            lo = zero;
            clearBefore = true;
        }
        if (pad && !end && endFinite && r1 > 0) {
            hi = zero;
            clearAfter = true;
        }
    }
    auto at = [&](double s, int i) { return coords[i] + s * (coords[i + 3] - coords[i]); };
    cairo_pattern_t* gradient = cairo_pattern_create_radial(
        at(lo, 0), at(lo, 1), std::max(0.0, at(lo, 2)), at(hi, 0), at(hi, 1),
        std::max(0.0, at(hi, 2)));
    auto paint = std::make_shared<TPDFPaint>(gradient);
    AddStops(gradient, stops, lo, hi, clearBefore, clearAfter);
    cairo_pattern_set_extend(gradient, pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    if (!PlacePattern(gradient, toDevice))
        return nullptr;
    return paint;
}

} // namespace

std::vector<TGradientStop> SampleGradientStops(TPDFDictionary& shading,
                                               const TShadingColors& colors)
{
    if (!colors.HasFunction())
        return {};
    double domain[2] = {0, 1};
    if (shading.GetArray("Domain") != nullptr && !ReadNumbers(shading, "Domain", domain)) {
        domain[0] = 0;
        domain[1] = 1;
    }
    return SampleStops(colors, domain[0], domain[1]);
}

std::shared_ptr<TPDFPaint> MakeAxialOrRadialShading(TPDFDictionary& shading, int type,
                                                    const std::vector<TGradientStop>& stops,
                                                    const TPDFMatrix& toDevice,
                                                    const TDeviceBox& box)
{
    if (stops.empty())
        return nullptr;
    double coords[6] = {};
    if (!ReadNumbers(shading, "Coords", std::span<double>(coords, type == 2 ? 4 : 6)))
        return nullptr;
    bool start = false;
    bool end = false;
    ReadExtend(shading, start, end);
    return type == 2 ? Axial(coords, stops, start, end, toDevice, box)
                     : Radial(coords, stops, start, end, toDevice);
}

std::shared_ptr<TPDFPaint> MakeFunctionShading(TPDFDictionary& shading, const TShadingColors& colors,
                                               const TPDFMatrix& toDevice, const TDeviceBox& box)
{
    if (!colors.HasFunction())
        return nullptr;
    double domain[4] = {0, 1, 0, 1};
    if (shading.GetArray("Domain") != nullptr && !ReadNumbers(shading, "Domain", domain))
        return nullptr;
    TPDFMatrix matrix;
    double m[6];
    if (ReadNumbers(shading, "Matrix", m))
        matrix = SetMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    const TPDFMatrix domainToDevice = MatrixMultiply(matrix, toDevice);
    const double w = domain[1] - domain[0];
    const double h = domain[3] - domain[2];
    if (!(w != 0 && h != 0))
        return nullptr;
    // Samples at device resolution: the device lengths of the domain's sides.
    const TPDFPoint origin = TransformPoint(domainToDevice, domain[0], domain[2]);
    const TPDFPoint alongX = TransformPoint(domainToDevice, domain[1], domain[2]);
    const TPDFPoint alongY = TransformPoint(domainToDevice, domain[0], domain[3]);
    double columns = std::ceil(std::hypot(alongX.x - origin.x, alongX.y - origin.y));
    double rows = std::ceil(std::hypot(alongY.x - origin.x, alongY.y - origin.y));
    if (!std::isfinite(columns) || !std::isfinite(rows))
        return nullptr;
    // Never more samples than the device box holds along a side, nor in all.
    const double side = std::max(box.Right - box.Left, box.Bottom - box.Top);
    columns = std::clamp(columns, 1.0, side);
    rows = std::clamp(rows, 1.0, side);
    if (columns * rows > MaxFunctionSamples) {
        const double scale = std::sqrt(MaxFunctionSamples / (columns * rows));
        columns = std::max(1.0, std::floor(columns * scale));
        rows = std::max(1.0, std::floor(rows * scale));
    }
    const int cols = static_cast<int>(columns);
    const int rowCount = static_cast<int>(rows);
    auto picture = std::make_shared<TPDFBitmap>(cols, rowCount, TPDFPixelFormat::RGB24);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(cols) * 3);
    for (int y = 0; y < rowCount; ++y) {
        const double v = domain[2] + (y + 0.5) / rows * h;
        for (int x = 0; x < cols; ++x) {
            const double inputs[2] = {domain[0] + (x + 0.5) / columns * w, v};
            const TShadingRGB rgb = colors.Evaluate(inputs);
            std::uint8_t* p = &row[static_cast<std::size_t>(x) * 3];
            p[0] = UnitToByte(rgb.r);
            p[1] = UnitToByte(rgb.g);
            p[2] = UnitToByte(rgb.b);
        }
        picture->SetRowRGB(y, row.data());
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(CairoSurfaceOf(*picture));
    auto paint = std::make_shared<TPDFPaint>(pattern, picture);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    // Padding keeps the edge samples whole; the domain's outline limits the paint instead.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    const TPDFMatrix pixelsToDomain =
        SetMatrix(w / columns, 0, 0, h / rows, domain[0], domain[2]);
    if (!PlacePattern(pattern, MatrixMultiply(pixelsToDomain, domainToDevice)))
        return nullptr;
    std::vector<TPDFPoint> outline = {origin,
                                      TransformPoint(domainToDevice, domain[1], domain[3]),
                                      alongX, alongY};
    std::swap(outline[1], outline[2]);
    paint->Limits.push_back(ClipConvexToBox(std::move(outline), box));
    return paint;
}

} // namespace vintrel
