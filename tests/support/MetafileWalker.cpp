/*
 * Parses EMF files and placeable WMF files into lists of records and checks both the framing and
 * the contents of selected record types, stopping at the first problem with a message that names
 * the record index. Each walker first resets its output and reads the header fields, then steps
 * through the records by their declared sizes. Each TMetaRecord holds a string_view into the
 * caller's buffer, so the records stay valid only while that buffer lives. Local state tracks the
 * save depth, plus the path bracket for EMF or the used object slots for WMF. Checks that need the
 * whole file, such as record counts, the largest record and EOF placement, run after the loop.
 */
#include "MetafileWalker.h"

#include <algorithm>

namespace pagelight::test {

namespace {

// Reads little-endian, so bytes 01 02 03 04 give 0x04030201. A read that would pass the end yields
// 0 instead of overrunning, and callers rely on that: a truncated size field reads as 0 and then
// fails their size checks.
std::uint32_t Load32(std::string_view s, std::size_t at)
{
    if (at + 4 > s.size())
        return 0;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Same little-endian rule and out-of-range-gives-0 behaviour as Load32, for two bytes.
std::uint16_t Load16(std::string_view s, std::size_t at)
{
    if (at + 2 > s.size())
        return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      static_cast<unsigned char>(s[at + 1]) << 8);
}

// Formats a failure as "record 3: reason", where the index counts from 0 in the order records were
// pushed.
std::string Fail(std::size_t index, const std::string& why)
{
    return "record " + std::to_string(index) + ": " + why;
}

// A DIB inside a record: the header at `bmi`, `bits` bytes of pixels at `offBits`.
std::string CheckDIB(std::string_view record, std::size_t bmi, std::size_t bmiSize,
                     std::size_t offBits, std::size_t bits)
{
    // The header must be at least 40 bytes, and both the header range and the pixel range must lie
    // inside the record.
    if (bmiSize < 40 || bmi + bmiSize > record.size() || offBits + bits > record.size())
        return "bitmap outside its record";
    const auto width = static_cast<std::int32_t>(Load32(record, bmi + 4));
    const auto height = static_cast<std::int32_t>(Load32(record, bmi + 8));
    const std::uint16_t depth = Load16(record, bmi + 14);
    // A negative height is accepted because only its magnitude is used for the row count below;
    // zero height, non-positive width and any depth other than 1, 8, 24 or 32 are rejected.
    if (width <= 0 || height == 0 || (depth != 1 && depth != 8 && depth != 24 && depth != 32))
        return "unexpected bitmap header";
    // 1- and 8-bit bitmaps carry their palette after the header, as many colours as it says.
    const std::size_t colours = depth <= 8 ? Load32(record, bmi + 32) : 0;
    // A palette must have 1 to 2^depth entries, so an 8-bit bitmap may have at most 256 and a
    // 1-bit bitmap at most 2.
    if (depth <= 8 && (colours == 0 || colours > (std::size_t{1} << depth)))
        return "unexpected bitmap palette";
    // The header size must be exact: with 256 colours it must be 40 + 1024 = 1064, and 24- or
    // 32-bit bitmaps must have exactly 40.
    if (bmiSize != 40 + 4 * colours)
        return "bitmap header size does not match its palette";
    // Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * depth + 31) / 32 * 4;
    // Height -2 gives 2 rows, so the pixel byte count must be stride * 2.
    const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
    if (bits != stride * rows)
        return "bitmap size does not match its header";
    return {};
}

} // namespace

std::uint32_t TMetaRecord::U32(std::size_t at) const
{
    return Load32(Data, at);
}

std::uint16_t TMetaRecord::U16(std::size_t at) const
{
    return Load16(Data, at);
}

// Counts records whose Type equals the given value; for WMF this is the function number.
std::size_t CountRecords(const std::vector<TMetaRecord>& records, std::uint32_t type)
{
    return static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(), [type](const TMetaRecord& r) { return r.Type == type; }));
}

std::string WalkEMF(std::string_view file, TEMFFile& out)
{
    out = TEMFFile{};
    // The first record must be the header (type 1) and at least 108 bytes of file must be present
    // before any header field is read.
    if (file.size() < 108 || Load32(file, 0) != 1)
        return "no EMF header";
    if (Load32(file, 40) != 0x464D4520u)
        return "no EMF signature";
    // The header's total byte count must equal the file length exactly.
    if (Load32(file, 48) != file.size())
        return "header byte count " + std::to_string(Load32(file, 48)) + " for a file of " +
               std::to_string(file.size());
    for (int i = 0; i < 4; ++i) {
        out.Bounds[i] =
            static_cast<std::int32_t>(Load32(file, 8 + 4 * static_cast<std::size_t>(i)));
        out.Frame[i] =
            static_cast<std::int32_t>(Load32(file, 24 + 4 * static_cast<std::size_t>(i)));
    }
    out.Handles = Load16(file, 56);
    out.Device[0] = static_cast<std::int32_t>(Load32(file, 72));
    out.Device[1] = static_cast<std::int32_t>(Load32(file, 76));
    // The two micrometre fields are read only when the header record, whose size is at offset 4,
    // reaches 108 bytes; otherwise they stay 0.
    if (Load32(file, 4) >= 108) {
        out.Micrometres[0] = static_cast<std::int32_t>(Load32(file, 100));
        out.Micrometres[1] = static_cast<std::int32_t>(Load32(file, 104));
    }
    // The walk starts at offset 0, so the header itself becomes record 0.
    std::size_t at = 0;
    int saved = 0;
    bool inPath = false;
    bool pathReady = false;
    while (at < file.size()) {
        const std::size_t index = out.Records.size();
        const std::uint32_t type = Load32(file, at);
        const std::uint32_t size = Load32(file, at + 4);
        // A size below 8, not a multiple of 4, or running past the end stops the walk; this also
        // catches a size that reads as 0.
        if (size < 8 || size % 4 != 0 || at + size > file.size())
            return Fail(index, "size " + std::to_string(size) + " does not fit");
        TMetaRecord r{type, file.substr(at, size)};
        out.Records.push_back(r);
        at += size;
        switch (type) {
        case 14: // EOF
            // EOF must end exactly at the end of the file; because of this check the loop can
            // never continue past it.
            if (at != file.size())
                return Fail(index, "EOF before the end of the file");
            break;
        case 5:
        case 6: // POLYBEZIERTO, POLYLINETO
            // The count is widened to 64 bits so a huge point count cannot wrap around to a
            // matching size; 3 points need 28 + 24 = 52 bytes.
            if (size != 28 + 8 * static_cast<std::uint64_t>(r.U32(24)))
                return Fail(index, "point count against size");
            if (!inPath)
                return Fail(index, "figure outside a path bracket");
            break;
        case 88:
        case 89: // 16-bit forms
            // 16-bit points take 4 bytes each, rounded up to a 4-byte boundary: 3 points give (28
            // + 12 + 3) / 4 * 4 = 40, and 2 points give 36.
            if (size != (28 + 4 * static_cast<std::uint64_t>(r.U32(24)) + 3) / 4 * 4)
                return Fail(index, "16-bit point count against size");
            if (!inPath)
                return Fail(index, "figure outside a path bracket");
            break;
        case 2:
        case 4: // POLYBEZIER, POLYLINE
            // These forms must stand outside a path bracket, unlike the -TO forms above, which
            // must stand inside one.
            if (size != 28 + 8 * static_cast<std::uint64_t>(r.U32(24)) || inPath)
                return Fail(index, "point count against size, or inside a path bracket");
            // A Bézier needs 1 + 3n points, such as 4 or 7.
            if (type == 2 && r.U32(24) % 3 != 1)
                return Fail(index, "Bézier point count");
            break;
        case 85:
        case 87: // POLYBEZIER16, POLYLINE16
            if (size != (28 + 4 * static_cast<std::uint64_t>(r.U32(24)) + 3) / 4 * 4 || inPath)
                return Fail(index, "16-bit point count against size, or inside a path bracket");
            if (type == 85 && r.U32(24) % 3 != 1)
                return Fail(index, "Bézier point count");
            break;
        case 27: // MOVETOEX
            if (size != 16)
                return Fail(index, "MOVETOEX size");
            break;
        case 59: // BEGINPATH
            if (inPath)
                return Fail(index, "nested path bracket");
            // Opening a bracket discards any earlier closed path that no fill, stroke or clip
            // record has used.
            inPath = true;
            pathReady = false;
            break;
        case 60: // ENDPATH
            if (!inPath)
                return Fail(index, "ENDPATH without BEGINPATH");
            inPath = false;
            pathReady = true;
            break;
        case 62:
        case 63:
        case 64:
        case 67: // FILLPATH, STROKEANDFILLPATH, STROKEPATH, SELECTCLIPPATH
            // Each closed path may feed only one of these records, because pathReady is cleared
            // after use.
            if (!pathReady || inPath)
                return Fail(index, "path used without a closed bracket");
            pathReady = false;
            break;
        case 33:
            ++saved;
            break;
        case 34:
            // Only a relative restore of -1 is accepted, and it must match an earlier save.
            if (r.I32(8) != -1 || --saved < 0)
                return Fail(index, "RESTOREDC without a SAVEDC");
            break;
        case 39: // CREATEBRUSHINDIRECT
            // Handle 0 is rejected, and the handle must be below the header's handle count.
            if (size != 24 || r.U32(8) == 0 || r.U32(8) >= out.Handles)
                return Fail(index, "brush record or handle");
            break;
        case 95: // EXTCREATEPEN
            // The record size must account for 4 bytes per style entry, with the entry count taken
            // from offset 48.
            if (size != 52 + 4 * static_cast<std::uint64_t>(r.U32(48)) || r.U32(8) == 0 ||
                r.U32(8) >= out.Handles)
                return Fail(index, "pen record, style entries or handle");
            break;
        case 37:
        case 40: { // SELECTOBJECT, DELETEOBJECT
            const std::uint32_t h = r.U32(8);
            // A handle with the top bit set skips the range check for SELECTOBJECT, while
            // DELETEOBJECT rejects any such handle.
            if (size != 12 || ((h & 0x80000000u) == 0 && (h == 0 || h >= out.Handles)) ||
                (type == 40 && (h & 0x80000000u) != 0))
                return Fail(index, "object handle");
            break;
        }
        case 81: { // STRETCHDIBITS
            if (size < 80)
                return Fail(index, "STRETCHDIBITS size");
            const std::string dib = CheckDIB(r.Data, r.U32(48), r.U32(52), r.U32(56), r.U32(60));
            if (!dib.empty())
                return Fail(index, dib);
            // The source width field must equal the bitmap header's width, and both destination
            // extents must be positive.
            if (r.I32(40) != r.I32(r.U32(48) + 4) || r.I32(72) <= 0 || r.I32(76) <= 0)
                return Fail(index, "STRETCHDIBITS source or destination size");
            break;
        }
        case 114: { // ALPHABLEND
            if (size < 108)
                return Fail(index, "ALPHABLEND size");
            const std::string dib = CheckDIB(r.Data, r.U32(84), r.U32(88), r.U32(92), r.U32(96));
            if (!dib.empty())
                return Fail(index, dib);
            // Same checks as STRETCHDIBITS, but with this record's offsets: source width at 100
            // and destination extents at 32 and 36.
            if (r.I32(100) != r.I32(r.U32(84) + 4) || r.I32(32) <= 0 || r.I32(36) <= 0)
                return Fail(index, "ALPHABLEND source or destination size");
            break;
        }
        default:
            break;
        }
    }
    if (out.Records.empty() || out.Records.back().Type != 14)
        return "no EOF record";
    // The header's record count at offset 52 includes both the header and the EOF record.
    if (Load32(file, 52) != out.Records.size())
        return "header record count " + std::to_string(Load32(file, 52)) + ", found " +
               std::to_string(out.Records.size());
    if (inPath)
        return "path bracket left open";
    return {};
}

std::string WalkWMF(std::string_view file, TWMFFile& out)
{
    out = TWMFFile{};
    // The file must start with the placeable header magic and be at least 40 bytes long.
    if (file.size() < 40 || Load32(file, 0) != 0x9AC6CDD7u)
        return "no placeable header";
    std::uint16_t checksum = 0;
    // The checksum is the XOR of the first ten 16-bit words, bytes 0 to 19, compared with the word
    // at byte 20.
    for (std::size_t i = 0; i < 10; ++i)
        checksum ^= Load16(file, 2 * i);
    if (checksum != Load16(file, 20))
        return "placeable header checksum";
    for (int i = 0; i < 4; ++i)
        out.Box[i] = static_cast<std::int16_t>(Load16(file, 6 + 2 * static_cast<std::size_t>(i)));
    out.Inch = Load16(file, 14);
    // Everything after the 22-byte placeable header is the WMF proper, and every offset below is
    // relative to it.
    const std::string_view body = file.substr(22);
    if (Load16(body, 2) != 9 || Load16(body, 4) != 0x0300)
        return "WMF header";
    // The header gives the size of the body in 16-bit words, so it must equal half the body
    // length.
    if (static_cast<std::uint64_t>(Load32(body, 6)) * 2 != body.size())
        return "header size in words does not match the file";
    out.Objects = Load16(body, 10);
    out.MaxRecord = Load32(body, 12);
    // One flag per object slot from the header's count; a slot is true while an object occupies
    // it.
    std::vector<bool> slots(out.Objects, false);
    std::uint32_t largest = 0;
    int saved = 0;
    // Records start after the 18-byte WMF header, each one with a 32-bit size in words at offset 0
    // and its function at offset 4.
    std::size_t at = 18;
    while (at < body.size()) {
        const std::size_t index = out.Records.size();
        const std::uint64_t words = Load32(body, at);
        // Three words is the smallest record, and the EOF record must be exactly that size.
        if (words < 3 || at + words * 2 > body.size())
            return Fail(index, "size " + std::to_string(words) + " words does not fit");
        TMetaRecord r{Load16(body, at + 4), body.substr(at, static_cast<std::size_t>(words * 2))};
        out.Records.push_back(r);
        at += static_cast<std::size_t>(words * 2);
        // The largest record size, in words, is tracked over all records, EOF included, and
        // compared with the header after the loop.
        largest = std::max(largest, static_cast<std::uint32_t>(words));
        switch (r.Type) {
        case 0x0000:
            if (at != body.size() || words != 3)
                return Fail(index, "EOF before the end of the file");
            break;
        case 0x0324:
        case 0x0325: // POLYGON, POLYLINE
            if (words != 4 + 2 * static_cast<std::uint64_t>(r.U16(6)))
                return Fail(index, "point count against size");
            break;
        case 0x0538: { // POLYPOLYGON
            const std::uint16_t polygons = r.U16(6);
            std::uint64_t points = 0;
            for (std::size_t i = 0; i < polygons; ++i)
                points += r.U16(8 + 2 * i);
            // Each polygon adds one count word plus two words per point, so polygons of 3 and 4
            // points need 4 + 2 + 14 = 20 words.
            if (words != 4 + polygons + 2 * points)
                return Fail(index, "polygon counts against size");
            break;
        }
        case 0x02FA:
        case 0x02FC: { // CREATEPENINDIRECT, CREATEBRUSHINDIRECT: the lowest free slot
            // A new object takes the lowest free slot, so with slots [used, free, used] it goes
            // into slot 1.
            auto free = std::find(slots.begin(), slots.end(), false);
            if (free == slots.end())
                return Fail(index, "more objects than the header's count");
            *free = true;
            if ((r.Type == 0x02FA && words != 8) || (r.Type == 0x02FC && words != 7))
                return Fail(index, "object record size");
            break;
        }
        case 0x012D:
        case 0x01F0: { // SELECTOBJECT, DELETEOBJECT
            const std::uint16_t slot = r.U16(6);
            // A select or delete must name a slot that is in use; a delete then frees the slot for
            // the next create.
            if (slot >= slots.size() || !slots[slot])
                return Fail(index, "object slot " + std::to_string(slot) + " not in use");
            if (r.Type == 0x01F0)
                slots[slot] = false;
            break;
        }
        case 0x001E:
            ++saved;
            break;
        case 0x0127:
            if (r.I16(6) != -1 || --saved < 0)
                return Fail(index, "RESTOREDC without a SAVEDC");
            break;
        case 0x0F43: { // STRETCHDIB
            // The bitmap header sits at a fixed offset of 28 bytes inside the record.
            const std::size_t bmi = 28;
            const auto width = static_cast<std::int32_t>(Load32(r.Data, bmi + 4));
            const auto height = static_cast<std::int32_t>(Load32(r.Data, bmi + 8));
            const std::uint16_t depth = Load16(r.Data, bmi + 14);
            // Stricter than CheckDIB: height must be positive and 32-bit depth is not allowed.
            if (width <= 0 || height <= 0 || (depth != 1 && depth != 8 && depth != 24))
                return Fail(index, "STRETCHDIB bitmap header");
            const std::size_t stride = (static_cast<std::size_t>(width) * depth + 31) / 32 * 4;
            const std::size_t header =
                40 + (depth <= 8 && r.Data.size() >= bmi + 36 ? 4 * Load32(r.Data, bmi + 32) : 0);
            const std::string dib = CheckDIB(r.Data, bmi, header, bmi + header,
                                             stride * static_cast<std::size_t>(height));
            if (!dib.empty())
                return Fail(index, dib);
            if (r.Data.size() != bmi + header + stride * static_cast<std::size_t>(height) &&
                r.Data.size() != bmi + header + stride * static_cast<std::size_t>(height) + 1)
                return Fail(index, "STRETCHDIB size");
            // The source height and width fields, at offsets 12 and 14, must match the bitmap
            // header.
            if (r.I16(12) != height || r.I16(14) != width)
                return Fail(index, "STRETCHDIB source size");
            break;
        }
        default:
            break;
        }
    }
    if (out.Records.empty() || out.Records.back().Type != 0x0000)
        return "no EOF record";
    // The header's maximum record size must equal the largest record actually found, not merely be
    // at least as large.
    if (largest != out.MaxRecord)
        return "header's largest record " + std::to_string(out.MaxRecord) + ", found " +
               std::to_string(largest);
    return {};
}

} // namespace pagelight::test
