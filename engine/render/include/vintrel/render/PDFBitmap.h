// A raster held in a Cairo image surface: the page bitmap that the surface draws on and the
// writers read, and the pictures that image decoders fill and the surface draws.
#pragma once

#include <vintrel/render/Color.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>


namespace vintrel {

// A surface could not be made (too large, out of memory). A render turns it into a page failure.
class EPDFSurfaceError : public std::runtime_error
{
public:
    explicit EPDFSurfaceError(const std::string& message) : std::runtime_error(message) {}
};

// Pixels are host-endian 32-bit words, rows top-down, `Stride` bytes apart:
// RGB24 0xXXRRGGBB (top byte unused), ARGB32 0xAARRGGBB with premultiplied alpha. On a
// little-endian host the bytes of a pixel are blue, green, red, alpha/unused.
// A8 holds coverage only (stencil masks): a quarter of ARGB32, drawn through cairo_mask.
enum class TPDFPixelFormat : std::uint8_t { RGB24, ARGB32, A8 };

class TPDFBitmap
{
public:
    // The image surface's limit; a larger page fails cleanly.
    static constexpr int MaxSide = 32767;

    // RGB24 starts black, ARGB32 transparent. Throws EPDFSurfaceError.
    TPDFBitmap(int width, int height, TPDFPixelFormat format = TPDFPixelFormat::RGB24);
    // An opaque RGB24 bitmap filled with `color`, its pixels written once (the plain
    // constructor clears them first).
    TPDFBitmap(int width, int height, TColor color);
    ~TPDFBitmap();
    TPDFBitmap(TPDFBitmap&& other) noexcept;
    TPDFBitmap& operator=(TPDFBitmap&& other) noexcept;
    TPDFBitmap(const TPDFBitmap&) = delete;
    TPDFBitmap& operator=(const TPDFBitmap&) = delete;

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    TPDFPixelFormat Format() const noexcept { return FFormat; }
    std::ptrdiff_t Stride() const noexcept { return FStride; }

    // Rows for reading, with any pending drawing finished first.
    const std::uint8_t* Data() const;
    // Rows for writing; call again after drawing on the bitmap before writing more pixels.
    std::uint8_t* MutableData();

    // Opaque fill of the whole bitmap.
    void Fill(TColor color);
    // `rgb` holds Width() pixels of red, green, blue bytes; `rgba` the same plus straight
    // (not premultiplied) alpha, which an RGB24 bitmap ignores. Throws std::out_of_range.
    void SetRowRGB(int y, const std::uint8_t* rgb);
    void SetRowRGBA(int y, const std::uint8_t* rgba);
    void SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                  std::uint8_t a = 255);
    // The pixel word as described above; RGB24 reads 0x00RRGGBB. Throws std::out_of_range.
    std::uint32_t Pixel(int x, int y) const;

private:
    // The drawing library's image surface, reached inside the renderer through CairoSurfaceOf.
    friend void* BitmapSurface(const TPDFBitmap& bitmap) noexcept;
    std::uint32_t* RowForWriting(int y);

    void* FSurface = nullptr;
    int FWidth = 0;
    int FHeight = 0;
    std::ptrdiff_t FStride = 0;
    TPDFPixelFormat FFormat = TPDFPixelFormat::RGB24;
};

} // namespace vintrel
