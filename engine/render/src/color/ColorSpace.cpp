/*
 * Builds colour-space objects from PDF colour-space names and arrays, and converts their component
 * values to packed colours and device values. ParseColorSpace starts at depth zero in the widest
 * scope. ParseColorSpaceAt resolves references, dispatches on the family name and recurses for
 * ICCBased alternates, Indexed bases and Pattern underlying spaces, raising the depth and
 * narrowing the scope at each step. Every space holds the shared TPDFColorManager, which the
 * device and Lab spaces call for conversions; the Lab space also sets the manager's white point
 * and range before each conversion. InitialColor fills the starting components for each family and
 * passes them through the space's own ToColorValue.
 */
#include "color/ColorSpaceParse.h"

#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <cmath>

namespace vintrel {

namespace {

// The family name of an array's first item after resolving references; anything that is not a name
// gives an empty string, which matches no family.
std::string NameOf(TPDFObject* object)
{
    object = ResolveColorObject(object);
    TPDFName* name = object != nullptr ? object->AsName() : nullptr;
    return name != nullptr ? name->Value : std::string();
}

// Device, calibrated and ICCBased spaces share this class: the family keeps them apart, while the
// component count picks the conversion in ToColor.
std::unique_ptr<TPDFColorSpace> Device(TPDFColorFamily family, int components,
                                       TPDFColorManager& manager)
{
    return std::make_unique<TPDFDeviceColorSpace>(family, components, manager);
}

// Family names that stand alone as a colour space (ISO 32000-1 8.6.3, and the inline-image
// abbreviations of Table 94).
std::unique_ptr<TPDFColorSpace> FromName(std::string_view name, TPDFColorManager& manager,
                                         TColorSpaceScope scope)
{
    // Names are checked before scope, so the three device families are accepted in every scope,
    // including as alternates.
    if (name == "DeviceGray" || name == "G")
        return Device(TPDFColorFamily::DeviceGray, 1, manager);
    if (name == "DeviceRGB" || name == "RGB")
        return Device(TPDFColorFamily::DeviceRGB, 3, manager);
    if (name == "DeviceCMYK" || name == "CMYK")
        return Device(TPDFColorFamily::DeviceCMYK, 4, manager);
    // A bare Pattern name has no underlying space, and in the narrower scopes it yields nullptr.
    if (name == "Pattern" && scope == TColorSpaceScope::Any)
        return std::make_unique<TPDFPatternColorSpace>(nullptr, manager);
    return nullptr;
}

// Prefers the Alternate entry and falls back to the stream's N; the ICC profile data itself is not
// read here.
std::unique_ptr<TPDFColorSpace> ParseICCBased(TPDFArray* array, TPDFColorManager& manager,
                                              int depth)
{
    // Item 1 must resolve to a stream with a dictionary, so an array holding only the family name
    // fails here.
    TPDFObject* item = ResolveColorObject(array->Items(1));
    TPDFStream* stream = item != nullptr ? item->AsStream() : nullptr;
    if (stream == nullptr || stream->Dictionary == nullptr)
        return nullptr;
    TPDFObject* alternate = stream->Dictionary->GetValue("Alternate");
    if (alternate != nullptr) {
        // Parsed one level deeper in Alternate scope, so a special family is refused there; an
        // alternate that fails to parse falls through to N instead of failing the space.
        auto space = ParseColorSpaceAt(alternate, manager, depth + 1, TColorSpaceScope::Alternate);
        // A device alternate converts colours, but the space stays ICCBased: its initial
        // colour is all zeros (ISO 32000-1 8.6.5.5), not the DeviceCMYK black.
        if (space != nullptr && space->Family() == TPDFColorFamily::DeviceCMYK)
            return Device(TPDFColorFamily::ICCBased, 4, manager);
        if (space != nullptr)
            return space;
    }
    // Only 1, 3 and 4 components map to a device conversion; N of 2, or a missing N (read as 0),
    // rejects the space.
    const int n = stream->Dictionary->GetInteger("N", 0);
    if (n == 1 || n == 3 || n == 4)
        return Device(TPDFColorFamily::ICCBased, n, manager);
    return nullptr;
}

// A base that fails to parse rejects the whole space, while a bad or missing lookup table leaves
// the table empty, and LookupComponents then reads zeros.
std::unique_ptr<TPDFColorSpace> ParseIndexed(TPDFArray* array, TPDFColorManager& manager, int depth)
{
    // IndexedBase scope lets Separation and DeviceN be bases but refuses Indexed and Pattern.
    auto base =
        ParseColorSpaceAt(array->Items(1), manager, depth + 1, TColorSpaceScope::IndexedBase);
    if (base == nullptr)
        return nullptr;
    // hival is at most 255 (ISO 32000-1 8.6.6.3); a missing one reads as the largest table.
    TPDFObject* hiObject = array->ItemResolved(2);
    TPDFNumeric* hiNumber = hiObject != nullptr ? hiObject->AsNumeric() : nullptr;
    // Example: hival 300 is clamped to 255 and -5 to 0, so the palette never exceeds 256 entries.
    const int hiVal = hiNumber != nullptr ? std::clamp(hiNumber->AsInteger(), 0, 255) : 255;
    std::string lookup;
    // The table may be a string or a stream; a stream is decoded in full once, here.
    TPDFObject* table = ResolveColorObject(array->Items(3));
    if (table != nullptr && table->AsString() != nullptr)
        lookup = table->AsString()->Value;
    else if (table != nullptr && table->AsStream() != nullptr)
        lookup = table->AsStream()->GetDecodedData();
    return std::make_unique<TPDFIndexedColorSpace>(std::move(base), hiVal, std::move(lookup),
                                                   manager);
}

} // namespace

// Gives nullptr both for null input and for a chain still unresolved after eight steps, so callers
// never receive a reference.
TPDFObject* ResolveColorObject(TPDFObject* object)
{
    // A reference to a reference is damaged data; a few steps are plenty.
    for (int step = 0; step < 8 && object != nullptr && object->Is(TPDFObjectKind::IndRef); ++step)
        object = object->AsIndRef()->Resolve();
    return object != nullptr && object->Is(TPDFObjectKind::IndRef) ? nullptr : object;
}

// The depth test comes after resolving, so a reference chain does not count as nesting; past
// MaxColorSpaceDepth everything is refused, which ends self-referring alternates.
std::unique_ptr<TPDFColorSpace> ParseColorSpaceAt(TPDFObject* object, TPDFColorManager& manager,
                                                  int depth, TColorSpaceScope scope)
{
    object = ResolveColorObject(object);
    if (object == nullptr || depth > MaxColorSpaceDepth)
        return nullptr;
    if (TPDFName* name = object->AsName())
        return FromName(name->Value, manager, scope);
    TPDFArray* array = object->AsArray();
    if (array == nullptr || array->Count() == 0)
        return nullptr;
    const std::string family = NameOf(array->Items(0));
    // Separation and DeviceN are allowed at top level and as an Indexed base, but not as an
    // alternate.
    const bool special = scope == TColorSpaceScope::Any || scope == TColorSpaceScope::IndexedBase;
    // Calibrated spaces convert as their device counterparts with the same component count; their
    // calibration dictionary is not read.
    if (family == "CalGray")
        return Device(TPDFColorFamily::CalGray, 1, manager);
    if (family == "CalRGB")
        return Device(TPDFColorFamily::CalRGB, 3, manager);
    if (family == "CalCMYK") // obsolete (PDF 1.2), treated as DeviceCMYK by ISO 32000-1 8.6.5.1
        return Device(TPDFColorFamily::DeviceCMYK, 4, manager);
    if (family == "Lab") {
        auto lab = std::make_unique<TPDFLabColorSpace>(manager);
        // A Lab array whose dictionary is missing still yields a Lab space, because Parse then
        // leaves WhitePoint and Range as they were.
        lab->Parse(array);
        return lab;
    }
    if (family == "ICCBased")
        return ParseICCBased(array, manager, depth);
    // Indexed is accepted only in the top-level scope, so Indexed over Indexed and Indexed under
    // Pattern both fail.
    if ((family == "Indexed" || family == "I") && scope == TColorSpaceScope::Any)
        return ParseIndexed(array, manager, depth);
    // The space is returned only when Parse accepts the array; Separation needs at least three
    // items.
    if (family == "Separation" && special) {
        auto space = std::make_unique<TPDFSeparationColorSpace>(manager);
        return space->Parse(array) ? std::move(space) : nullptr;
    }
    if (family == "DeviceN" && special) {
        auto space = std::make_unique<TPDFDeviceNColorSpace>(manager);
        return space->Parse(array) ? std::move(space) : nullptr;
    }
    // An uncoloured pattern space [/Pattern base]: a base that fails to parse leaves the Pattern
    // with no underlying space instead of failing it.
    if (family == "Pattern" && scope == TColorSpaceScope::Any) {
        // The base is parsed in IndexedBase scope, so it may be a device, ICCBased or tint space,
        // but not Indexed or Pattern.
        auto underlying = array->Count() > 1
                              ? ParseColorSpaceAt(array->Items(1), manager, depth + 1,
                                                  TColorSpaceScope::IndexedBase)
                              : nullptr;
        return std::make_unique<TPDFPatternColorSpace>(std::move(underlying), manager);
    }
    // [/DeviceRGB] and the like: a family name in an array.
    return FromName(family, manager, TColorSpaceScope::Alternate);
}

// Entry point for a colour-space object, at depth zero in the widest scope.
std::unique_ptr<TPDFColorSpace> ParseColorSpace(TPDFObject* object, TPDFColorManager& manager)
{
    return ParseColorSpaceAt(object, manager, 0, TColorSpaceScope::Any);
}

// Works for any subclass: the virtual InitialComponents fills the first ComponentCount slots and
// the virtual ToColorValue converts them. Example: DeviceCMYK starts at 0 0 0 1 and a Separation
// at tint 1.
TPDFColorValue TPDFColorSpace::InitialColor(bool deviceColor)
{
    std::array<double, MaxColorComponents> components{};
    // The count is clamped, so a space reporting more than MaxColorComponents, or a negative
    // count, stays inside the array.
    const auto count =
        static_cast<std::size_t>(std::clamp(ComponentCount(), 0, MaxColorComponents));
    InitialComponents(std::span<double>(components.data(), count));
    return ToColorValue(std::span<const double>(components.data(), count), deviceColor);
}

// The per-component range used when a space gives none of its own: 0 to 1 whatever the bit depth.
// Lab and Indexed override it, and LookupComponents uses it to scale table bytes.
std::pair<double, double> TPDFColorSpace::DefaultDecode(int, int) const
{
    return {0.0, 1.0};
}

void TPDFColorSpace::InitialComponents(std::span<double> components) const
{
    std::fill(components.begin(), components.end(), 0.0);
}

TPDFDeviceColorSpace::TPDFDeviceColorSpace(TPDFColorFamily family, int components,
                                           TPDFColorManager& manager)
    : TPDFColorSpace(family, manager), FComponents(components)
{
}

// One component is grey, four are CMYK converted to RGB by the manager, and any other count is
// read as RGB.
TColor TPDFDeviceColorSpace::ToColor(std::span<const double> components)
{
    // Missing components read as 0, so a short operand list still converts.
    auto at = [&](std::size_t i) { return i < components.size() ? components[i] : 0.0; };
    switch (FComponents) {
    case 1: {
        const std::uint8_t gray = UnitToByte(at(0));
        return PackColor(gray, gray, gray);
    }
    case 4:
        return Manager().RGBToColor(Manager().CMYKToRGB(at(0), at(1), at(2), at(3)));
    default:
        return Manager().RGBToColor(at(0), at(1), at(2));
    }
}

// The packed colour always comes from ToColor; the device values are filled only when deviceColor
// is set, each clamped to 0..1.
TPDFColorValue TPDFDeviceColorSpace::ToColorValue(std::span<const double> components,
                                                  bool deviceColor)
{
    TPDFColorValue value;
    value.Color = ToColor(components);
    if (deviceColor) {
        // The device colour holds at most four values, hence the min with 4.
        const auto count = static_cast<std::size_t>(std::min(FComponents, 4));
        for (std::size_t i = 0; i < count; ++i)
            value.Device.Values[i] = ClampUnit(i < components.size() ? components[i] : 0.0);
        // An ICCBased space with four components reports the CMYK model, and one with three
        // reports RGB.
        value.Device.Model = FComponents == 1   ? TPDFDeviceColor::TModel::Gray
                             : FComponents == 4 ? TPDFDeviceColor::TModel::CMYK
                                                : TPDFDeviceColor::TModel::RGB;
    }
    return value;
}

// This keys on the family, not the count, which is why ParseICCBased builds its four-component
// spaces with family ICCBased.
void TPDFDeviceColorSpace::InitialComponents(std::span<double> components) const
{
    TPDFColorSpace::InitialComponents(components);
    // DeviceCMYK starts at black, 0 0 0 1 (ISO 32000-1 8.6.4.4); an ICCBased space with four
    // components starts at all zeros (8.6.5.5).
    if (Family() == TPDFColorFamily::DeviceCMYK && components.size() == 4)
        components[3] = 1.0;
}

TPDFLabColorSpace::TPDFLabColorSpace(TPDFColorManager& manager)
    : TPDFColorSpace(TPDFColorFamily::Lab, manager)
{
}

// Reads the dictionary in item 1. WhitePoint needs at least three entries and Range at least four;
// otherwise the current values stay. A non-number entry reads as 0, which then fails the
// white-point test in ToRGB.
bool TPDFLabColorSpace::Parse(TPDFArray* array)
{
    TPDFObject* item = array != nullptr ? ResolveColorObject(array->Items(1)) : nullptr;
    TPDFDictionary* dict = item != nullptr ? item->AsDictionary() : nullptr;
    if (dict == nullptr)
        return false;
    if (TPDFArray* white = dict->GetArray("WhitePoint"); white != nullptr && white->Count() >= 3) {
        for (int i = 0; i < 3; ++i)
            WhitePoint[static_cast<std::size_t>(i)] = white->NumberAt(i, 0);
    }
    if (TPDFArray* range = dict->GetArray("Range"); range != nullptr && range->Count() >= 4) {
        std::array<double, 4> values{};
        for (int i = 0; i < 4; ++i)
            values[static_cast<std::size_t>(i)] = range->NumberAt(i, 0);
        // A Range is taken only whole, and only if both pairs are finite and ordered: [-100 100
        // -100 100] is kept, while [10 -10 0 0] is ignored.
        if (std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]) &&
            std::isfinite(values[3]) && values[0] <= values[1] && values[2] <= values[3])
            Range = values;
    }
    return true;
}

// Sets the manager's white point and Lab range on every call, because the manager is shared and
// another Lab space may have changed them since; LabToRGB then uses these settings.
TPDFRGB TPDFLabColorSpace::ToRGB(double l, double a, double b) const
{
    // Only a white point with Y = 1 is usable (ISO 32000-1 8.6.5.4); others fall back to D65.
    if (WhitePoint[0] > 0 && WhitePoint[1] == 1.0 && WhitePoint[2] > 0 &&
        std::isfinite(WhitePoint[0]) && std::isfinite(WhitePoint[2]))
        Manager().SetWhitePoint(WhitePoint[0], WhitePoint[1], WhitePoint[2]);
    else
        Manager().SetWhitePoint(0.9505, 1.0, 1.089);
    Manager().SetLabRange(Range[0], Range[1], Range[2], Range[3]);
    return Manager().LabToRGB(l, a, b);
}

TColor TPDFLabColorSpace::ToColor(std::span<const double> components)
{
    auto at = [&](std::size_t i) { return i < components.size() ? components[i] : 0.0; };
    return Manager().RGBToColor(ToRGB(at(0), at(1), at(2)));
}

// The device values are always the converted RGB, because this Lab space gives no device form of
// its own.
TPDFColorValue TPDFLabColorSpace::ToColorValue(std::span<const double> components, bool deviceColor)
{
    auto at = [&](std::size_t i) { return i < components.size() ? components[i] : 0.0; };
    const TPDFRGB rgb = ToRGB(at(0), at(1), at(2));
    TPDFColorValue value;
    value.Color = Manager().RGBToColor(rgb);
    if (deviceColor) {
        value.Device.Model = TPDFDeviceColor::TModel::RGB;
        value.Device.Values = {rgb.R, rgb.G, rgb.B, 0};
    }
    return value;
}

// L is component 0 and runs from 0 to 100; a and b (components 1 and 2) use the two Range pairs.
std::pair<double, double> TPDFLabColorSpace::DefaultDecode(int component, int) const
{
    if (component == 1)
        return {Range[0], Range[1]};
    if (component == 2)
        return {Range[2], Range[3]};
    return {0.0, 100.0};
}

// hival is clamped again here, so a direct construction also keeps FTable within 256 entries.
TPDFIndexedColorSpace::TPDFIndexedColorSpace(std::unique_ptr<TPDFColorSpace> base, int hiVal,
                                             std::string lookup, TPDFColorManager& manager)
    : TPDFColorSpace(TPDFColorFamily::Indexed, manager), FBase(std::move(base)),
      FHiVal(std::clamp(hiVal, 0, 255)), FLookup(std::move(lookup))
{
}

// Fills components from the table entry chosen by index. Example: with an RGB base, index 2 reads
// bytes 6, 7 and 8; a byte of 255 with range 0..1 gives 1.0, and for a Lab L a byte of 128 gives
// about 50.2.
void TPDFIndexedColorSpace::LookupComponents(double index, std::span<double> components) const
{
    const auto entry = static_cast<std::size_t>(
        std::nearbyint(ClampUnit(index, 0.0, static_cast<double>(FHiVal))));
    const auto count = static_cast<std::size_t>(FBase->ComponentCount());
    // Slots beyond the base's count, or past the table's end, read a byte of 0 and so map to the
    // low end of their range.
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::size_t at = entry * count + i;
        const double byte =
            i < count && at < FLookup.size() ? static_cast<unsigned char>(FLookup[at]) : 0.0;
        // Lookup bytes span the base's component range (ISO 32000-1 8.6.6.3).
        const auto [lo, hi] = FBase->DefaultDecode(static_cast<int>(i), 8);
        components[i] = lo + byte * (hi - lo) / 255.0;
    }
}

// Builds the whole palette on first use, one base colour per entry from 0 to hival, then answers
// each call with a rounded index clamped into it. Example: with hival 15, 3.6 picks entry 4 and 40
// picks entry 15.
TColor TPDFIndexedColorSpace::ToColor(std::span<const double> components)
{
    if (FTable.empty()) {
        std::array<double, MaxColorComponents> base{};
        const auto count =
            static_cast<std::size_t>(std::clamp(FBase->ComponentCount(), 0, MaxColorComponents));
        FTable.resize(static_cast<std::size_t>(FHiVal) + 1);
        for (std::size_t i = 0; i < FTable.size(); ++i) {
            LookupComponents(static_cast<double>(i), std::span<double>(base.data(), count));
            FTable[i] = FBase->ToColor(std::span<const double>(base.data(), count));
        }
    }
    const double index = components.empty() ? 0.0 : components[0];
    return FTable[static_cast<std::size_t>(
        std::nearbyint(ClampUnit(index, 0.0, static_cast<double>(FHiVal))))];
}

// Bypasses FTable, so the device values come from the base space's ToColorValue for the looked-up
// components.
TPDFColorValue TPDFIndexedColorSpace::ToColorValue(std::span<const double> components,
                                                   bool deviceColor)
{
    std::array<double, MaxColorComponents> base{};
    const auto count =
        static_cast<std::size_t>(std::clamp(FBase->ComponentCount(), 0, MaxColorComponents));
    LookupComponents(components.empty() ? 0.0 : components[0],
                     std::span<double>(base.data(), count));
    return FBase->ToColorValue(std::span<const double>(base.data(), count), deviceColor);
}

// An index component runs from 0 to 2^bits - 1, with bits clamped to 1..16; 8 bits give 0 to 255.
std::pair<double, double> TPDFIndexedColorSpace::DefaultDecode(int, int bitsPerComponent) const
{
    return {0.0, std::ldexp(1.0, std::clamp(bitsPerComponent, 1, 16)) - 1};
}

TPDFPatternColorSpace::TPDFPatternColorSpace(std::unique_ptr<TPDFColorSpace> underlying,
                                             TPDFColorManager& manager)
    : TPDFColorSpace(TPDFColorFamily::Pattern, manager), FUnderlying(std::move(underlying))
{
}

// The pattern itself plus the components of an uncoloured pattern's underlying space; a bare
// Pattern has one component.
int TPDFPatternColorSpace::ComponentCount() const noexcept
{
    return 1 + (FUnderlying != nullptr ? FUnderlying->ComponentCount() : 0);
}

// A pattern has no single colour, so 0 is returned.
TColor TPDFPatternColorSpace::ToColor(std::span<const double>)
{
    return 0;
}

// Marks the value Skip and leaves its colour and device values unset.
TPDFColorValue TPDFPatternColorSpace::ToColorValue(std::span<const double>, bool)
{
    TPDFColorValue value;
    value.Skip = true;
    return value;
}

} // namespace vintrel
