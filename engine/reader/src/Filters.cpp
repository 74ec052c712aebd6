#include "vintrel/reader/Filters.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace vintrel {

namespace {

// zlib counts in uInt; larger buffers are handed over in pieces of this size.
constexpr std::size_t MaxZlibChunk = std::size_t{1} << 30;

Bytef* InputBytes(std::string_view data) noexcept
{
    // zlib's API is not const-correct; it never writes through next_in.
    return reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
}

Bytef* OutputBytes(std::string& out, std::size_t at) noexcept
{
    return reinterpret_cast<Bytef*>(out.data() + at);
}

uInt ChunkSize(std::size_t available) noexcept
{
    return static_cast<uInt>(std::min(available, MaxZlibChunk));
}

class TInflateStream
{
public:
    TInflateStream() { FOk = inflateInit(&Stream) == Z_OK; }
    ~TInflateStream()
    {
        if (FOk)
            inflateEnd(&Stream);
    }
    TInflateStream(const TInflateStream&) = delete;
    TInflateStream& operator=(const TInflateStream&) = delete;
    bool Ok() const noexcept { return FOk; }
    z_stream Stream{};

private:
    bool FOk = false;
};

class TDeflateStream
{
public:
    explicit TDeflateStream(int level) { FOk = deflateInit(&Stream, level) == Z_OK; }
    ~TDeflateStream()
    {
        if (FOk)
            deflateEnd(&Stream);
    }
    TDeflateStream(const TDeflateStream&) = delete;
    TDeflateStream& operator=(const TDeflateStream&) = delete;
    bool Ok() const noexcept { return FOk; }
    z_stream Stream{};

private:
    bool FOk = false;
};

// Next buffer size: doubling keeps the number of reallocations logarithmic in the output.
std::size_t GrowTo(std::size_t current, std::size_t hardLimit) noexcept
{
    if (current >= hardLimit / 2)
        return hardLimit;
    return std::max<std::size_t>(current * 2, 4096);
}

std::uint8_t Paeth(int left, int up, int upLeft) noexcept
{
    const int p = left + up - upLeft;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - up);
    const int pc = std::abs(p - upLeft);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(left);
    if (pb <= pc)
        return static_cast<std::uint8_t>(up);
    return static_cast<std::uint8_t>(upLeft);
}

void UndoPNGRow(std::uint8_t tag, const std::uint8_t* in, std::uint8_t* row,
                const std::uint8_t* previous, std::uint64_t rowBytes, std::uint64_t bpp)
{
    // The first row has no row above: its bytes count as zero.
    const auto up = [&](std::uint64_t i) -> int { return previous != nullptr ? previous[i] : 0; };
    const std::uint64_t lead = std::min(bpp, rowBytes);
    switch (tag) {
    case 1:
        std::copy(in, in + lead, row);
        for (std::uint64_t i = lead; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(in[i] + row[i - bpp]);
        break;
    case 2:
        for (std::uint64_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(in[i] + up(i));
        break;
    case 3:
        for (std::uint64_t i = 0; i < lead; ++i)
            row[i] = static_cast<std::uint8_t>(in[i] + up(i) / 2);
        for (std::uint64_t i = lead; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(in[i] + (row[i - bpp] + up(i)) / 2);
        break;
    case 4:
        // Left and upper-left are zero in the first pixel, so Paeth picks the byte above.
        for (std::uint64_t i = 0; i < lead; ++i)
            row[i] = static_cast<std::uint8_t>(in[i] + up(i));
        for (std::uint64_t i = lead; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(in[i] + Paeth(row[i - bpp], up(i), up(i - bpp)));
        break;
    default:
        // Tag 0 and unknown tags leave the row as it is.
        std::copy(in, in + rowBytes, row);
        break;
    }
}

// TIFF predictor 2 (TIFF 6.0 section 14, ISO 32000-1 7.4.4.4) works on samples: bytes for 8
// bits, big-endian words for 16 bits, packed fields below 8 bits.
void UndoTIFFRow(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t colors,
                 std::uint64_t bitsPerComponent, std::uint64_t samples)
{
    if (bitsPerComponent == 8) {
        for (std::uint64_t i = colors; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
    } else if (bitsPerComponent == 16) {
        for (std::uint64_t s = colors; s < samples; ++s) {
            const unsigned left =
                (unsigned{row[2 * (s - colors)]} << 8) | row[2 * (s - colors) + 1];
            const unsigned value = (unsigned{row[2 * s]} << 8) | row[2 * s + 1];
            const unsigned sum = (value + left) & 0xFFFFu;
            row[2 * s] = static_cast<std::uint8_t>(sum >> 8);
            row[2 * s + 1] = static_cast<std::uint8_t>(sum);
        }
    } else if (bitsPerComponent < 8 && 8 % bitsPerComponent == 0) {
        const unsigned mask = (1u << bitsPerComponent) - 1;
        auto sampleAt = [&](std::uint64_t s) {
            const std::uint64_t bit = s * bitsPerComponent;
            const auto shift = static_cast<unsigned>(8 - bitsPerComponent - bit % 8);
            return (unsigned{row[bit / 8]} >> shift) & mask;
        };
        for (std::uint64_t s = colors; s < samples; ++s) {
            const std::uint64_t bit = s * bitsPerComponent;
            const auto shift = static_cast<unsigned>(8 - bitsPerComponent - bit % 8);
            const unsigned sum = (sampleAt(s) + sampleAt(s - colors)) & mask;
            std::uint8_t& target = row[bit / 8];
            target = static_cast<std::uint8_t>((target & ~(mask << shift)) | (sum << shift));
        }
    } else {
        // Odd sample sizes (12, 32 bits) have no defined sample layout here: byte-wise over
        // whole pixels, as for 8 bits.
        const std::uint64_t bpp = std::max<std::uint64_t>(1, colors * bitsPerComponent / 8);
        for (std::uint64_t i = bpp; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
    }
}

} // namespace

std::string InflateData(std::string_view data, std::size_t maxOutput, std::size_t sizeHint)
{
    if (data.empty())
        return {};
    TInflateStream inflater;
    if (!inflater.Ok())
        return {};
    z_stream& zs = inflater.Stream;
    // One byte beyond the cap tells output that reached the cap from output that exceeds it.
    const std::size_t hardLimit =
        maxOutput < std::numeric_limits<std::size_t>::max() ? maxOutput + 1 : maxOutput;
    // Output goes straight into the string returned, so a large stream is never held twice
    // at the end. Room is reserved ahead and sized a step at a time, so pages are touched
    // only as output arrives. The first room is the caller's hint (bounded by deflate's
    // largest expansion of this data, about 1032:1, so damaged data cannot ask for more than
    // it could fill), else the input size rounded up to 256 bytes; growth then doubles.
    constexpr std::size_t MaxExpansion = 1032;
    constexpr std::size_t Step = std::size_t{256} << 10;
    std::size_t room = (data.size() + 255) / 256 * 256;
    if (sizeHint > 0 && data.size() < std::numeric_limits<std::size_t>::max() / MaxExpansion)
        room = std::max(room, std::min(sizeHint + 1, data.size() * MaxExpansion + 1024));
    std::string out;
    out.reserve(std::min(hardLimit, room));
    std::size_t produced = 0;
    std::size_t fed = 0;
    // Each pass either consumes input, produces output or ends: the loop is bounded by the
    // input size plus the capped output size.
    for (;;) {
        if (zs.avail_in == 0 && fed < data.size()) {
            zs.next_in = InputBytes(data.substr(fed));
            zs.avail_in = ChunkSize(data.size() - fed);
            fed += zs.avail_in;
        }
        if (produced == out.size()) {
            if (out.size() >= hardLimit)
                return {};
            if (out.size() == out.capacity())
                out.reserve(GrowTo(out.capacity(), hardLimit));
            out.resize(std::min({out.capacity(), hardLimit, out.size() + Step}));
        }
        zs.next_out = OutputBytes(out, produced);
        zs.avail_out = ChunkSize(out.size() - produced);
        const uInt before = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_BUF_ERROR && zs.avail_out != 0)
            break; // input used up before the end of the stream: keep what came out
        // All the data came out and only the Adler-32 after it disagrees: the stream is whole,
        // and writers that botch the checksum are common (every mature reader keeps such text).
        if (rc == Z_DATA_ERROR && zs.msg != nullptr &&
            std::strcmp(zs.msg, "incorrect data check") == 0)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return {}; // damaged data, a preset dictionary, or no memory
        if (zs.avail_in == 0 && fed == data.size() && zs.avail_out != 0)
            break; // all input consumed and zlib wants more: the stream was cut short
    }
    if (produced > maxOutput)
        return {};
    out.resize(produced);
    return out;
}

std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms,
                                 std::size_t maxOutput, std::size_t sizeHint)
{
    return ApplyPredictor(InflateData(data, maxOutput, sizeHint), parms);
}

namespace {

// The row layout a predictor works on; Rows 0 when the parameters or the data give none.
struct TPredictorRows
{
    std::uint64_t Rows = 0;
    std::uint64_t RowBytes = 0;
    std::uint64_t Stride = 0;
    std::uint64_t BytesPerPixel = 1;
    bool PNG = false;
};

TPredictorRows PredictorRows(std::size_t size, const TPDFFlateParms& parms)
{
    TPredictorRows shape;
    if (parms.Predictor <= 0 || parms.Colors <= 0 || parms.BitsPerComponent <= 0 ||
        parms.Columns <= 0)
        return shape;
    const auto colors = static_cast<std::uint64_t>(parms.Colors);
    const auto bitsPerComponent = static_cast<std::uint64_t>(parms.BitsPerComponent);
    const auto columns = static_cast<std::uint64_t>(parms.Columns);
    // Both factors are below 2^31, so the pixel size fits; the row size may not.
    const std::uint64_t bitsPerPixel = colors * bitsPerComponent;
    if (bitsPerPixel > std::numeric_limits<std::uint64_t>::max() / columns)
        return shape;
    shape.PNG = parms.Predictor >= 10;
    shape.RowBytes = (bitsPerPixel * columns + 7) / 8;
    shape.Stride = shape.RowBytes + (shape.PNG ? 1 : 0);
    if (shape.Stride > size)
        return shape;
    shape.Rows = size / shape.Stride;
    // PNG's bytes per pixel round up (PNG 1.2 section 6.3); at least one byte.
    shape.BytesPerPixel = std::max<std::uint64_t>(1, (bitsPerPixel + 7) / 8);
    return shape;
}

// `dst` may be `in` itself: a row's output never starts past its own input (PNG rows lose
// their tag byte), each byte is read before it can be overwritten, and the row above is
// output that later rows do not reach.
void UndoPredictor(const std::uint8_t* in, std::uint8_t* dst, const TPredictorRows& shape,
                   const TPDFFlateParms& parms)
{
    const auto colors = static_cast<std::uint64_t>(parms.Colors);
    const auto bitsPerComponent = static_cast<std::uint64_t>(parms.BitsPerComponent);
    const auto columns = static_cast<std::uint64_t>(parms.Columns);
    for (std::uint64_t r = 0; r < shape.Rows; ++r) {
        const std::uint8_t* source = in + r * shape.Stride;
        std::uint8_t* row = dst + r * shape.RowBytes;
        if (shape.PNG) {
            const std::uint8_t* previous = r > 0 ? row - shape.RowBytes : nullptr;
            UndoPNGRow(source[0], source + 1, row, previous, shape.RowBytes, shape.BytesPerPixel);
            continue;
        }
        if (source != row)
            std::memmove(row, source, shape.RowBytes);
        if (parms.Predictor == 2)
            UndoTIFFRow(row, shape.RowBytes, colors, bitsPerComponent, colors * columns);
    }
}

} // namespace

std::string ApplyPredictor(std::string_view data, const TPDFFlateParms& parms)
{
    const TPredictorRows shape = PredictorRows(data.size(), parms);
    if (shape.Rows == 0)
        return {};
    std::string out(static_cast<std::size_t>(shape.Rows * shape.RowBytes), '\0');
    UndoPredictor(reinterpret_cast<const std::uint8_t*>(data.data()),
                  reinterpret_cast<std::uint8_t*>(out.data()), shape, parms);
    return out;
}

std::string ApplyPredictor(std::string&& data, const TPDFFlateParms& parms)
{
    const TPredictorRows shape = PredictorRows(data.size(), parms);
    if (shape.Rows == 0)
        return {};
    auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
    UndoPredictor(bytes, bytes, shape, parms);
    data.resize(static_cast<std::size_t>(shape.Rows * shape.RowBytes));
    return std::move(data);
}

std::string DeflateData(std::string_view data, int levelIndex)
{
    static constexpr std::array<int, 4> Levels = {0, 1, Z_DEFAULT_COMPRESSION, 9};
    const int level = levelIndex >= 0 && levelIndex < 4
                          ? Levels[static_cast<std::size_t>(levelIndex)]
                          : Z_DEFAULT_COMPRESSION;
    TDeflateStream deflater(level);
    if (!deflater.Ok())
        return {};
    z_stream& zs = deflater.Stream;
    std::string out;
    out.resize(std::max<std::size_t>(256, (data.size() + data.size() / 10 + 267) / 256 * 256));
    std::size_t produced = 0;
    std::size_t fed = 0;
    // Deflate output is bounded by its input (plus small overhead), so the loop ends.
    for (;;) {
        if (zs.avail_in == 0 && fed < data.size()) {
            zs.next_in = InputBytes(data.substr(fed));
            zs.avail_in = ChunkSize(data.size() - fed);
            fed += zs.avail_in;
        }
        if (produced == out.size())
            out.resize(out.size() * 2);
        zs.next_out = OutputBytes(out, produced);
        zs.avail_out = ChunkSize(out.size() - produced);
        const uInt before = zs.avail_out;
        const int flush = fed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        const int rc = deflate(&zs, flush);
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return {};
    }
    out.resize(produced);
    return out;
}

} // namespace vintrel
