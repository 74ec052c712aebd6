// What every shading type shares: the colour space, the functions, the placement of the
// result in device space (ISO 32000-1 8.7.4.3).
#pragma once

#include "raster/Paint.h"

#include "vintrel/render/ColorSpace.h"
#include "vintrel/render/PDFFunction.h"
#include "vintrel/render/PDFMatrix.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace vintrel {

class TPDFDictionary;
class TPDFStream;

struct TShadingRGB
{
    double r = 0;
    double g = 0;
    double b = 0;
};

// The colour of a shading's inputs: the function inputs when /Function is present (one
// function of all inputs, or one function per colour component), else the colour components.
class TShadingColors
{
public:
    // False when the shading has no usable colour space (a Pattern space is not one) or its
    // /Function is present but unusable.
    bool Parse(TPDFDictionary& shading, TPDFColorSpaceCache& colorSpaces);
    bool HasFunction() const noexcept { return !FFunctions.empty(); }
    // Components of the colour space (the values a mesh vertex carries without a function).
    int ComponentCount() const noexcept { return FComponents; }
    TPDFColorSpace& Space() const noexcept { return *FSpace; }
    TShadingRGB Evaluate(std::span<const double> inputs) const;
    TColor ComponentsToColor(std::span<const double> components) const;

private:
    TPDFColorSpace* FSpace = nullptr;
    int FComponents = 0;
    std::vector<std::unique_ptr<TPDFFunction>> FFunctions;
};

// One colour stop of an axial or radial shading: s from 0 to 1 along the gradient.
struct TGradientStop
{
    double Offset;
    TShadingRGB Color;
};

// The function of an axial or radial shading sampled into stops (empty without a function).
std::vector<TGradientStop> SampleGradientStops(TPDFDictionary& shading,
                                               const TShadingColors& colors);

// A rectangle of device space around the surface: geometry is limited to it, so that no
// coordinate overflows the drawing library.
struct TDeviceBox
{
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    static TDeviceBox Around(int width, int height) noexcept;
};

// The convex polygon cut to the box; empty when nothing of it is left.
std::vector<TPDFPoint> ClipConvexToBox(std::vector<TPDFPoint> polygon, const TDeviceBox& box);
// The part of the box on the side of the line through `origin` along `direction` where
// `inside` lies.
std::vector<TPDFPoint> HalfPlaneInBox(TPDFPoint origin, TPDFPoint direction, TPDFPoint inside,
                                      const TDeviceBox& box);


// Types 1 to 3 (ShadingGradient.cpp) and 4 to 7 (ShadingMesh.cpp).
std::shared_ptr<TPDFPaint> MakeFunctionShading(TPDFDictionary& shading, const TShadingColors& colors,
                                               const TPDFMatrix& toDevice, const TDeviceBox& box);
std::shared_ptr<TPDFPaint> MakeAxialOrRadialShading(TPDFDictionary& shading, int type,
                                                    const std::vector<TGradientStop>& stops,
                                                    const TPDFMatrix& toDevice,
                                                    const TDeviceBox& box);
std::shared_ptr<TPDFPaint> MakeMeshShading(TPDFStream& shading, int type,
                                           const TShadingColors& colors,
                                           const TPDFMatrix& toDevice);

} // namespace vintrel
