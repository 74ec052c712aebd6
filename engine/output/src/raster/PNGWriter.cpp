#include "raster/PNGWriter.h"

#include "ByteOrder.h"
#include "vintrel/output/OutputError.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>

namespace vintrel {

namespace {

// The PNG format caps every chunk length and image dimension at 2^31 - 1.
constexpr std::uint64_t MaxPNGLength = 0x7FFFFFFFu;

void AppendChunk(std::string& out, const char* type, std::string_view data)
{
    if (data.size() > MaxPNGLength)
        throw EOutputError("PNG chunk too large");
    AppendBE32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + typeAt),
                                         static_cast<uInt>(4 + data.size())));
    AppendBE32(out, crc);
}

struct TDeflater
{
    z_stream Stream{};
    bool Ready = false;
    std::size_t End = 0; // end of the compressed bytes; out.size() beyond it is spare room

    explicit TDeflater(std::size_t end) : End(end)
    {
        Ready = deflateInit(&Stream, Z_DEFAULT_COMPRESSION) == Z_OK;
    }
    ~TDeflater()
    {
        if (Ready)
            deflateEnd(&Stream);
    }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // Compresses input into out after End. The string grows geometrically and only between
    // zlib calls, so an allocation failure never unwinds through zlib's frames.
    bool Feed(std::string& out, const std::uint8_t* data, std::size_t size, int flush)
    {
        constexpr std::size_t MaxPiece = std::size_t{1} << 30; // avail_in and avail_out are 32-bit
        for (;;) {
            const std::size_t piece = std::min(size, MaxPiece);
            const bool last = piece == size;
            const int mode = last ? flush : Z_NO_FLUSH;
            Stream.next_in = const_cast<Bytef*>(data);
            Stream.avail_in = static_cast<uInt>(piece);
            for (;;) {
                if (out.size() - End < 4096)
                    out.resize(std::max(out.size() + out.size() / 2, End + 65536));
                const std::size_t room = std::min(out.size() - End, MaxPiece);
                Stream.next_out = reinterpret_cast<Bytef*>(out.data() + End);
                Stream.avail_out = static_cast<uInt>(room);
                const int result = deflate(&Stream, mode);
                End += room - Stream.avail_out;
                if (result == Z_STREAM_ERROR)
                    return false;
                if (mode == Z_FINISH ? result == Z_STREAM_END
                                     : Stream.avail_in == 0 && Stream.avail_out != 0)
                    break;
            }
            if (last)
                return true;
            data += piece;
            size -= piece;
        }
    }
};

// Whole-image compression writes the same zlib stream (header, deflate data, Adler-32) several
// times faster than zlib's streaming deflate, and at this level no larger than zlib's default:
// bench/png_bench on 45 corpus pages at 150 dpi, 2.1% smaller in total and 2.1 times faster;
// levels 1-4 are larger than zlib's, 5 saves only 2% of the time.
// Above the size below the filtered image is not held twice: zlib streams it row by row.
constexpr int WholeImageLevel = 6;
constexpr std::size_t MaxWholeImageBytes = std::size_t{256} << 20;

struct TLibDeflateCompressor
{
    libdeflate_compressor* Handle = libdeflate_alloc_compressor(WholeImageLevel);
    ~TLibDeflateCompressor()
    {
        if (Handle)
            libdeflate_free_compressor(Handle);
    }
    TLibDeflateCompressor() = default;
    TLibDeflateCompressor(const TLibDeflateCompressor&) = delete;
    TLibDeflateCompressor& operator=(const TLibDeflateCompressor&) = delete;
};

} // namespace

TPNGWriter::TPNGWriter(const TBitmapView& bitmap) : FBitmap(bitmap)
{
    CheckBitmapView(FBitmap);
}

void TPNGWriter::SetResolution(int dotsPerInch)
{
    // A negative resolution has no meaning in pHYs; it is written like an unknown one.
    FResolution = std::max(dotsPerInch, 0);
}

void TPNGWriter::SetAlphaFromBitmap(const TBitmapView& mask, bool invert)
{
    CheckBitmapView(mask);
    FAlpha.resize(static_cast<std::size_t>(mask.Width) * static_cast<std::size_t>(mask.Height));
    const std::uint8_t flip = invert ? 0xFF : 0x00;
    std::uint8_t* to = FAlpha.data();
    for (int y = 0; y < mask.Height; ++y) {
        const std::uint8_t* row = mask.Row(y);
        for (int x = 0; x < mask.Width; ++x)
            *to++ = PixelBlue(LoadPixel(row, x)) ^ flip;
    }
    FAlphaWidth = mask.Width;
    FAlphaHeight = mask.Height;
    FHasAlpha = true;
}

void TPNGWriter::SetTransparentColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    FTransparent[0] = red;
    FTransparent[1] = green;
    FTransparent[2] = blue;
    FHasTransparent = true;
}

void TPNGWriter::SetICCProfile(std::string_view profile)
{
    FICCProfile.clear();
    if (profile.empty())
        return;
    uLongf size = compressBound(profile.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(profile.data()), profile.size(),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return;
    packed.resize(size);
    FICCProfile = std::move(packed);
}

void TPNGWriter::WriteTo(std::string& out) const
{
    static constexpr char Signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    out.append(Signature, sizeof Signature);

    std::string header;
    AppendBE32(header, static_cast<std::uint32_t>(FBitmap.Width));
    AppendBE32(header, static_cast<std::uint32_t>(FBitmap.Height));
    AppendByte(header, 8);
    AppendByte(header, FHasAlpha ? 6 : 2);
    header.append(3, '\0'); // deflate, adaptive filtering method, no interlace
    AppendChunk(out, "IHDR", header);

    // 72 dpi gives 2835 pixels per metre; the + 1 keeps 0 dpi from writing an undefined 0.
    const std::int64_t perMetre = std::min<std::int64_t>(
        std::int64_t{FResolution} * 10000 / 254 + 1, static_cast<std::int64_t>(MaxPNGLength));
    std::string physical;
    AppendBE32(physical, static_cast<std::uint32_t>(perMetre));
    AppendBE32(physical, static_cast<std::uint32_t>(perMetre));
    AppendByte(physical, 1);
    AppendChunk(out, "pHYs", physical);

    // tRNS is forbidden for colour type 6 (PNG 1.2, 4.2.1.1): the alpha plane takes precedence.
    if (FHasTransparent && !FHasAlpha) {
        std::string key;
        for (const std::uint8_t channel : FTransparent) {
            AppendByte(key, 0);
            AppendByte(key, channel);
        }
        AppendChunk(out, "tRNS", key);
    }

    if (!FICCProfile.empty()) {
        std::string profile("VTLProfile");
        profile.append(2, '\0'); // name terminator, compression method 0
        profile += FICCProfile;
        AppendChunk(out, "iCCP", profile);
    }

    WriteImageData(out);
    AppendChunk(out, "IEND", {});
}

void TPNGWriter::WriteImageData(std::string& out) const
{
    const int width = FBitmap.Width;
    const int height = FBitmap.Height;
    const std::size_t channels = FHasAlpha ? 4 : 3;
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * channels;

    // The alpha plane may be of another size than the image; its column for each image
    // column is fixed, so it is worked out once. 64-bit products: x * (w - 1) overflows 32 bits
    // once both widths pass 46341, which a 300 dpi poster reaches.
    std::vector<std::size_t> alphaColumn;
    if (FHasAlpha) {
        alphaColumn.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            alphaColumn[static_cast<std::size_t>(x)] =
                width == 1
                    ? 0
                    : static_cast<std::size_t>(std::int64_t{x} * (FAlphaWidth - 1) / (width - 1));
        }
    }

    const std::size_t lengthAt = out.size();
    AppendBE32(out, 0);
    out.append("IDAT", 4);
    const std::size_t dataAt = out.size();

    // Every row uses filter 0: measured on rendered pages, None compresses text and flat areas
    // as small as adaptive filtering and deflates fastest, photos included.
    const std::size_t rawSize = rowBytes * static_cast<std::size_t>(height);
    const bool whole = rawSize <= MaxWholeImageBytes;
    // Every byte is written below before it is read: no clearing of a page-sized buffer.
    const std::size_t lineSize = whole ? rawSize : rowBytes;
    // A filtered row (1 + 3 x width bytes) never starts past its own pixels (4 x width, 4-byte
    // aligned), so the rows can be written over the bitmap in order, each from a copy of itself.
    const bool inPlace = whole && !FHasAlpha && FReusable != nullptr &&
                         FReusable == FBitmap.Data && FBitmap.Stride >= 4 * std::ptrdiff_t{width};
    const std::unique_ptr<std::uint8_t[]> lineBuffer(inPlace ? nullptr
                                                             : new std::uint8_t[lineSize]);
    const std::span<std::uint8_t> line(inPlace ? FReusable : lineBuffer.get(), lineSize);
    std::vector<std::uint8_t> rowCopy(inPlace ? static_cast<std::size_t>(width) * 4 : 0);
    // zlib's state (a few hundred KB) is only made for the streaming road.
    std::optional<TDeflater> deflater;
    if (!whole)
        deflater.emplace(dataAt);
    bool ok = whole || deflater->Ready;
    std::size_t end = dataAt;
    for (int y = 0; ok && y < height; ++y) {
        const std::uint8_t* source = FBitmap.Row(y);
        if (inPlace) {
            std::memcpy(rowCopy.data(), source, rowCopy.size());
            source = rowCopy.data();
        }
        std::uint8_t* to = line.data() + (whole ? rowBytes * static_cast<std::size_t>(y) : 0);
        *to++ = 0;
        if (!FHasAlpha) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = LoadPixel(source, x);
                to[0] = PixelRed(pixel);
                to[1] = PixelGreen(pixel);
                to[2] = PixelBlue(pixel);
                to += 3;
            }
        } else {
            const std::int64_t alphaY =
                height == 1 ? 0 : std::int64_t{y} * (FAlphaHeight - 1) / (height - 1);
            const std::uint8_t* alphaRow =
                FAlpha.data() +
                static_cast<std::size_t>(alphaY) * static_cast<std::size_t>(FAlphaWidth);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = LoadPixel(source, x);
                to[0] = PixelRed(pixel);
                to[1] = PixelGreen(pixel);
                to[2] = PixelBlue(pixel);
                to[3] = alphaRow[alphaColumn[static_cast<std::size_t>(x)]];
                to += 4;
            }
        }
        if (!whole) {
            ok = deflater->Feed(out, line.data(), rowBytes,
                                y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
            end = deflater->End;
        }
    }
    if (whole && ok) {
        TLibDeflateCompressor compressor;
        ok = compressor.Handle != nullptr;
        if (ok) {
            // Compressed into a buffer of its own and appended: growing `out` to the bound
            // would clear as many bytes as the image has.
            const std::size_t bound = libdeflate_zlib_compress_bound(compressor.Handle, rawSize);
            const std::unique_ptr<char[]> packed(new char[bound]);
            const std::size_t written = libdeflate_zlib_compress(compressor.Handle, line.data(),
                                                                 rawSize, packed.get(), bound);
            ok = written != 0;
            out.append(packed.get(), written);
            end = dataAt + written;
        }
    }
    // A compression failure leaves an empty IDAT rather than a broken one.
    out.resize(ok ? end : dataAt);

    const std::size_t dataSize = out.size() - dataAt;
    if (dataSize > MaxPNGLength)
        throw EOutputError("PNG image data too large for one chunk");
    StoreBE32(out.data() + lengthAt, static_cast<std::uint32_t>(dataSize));
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(out.data() + lengthAt + 4),
              static_cast<uInt>(4 + dataSize)));
    AppendBE32(out, crc);
}

} // namespace vintrel
