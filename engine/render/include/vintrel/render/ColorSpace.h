// Colour spaces (ISO 32000-1 8.6): parsing, conversion of colour values to TColor and to model
// colours, and the per-render cache of parsed spaces.
#pragma once

#include "vintrel/render/Color.h"
#include "vintrel/render/ColorManager.h"
#include "vintrel/render/PDFFunction.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vintrel {

class TPDFArray;
class TPDFDictionary;
class TPDFObject;

enum class TPDFColorFamily : std::uint8_t {
    DeviceGray,
    DeviceRGB,
    DeviceCMYK,
    CalGray,
    CalRGB,
    ICCBased,
    Lab,
    Indexed,
    Separation,
    DeviceN,
    Pattern
};

// ISO 32000-1 Annex C: at most 32 DeviceN colorants, so colour values fit fixed buffers.
inline constexpr int MaxColorComponents = MaxFunctionInputs;

// What a colour operator sets.
struct TPDFColorValue
{
    TColor Color = 0;
    // The paint that uses this colour must be skipped, not painted black: pattern colours (the
    // renderer paints no patterns) and the /None colorant (ISO 32000-1 8.6.6.4).
    bool Skip = false;
    // The colour in its device model, for canvases that keep models; no model unless asked for.
    TPDFDeviceColor Device;
};

class TPDFColorSpace
{
public:
    virtual ~TPDFColorSpace() = default;
    TPDFColorSpace(const TPDFColorSpace&) = delete;
    TPDFColorSpace& operator=(const TPDFColorSpace&) = delete;

    TPDFColorFamily Family() const noexcept { return FFamily; }
    // The operands that sc, scn, SC and SCN take (a pattern name counts as one).
    virtual int ComponentCount() const noexcept = 0;
    // The colour of the components, first component first; missing ones read as 0, values are
    // clamped to their ranges. No allocation: this is the per-pixel path of images.
    virtual TColor ToColor(std::span<const double> components) = 0;
    // The colour with its skip flag and, when asked, its device model colour.
    virtual TPDFColorValue ToColorValue(std::span<const double> components, bool deviceColor) = 0;
    // The colour that selecting this space sets (ISO 32000-1 8.6.8).
    TPDFColorValue InitialColor(bool deviceColor);
    // The range of a component for images without /Decode (ISO 32000-1 8.9.5.2, Table 90).
    virtual std::pair<double, double> DefaultDecode(int component, int bitsPerComponent) const;

protected:
    TPDFColorSpace(TPDFColorFamily family, TPDFColorManager& manager) noexcept
        : FFamily(family), FManager(manager)
    {
    }
    virtual void InitialComponents(std::span<double> components) const;
    TPDFColorManager& Manager() const noexcept { return FManager; }

private:
    TPDFColorFamily FFamily;
    TPDFColorManager& FManager;
};

// DeviceGray, DeviceRGB, DeviceCMYK, and the spaces treated as them: CalGray, CalRGB and
// ICCBased by its component count (no ICC colour management).
class TPDFDeviceColorSpace final : public TPDFColorSpace
{
public:
    TPDFDeviceColorSpace(TPDFColorFamily family, int components, TPDFColorManager& manager);
    int ComponentCount() const noexcept override { return FComponents; }
    TColor ToColor(std::span<const double> components) override;
    TPDFColorValue ToColorValue(std::span<const double> components, bool deviceColor) override;

protected:
    void InitialComponents(std::span<double> components) const override;

private:
    int FComponents;
};

class TPDFLabColorSpace final : public TPDFColorSpace
{
public:
    explicit TPDFLabColorSpace(TPDFColorManager& manager);
    // [/Lab << /WhitePoint [...] /Range [...] >>]; unusable entries keep the defaults.
    bool Parse(TPDFArray* array);
    int ComponentCount() const noexcept override { return 3; }
    TColor ToColor(std::span<const double> components) override;
    TPDFColorValue ToColorValue(std::span<const double> components, bool deviceColor) override;
    std::pair<double, double> DefaultDecode(int component, int bitsPerComponent) const override;
    // Sets the manager's white point and ranges from this space, then converts.
    TPDFRGB ToRGB(double l, double a, double b) const;

    std::array<double, 3> WhitePoint{0.9505, 1.0, 1.089};
    std::array<double, 4> Range{-100, 100, -100, 100};
};

class TPDFIndexedColorSpace final : public TPDFColorSpace
{
public:
    TPDFIndexedColorSpace(std::unique_ptr<TPDFColorSpace> base, int hiVal, std::string lookup,
                          TPDFColorManager& manager);
    int ComponentCount() const noexcept override { return 1; }
    TColor ToColor(std::span<const double> components) override;
    TPDFColorValue ToColorValue(std::span<const double> components, bool deviceColor) override;
    std::pair<double, double> DefaultDecode(int component, int bitsPerComponent) const override;

    TPDFColorSpace& Base() const noexcept { return *FBase; }
    int HiVal() const noexcept { return FHiVal; }
    // The base components of an entry: the index rounded and clamped to 0..HiVal (ISO 32000-1
    // 8.6.6.3), lookup bytes beyond the table's end read as 0.
    void LookupComponents(double index, std::span<double> components) const;

private:
    std::unique_ptr<TPDFColorSpace> FBase;
    int FHiVal;
    std::string FLookup;
    std::vector<TColor> FTable;
};

// Separation and DeviceN: colorants converted through a tint transform into an alternate
// space. Without a usable transform, or when it fails, the colour is black (a 50% grey as a
// model colour).
class TPDFTintColorSpace : public TPDFColorSpace
{
public:
    const TPDFColorSpace* Alternate() const noexcept { return FAlternate.get(); }
    const TPDFFunction* TintTransform() const noexcept { return FTintTransform.get(); }
    // Every colorant is /None: nothing is ever painted.
    bool PaintsNothing() const noexcept { return FNone; }

protected:
    using TPDFColorSpace::TPDFColorSpace;
    // Elements 2 (alternate) and 3 (tint transform) of the space's array.
    void ParseAlternateAndTransform(TPDFArray* array);
    // Runs the tint transform; the alternate's components, or 0 when unusable.
    int Transform(std::span<const double> inputs, std::span<double> alternate) const;
    TColor AlternateToColor(std::span<const double> alternate, bool simpleCMYK) const;
    // The model colour of a non-CMYK alternate colour (RGB).
    void SetRGBDevice(std::span<const double> alternate, TPDFDeviceColor& out) const;
    bool AlternateIsCMYK() const noexcept;

    std::unique_ptr<TPDFColorSpace> FAlternate;
    std::unique_ptr<TPDFFunction> FTintTransform;
    bool FNone = false;
};

class TPDFSeparationColorSpace final : public TPDFTintColorSpace
{
public:
    explicit TPDFSeparationColorSpace(TPDFColorManager& manager);
    // [/Separation name alternate tintTransform]; false when it is not such an array.
    bool Parse(TPDFArray* array, std::string_view resourceName = {});
    int ComponentCount() const noexcept override { return 1; }
    TColor ToColor(std::span<const double> components) override;
    TPDFColorValue ToColorValue(std::span<const double> components, bool deviceColor) override;
    TColor TintToColor(double tint) { return ToColor(std::span<const double>(&tint, 1)); }

    const std::string& ResourceName() const noexcept { return FResourceName; }
    const std::string& ColorantName() const noexcept { return FColorant; }

protected:
    void InitialComponents(std::span<double> components) const override;

private:
    TColor Convert(double tint) const;

    std::string FResourceName;
    std::string FColorant;
    // Colours of the 256 tints k / 255: the tints of 8-bit image samples.
    std::array<TColor, 256> FByteTints{};
    std::bitset<256> FByteTintKnown;
};

class TPDFDeviceNColorSpace final : public TPDFTintColorSpace
{
public:
    explicit TPDFDeviceNColorSpace(TPDFColorManager& manager);
    // [/DeviceN names alternate tintTransform attributes]; false when it is not such an array
    // or has no colorants or more than 32.
    bool Parse(TPDFArray* array, std::string_view resourceName = {});
    int ComponentCount() const noexcept override { return static_cast<int>(FColorants.size()); }
    TColor ToColor(std::span<const double> components) override;
    TPDFColorValue ToColorValue(std::span<const double> components, bool deviceColor) override;
    TColor ComponentsToColor(std::span<const double> components) { return ToColor(components); }

    const std::string& ResourceName() const noexcept { return FResourceName; }
    const std::vector<std::string>& ColorantNames() const noexcept { return FColorants; }
    // "[" + the colorant names joined with "," + "]".
    std::string ColorantListText() const;

protected:
    void InitialComponents(std::span<double> components) const override;

private:
    TColor Convert(std::span<const double> components) const;

    struct TCacheSlot
    {
        std::uint64_t Key = 0;
        TColor Color = 0;
        bool Used = false;
    };
    std::string FResourceName;
    std::vector<std::string> FColorants;
    // Colours of component sets that are all k / 255 (8-bit image samples), for up to 8
    // colorants: direct-mapped, made on first use.
    std::vector<TCacheSlot> FCache;
};

// Pattern colours are not painted: every colour of this space is marked Skip. The operands
// are the pattern name plus the components of the underlying space, if any.
class TPDFPatternColorSpace final : public TPDFColorSpace
{
public:
    TPDFPatternColorSpace(std::unique_ptr<TPDFColorSpace> underlying, TPDFColorManager& manager);
    int ComponentCount() const noexcept override;
    TColor ToColor(std::span<const double> components) override;
    TPDFColorValue ToColorValue(std::span<const double> components, bool deviceColor) override;
    const TPDFColorSpace* Underlying() const noexcept { return FUnderlying.get(); }
    TPDFColorSpace* Underlying() noexcept { return FUnderlying.get(); }

private:
    std::unique_ptr<TPDFColorSpace> FUnderlying;
};

// A colour space from a name (DeviceGray, DeviceRGB, DeviceCMYK, Pattern, and the inline-image
// abbreviations G, RGB, CMYK) or an array (references resolved). None when it is unusable.
// Nothing is cached: for objects that may not outlive the call, such as inline-image
// dictionaries.
std::unique_ptr<TPDFColorSpace> ParseColorSpace(TPDFObject* object, TPDFColorManager& manager);

// The parsed colour spaces of one render, keyed by the identity of the resolved colour-space
// object: a space is parsed once however often cs selects it, and two resources of the same
// name in different forms stay apart. Spaces live as long as the cache; the pointers may be
// kept in graphics states for the render.
class TPDFColorSpaceCache
{
public:
    explicit TPDFColorSpaceCache(TPDFColorManager& manager, bool deviceColorTexts = false);

    TPDFColorSpace& DeviceGray() noexcept { return FGray; }
    TPDFColorSpace& DeviceRGB() noexcept { return FRGB; }
    TPDFColorSpace& DeviceCMYK() noexcept { return FCMYK; }

    // The operand of cs or CS ("/Name" or "Name"): the device family names and Pattern
    // directly, anything else through the /ColorSpace dictionary of the resources. A missing or
    // unusable space gives DeviceRGB.
    TPDFColorSpace& Resolve(std::string_view operand, const TPDFDictionary* resources);
    // A colour-space object (name, array or a reference to one); unusable gives DeviceRGB.
    TPDFColorSpace& FromObject(TPDFObject* object);

    // sc, scn, g, rg, k and their stroking forms, with the model colour when the cache was made
    // for a canvas that keeps models.
    TPDFColorValue SetColor(TPDFColorSpace& space, std::span<const double> components) const
    {
        return space.ToColorValue(components, FDeviceColors);
    }
    TPDFColorValue InitialColor(TPDFColorSpace& space) const
    {
        return space.InitialColor(FDeviceColors);
    }

    // Whether colours carry their model colours (TPDFGenericCanvas::WantsDeviceColors).
    void SetDeviceColors(bool on) noexcept { FDeviceColors = on; }

    // The number of parsed (non-device) spaces held.
    std::size_t ParsedCount() const noexcept { return FOwned.size(); }

private:
    TPDFColorManager& FManager;
    bool FDeviceColors;
    TPDFDeviceColorSpace FGray;
    TPDFDeviceColorSpace FRGB;
    TPDFDeviceColorSpace FCMYK;
    TPDFPatternColorSpace FPattern;
    std::unordered_map<const TPDFObject*, TPDFColorSpace*> FByObject;
    std::vector<std::unique_ptr<TPDFColorSpace>> FOwned;
};

} // namespace vintrel
