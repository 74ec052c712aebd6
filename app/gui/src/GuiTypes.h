// What the main window keeps besides its controls.
#pragma once

#include "pagelight/core/ConversionJob.h"

#include <QString>

namespace pagelight {

// Size units of the options dialog, in list order: the job's TSizeUnit.
namespace unit {
inline constexpr int Percent = UnitPercent;
inline constexpr int Pixel = UnitPixel;
inline constexpr int Millimeter = UnitMillimeter;
inline constexpr int Centimeter = UnitCentimeter;
inline constexpr int Inch = UnitInch;
} // namespace unit

// The main window's conversion settings; these defaults are set whenever it is shown.
struct TConvertSettings
{
    TOutputFormat Format = TOutputFormat::JPEG;
    int Resolution = 72;
    int Quality = 100;
    bool CustomSize = false;
    int Unit = unit::Pixel;
    int Width = 0;
    int Height = 0;
    double Factor = 1.0;
};

// One file row as the workers and the job see it.
struct TFileRow
{
    QString FileName;
    int Pages = 0;
    QString Password;
    QString PageRange = "All";
    QString FullName;
    // Media size of page 1 in points, read by the add worker (0 when unknown).
    double FirstWidth = 0;
    double FirstHeight = 0;
};

} // namespace pagelight
