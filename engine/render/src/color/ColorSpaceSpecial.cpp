/*
 * Implements the Separation and DeviceN spaces, whose tints reach a colour only through an
 * alternate space and a tint-transform function. Parse reads the colorant names, and
 * ParseAlternateAndTransform then builds the alternate and the function. Transform evaluates the
 * function into alternate components, and AlternateToColor or SetRGBDevice turns those into a
 * packed colour or device values. Separation caches the colours of the 256 byte-exact tints, while
 * DeviceN keeps a 1024-slot hashed cache for byte-exact tints of up to eight colorants. For device
 * output, a CMYK alternate gives spot or CMYK values, other alternates give RGB, and a failed
 * transform gives mid grey.
 */
#include "color/ColorSpaceParse.h"

#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <cmath>

namespace vintrel {

namespace {

// The model colour of a tint space whose transform gave nothing: a 50% grey, so that the
// paint stays visible.
void SetFallbackDevice(TPDFDeviceColor& out)
{
    out.Model = TPDFDeviceColor::TModel::Gray;
    out.Values = {0.5, 0, 0, 0};
}

// The slot index is the top 10 bits of a 64-bit product (the shift of 54 in ToColor), so this
// count must stay 2^10.
constexpr std::size_t DeviceNCacheSlots = 1024;
// Component sets of more colorants are not cached: their key would not fit 64 bits.
constexpr std::size_t DeviceNCachedColorants = 8;

// The byte k when the value is k / 255 (as the tints of 8-bit image samples are).
bool ExactByte(double value, std::size_t& byte)
{
    // Example: 128/255 scales back to 128 within 1e-9 and gives byte 128, while 0.5 scales to
    // 127.5 and is refused; NaN and values outside 0..255 fail the range test.
    const double scaled = value * 255.0;
    const double rounded = std::nearbyint(scaled);
    if (!(rounded >= 0 && rounded <= 255) || std::fabs(scaled - rounded) > 1e-9)
        return false;
    byte = static_cast<std::size_t>(rounded);
    return true;
}

// A colorant may be a name or a string; anything else gives an empty colorant, which is not
// "None".
std::string ColorantText(TPDFObject* object)
{
    object = ResolveColorObject(object);
    if (object == nullptr)
        return {};
    if (TPDFName* name = object->AsName())
        return name->Value;
    if (TPDFString* text = object->AsString())
        return text->Value;
    return {};
}

} // namespace

// The alternate is parsed at depth 1 in Alternate scope, so it cannot itself be Separation,
// DeviceN, Indexed or Pattern. The transform is built only when item 3 exists; otherwise
// FTintTransform stays empty and every Transform fails.
void TPDFTintColorSpace::ParseAlternateAndTransform(TPDFArray* array)
{
    FAlternate = ParseColorSpaceAt(array->Items(2), Manager(), 1, TColorSpaceScope::Alternate);
    if (array->Count() >= 4)
        FTintTransform = CreateFunction(array->Items(3));
}

// Returns the number of alternate components written, or 0 when either part is missing or the
// function's input and output counts disagree with the tints and the alternate; callers treat 0 as
// failure.
int TPDFTintColorSpace::Transform(std::span<const double> inputs, std::span<double> alternate) const
{
    if (FAlternate == nullptr || FTintTransform == nullptr ||
        FTintTransform->InputCount() != static_cast<int>(inputs.size()) ||
        FTintTransform->OutputCount() != FAlternate->ComponentCount() ||
        alternate.size() < static_cast<std::size_t>(FAlternate->ComponentCount()))
        return 0;
    // Tints are clamped to 0..1 before evaluation; the copy stops at MaxColorComponents, a limit
    // that DeviceN's Parse enforces on its colorants.
    std::array<double, MaxColorComponents> clamped{};
    for (std::size_t i = 0; i < inputs.size() && i < clamped.size(); ++i)
        clamped[i] = ClampUnit(inputs[i]);
    // When Evaluate fails it has written zeros to the outputs, but 0 is returned anyway, so
    // callers ignore them.
    if (!FTintTransform->Evaluate(std::span<const double>(clamped.data(), inputs.size()),
                                  alternate))
        return 0;
    return FAlternate->ComponentCount();
}

// Four components count as CMYK for a device or ICCBased alternate; the Lab family is excluded by
// name.
bool TPDFTintColorSpace::AlternateIsCMYK() const noexcept
{
    return FAlternate != nullptr && FAlternate->ComponentCount() == 4 &&
           FAlternate->Family() != TPDFColorFamily::Lab;
}

TColor TPDFTintColorSpace::AlternateToColor(std::span<const double> alternate,
                                            bool simpleCMYK) const
{
    // The simple CMYK conversion is used only when the caller asks for it (DeviceN does,
    // Separation does not); otherwise the alternate's own ToColor converts.
    if (simpleCMYK && AlternateIsCMYK())
        return Manager().RGBToColor(TPDFSimpleColorManager::SimpleCMYKToRGB(
            alternate[0], alternate[1], alternate[2], alternate[3]));
    return FAlternate->ToColor(alternate);
}

// Precondition: FAlternate is set and alternate holds its outputs. A Lab alternate is converted to
// RGB, a single output is repeated as grey, and otherwise the first three outputs are read as RGB.
void TPDFTintColorSpace::SetRGBDevice(std::span<const double> alternate,
                                      TPDFDeviceColor& out) const
{
    out.Model = TPDFDeviceColor::TModel::RGB;
    if (FAlternate->Family() == TPDFColorFamily::Lab) {
        const auto& lab = static_cast<const TPDFLabColorSpace&>(*FAlternate);
        const TPDFRGB rgb = lab.ToRGB(alternate[0], alternate[1], alternate[2]);
        out.Values = {rgb.R, rgb.G, rgb.B, 0};
    } else if (alternate.size() == 1) {
        const double grey = ClampUnit(alternate[0]);
        out.Values = {grey, grey, grey, 0};
    } else {
        for (std::size_t i = 0; i < 3; ++i)
            out.Values[i] = ClampUnit(alternate[i]);
    }
}

TPDFSeparationColorSpace::TPDFSeparationColorSpace(TPDFColorManager& manager)
    : TPDFTintColorSpace(TPDFColorFamily::Separation, manager)
{
}

// Needs at least [/Separation name alternate]; the transform at item 3 is optional here, though
// without it every conversion fails.
bool TPDFSeparationColorSpace::Parse(TPDFArray* array, std::string_view resourceName)
{
    if (array == nullptr || array->Count() < 3)
        return false;
    FResourceName = resourceName;
    FColorant = ColorantText(array->Items(1));
    // The colorant None makes ToColorValue mark its values Skip.
    FNone = FColorant == "None";
    ParseAlternateAndTransform(array);
    return true;
}

// A failed transform gives colour 0.
TColor TPDFSeparationColorSpace::Convert(double tint) const
{
    std::array<double, MaxColorComponents> alternate{};
    const int count = Transform(std::span<const double>(&tint, 1), alternate);
    if (count == 0)
        return 0;
    return AlternateToColor(
        std::span<const double>(alternate.data(), static_cast<std::size_t>(count)), false);
}

// Byte-exact tints, such as 8-bit image samples, are converted once each into FByteTints, while
// any other tint is converted on every call. Example: 51/255 fills slot 51 on first use.
TColor TPDFSeparationColorSpace::ToColor(std::span<const double> components)
{
    const double tint = ClampUnit(components.empty() ? 0.0 : components[0]);
    std::size_t byte = 0;
    if (!ExactByte(tint, byte))
        return Convert(tint);
    if (!FByteTintKnown[byte]) {
        // Converts from byte / 255 rather than the incoming tint, so the cached colour is the same
        // whichever nearly equal value came first.
        FByteTints[byte] = Convert(static_cast<double>(byte) / 255.0);
        FByteTintKnown[byte] = true;
    }
    return FByteTints[byte];
}

// Computes the colour and the device values from one transform, without the byte cache.
TPDFColorValue TPDFSeparationColorSpace::ToColorValue(std::span<const double> components,
                                                      bool deviceColor)
{
    const double tint = ClampUnit(components.empty() ? 0.0 : components[0]);
    TPDFColorValue value;
    // Skip is set even when the transform succeeds, so a None colorant still gets a colour and
    // device values.
    value.Skip = FNone;
    std::array<double, MaxColorComponents> alternate{};
    const int count = Transform(std::span<const double>(&tint, 1), alternate);
    const std::span<const double> outputs(alternate.data(), static_cast<std::size_t>(count));
    value.Color = count > 0 ? AlternateToColor(outputs, false) : 0;
    if (!deviceColor)
        return value;
    if (count == 0) {
        SetFallbackDevice(value.Device);
    } else if (AlternateIsCMYK()) {
        // The full-tint CMYK values name the spot colour; the tint selects the shade.
        std::array<double, 4> full{};
        const double one = 1.0;
        // Evaluated at tint 1 into four slots, exactly what a CMYK alternate needs. Example: at
        // tint 0.4 the Values hold the full-strength CMYK and Tint holds 0.4.
        Transform(std::span<const double>(&one, 1), full);
        value.Device.Model = TPDFDeviceColor::TModel::Spot;
        for (std::size_t i = 0; i < 4; ++i)
            value.Device.Values[i] = ClampUnit(full[i]);
        value.Device.Colorant = FColorant;
        value.Device.HasTint = true;
        value.Device.Tint = tint;
    } else {
        SetRGBDevice(outputs, value.Device);
    }
    return value;
}

// A Separation starts at full tint, 1.0.
void TPDFSeparationColorSpace::InitialComponents(std::span<double> components) const
{
    std::fill(components.begin(), components.end(), 1.0);
}

TPDFDeviceNColorSpace::TPDFDeviceNColorSpace(TPDFColorManager& manager)
    : TPDFTintColorSpace(TPDFColorFamily::DeviceN, manager)
{
}

// Item 1 must be an array of 1 to MaxColorComponents colorant names, and the whole array needs at
// least three items.
bool TPDFDeviceNColorSpace::Parse(TPDFArray* array, std::string_view resourceName)
{
    TPDFObject* namesObject = array != nullptr ? ResolveColorObject(array->Items(1)) : nullptr;
    TPDFArray* names = namesObject != nullptr ? namesObject->AsArray() : nullptr;
    if (names == nullptr || array->Count() < 3 || names->Count() == 0 ||
        names->Count() > MaxColorComponents)
        return false;
    FResourceName = resourceName;
    // FNone stays true only if every colorant is None.
    FNone = true;
    for (int i = 0; i < names->Count(); ++i) {
        FColorants.push_back(ColorantText(names->Items(i)));
        FNone = FNone && FColorants.back() == "None";
    }
    ParseAlternateAndTransform(array);
    return true;
}

// Example: colorants Cyan and Orange give "[Cyan,Orange]"; ToColorValue uses this text to name a
// spot colour.
std::string TPDFDeviceNColorSpace::ColorantListText() const
{
    std::string text = "[";
    for (std::size_t i = 0; i < FColorants.size(); ++i) {
        if (i > 0)
            text += ',';
        text += FColorants[i];
    }
    return text + "]";
}

// Unlike Separation, DeviceN asks for the simple CMYK conversion for CMYK alternates.
TColor TPDFDeviceNColorSpace::Convert(std::span<const double> components) const
{
    std::array<double, MaxColorComponents> alternate{};
    const int count = Transform(components, alternate);
    if (count == 0)
        return 0;
    return AlternateToColor(
        std::span<const double>(alternate.data(), static_cast<std::size_t>(count)), true);
}

// Missing tints read 0, and all tints are clamped. At most eight byte-exact tints are packed into
// a 64-bit key, one byte per colorant in order; any other input is converted directly on each
// call.
TColor TPDFDeviceNColorSpace::ToColor(std::span<const double> components)
{
    std::array<double, MaxColorComponents> values{};
    const std::size_t count = FColorants.size();
    std::uint64_t key = 0;
    bool cacheable = count <= DeviceNCachedColorants;
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = ClampUnit(i < components.size() ? components[i] : 0.0);
        std::size_t byte = 0;
        cacheable = cacheable && ExactByte(values[i], byte);
        // Example: two colorants at 255/255 and 0 give the key 0xFF00, that is 65280.
        key = (key << 8) | byte;
    }
    const std::span<const double> input(values.data(), count);
    if (!cacheable)
        return Convert(input);
    if (FCache.empty())
        FCache.resize(DeviceNCacheSlots);
    // The multiply spreads the key's bits, and the top 10 bits of the 64-bit product pick one of
    // the 1024 slots; a slot holding another key is overwritten, so the cache never grows.
    TCacheSlot& slot = FCache[(key * 0x9E3779B97F4A7C15ULL) >> 54];
    if (!slot.Used || slot.Key != key) {
        // Convert from the exact byte values, so the cached colour does not depend on which
        // nearly equal input came first.
        for (std::size_t i = 0; i < count; ++i)
            values[i] = std::nearbyint(values[i] * 255.0) / 255.0;
        // values is rewritten in place, and input views the same array, so the conversion sees the
        // rounded tints.
        slot = {key, Convert(input), true};
    }
    return slot.Color;
}

// Mirrors Separation's ToColorValue, but the spot branch applies only to a single colorant;
// several colorants with a CMYK alternate report the CMYK they mix to.
TPDFColorValue TPDFDeviceNColorSpace::ToColorValue(std::span<const double> components,
                                                   bool deviceColor)
{
    std::array<double, MaxColorComponents> values{};
    const std::size_t n = FColorants.size();
    for (std::size_t i = 0; i < n; ++i)
        values[i] = ClampUnit(i < components.size() ? components[i] : 0.0);
    const std::span<const double> input(values.data(), n);
    TPDFColorValue value;
    value.Skip = FNone;
    std::array<double, MaxColorComponents> alternate{};
    const int count = Transform(input, alternate);
    const std::span<const double> outputs(alternate.data(), static_cast<std::size_t>(count));
    value.Color = count > 0 ? AlternateToColor(outputs, true) : 0;
    if (!deviceColor)
        return value;
    if (count == 0) {
        SetFallbackDevice(value.Device);
    } else if (AlternateIsCMYK() && input.size() > 1) {
        // A spot colour takes one tint: several colorants go as the CMYK they make.
        value.Device.Model = TPDFDeviceColor::TModel::CMYK;
        for (std::size_t i = 0; i < 4; ++i)
            value.Device.Values[i] = ClampUnit(i < outputs.size() ? outputs[i] : 0.0);
    } else if (AlternateIsCMYK()) {
        // As for Separation, the spot colour is named by its CMYK at full first colorant.
        std::array<double, MaxColorComponents> full = values;
        // Only the first colorant is set to full, and n is 1 in this branch.
        full[0] = 1.0;
        std::array<double, MaxColorComponents> cmyk{};
        Transform(std::span<const double>(full.data(), n), cmyk);
        value.Device.Model = TPDFDeviceColor::TModel::Spot;
        for (std::size_t i = 0; i < 4; ++i)
            value.Device.Values[i] = ClampUnit(cmyk[i]);
        // The spot is named by the bracketed colorant list, such as "[Orange]".
        value.Device.Colorant = ColorantListText();
        value.Device.HasTint = !input.empty();
        value.Device.Tint = input.empty() ? 0.0 : input[0];
    } else {
        SetRGBDevice(outputs, value.Device);
    }
    return value;
}

// Every colorant starts at full tint, 1.0.
void TPDFDeviceNColorSpace::InitialComponents(std::span<double> components) const
{
    std::fill(components.begin(), components.end(), 1.0);
}

} // namespace vintrel
