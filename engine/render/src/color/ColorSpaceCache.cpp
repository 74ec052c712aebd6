#include "color/ColorSpaceParse.h"

#include "vintrel/reader/PDFObject.h"

namespace vintrel {

TPDFColorSpaceCache::TPDFColorSpaceCache(TPDFColorManager& manager, bool deviceColors)
    : FManager(manager), FDeviceColors(deviceColors),
      FGray(TPDFColorFamily::DeviceGray, 1, manager), FRGB(TPDFColorFamily::DeviceRGB, 3, manager),
      FCMYK(TPDFColorFamily::DeviceCMYK, 4, manager), FPattern(nullptr, manager)
{
}

TPDFColorSpace& TPDFColorSpaceCache::Resolve(std::string_view operand,
                                             const TPDFDictionary* resources)
{
    if (!operand.empty() && operand.front() == '/')
        operand.remove_prefix(1);
    // Family names are operands of their own and are never looked up (ISO 32000-1 8.6.8).
    if (operand == "DeviceGray")
        return FGray;
    if (operand == "DeviceRGB")
        return FRGB;
    if (operand == "DeviceCMYK")
        return FCMYK;
    if (operand == "Pattern")
        return FPattern;
    TPDFDictionary* spaces =
        resources != nullptr ? resources->GetDictionary("ColorSpace") : nullptr;
    TPDFObject* entry = spaces != nullptr ? spaces->GetValue(operand, true) : nullptr;
    return entry != nullptr ? FromObject(entry) : FRGB;
}

TPDFColorSpace& TPDFColorSpaceCache::FromObject(TPDFObject* object)
{
    object = ResolveColorObject(object);
    if (object == nullptr)
        return FRGB;
    if (TPDFName* name = object->AsName()) {
        const std::string& text = name->Value;
        if (text == "DeviceGray" || text == "G")
            return FGray;
        if (text == "DeviceCMYK" || text == "CMYK")
            return FCMYK;
        if (text == "Pattern")
            return FPattern;
        return FRGB;
    }
    // The key is the object itself: the store keeps it alive for the whole render, and
    // distinct definitions under one resource name (say in two forms) stay distinct. The
    // number of entries is bounded by the objects of the file.
    auto found = FByObject.find(object);
    if (found != FByObject.end())
        return *found->second;
    std::unique_ptr<TPDFColorSpace> space = ParseColorSpace(object, FManager);
    TPDFColorSpace* result = &FRGB;
    if (space != nullptr) {
        result = space.get();
        FOwned.push_back(std::move(space));
    }
    FByObject.emplace(object, result);
    return *result;
}

} // namespace vintrel
