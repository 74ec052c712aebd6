// Bitmaps for the writer tests, laid out like a Cairo RGB24 surface but with padded rows and
// garbage in the unused top byte and the padding, which every writer must ignore.
#pragma once

#include "raster/BitmapView.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vintrel::test {

struct TRGB
{
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;

    bool operator==(const TRGB&) const = default;
};

class TTestBitmap
{
public:
    // Each row carries 3 extra words after its last pixel: a width of 2 gives rows of 5 words and
    // a stride of 20 bytes, so a writer that assumes a stride of Width * 4 reads the wrong pixels.
    static constexpr int PaddingWords = 3;

    // Every word starts as 0xDEADBEEF and only the pixel words are overwritten, so the padding
    // keeps that value.
    TTestBitmap(int width, int height, TRGB fill = {255, 255, 255})
        : FWidth(width), FHeight(height),
          FWords(static_cast<std::size_t>(width + PaddingWords) * static_cast<std::size_t>(height),
                 0xDEADBEEFu)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Set(x, y, fill);
    }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    void Set(int x, int y, TRGB color)
    {
        // Packs red into bits 16 to 23, green into bits 8 to 15 and blue into bits 0 to 7. The
        // unused top byte is set to 0xAB rather than zero.
        FWords[Index(x, y)] = 0xAB000000u | std::uint32_t{color.Red} << 16 |
                              std::uint32_t{color.Green} << 8 | color.Blue;
    }
    TRGB At(int x, int y) const
    {
        const std::uint32_t word = FWords[Index(x, y)];
        return {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                static_cast<std::uint8_t>(word)};
    }

    // The view points into FWords without copying, so it is valid only while this bitmap lives and
    // FWords is not resized; the one dpi value goes to both axes.
    TBitmapView View(double dpi = 0.0) const
    {
        TBitmapView view;
        view.Data = reinterpret_cast<const std::uint8_t*>(FWords.data());
        view.Width = FWidth;
        view.Height = FHeight;
        view.Stride = static_cast<std::ptrdiff_t>(FWidth + PaddingWords) * 4;
        view.DpiX = dpi;
        view.DpiY = dpi;
        return view;
    }

private:
    std::size_t Index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth + PaddingWords) +
               static_cast<std::size_t>(x);
    }

    int FWidth;
    int FHeight;
    std::vector<std::uint32_t> FWords;
};

// A deterministic generator, so failures reproduce.
class TRandom
{
public:
    explicit TRandom(std::uint32_t seed) : FState(seed) {}
    std::uint32_t Next()
    {
        FState = FState * 1664525u + 1013904223u;
        // Returns the top 24 bits of the new state; Byte keeps the lowest 8 of those, which are
        // state bits 8 to 15.
        return FState >> 8;
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }
    // Channels are drawn red, green, blue in that order, so a seed always gives the same bitmap.
    TRGB Color() { return {Byte(), Byte(), Byte()}; }

private:
    std::uint32_t FState;
};

// Noise in every channel: each pixel its own colour.
inline TTestBitmap NoiseBitmap(int width, int height, std::uint32_t seed)
{
    TTestBitmap bitmap(width, height);
    TRandom random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Set(x, y, random.Color());
    return bitmap;
}

} // namespace vintrel::test
