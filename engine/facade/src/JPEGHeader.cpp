/*
 * Reads a JPEG's frame size, component count and pixel density from its marker segments without
 * decoding the image. ScanJPEGHeader walks the segments in order. It takes density from a JFIF
 * APP0 segment, or from the TIFF resolution tags in an Exif APP1 segment when no JFIF density has
 * been seen yet, and stops at the first frame header. Data that does not start with FF D8 gets the
 * default header, where DensityUnit -1 means no density was found. Byte and BE16 do no bounds
 * checks, so every caller checks sizes first.
 */
#include "JPEGHeader.h"

namespace vintrel {

namespace {

// No bounds check: callers make sure at is less than data.size().
unsigned Byte(std::string_view data, std::size_t at)
{
    return static_cast<unsigned char>(data[at]);
}

// Big-endian: the bytes 01 2C give 0x012C, which is 300.
unsigned BE16(std::string_view data, std::size_t at)
{
    return Byte(data, at) << 8 | Byte(data, at + 1);
}

// A TIFF structure held in an Exif segment: the horizontal and vertical resolution of its first
// directory (tags 282 and 283, rationals). Every read is checked against the segment.
class TExifReader
{
public:
    explicit TExifReader(std::string_view tiff) : FData(tiff) {}

    // Returns true once the byte order, the magic number and the directory entry count can be
    // read, even if neither resolution tag is present. In that case x and y keep the values passed
    // in. Each tag that is found overwrites its own output.
    bool Resolutions(double& x, double& y)
    {
        if (FData.size() < 8)
            return false;
        if (FData.substr(0, 2) == "II")
            FLittle = true;
        else if (FData.substr(0, 2) == "MM")
            FLittle = false;
        else
            return false;
        std::uint32_t directory = 0;
        // U16(2) needs no check, since at least 8 bytes were checked above. The value 42 is the
        // TIFF magic number, and the first directory's offset follows at byte 4, counted from the
        // start of the TIFF data.
        if (U16(2) != 42 || !U32(4, directory))
            return false;
        std::uint32_t count = 0;
        if (!U16At(directory, count))
            return false;
        // The entries must lie inside the segment, which bounds the loop.
        for (std::uint32_t k = 0; k < count; ++k) {
            // The sum is done in 64 bits, so a large directory offset cannot wrap. Entries are 12
            // bytes each and follow the 2-byte count: for a directory at 8, entry 1 starts at 8 +
            // 2 + 12 = 22.
            const std::uint64_t entry = std::uint64_t{directory} + 2 + std::uint64_t{k} * 12;
            if (entry + 12 > FData.size())
                break;
            const auto at = static_cast<std::size_t>(entry);
            const std::uint32_t tag = U16(at);
            if (tag != 282 && tag != 283)
                continue;
            std::uint32_t offset = 0;
            std::uint32_t numerator = 0;
            std::uint32_t denominator = 0;
            // Only type 5 (RATIONAL) is taken. Its 4-byte offset at entry byte 8 points to a
            // numerator and a denominator, and each read is bounds-checked. An entry that fails
            // any check is skipped, not fatal.
            if (U16(at + 2) != 5 || !U32(at + 8, offset) || !U32(offset, numerator) ||
                !U32(std::uint64_t{offset} + 4, denominator))
                continue;
            // A zero denominator gives 0 instead of dividing. 300/1 gives 300.0, and 144/2 gives
            // 72.0.
            const double value = denominator != 0 ? double(numerator) / denominator : 0;
            (tag == 282 ? x : y) = value;
        }
        return true;
    }

private:
    std::uint32_t U16(std::size_t at) const
    {
        const unsigned a = Byte(FData, at);
        const unsigned b = Byte(FData, at + 1);
        return FLittle ? (b << 8 | a) : (a << 8 | b);
    }
    bool U16At(std::uint64_t at, std::uint32_t& value) const
    {
        if (at + 2 > FData.size())
            return false;
        value = U16(static_cast<std::size_t>(at));
        return true;
    }
    bool U32(std::uint64_t at, std::uint32_t& value) const
    {
        if (at + 4 > FData.size())
            return false;
        const auto p = static_cast<std::size_t>(at);
        const std::uint32_t hi = U16(p);
        const std::uint32_t lo = U16(p + 2);
        // In little-endian data the first 16-bit half is the low one: the bytes 2C 01 00 00 give
        // hi 0x012C and lo 0, which is 300.
        value = FLittle ? (lo << 16 | hi) : (hi << 16 | lo);
        return true;
    }

    std::string_view FData;
    bool FLittle = false;
};

} // namespace

TJPEGHeader ScanJPEGHeader(std::string_view data)
{
    TJPEGHeader header;
    if (data.size() < 2 || Byte(data, 0) != 0xFF || Byte(data, 1) != 0xD8)
        return header;
    std::size_t position = 2;
    // Every step moves forward by at least one byte, so the walk ends with the data.
    while (position < data.size()) {
        if (Byte(data, position) != 0xFF)
            break;
        // Any number of FF fill bytes may come before a marker code.
        while (position < data.size() && Byte(data, position) == 0xFF)
            ++position;
        if (position >= data.size())
            break;
        const unsigned marker = Byte(data, position++);
        // The TEM marker and the restart markers D0 to D7 carry no length field, so the walk goes
        // straight to the next marker.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (position + 2 > data.size())
            break;
        // The length counts its own two bytes. The segment body is length - 2 bytes after them,
        // and position + length, taken at the end of the loop, lands on the next marker.
        const std::size_t length = BE16(data, position);
        if (length < 2 || position + length > data.size())
            break;
        const std::string_view segment = data.substr(position + 2, length - 2);
        if (marker >= 0xC0 && marker <= 0xC3) {
            if (segment.size() >= 6) {
                // Frame header layout: a precision byte at 0, height at 1-2, width at 3-4,
                // component count at 5. The scan stops here even when the segment is too short to
                // read.
                header.Height = static_cast<int>(BE16(segment, 1));
                header.Width = static_cast<int>(BE16(segment, 3));
                header.Components = static_cast<int>(Byte(segment, 5));
            }
            break;
        }
        if ((marker == 0xE0 || marker == 0xE1) && segment.size() >= 5) {
            const std::string_view id = segment.substr(0, 5);
            // JFIF layout: a 5-byte identifier, a 2-byte version, the units byte at 7, then the X
            // and Y densities at 8 and 10.
            if (marker == 0xE0 && id == std::string_view("JFIF\0", 5) && segment.size() >= 12) {
                header.DensityUnit = static_cast<int>(Byte(segment, 7));
                header.XDensity = BE16(segment, 8);
                header.YDensity = BE16(segment, 10);
            } else if (marker == 0xE1 && id == std::string_view("Exif\0", 5) &&
                       header.DensityUnit < 0) {
                // The identifier is padded with a second zero byte before the TIFF header.
                std::string_view tiff = segment.substr(5);
                if (!tiff.empty() && tiff[0] == '\0')
                    tiff.remove_prefix(1);
                double x = 0;
                double y = 0;
                if (TExifReader(tiff).Resolutions(x, y)) {
                    // Exif densities are given unit 1 here. A JFIF segment later in the file still
                    // overwrites them, because only the Exif branch checks DensityUnit.
                    header.DensityUnit = 1;
                    header.XDensity = x;
                    header.YDensity = y;
                }
            }
        }
        position += length;
    }
    return header;
}

} // namespace vintrel
