/*
 * Wraps a Cairo image surface as a bitmap in one of three pixel formats and lets callers fill it,
 * write rows or single pixels, and read pixels back. Colour formats store one 32-bit word per
 * pixel with alpha in the top byte and premultiplied red, green and blue below it. A8 stores one
 * coverage byte per pixel and refuses colour writes. Reads flush pending Cairo drawing first, and
 * writes also mark the surface dirty so Cairo drops anything it cached. A moved-from bitmap holds
 * no surface: its reads return null and its row writes throw.
 */
#include <vintrel/render/PDFBitmap.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vintrel {

namespace {

cairo_surface_t* AsCairo(void* surface) noexcept
{
    return static_cast<cairo_surface_t*>(surface);
}

// Packs one pixel as alpha, red, green, blue from the top byte down, with each colour scaled by
// alpha; with a = 255 the colours pass through unchanged.
std::uint32_t Premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    const auto mul = [a](std::uint8_t v) -> std::uint32_t {
        // Rounded v * a / 255 without a division.
        const std::uint32_t t = std::uint32_t{v} * a + 128u;
        // For v = 255 and a = 255: t = 65153, t >> 8 = 254, and (65153 + 254) >> 8 = 255.
        return (t + (t >> 8)) >> 8;
    };
    return (std::uint32_t{a} << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// Runs when the surface's last reference goes, releasing the buffer the RGB24 constructor
// allocated.
void FreePixels(void* pixels)
{
    std::free(pixels);
}

// Only the address of this key matters; it names the pixel buffer in the surface's user data.
const cairo_user_data_key_t PixelsKey{};

} // namespace

// Allocates the pixel buffer itself rather than letting Cairo allocate it, and hands its ownership
// to the surface before filling it with an opaque colour.
TPDFBitmap::TPDFBitmap(int width, int height, TColor color) : FFormat(TPDFPixelFormat::RGB24)
{
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide) {
        throw EPDFSurfaceError("Bitmap size " + std::to_string(width) + " x " +
                               std::to_string(height) + " is outside 1.." +
                               std::to_string(MaxSide));
    }
    // The stride is at least 4 * width bytes, for example 12 for a width of 3.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    void* pixels = std::malloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    if (pixels == nullptr)
        throw std::bad_alloc();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, width, height, stride);
    // The pixels go with the surface's last reference, which patterns may hold after us.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &PixelsKey, pixels, FreePixels) !=
            CAIRO_STATUS_SUCCESS) {
        // The reason is copied before the surface is destroyed.
        const std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        std::free(pixels);
        throw EPDFSurfaceError("Cannot create a " + std::to_string(width) + " x " +
                               std::to_string(height) + " bitmap: " + reason);
    }
    FSurface = surface;
    FWidth = width;
    FHeight = height;
    FStride = stride;
    Fill(color);
}

// Cairo allocates and owns the pixels here, and this constructor does not fill them.
TPDFBitmap::TPDFBitmap(int width, int height, TPDFPixelFormat format) : FFormat(format)
{
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide) {
        throw EPDFSurfaceError("Bitmap size " + std::to_string(width) + " x " +
                               std::to_string(height) + " is outside 1.." +
                               std::to_string(MaxSide));
    }
    // Any format other than ARGB32 or A8 gets an RGB24 surface.
    const cairo_format_t cf = format == TPDFPixelFormat::ARGB32 ? CAIRO_FORMAT_ARGB32
                              : format == TPDFPixelFormat::A8   ? CAIRO_FORMAT_A8
                                                                : CAIRO_FORMAT_RGB24;
    cairo_surface_t* surface = cairo_image_surface_create(cf, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        throw EPDFSurfaceError("Cannot create a " + std::to_string(width) + " x " +
                               std::to_string(height) + " bitmap: " + reason);
    }
    FSurface = surface;
    FWidth = width;
    FHeight = height;
    FStride = cairo_image_surface_get_stride(surface);
}

// Drops this object's reference; a pattern still holding the surface keeps it and its pixels
// alive.
TPDFBitmap::~TPDFBitmap()
{
    if (FSurface != nullptr) {
        cairo_surface_destroy(AsCairo(FSurface));
    }
}

// The source is left with a null surface and zero sizes, which the other methods treat as empty.
TPDFBitmap::TPDFBitmap(TPDFBitmap&& other) noexcept
    : FSurface(std::exchange(other.FSurface, nullptr)), FWidth(std::exchange(other.FWidth, 0)),
      FHeight(std::exchange(other.FHeight, 0)), FStride(std::exchange(other.FStride, 0)),
      FFormat(other.FFormat)
{
}

TPDFBitmap& TPDFBitmap::operator=(TPDFBitmap&& other) noexcept
{
    // Without this check a self-move would destroy the surface it is about to keep.
    if (this != &other) {
        if (FSurface != nullptr) {
            cairo_surface_destroy(AsCairo(FSurface));
        }
        FSurface = std::exchange(other.FSurface, nullptr);
        FWidth = std::exchange(other.FWidth, 0);
        FHeight = std::exchange(other.FHeight, 0);
        FStride = std::exchange(other.FStride, 0);
        FFormat = other.FFormat;
    }
    return *this;
}

const std::uint8_t* TPDFBitmap::Data() const
{
    if (FSurface == nullptr) {
        return nullptr;
    }
    // Flushing first makes any pending Cairo drawing visible in the returned bytes.
    cairo_surface_flush(AsCairo(FSurface));
    return cairo_image_surface_get_data(AsCairo(FSurface));
}

std::uint8_t* TPDFBitmap::MutableData()
{
    if (FSurface == nullptr) {
        return nullptr;
    }
    cairo_surface_flush(AsCairo(FSurface));
    // Tells Cairo that the pixels change behind its back, so nothing cached survives.
    cairo_surface_mark_dirty(AsCairo(FSurface));
    return cairo_image_surface_get_data(AsCairo(FSurface));
}

// Checks the row and the format, then returns the start of row y as 32-bit words through
// MutableData, so every row write also marks the surface dirty.
std::uint32_t* TPDFBitmap::RowForWriting(int y)
{
    if (FSurface == nullptr || y < 0 || y >= FHeight) {
        throw std::out_of_range("Bitmap row " + std::to_string(y) + " is outside the bitmap");
    }
    if (FFormat == TPDFPixelFormat::A8) {
        throw std::logic_error("Colour rows cannot be written into a coverage bitmap");
    }
    std::uint8_t* row = MutableData() + static_cast<std::ptrdiff_t>(y) * FStride;
    // Cairo rows are 4-byte aligned, and each pixel is one 32-bit word.
    return reinterpret_cast<std::uint32_t*>(static_cast<void*>(row));
}

// Writes one word into each pixel, stepping by FStride so padding bytes at row ends stay
// untouched.
void TPDFBitmap::Fill(TColor color)
{
    if (FFormat == TPDFPixelFormat::A8) {
        throw std::logic_error("A coverage bitmap cannot be filled with a colour");
    }
    // Alpha is always 0xFF; RGB24 surfaces ignore that byte.
    const std::uint32_t word = 0xFF000000u | (std::uint32_t{ColorRed(color)} << 16) |
                               (std::uint32_t{ColorGreen(color)} << 8) | ColorBlue(color);
    std::uint8_t* data = MutableData();
    for (int y = 0; y < FHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(
            static_cast<void*>(data + static_cast<std::ptrdiff_t>(y) * FStride));
        for (int x = 0; x < FWidth; ++x) {
            row[x] = word;
        }
    }
}

// Reads 3 * Width bytes in R, G, B order and writes each pixel fully opaque, with no
// premultiplying needed.
void TPDFBitmap::SetRowRGB(int y, const std::uint8_t* rgb)
{
    std::uint32_t* row = RowForWriting(y);
    for (int x = 0; x < FWidth; ++x, rgb += 3) {
        row[x] =
            0xFF000000u | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
}

// Reads 4 * Width bytes in R, G, B, A order; the alpha byte only counts on ARGB32 surfaces, and
// elsewhere each pixel is written as opaque.
void TPDFBitmap::SetRowRGBA(int y, const std::uint8_t* rgba)
{
    std::uint32_t* row = RowForWriting(y);
    const bool alpha = FFormat == TPDFPixelFormat::ARGB32;
    for (int x = 0; x < FWidth; ++x, rgba += 4) {
        row[x] = Premultiply(rgba[0], rgba[1], rgba[2], alpha ? rgba[3] : std::uint8_t{255});
    }
}

void TPDFBitmap::SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          std::uint8_t a)
{
    // Only the column is checked here; RowForWriting checks the row and the format.
    if (x < 0 || x >= FWidth) {
        throw std::out_of_range("Bitmap column " + std::to_string(x) + " is outside the bitmap");
    }
    RowForWriting(y)[x] =
        Premultiply(r, g, b, FFormat == TPDFPixelFormat::ARGB32 ? a : std::uint8_t{255});
}

// Returns the stored word, so ARGB32 pixels come back premultiplied.
std::uint32_t TPDFBitmap::Pixel(int x, int y) const
{
    if (FSurface == nullptr || x < 0 || x >= FWidth || y < 0 || y >= FHeight) {
        throw std::out_of_range("Pixel " + std::to_string(x) + ", " + std::to_string(y) +
                                " is outside the bitmap");
    }
    if (FFormat == TPDFPixelFormat::A8) {
        // A coverage byte of 0x80 is returned as 0x80000000, in the alpha position.
        return std::uint32_t{Data()[static_cast<std::ptrdiff_t>(y) * FStride + x]} << 24;
    }
    std::uint32_t word = 0;
    std::memcpy(&word, Data() + static_cast<std::ptrdiff_t>(y) * FStride + 4 * x, sizeof word);
    // RGB24 leaves its top byte undefined, so it is masked to zero.
    return FFormat == TPDFPixelFormat::RGB24 ? (word & 0x00FFFFFFu) : word;
}

} // namespace vintrel
