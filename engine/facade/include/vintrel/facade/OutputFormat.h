// The image formats a page is written in. The codes are the positions of the formats in the
// options dialog's list and the numbers that settings store, so they never change.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vintrel {

enum class TOutputFormat : int {
    BMP = 0,
    JPEG = 1,
    WMF = 2,
    EMF = 3,
    EPS = 4,
    PNG = 5,
    GIF = 6,
    TIFF = 7
};

// Every format, in code order.
inline constexpr std::array<TOutputFormat, 8> OutputFormats = {
    TOutputFormat::BMP, TOutputFormat::JPEG, TOutputFormat::WMF, TOutputFormat::EMF,
    TOutputFormat::EPS, TOutputFormat::PNG,  TOutputFormat::GIF, TOutputFormat::TIFF};

// "BMP", "JPEG", "WMF", "EMF", "EPS", "PNG", "GIF", "TIFF".
std::string_view OutputFormatName(TOutputFormat format) noexcept;
// The extension of the files written, with its dot: ".bmp", ".jpg", ".wmf", ".emf", ".eps",
// ".png", ".gif", ".tiff".
std::string_view OutputFormatExtension(TOutputFormat format) noexcept;
// A format's name in any case, or one of the short spellings "jpg" and "tif"; none when unknown.
std::optional<TOutputFormat> OutputFormatFromName(std::string_view name) noexcept;
// The format of a stored code (0..7); none for any other number.
std::optional<TOutputFormat> OutputFormatFromCode(int code) noexcept;

} // namespace vintrel
