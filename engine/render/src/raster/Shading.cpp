// Shading dictionaries (ISO 32000-1 8.7.4): the shared entries and the choice of type.
#include "raster/ShadingCommon.h"

#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace vintrel {

namespace {

// Beyond the surface, geometry is cut this far out: far enough that no cut edge shows, near
// enough that the drawing library's 24.8 fixed point never overflows.
constexpr double BoxMargin = 256.0;
// A surface side never exceeds this; canvases that do not tell their size get a box this large.
constexpr int UnknownSide = 32767;

} // namespace

// Sampled stops keyed by the shading dictionary's address, so a dictionary met again reuses its
// stops without evaluating its function; a failed parse is stored as an empty list and is not
// retried.
struct TShadingStopCache::TImpl
{
    // Entries kept at most; a page with more distinct gradients starts the cache afresh.
    static constexpr std::size_t MaxEntries = 4096;
    std::unordered_map<const TPDFDictionary*, std::vector<TGradientStop>> Stops;

    const std::vector<TGradientStop>* Find(const TPDFDictionary* shading) const
    {
        const auto found = Stops.find(shading);
        return found != Stops.end() ? &found->second : nullptr;
    }
    const std::vector<TGradientStop>& Add(const TPDFDictionary* shading,
                                          std::vector<TGradientStop> stops)
    {
        // Clearing every entry rather than one keeps the map at no more than MaxEntries;
        // references returned by earlier Add calls become invalid.
        if (Stops.size() >= MaxEntries)
            Stops.clear();
        return Stops.insert_or_assign(shading, std::move(stops)).first->second;
    }
};

TShadingStopCache::TShadingStopCache() : Impl(std::make_unique<TImpl>()) {}
TShadingStopCache::~TShadingStopCache() = default;

bool TShadingColors::Parse(TPDFDictionary& shading, TPDFColorSpaceCache& colorSpaces)
{
    FSpace = &colorSpaces.FromObject(shading.GetValue("ColorSpace", true));
    // A shading paints colours, never patterns (ISO 32000-1 8.7.4.3).
    if (FSpace->Family() == TPDFColorFamily::Pattern)
        return false;
    // A space that reports zero components still counts as one, so Evaluate always converts at
    // least one value.
    FComponents = std::clamp(FSpace->ComponentCount(), 1, MaxColorComponents);
    FFunctions.clear();
    TPDFObject* function = shading.GetValue("Function", true);
    // Without a function, Evaluate takes the inputs as the colour components themselves.
    if (function == nullptr)
        return true;
    if (TPDFArray* list = function->AsArray()) {
        // One single-output function per colour component.
        if (list->Count() != FComponents)
            return false;
        for (int i = 0; i < list->Count(); ++i) {
            std::unique_ptr<TPDFFunction> one = CreateFunction(list->ItemResolved(i));
            // A function that fails to build or gives no output makes the whole shading unusable;
            // in the list form, Evaluate gives each function a one-value slot.
            if (one == nullptr || one->OutputCount() < 1)
                return false;
            FFunctions.push_back(std::move(one));
        }
        return true;
    }
    std::unique_ptr<TPDFFunction> one = CreateFunction(function);
    if (one == nullptr || one->OutputCount() < 1)
        return false;
    FFunctions.push_back(std::move(one));
    return true;
}

TColor TShadingColors::ComponentsToColor(std::span<const double> components) const
{
    return FSpace->ToColor(components);
}

TShadingRGB TShadingColors::Evaluate(std::span<const double> inputs) const
{
    // Zero-filled, so components that no input or function supplies stay 0: two inputs for a
    // three-component space leave the third at 0.
    std::array<double, MaxColorComponents> components{};
    const auto count = static_cast<std::size_t>(FComponents);
    if (FFunctions.empty()) {
        std::copy_n(inputs.begin(), std::min(inputs.size(), count), components.begin());
    } else if (FFunctions.size() == 1) {
        // A single function fills all count components from the same inputs.
        FFunctions.front()->Evaluate(inputs, std::span<double>(components.data(), count));
    } else {
        // Per-component functions each write one slot, component i from function i.
        for (std::size_t i = 0; i < FFunctions.size() && i < count; ++i)
            FFunctions[i]->Evaluate(inputs, std::span<double>(&components[i], 1));
    }
    const TColor color = FSpace->ToColor(std::span<const double>(components.data(), count));
    // The colour's byte channels divided by 255 give the 0 to 1 values the drawing library takes.
    return {ColorRed(color) / 255.0, ColorGreen(color) / 255.0, ColorBlue(color) / 255.0};
}

TDeviceBox TDeviceBox::Around(int width, int height) noexcept
{
    // A side of 0 or less is treated as unknown: Around(800, 0) gives Left -256, Top -256, Right
    // 1056, Bottom 33023.
    const double w = width > 0 ? width : UnknownSide;
    const double h = height > 0 ? height : UnknownSide;
    return {-BoxMargin, -BoxMargin, w + BoxMargin, h + BoxMargin};
}

namespace {

// One Sutherland-Hodgman step: the part of the polygon where a*x + b*y + c >= 0.
std::vector<TPDFPoint> CutBy(const std::vector<TPDFPoint>& polygon, double a, double b, double c)
{
    std::vector<TPDFPoint> out;
    const std::size_t n = polygon.size();
    out.reserve(n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        const TPDFPoint& p = polygon[i];
        const TPDFPoint& q = polygon[(i + 1) % n];
        // Signed distances of the edge's ends from the line, scaled by the length of (a, b).
        const double dp = a * p.x + b * p.y + c;
        const double dq = a * q.x + b * q.y + c;
        if (dp >= 0)
            out.push_back(p);
        // An edge that crosses the line adds the crossing point: dp 2 and dq -2 give t 0.5, the
        // edge's midpoint.
        if ((dp >= 0) != (dq >= 0)) {
            const double t = dp / (dp - dq);
            out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
        }
    }
    return out;
}

} // namespace

std::vector<TPDFPoint> ClipConvexToBox(std::vector<TPDFPoint> polygon, const TDeviceBox& box)
{
    for (const TPDFPoint& p : polygon)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return {};
    // Each cut keeps one side of a box edge, in turn x >= Left, x <= Right, y >= Top and y <=
    // Bottom.
    polygon = CutBy(polygon, 1, 0, -box.Left);
    polygon = CutBy(polygon, -1, 0, box.Right);
    polygon = CutBy(polygon, 0, 1, -box.Top);
    polygon = CutBy(polygon, 0, -1, box.Bottom);
    // Two points or fewer enclose no area; a polygon with fewer than three points is what the
    // paint code treats as an empty limit, so nothing is drawn.
    if (polygon.size() < 3)
        polygon.clear();
    return polygon;
}

std::vector<TPDFPoint> HalfPlaneInBox(TPDFPoint origin, TPDFPoint direction, TPDFPoint inside,
                                      const TDeviceBox& box)
{
    // The line's normal, turned towards `inside`.
    double a = -direction.y;
    double b = direction.x;
    // Direction (1, 0) gives normal (0, 1); with inside at (0, 5) the product is positive, so the
    // part with y >= origin.y is kept. A zero direction leaves a, b and c at 0, so the whole box
    // is kept.
    if (a * (inside.x - origin.x) + b * (inside.y - origin.y) < 0) {
        a = -a;
        b = -b;
    }
    const double c = -(a * origin.x + b * origin.y);
    std::vector<TPDFPoint> polygon = {{box.Left, box.Top},
                                      {box.Right, box.Top},
                                      {box.Right, box.Bottom},
                                      {box.Left, box.Bottom}};
    polygon = CutBy(polygon, a, b, c);
    if (polygon.size() < 3)
        polygon.clear();
    return polygon;
}

bool PlacePattern(cairo_pattern_t* pattern, const TPDFMatrix& toDevice)
{
    // Cairo's pattern matrix maps user space to pattern space, so the inverse of toDevice is set;
    // a singular toDevice gives no placement.
    const std::optional<TPDFMatrix> inverse = InvertMatrix(toDevice);
    if (!inverse)
        return false;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, inverse->a, inverse->b, inverse->c, inverse->d, inverse->e,
                      inverse->f);
    // The drawing library inverts the matrix again and fails for good when it cannot.
    cairo_matrix_t check = matrix;
    if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_pattern_set_matrix(pattern, &matrix);
    // False also when the pattern was already in an error state.
    return cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<TPDFPaint> MakeShadingPaint(TPDFObject* object, const TPDFMatrix& shadingToDevice,
                                            TPDFColorSpaceCache& colorSpaces, bool forPattern,
                                            int deviceWidth, int deviceHeight,
                                            TShadingStopCache* stopCache)
{
    if (object == nullptr)
        return nullptr;
    // A reference is followed to its object; one that resolves to nothing gives no paint.
    object = object->Owner()->ResolveObject(object);
    if (object == nullptr)
        return nullptr;
    TPDFStream* stream = object->AsStream();
    // Types 4 to 7 need the stream for their data; the other types read only the dictionary.
    TPDFDictionary* shading = stream != nullptr ? stream->Dictionary : object->AsDictionary();
    if (shading == nullptr)
        return nullptr;
    const TDeviceBox box = TDeviceBox::Around(deviceWidth, deviceHeight);
    const int type = shading->GetInteger("ShadingType", 0);
    TShadingColors colors;
    int parsed = 0; // 1 usable, -1 unusable
    // Parse runs at most once: a cache hit for types 2 and 3 skips it, and the Background lookup
    // below may then run it for the first time.
    auto parse = [&]() {
        if (parsed == 0)
            parsed = colors.Parse(*shading, colorSpaces) ? 1 : -1;
        return parsed > 0;
    };
    std::shared_ptr<TPDFPaint> paint;
    // Any other type, including a missing ShadingType read as 0, leaves paint empty.
    switch (type) {
    case 1:
        if (parse())
            paint = MakeFunctionShading(*shading, colors, shadingToDevice, box);
        break;
    case 2:
    case 3: {
        const std::vector<TGradientStop>* stops =
            stopCache != nullptr ? stopCache->Impl->Find(shading) : nullptr;
        std::vector<TGradientStop> own;
        // On a miss the stops are sampled; if parsing fails, own stays empty and that empty list
        // is cached, so MakeAxialOrRadialShading, which gives no paint for empty stops, fails
        // again without reparsing.
        if (stops == nullptr) {
            if (parse())
                own = SampleGradientStops(*shading, colors);
            // Without a cache, stops points at own, which lives to the end of this case, past the
            // call below.
            stops = stopCache != nullptr ? &stopCache->Impl->Add(shading, std::move(own)) : &own;
        }
        paint = MakeAxialOrRadialShading(*shading, type, *stops, shadingToDevice, box);
        break;
    }
    case 4:
    case 5:
    case 6:
    case 7:
        // Mesh data lives in the stream; a plain dictionary has none.
        if (stream != nullptr && parse())
            paint = MakeMeshShading(*stream, type, colors, shadingToDevice);
        break;
    default:
        break;
    }
    if (paint == nullptr)
        return nullptr;
    // The bounding box is in shading space; it limits the shading whatever paints it.
    if (TPDFArray* bbox = shading->GetArray("BBox"); bbox != nullptr && bbox->Count() == 4 &&
                                                      bbox->AllNumeric()) {
        const double x0 = bbox->NumberAt(0), y0 = bbox->NumberAt(1);
        const double x1 = bbox->NumberAt(2), y1 = bbox->NumberAt(3);
        // The four corners map to a parallelogram, which is convex as ClipConvexToBox needs; a box
        // cut away entirely leaves an empty polygon, and an empty limit makes painting skip the
        // whole shading.
        std::vector<TPDFPoint> polygon = {
            TransformPoint(shadingToDevice, x0, y0), TransformPoint(shadingToDevice, x1, y0),
            TransformPoint(shadingToDevice, x1, y1), TransformPoint(shadingToDevice, x0, y1)};
        paint->Limits.push_back(ClipConvexToBox(std::move(polygon), box));
    }
    if (forPattern) {
        // Background counts only when the shading is used as a pattern; it needs a parsed colour
        // space and at least as many numbers as components, and any extra numbers are ignored.
        if (TPDFArray* background = shading->GetArray("Background");
            background != nullptr && background->AllNumeric() && parse() &&
            background->Count() >= colors.ComponentCount()) {
            std::array<double, MaxColorComponents> components{};
            const auto count = static_cast<std::size_t>(colors.ComponentCount());
            for (std::size_t i = 0; i < count; ++i)
                components[i] = background->NumberAt(static_cast<int>(i));
            paint->HasBackground = true;
            // Kept as one converted colour, painted under the shading when a path is filled or
            // stroked with this paint.
            paint->Background =
                colors.ComponentsToColor(std::span<const double>(components.data(), count));
        }
    }
    return paint;
}

} // namespace vintrel
