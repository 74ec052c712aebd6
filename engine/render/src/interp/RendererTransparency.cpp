// Transparency in the interpreter (ISO 32000-1 11): blend modes and soft masks of the graphics
// state, and form XObjects drawn as transparency groups.
#include "vintrel/render/Renderer.h"

#include "interp/OptionalContent.h"
#include "interp/RendererRun.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/PDFFunction.h"
#include "vintrel/render/Picasso.h"
#include "vintrel/render/SoftMask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace vintrel {

namespace {

// Masks kept per render: pages set a handful of masks, each often many times over.
constexpr std::size_t MaxCachedSoftMasks = 32;

constexpr std::array<std::string_view, 16> BlendNames = {
    "Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
    "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
    "Hue",        "Saturation", "Color",     "Luminosity"};

bool BlendModeByName(std::string_view name, TPDFBlendMode& mode)
{
    // Compatible is the old name of Normal (ISO 32000-1 11.3.5, table 136).
    if (name == "Compatible") {
        mode = TPDFBlendMode::Normal;
        return true;
    }
    for (std::size_t i = 0; i < BlendNames.size(); ++i) {
        if (BlendNames[i] == name) {
            mode = static_cast<TPDFBlendMode>(i);
            return true;
        }
    }
    return false;
}

bool SameMatrix(const TPDFMatrix& a, const TPDFMatrix& b) noexcept
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// The device rectangle covered by a user-space box under the matrix.
void DeviceBounds(const TPDFMatrix& m, double x0, double y0, double x1, double y1, double& left,
                  double& top, double& right, double& bottom)
{
    const TPDFPoint corners[4] = {TransformPoint(m, x0, y0), TransformPoint(m, x1, y0),
                                  TransformPoint(m, x1, y1), TransformPoint(m, x0, y1)};
    left = right = corners[0].x;
    top = bottom = corners[0].y;
    for (const TPDFPoint& p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
}

bool ReadBBox(TPDFDictionary& dictionary, double box[4])
{
    TPDFArray* bbox = dictionary.GetArray("BBox");
    if (bbox == nullptr || bbox->Count() != 4 || !bbox->AllNumeric())
        return false;
    for (int i = 0; i < 4; ++i) {
        box[i] = bbox->NumberAt(i);
        if (!std::isfinite(box[i]))
            return false;
    }
    return true;
}

TPDFMatrix FormMatrix(TPDFDictionary& dictionary)
{
    TPDFArray* matrix = dictionary.GetArray("Matrix");
    if (matrix == nullptr || matrix->Count() != 6 || !matrix->AllNumeric())
        return TPDFMatrix();
    double m[6];
    for (int i = 0; i < 6; ++i) {
        m[i] = matrix->NumberAt(i, 0);
        if (!std::isfinite(m[i]))
            m[i] = 0;
    }
    return SetMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
}

} // namespace

void TPDFRenderer::SyncTransparency()
{
    if (FCanvas == nullptr)
        return;
    FCanvas->SetBlendMode(FState.BlendMode);
    FCanvas->SetSoftMask(FState.SoftMask);
}

bool TPDFRenderer::IsOptionalContentVisible(TPDFObject* oc)
{
    if (oc == nullptr)
        return true;
    if (!FOptionalContent)
        FOptionalContent = std::make_unique<TPDFOptionalContent>(Catalog);
    return FOptionalContent->IsVisible(oc);
}

void TPDFRenderer::ApplyBlendMode(TPDFObject* value)
{
    TPDFBlendMode mode = TPDFBlendMode::Normal;
    if (value->AsName() != nullptr) {
        // An unknown mode blends as Normal (ISO 32000-1 11.3.5).
        BlendModeByName(value->AsName()->Value, mode);
    } else if (TPDFArray* modes = value->AsArray()) {
        // The first mode this renderer knows; none known is Normal.
        for (int i = 0; i < modes->Count(); ++i) {
            TPDFObject* item = modes->ItemResolved(i);
            if (item != nullptr && item->AsName() != nullptr &&
                BlendModeByName(item->AsName()->Value, mode))
                break;
        }
    } else {
        return;
    }
    FState.BlendMode = mode;
}

void TPDFRenderer::ApplySoftMask(TPDFObject* value)
{
    if (value->AsName() != nullptr) {
        if (value->AsName()->Value == "None")
            FState.SoftMask.reset();
        return;
    }
    if (TPDFDictionary* mask = value->AsDictionary())
        FState.SoftMask = MakeSoftMask(*mask);
}

// The mask is the group /G drawn with the CTM of the gs that sets it (ISO 32000-1 11.6.5.2):
// for /Luminosity over the backdrop /BC, the luminosity of the result; for /Alpha, its
// alpha; either through the transfer function /TR. Outside the group's bounding box the mask
// is the value of the backdrop alone.
std::shared_ptr<const TPDFSoftMaskImage> TPDFRenderer::MakeSoftMask(TPDFDictionary& mask)
{
    const std::string subtype = mask.GetName("S");
    const bool luminosity = subtype == "Luminosity";
    if (!luminosity && subtype != "Alpha")
        return nullptr;
    TPDFObject* groupValue = mask.GetValue("G", false);
    const TPDFIndRef* reference = groupValue != nullptr ? groupValue->AsIndRef() : nullptr;
    TPDFObject* resolved = reference != nullptr ? ResolveObject(groupValue) : nullptr;
    TPDFStream* group = resolved != nullptr ? resolved->AsStream() : nullptr;
    if (group == nullptr || FDeviceWidth <= 0 || FDeviceHeight <= 0)
        return nullptr;
    // A mask whose group is being drawn (its content sets the mask again) has no meaning.
    if (FActiveStreams.count(reference->RefObjectNumber) != 0)
        throw std::runtime_error("a soft mask refers to itself through its content");

    for (const TSoftMaskEntry& entry : FSoftMasks) {
        if (entry.Dictionary == &mask && SameMatrix(entry.CTM, FCTM))
            return entry.Mask;
    }

    // The transfer function as a table over the 256 mask levels.
    std::array<std::uint8_t, 256> transfer{};
    for (int i = 0; i < 256; ++i)
        transfer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    if (TPDFObject* tr = mask.GetValue("TR", true)) {
        if (tr->AsName() == nullptr) {
            if (std::unique_ptr<TPDFFunction> function = CreateFunction(tr)) {
                for (int i = 0; i < 256; ++i) {
                    const double in = i / 255.0;
                    double out = in;
                    function->Evaluate(std::span<const double>(&in, 1), std::span<double>(&out, 1));
                    transfer[static_cast<std::size_t>(i)] =
                        UnitToByte(std::isfinite(out) ? std::clamp(out, 0.0, 1.0) : 0.0);
                }
            }
        }
    }

    // The backdrop in the group's colour space, black by default.
    TColor backdrop = 0;
    if (luminosity) {
        if (TPDFArray* bc = mask.GetArray("BC")) {
            TPDFDictionary* groupAttributes = group->Dictionary->GetDictionary("Group");
            TPDFObject* cs =
                groupAttributes != nullptr ? groupAttributes->GetValue("CS", true) : nullptr;
            TPDFColorSpace* space = nullptr;
            if (cs != nullptr) {
                space = &FColorSpaces.FromObject(cs);
            } else {
                space = bc->Count() == 1   ? &FColorSpaces.DeviceGray()
                        : bc->Count() == 4 ? &FColorSpaces.DeviceCMYK()
                                           : &FColorSpaces.DeviceRGB();
            }
            std::array<double, MaxColorComponents> components{};
            const int count = std::min({space->ComponentCount(), bc->Count(), MaxColorComponents});
            for (int i = 0; i < count; ++i)
                components[static_cast<std::size_t>(i)] = bc->NumberAt(i, 0);
            backdrop =
                FColorSpaces
                    .SetColor(*space, std::span<const double>(components.data(),
                                                              static_cast<std::size_t>(count)))
                    .Color;
        }
    }
    auto luminance = [](unsigned r, unsigned g, unsigned b) {
        // ISO 32000-1 11.5.3: Lum = 0.30 R + 0.59 G + 0.11 B.
        return static_cast<std::uint8_t>((30 * r + 59 * g + 11 * b + 50) / 100);
    };
    const std::uint8_t outside =
        transfer[luminosity
                     ? luminance(ColorRed(backdrop), ColorGreen(backdrop), ColorBlue(backdrop))
                     : 0];

    // The mask covers the group's box on the surface; when the backdrop alone lets paint
    // through, the whole surface.
    const TPDFMatrix groupCTM = MatrixMultiply(FormMatrix(*group->Dictionary), FCTM);
    double box[4] = {0, 0, 0, 0};
    const bool hasBox = ReadBBox(*group->Dictionary, box);
    double left = 0, top = 0, right = FDeviceWidth, bottom = FDeviceHeight;
    if (outside == 0) {
        if (!hasBox)
            return std::make_shared<const TPDFSoftMaskImage>(-2, -2, 1, 1);
        DeviceBounds(groupCTM, box[0], box[1], box[2], box[3], left, top, right, bottom);
    }
    const int x0 = static_cast<int>(std::clamp(std::floor(left), 0.0, double(FDeviceWidth)));
    const int y0 = static_cast<int>(std::clamp(std::floor(top), 0.0, double(FDeviceHeight)));
    const int x1 = static_cast<int>(std::clamp(std::ceil(right), 0.0, double(FDeviceWidth)));
    const int y1 = static_cast<int>(std::clamp(std::ceil(bottom), 0.0, double(FDeviceHeight)));
    if (x1 <= x0 || y1 <= y0)
        return std::make_shared<const TPDFSoftMaskImage>(-2, -2, 1, 1);

    auto result = std::make_shared<TPDFSoftMaskImage>(x0, y0, x1 - x0, y1 - y0);
    TPDFBitmap drawn(x1 - x0, y1 - y0, TPDFPixelFormat::ARGB32);
    if (luminosity)
        drawn.Fill(backdrop);
    {
        // The group is drawn with the state of the gs, without its transparency (11.6.5.2).
        const TPDFMatrix savedCTM = FCTM;
        TPDFDictionary* savedDefault = FDefaultResources;
        const int savedWidth = FDeviceWidth;
        const int savedHeight = FDeviceHeight;
        TPDFPicasso canvas(drawn, GDIPlusSettings);
        FCTM = MatrixMultiply(groupCTM, SetMatrix(1, 0, 0, 1, -x0, -y0));
        FDeviceWidth = x1 - x0;
        FDeviceHeight = y1 - y0;
        const TPDFGraphicsState savedState = FState;
        TPDFGraphicsState inner = FState;
        inner.SoftMask.reset();
        inner.BlendMode = TPDFBlendMode::Normal;
        inner.FillAlpha = 1.0;
        inner.StrokeAlpha = 1.0;
        inner.ClipState.reset();
        inner.CTM = FCTM;
        try {
            if (hasBox)
                ClipToRectangle(canvas, box[0], box[1], box[2], box[3], FillRuleNonZero);
            FDefaultResources = FResources;
            FInheritState = true;
            FInheritedState = std::move(inner);
            RenderContent(canvas, group, nullptr, reference);
        } catch (...) {
            FState = savedState;
            FInheritState = false;
            FCTM = savedCTM;
            FDefaultResources = savedDefault;
            FDeviceWidth = savedWidth;
            FDeviceHeight = savedHeight;
            throw;
        }
        // The group's content leaves the state (colours, font) of the gs as it was.
        FState = savedState;
        FInheritState = false;
        FCTM = savedCTM;
        FDefaultResources = savedDefault;
        FDeviceWidth = savedWidth;
        FDeviceHeight = savedHeight;
        if (TextShower != nullptr)
            TextShower->SelectStateFont(*this);
    }

    const std::uint8_t* source = drawn.Data();
    std::uint8_t* target = result->Mask.MutableData();
    const int width = x1 - x0;
    for (int y = 0; y < y1 - y0; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(source + y * drawn.Stride());
        std::uint8_t* out = target + y * result->Mask.Stride();
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = in[x];
            const std::uint8_t level = luminosity
                                           ? luminance((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)
                                           : static_cast<std::uint8_t>(p >> 24);
            out[x] = transfer[level];
        }
    }
    result->Mask.MutableData(); // marks the pixels as changed for Cairo

    if (FSoftMasks.size() >= MaxCachedSoftMasks)
        FSoftMasks.erase(FSoftMasks.begin());
    FSoftMasks.push_back({&mask, FCTM, result});
    return result;
}

// A form with a transparency group attribute (ISO 32000-1 11.6.6) is drawn into a group of its
// own when something applies to it as a whole: an alpha, a blend mode, a soft mask, or it is
// isolated. Its content then starts without them. A non-isolated group with none of them is
// drawn straight onto the page, which is what compositing it would give; one with them is drawn
// on a copy of its backdrop. Knockout groups are drawn like the others: the same for objects
// that do not overlap.
void TPDFRenderer::DrawGroupForm(TRun& run, TPDFStream& form, const TPDFIndRef* reference)
{
    TPDFDictionary* attributes = form.Dictionary->GetDictionary("Group");
    const bool isGroup = attributes != nullptr && attributes->GetName("S") == "Transparency";
    TPDFObject* isolatedValue = attributes != nullptr ? attributes->GetValue("I", true) : nullptr;
    const bool isolated = isolatedValue != nullptr && isolatedValue->AsBoolean() != nullptr &&
                          isolatedValue->AsBoolean()->Value;
    const bool asGroup = isGroup && (FState.FillAlpha < 1.0 || FState.SoftMask != nullptr ||
                                     FState.BlendMode != TPDFBlendMode::Normal || isolated);
    TPDFGenericCanvas* canvas = run.Canvas;
    double box[4];
    const bool hasBox = ReadBBox(*form.Dictionary, box);
    if (asGroup) {
        double left = 0, top = 0, right = FDeviceWidth, bottom = FDeviceHeight;
        if (hasBox)
            DeviceBounds(FCTM, box[0], box[1], box[2], box[3], left, top, right, bottom);
        // A non-isolated group's blend modes see what lies below it; the group itself is then
        // composited in the Normal mode (others keep the isolated road).
        if (isolated || FState.BlendMode != TPDFBlendMode::Normal)
            canvas->BeginGroup(left, top, right, bottom);
        else
            canvas->BeginGroupOnBackdrop(left, top, right, bottom);
    }
    FDefaultResources = FResources;
    SaveState();
    FInheritState = true;
    FInheritedState = FState;
    if (asGroup) {
        FInheritedState.FillAlpha = 1.0;
        FInheritedState.StrokeAlpha = 1.0;
        FInheritedState.BlendMode = TPDFBlendMode::Normal;
        FInheritedState.SoftMask.reset();
    }
    RenderContent(*canvas, &form, nullptr, reference);
    FInheritState = false;
    RestoreState(true);
    if (asGroup)
        canvas->EndGroup(FState.FillAlpha);
}

} // namespace vintrel
