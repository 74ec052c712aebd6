// JPX images through OpenJPEG (ISO 32000-1 7.4.9). The header is read first and the image's
// size checked against the budget before any tile is decoded.
#include "ImageInternal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <openjpeg.h>

namespace vintrel {

namespace {

struct TMemoryStream
{
    const unsigned char* Data;
    OPJ_SIZE_T Size;
    OPJ_SIZE_T Position;
};

extern "C" OPJ_SIZE_T JPXRead(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* stream = static_cast<TMemoryStream*>(user);
    if (stream->Position >= stream->Size)
        return static_cast<OPJ_SIZE_T>(-1);
    const OPJ_SIZE_T n = std::min(count, stream->Size - stream->Position);
    std::memcpy(buffer, stream->Data + stream->Position, n);
    stream->Position += n;
    return n;
}

extern "C" OPJ_OFF_T JPXSkip(OPJ_OFF_T count, void* user)
{
    auto* stream = static_cast<TMemoryStream*>(user);
    if (count < 0) {
        const auto back = static_cast<OPJ_SIZE_T>(-count);
        if (back > stream->Position)
            return -1;
        stream->Position -= back;
        return count;
    }
    const OPJ_SIZE_T n = std::min(static_cast<OPJ_SIZE_T>(count), stream->Size - stream->Position);
    stream->Position += n;
    return static_cast<OPJ_OFF_T>(n);
}

extern "C" OPJ_BOOL JPXSeek(OPJ_OFF_T position, void* user)
{
    auto* stream = static_cast<TMemoryStream*>(user);
    if (position < 0 || static_cast<OPJ_SIZE_T>(position) > stream->Size)
        return OPJ_FALSE;
    stream->Position = static_cast<OPJ_SIZE_T>(position);
    return OPJ_TRUE;
}

extern "C" void JPXQuiet(const char* /*message*/, void* /*user*/) {}

struct TCodecDeleter
{
    void operator()(opj_codec_t* codec) const noexcept { opj_destroy_codec(codec); }
};
struct TStreamDeleter
{
    void operator()(opj_stream_t* stream) const noexcept { opj_stream_destroy(stream); }
};
struct TImageDeleter
{
    void operator()(opj_image_t* image) const noexcept { opj_image_destroy(image); }
};

// A JPX image never needs more components than CMYK plus alpha and a few extra channels.
constexpr OPJ_UINT32 MaxJPXComponents = 16;

std::uint8_t ToByte(OPJ_INT32 value, const opj_image_comp_t& comp) noexcept
{
    std::int64_t v = value;
    const OPJ_UINT32 precision = std::clamp<OPJ_UINT32>(comp.prec, 1, 31);
    if (comp.sgnd)
        v += std::int64_t{1} << (precision - 1);
    const std::int64_t top = (std::int64_t{1} << precision) - 1;
    v = std::clamp<std::int64_t>(v, 0, top);
    return precision == 8 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>(v * 255 / top);
}

// No sound image has more tiles than this (a 32767-pixel square in 32-pixel tiles).
constexpr std::int64_t MaxJPXTiles = std::int64_t{1} << 20;

std::uint32_t Big32(const unsigned char* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The image and tile grid of the first SIZ marker segment (ITU-T T.800 A.5.1), checked before
// OpenJPEG sees the data: its header reading already allocates per tile.
bool SizeFitsBudget(std::string_view data)
{
    static constexpr std::string_view SIZ("\xFF\x4F\xFF\x51", 4);
    const std::size_t at = data.find(SIZ);
    if (at == std::string_view::npos || data.size() - at < 4 + 2 + 2 + 32)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + at + 8;
    const std::int64_t xsiz = Big32(p), ysiz = Big32(p + 4), x0 = Big32(p + 8), y0 = Big32(p + 12),
                       xt = Big32(p + 16), yt = Big32(p + 20), xt0 = Big32(p + 24),
                       yt0 = Big32(p + 28);
    if (xsiz <= x0 || ysiz <= y0 || xt == 0 || yt == 0 || xt0 > x0 || yt0 > y0)
        return false;
    // The samples' budget, not a picture's: the picture may be read at a lower level.
    if (!WithinSampleBudget(xsiz - x0, ysiz - y0))
        return false;
    const std::int64_t tiles = ((xsiz - xt0 + xt - 1) / xt) * ((ysiz - yt0 + yt - 1) / yt);
    return tiles <= MaxJPXTiles;
}

// One reading of the codestream: a stream over the data, a codec and the header read.
struct TJPXReader
{
    TMemoryStream Memory{};
    std::unique_ptr<opj_stream_t, TStreamDeleter> Stream;
    std::unique_ptr<opj_codec_t, TCodecDeleter> Codec;
    std::unique_ptr<opj_image_t, TImageDeleter> Image;

    bool Open(std::string_view data, OPJ_CODEC_FORMAT format, bool indexValues,
              std::string& error)
    {
        Memory = {reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
        Stream.reset(opj_stream_create(1 << 16, OPJ_TRUE));
        Codec.reset(opj_create_decompress(format));
        if (!Stream || !Codec) {
            error = "JPEG 2000 image decoding failed";
            return false;
        }
        opj_stream_set_user_data(Stream.get(), &Memory, nullptr);
        opj_stream_set_user_data_length(Stream.get(), Memory.Size);
        opj_stream_set_read_function(Stream.get(), JPXRead);
        opj_stream_set_skip_function(Stream.get(), JPXSkip);
        opj_stream_set_seek_function(Stream.get(), JPXSeek);
        opj_set_error_handler(Codec.get(), JPXQuiet, nullptr);
        opj_set_warning_handler(Codec.get(), JPXQuiet, nullptr);
        opj_set_info_handler(Codec.get(), JPXQuiet, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        // The image's /Indexed space names the colours: the codestream's own palette is not
        // applied (ISO 32000-1 8.9.5.4: colour specifications in the JPEG 2000 data are
        // ignored), so the samples stay indices into the PDF's table (issue12213).
        if (indexValues)
            parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
        if (!opj_setup_decoder(Codec.get(), &parameters)) {
            error = "JPEG 2000 image decoding failed";
            return false;
        }
        opj_image_t* raw = nullptr;
        if (!opj_read_header(Stream.get(), Codec.get(), &raw)) {
            if (raw != nullptr)
                opj_image_destroy(raw);
            error = "JPEG 2000 header unreadable";
            return false;
        }
        Image.reset(raw);
        return true;
    }
};

// A resolution level divides each side by two (rounding up from the image's origin).
std::int64_t AtLevel(std::int64_t v, int level) noexcept
{
    return (v + (std::int64_t{1} << level) - 1) >> level;
}

// The highest level whose picture is no smaller than what ReductionFor keeps for the draw:
// the level's halving stays within the box reduction the picture would get anyway, which
// then does the rest. Indices and full-size draws are read at full resolution.
int LevelFor(const opj_image_t& image, bool indexValues, const TJPXTarget& target) noexcept
{
    if (indexValues || !target.Averaged || !(target.Width > 0) || !(target.Height > 0))
        return 0;
    const std::int64_t width = std::int64_t{image.x1} - image.x0;
    const std::int64_t height = std::int64_t{image.y1} - image.y0;
    if (width > MaxSampleSide || height > MaxSampleSide)
        return 0;
    // A grey plane (with or without alpha) may be held as a byte a pixel, which keeps more of
    // it: the smaller reduction of the two is the safe one.
    const int bytesPerPixel = target.GrayAsLevels && image.numcomps <= 2 ? 1 : 4;
    const TReduction r = ReductionFor(static_cast<int>(width), static_cast<int>(height),
                                      target.Width, target.Height, bytesPerPixel);
    const int factor = std::min(r.X, r.Y);
    int level = 0;
    // ReductionFor's factor is at most 64, so at most six levels.
    while (level < 6 && (2 << level) <= factor)
        ++level;
    return level;
}

} // namespace

bool DecodeJPX(std::string_view data, TJPXPicture& out, std::string& error, bool indexValues,
               const TJPXTarget& target)
{
    static constexpr unsigned char JP2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    static constexpr unsigned char CodestreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};
    OPJ_CODEC_FORMAT format;
    if (data.size() >= 8 && std::memcmp(data.data(), JP2Signature, 8) == 0)
        format = OPJ_CODEC_JP2;
    else if (data.size() >= 4 && std::memcmp(data.data(), CodestreamStart, 4) == 0)
        format = OPJ_CODEC_J2K;
    else {
        error = "Unknown JPEG 2000 file type";
        return false;
    }

    if (!SizeFitsBudget(data)) {
        error = "image too large";
        return false;
    }

    TJPXReader reader;
    if (!reader.Open(data, format, indexValues, error))
        return false;
    const auto decodable = [&](int at) {
        const opj_image_t& header = *reader.Image;
        const std::int64_t w = AtLevel(header.x1, at) - AtLevel(header.x0, at);
        const std::int64_t h = AtLevel(header.y1, at) - AtLevel(header.y0, at);
        return header.numcomps > 0 && header.numcomps <= MaxJPXComponents &&
               WithinImageBudget(w, h) && w * h * header.numcomps * 4 <= MaxImageDecodedBytes;
    };
    int level = LevelFor(*reader.Image, indexValues, target);
    // A picture past the budget at that level is read lower still rather than left out, as
    // other pictures are averaged further (FitReduction); indices and pictures matched sample
    // for sample never are. Sides are at most 2^20, so ten more levels bring any picture
    // within the budget.
    for (int i = 0; i < 10 && !indexValues && target.Averaged &&
                    reader.Image->numcomps <= MaxJPXComponents &&
                    !decodable(level);
         ++i)
        ++level;
    // OpenJPEG refuses a level at or past the codestream's number of resolutions; fewer
    // levels are tried down to full resolution.
    while (level > 0 && !opj_set_decoded_resolution_factor(reader.Codec.get(),
                                                           static_cast<OPJ_UINT32>(level)))
        --level;
    if (!decodable(level)) {
        error = "image too large";
        return false;
    }
    const opj_image_t header = *reader.Image;
    bool decoded = opj_decode(reader.Codec.get(), reader.Stream.get(), reader.Image.get()) &&
                   opj_end_decompress(reader.Codec.get(), reader.Stream.get());
    // A tile with fewer resolutions than the main header's fails a reduced reading: that
    // picture is read again at full size.
    if (!decoded && level > 0) {
        level = 0;
        if (!reader.Open(data, format, indexValues, error))
            return false;
        if (!decodable(0)) {
            error = "image too large";
            return false;
        }
        decoded = opj_decode(reader.Codec.get(), reader.Stream.get(), reader.Image.get()) &&
                  opj_end_decompress(reader.Codec.get(), reader.Stream.get());
    }
    if (!decoded) {
        error = "JPEG 2000 image decoding failed";
        return false;
    }
    opj_image_t* image = reader.Image.get();
    const std::int64_t width = AtLevel(header.x1, level) - AtLevel(header.x0, level);
    const std::int64_t height = AtLevel(header.y1, level) - AtLevel(header.y0, level);
    out.Level = level;

    // Colour components first, then alpha (JPX's own channel definitions).
    std::array<OPJ_UINT32, MaxJPXComponents> colour{};
    std::size_t colourCount = 0;
    int alphaIndex = -1;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.data == nullptr || comp.w == 0 || comp.h == 0) {
            error = "JPEG 2000 image decoding failed";
            return false;
        }
        if (comp.alpha != 0 && alphaIndex < 0)
            alphaIndex = static_cast<int>(c);
        else if (comp.alpha == 0)
            colour[colourCount++] = c;
    }
    // A file that names its colours (sRGB, YCC or gray) and carries one component more without
    // a channel definition box carries alpha there.
    const OPJ_COLOR_SPACE named = image->color_space;
    const std::size_t wanted =
        named == OPJ_CLRSPC_GRAY                                                           ? 1
        : named == OPJ_CLRSPC_SRGB || named == OPJ_CLRSPC_SYCC || named == OPJ_CLRSPC_EYCC ? 3
                                                                                           : 0;
    if (wanted > 0 && colourCount == wanted + 1 && alphaIndex < 0) {
        alphaIndex = static_cast<int>(colour[--colourCount]);
    }
    if (colourCount == 0) {
        error = "JPEG 2000 image without colour";
        return false;
    }
    // One gray plane, three colour planes or four CMYK planes; others show their first plane.
    if (colourCount == 2 || colourCount > 4)
        colourCount = 1;
    const std::size_t n = colourCount;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    TSampleImage& samples = out.Samples;
    samples.Width = static_cast<int>(width);
    samples.Height = static_cast<int>(height);
    samples.Components = static_cast<int>(n);
    samples.Bits = 8;
    samples.Owned.assign(w * h * n, '\0');

    // Subsampled components repeat each sample over the pixels it covers.
    const auto sampleAt = [&](OPJ_UINT32 c, std::size_t x, std::size_t y) {
        const opj_image_comp_t& comp = image->comps[c];
        const std::size_t cx =
            std::min<std::size_t>(x / std::max<OPJ_UINT32>(comp.dx, 1), comp.w - 1);
        const std::size_t cy =
            std::min<std::size_t>(y / std::max<OPJ_UINT32>(comp.dy, 1), comp.h - 1);
        return ToByte(comp.data[cy * comp.w + cx], comp);
    };
    // Colour-table indices are values, not intensities (issue12213: a 4-bit index scaled to
    // 8 bits picks the wrong entry): one byte per index, or packed at 1, 2 or 4 bits so that a
    // Decode array reads them at the depth the image declares.
    const opj_image_comp_t& first = image->comps[colour[0]];
    const bool indices =
        indexValues && n == 1 && first.prec >= 1 && first.prec <= 8 && first.sgnd == 0;
    if (indices) {
        const int bits = first.prec == 1 || first.prec == 2 || first.prec == 4
                             ? static_cast<int>(first.prec)
                             : 8;
        samples.Bits = bits;
        const std::size_t rowBytes = (w * static_cast<std::size_t>(bits) + 7) / 8;
        samples.Owned.assign(rowBytes * h, '\0');
        auto* rows = reinterpret_cast<std::uint8_t*>(samples.Owned.data());
        const std::int64_t top = (std::int64_t{1} << first.prec) - 1;
        for (std::size_t y = 0; y < h; ++y) {
            std::uint8_t* row = rows + y * rowBytes;
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t cx =
                    std::min<std::size_t>(x / std::max<OPJ_UINT32>(first.dx, 1), first.w - 1);
                const std::size_t cy =
                    std::min<std::size_t>(y / std::max<OPJ_UINT32>(first.dy, 1), first.h - 1);
                const auto v = static_cast<unsigned>(
                    std::clamp<std::int64_t>(first.data[cy * first.w + cx], 0, top));
                if (bits == 8) {
                    row[x] = static_cast<std::uint8_t>(v);
                } else {
                    const std::size_t bit = x * static_cast<std::size_t>(bits);
                    row[bit >> 3] = static_cast<std::uint8_t>(
                        row[bit >> 3] | (v << (8 - static_cast<std::size_t>(bits) - (bit & 7))));
                }
            }
        }
    }
    const bool ycc = image->color_space == OPJ_CLRSPC_SYCC && n == 3;
    auto* dst = reinterpret_cast<std::uint8_t*>(samples.Owned.data());
    for (std::size_t y = 0; y < h && !indices; ++y) {
        for (std::size_t x = 0; x < w; ++x, dst += n) {
            for (std::size_t k = 0; k < n; ++k)
                dst[k] = sampleAt(colour[k], x, y);
            if (ycc) {
                const double yy = dst[0];
                const double cb = dst[1] - 128.0;
                const double cr = dst[2] - 128.0;
                dst[0] = static_cast<std::uint8_t>(std::clamp(yy + 1.402 * cr, 0.0, 255.0));
                dst[1] = static_cast<std::uint8_t>(
                    std::clamp(yy - 0.344136 * cb - 0.714136 * cr, 0.0, 255.0));
                dst[2] = static_cast<std::uint8_t>(std::clamp(yy + 1.772 * cb, 0.0, 255.0));
            }
        }
    }
    if (alphaIndex >= 0) {
        out.HasAlpha = true;
        out.Alpha.Width = samples.Width;
        out.Alpha.Height = samples.Height;
        out.Alpha.Values.resize(w * h);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                out.Alpha.Values[y * w + x] = sampleAt(static_cast<OPJ_UINT32>(alphaIndex), x, y);
    }
    samples.Data = samples.Owned;
    return true;
}

} // namespace vintrel
