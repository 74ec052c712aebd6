// Writes small sfnt programs for tests and fuzz seeds: glyphs given as point lists or
// component lists, cmap subtables of formats 0, 4, 6 and 12, a 'post' 2.0 table.
#pragma once

#include "truetype/TrueTypeParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace vintrel::testfont {

using TBytes = std::vector<std::uint8_t>;

// Writes the low 16 bits big-endian, so negative values come out in two's complement: -1 gives FF
// FF and -200 gives FF 38.
inline void Put16(TBytes& out, int value)
{
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// High half first, so the 32 bits land big-endian across two Put16 calls.
inline void Put32(TBytes& out, std::uint32_t value)
{
    Put16(out, static_cast<int>(value >> 16));
    Put16(out, static_cast<int>(value & 0xFFFF));
}

// Overwrites four existing bytes in place, big-endian; the caller must make sure at + 4 is within
// the buffer.
inline void Set32(TBytes& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A point in font units; `on` becomes bit 0 of the point's flag byte.
struct TPt
{
    int x = 0, y = 0;
    bool on = true;
};

// A simple glyph record; deltas are written short, repeated or as words as they fit, and
// equal flags are run-length coded, so the reader's every coordinate form is exercised.
inline TBytes SimpleGlyph(const std::vector<std::vector<TPt>>& contours)
{
    TBytes out;
    std::vector<TPt> points;
    for (const auto& contour : contours)
        points.insert(points.end(), contour.begin(), contour.end());
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    if (!points.empty()) {
        xMin = xMax = points[0].x;
        yMin = yMax = points[0].y;
    }
    for (const TPt& p : points) {
        xMin = std::min(xMin, p.x), xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y), yMax = std::max(yMax, p.y);
    }
    Put16(out, static_cast<int>(contours.size()));
    Put16(out, xMin), Put16(out, yMin), Put16(out, xMax), Put16(out, yMax);
    // endPtsOfContours holds the running index of each contour's last point: contours of 4 and 3
    // points give 3 and 6.
    int end = -1;
    for (const auto& contour : contours) {
        end += static_cast<int>(contour.size());
        Put16(out, end);
    }
    Put16(out, 0); // no instructions
    std::vector<std::uint8_t> flags;
    TBytes xs, ys;
    // Each coordinate is stored as a delta from the previous point, the first one from the origin.
    int px = 0, py = 0;
    for (const TPt& p : points) {
        std::uint8_t flag = p.on ? 1 : 0;
        // A zero delta sets only the same bit and writes no data. A delta under 256 in magnitude
        // sets the short bit, stores the magnitude, and uses the same bit as its sign (set means
        // positive). Any other delta is a 16-bit word with neither bit set. For the square's x
        // values 0, 1000, 1000, 0 this gives same, word, same, word.
        auto axis = [&flag](TBytes& data, int delta, std::uint8_t shortBit, std::uint8_t sameBit) {
            if (delta == 0) {
                flag |= sameBit;
            } else if (std::abs(delta) < 256) {
                flag |= shortBit;
                if (delta > 0)
                    flag |= sameBit;
                data.push_back(static_cast<std::uint8_t>(std::abs(delta)));
            } else {
                Put16(data, delta);
            }
        };
        axis(xs, p.x - px, 0x02, 0x10);
        axis(ys, p.y - py, 0x04, 0x20);
        px = p.x, py = p.y;
        flags.push_back(flag);
    }
    // Equal flags are run-length coded: the flag gets the repeat bit 0x08 and the next byte counts
    // the extra copies. Four equal flags become flag|0x08 followed by 3. The cap of 256 keeps that
    // count within a byte.
    for (std::size_t i = 0; i < flags.size();) {
        std::size_t run = 1;
        while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256)
            ++run;
        if (run > 1) {
            out.push_back(static_cast<std::uint8_t>(flags[i] | 0x08));
            out.push_back(static_cast<std::uint8_t>(run - 1));
        } else {
            out.push_back(flags[i]);
        }
        i += run;
    }
    // All x deltas come before all y deltas, after the flag bytes.
    out.insert(out.end(), xs.begin(), xs.end());
    out.insert(out.end(), ys.begin(), ys.end());
    return out;
}

struct TComponent
{
    int glyph = 0;
    int arg1 = 0, arg2 = 0;
    bool xy = true;     // ARGS_ARE_XY_VALUES; otherwise point numbers
    double scale = 0.0; // WE_HAVE_A_SCALE when not 0
    bool wordArgs = true;
};

// A numberOfContours of -1 marks the record as composite; its bounding box is left at zero.
inline TBytes CompositeGlyph(const std::vector<TComponent>& components)
{
    TBytes out;
    Put16(out, -1);
    for (int i = 0; i < 4; ++i)
        Put16(out, 0);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const TComponent& c = components[i];
        // 0x20 (more components) is set on every component but the last, which ends the reader's
        // loop.
        int flags = (c.wordArgs ? 0x1 : 0) | (c.xy ? 0x2 : 0) | (c.scale != 0.0 ? 0x8 : 0) |
                    (i + 1 < components.size() ? 0x20 : 0);
        Put16(out, flags);
        Put16(out, c.glyph);
        if (c.wordArgs) {
            Put16(out, c.arg1), Put16(out, c.arg2);
        } else {
            // Byte arguments are cast to unsigned bytes, so negative values wrap: -1 is written as
            // 0xFF.
            out.push_back(static_cast<std::uint8_t>(c.arg1));
            out.push_back(static_cast<std::uint8_t>(c.arg2));
        }
        if (c.scale != 0.0)
            Put16(out, static_cast<int>(c.scale * 16384));
    }
    return out;
}

// A format 4 subtable with one segment per (first, last, firstGlyph) run: runs with
// `useArray` go through the glyph index array, the others through idDelta; the closing
// 0xFFFF segment is added.
struct TRun
{
    int first = 0, last = 0, firstGlyph = 0;
    bool useArray = false;
};

inline TBytes CMapFormat4(const std::vector<TRun>& runs)
{
    std::vector<TRun> segments = runs;
    // The 0xFFFF segment is the required terminator and is appended after the caller's runs.
    segments.push_back({0xFFFF, 0xFFFF, 1, false});
    const int segCount = static_cast<int>(segments.size());
    TBytes arrays;
    std::vector<int> rangeOffsets(segments.size(), 0);
    int arrayEntries = 0;
    for (int s = 0; s < segCount; ++s) {
        const TRun& run = segments[static_cast<std::size_t>(s)];
        if (!run.useArray)
            continue;
        // idRangeOffset counts bytes from this segment's own slot to its first array entry: the
        // remaining slots (segCount - s) plus the entries already written, times 2. For
        // SmallFont's (3,1) table, segCount is 3 and the array run is s = 1 with no earlier
        // entries, giving 2 * (3 - 1 + 0) = 4.
        rangeOffsets[static_cast<std::size_t>(s)] = 2 * (segCount - s + arrayEntries);
        for (int c = run.first; c <= run.last; ++c, ++arrayEntries)
            Put16(arrays, run.firstGlyph + (c - run.first));
    }
    TBytes out;
    Put16(out, 4);
    // The length is the 14-byte header plus four 2*segCount arrays plus the 2-byte pad, then the
    // glyph array. With 3 segments and 2 array entries that is 16 + 24 + 4 = 44.
    Put16(out, 16 + 8 * segCount + static_cast<int>(arrays.size()));
    Put16(out, 0);
    Put16(out, 2 * segCount);
    // searchRange, entrySelector and rangeShift are left at zero.
    Put16(out, 0), Put16(out, 0), Put16(out, 0);
    for (const TRun& r : segments)
        Put16(out, r.last);
    // The reserved pad sits between the endCode and startCode arrays.
    Put16(out, 0);
    for (const TRun& r : segments)
        Put16(out, r.first);
    for (const TRun& r : segments)
        Put16(out, r.useArray ? 0 : (r.firstGlyph - r.first) & 0xFFFF);
    for (int offset : rangeOffsets)
        Put16(out, offset);
    out.insert(out.end(), arrays.begin(), arrays.end());
    return out;
}

// The header is format, length 262 (6 + 256) and language, then one glyph byte per code. Unlisted
// codes get 0, and glyph ids above 255 are truncated by the cast.
inline TBytes CMapFormat0(const std::map<int, int>& codes)
{
    TBytes out;
    Put16(out, 0), Put16(out, 262), Put16(out, 0);
    for (int c = 0; c < 256; ++c) {
        const auto it = codes.find(c);
        out.push_back(static_cast<std::uint8_t>(it == codes.end() ? 0 : it->second));
    }
    return out;
}

inline TBytes CMapFormat12(const std::vector<TRun>& groups)
{
    TBytes out;
    // Format 12 has a reserved 16-bit word, then a 32-bit length of 16 + 12 bytes per group,
    // language and group count. Each group is start code, end code and start glyph.
    Put16(out, 12), Put16(out, 0);
    Put32(out, static_cast<std::uint32_t>(16 + 12 * groups.size()));
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(groups.size()));
    for (const TRun& g : groups) {
        Put32(out, static_cast<std::uint32_t>(g.first));
        Put32(out, static_cast<std::uint32_t>(g.last));
        Put32(out, static_cast<std::uint32_t>(g.firstGlyph));
    }
    return out;
}

struct TSubtable
{
    int platform = 3, encoding = 1;
    TBytes data;
};

struct TFont
{
    int UnitsPerEm = 1000;
    // 0 writes short 'loca' entries holding offset / 2; any other value writes 32-bit offsets.
    int IndexToLocFormat = 1;
    std::vector<TBytes> Glyphs;
    std::vector<int> Advances; // numberOfHMetrics entries
    std::vector<TSubtable> CMaps;
    // 'post' 2.0 names, one per glyph ("" for no 'post' table at all when all are empty).
    std::vector<std::string> Names;
    std::map<std::string, TBytes> Extra; // further tables by tag

    TBytes Table(const std::string& tag) const;
    TBytes Build() const;
};

// Builds one table from the fields; a tag not handled here yields an empty table.
inline TBytes TFont::Table(const std::string& tag) const
{
    TBytes out;
    const int numGlyphs = static_cast<int>(Glyphs.size());
    if (tag == "head") {
        // version, fontRevision, a zero checkSumAdjustment and the magic number. After flags and
        // unitsPerEm, 16 zero bytes stand for the two timestamps. The bounding box is (0, -200,
        // 1000, 800), and the table ends with indexToLocFormat and glyphDataFormat, 54 bytes in
        // all.
        Put32(out, 0x00010000), Put32(out, 0x00010000), Put32(out, 0), Put32(out, 0x5F0F3CF5);
        Put16(out, 0), Put16(out, UnitsPerEm);
        out.resize(out.size() + 16, 0);
        Put16(out, 0), Put16(out, -200), Put16(out, 1000), Put16(out, 800);
        Put16(out, 0), Put16(out, 8), Put16(out, 2), Put16(out, IndexToLocFormat), Put16(out, 0);
    } else if (tag == "maxp") {
        // Version 0.5 'maxp' holds only numGlyphs.
        Put32(out, 0x00005000), Put16(out, numGlyphs);
    } else if (tag == "loca" || tag == "glyf") {
        TBytes glyf;
        // 'loca' and 'glyf' are built in one pass so the offsets match. Each glyph is padded to an
        // even length so offset / 2 is exact in short form. The final entry marks the end of the
        // last glyph, giving numGlyphs + 1 entries. An empty glyph, like SmallFont's glyph 0, gets
        // two equal entries.
        for (const TBytes& g : Glyphs) {
            if (IndexToLocFormat == 0)
                Put16(out, static_cast<int>(glyf.size() / 2));
            else
                Put32(out, static_cast<std::uint32_t>(glyf.size()));
            glyf.insert(glyf.end(), g.begin(), g.end());
            if (glyf.size() % 2)
                glyf.push_back(0);
        }
        if (IndexToLocFormat == 0)
            Put16(out, static_cast<int>(glyf.size() / 2));
        else
            Put32(out, static_cast<std::uint32_t>(glyf.size()));
        if (tag == "glyf")
            out = glyf;
    } else if (tag == "hhea") {
        // The ascender is 800 and the descender -200. 24 zero bytes cover the fields up to the
        // last, numberOfHMetrics, which is taken from Advances.size().
        Put32(out, 0x00010000), Put16(out, 800), Put16(out, -200), Put16(out, 0);
        out.resize(out.size() + 24, 0);
        Put16(out, static_cast<int>(Advances.size()));
    } else if (tag == "hmtx") {
        // Every advance is paired with a zero left side bearing; no extra bearings follow for the
        // remaining glyphs.
        for (int a : Advances)
            Put16(out, a), Put16(out, 0);
    } else if (tag == "cmap") {
        Put16(out, 0), Put16(out, static_cast<int>(CMaps.size()));
        // Subtable offsets count from the start of 'cmap'. The first subtable follows the 4-byte
        // header and the 8-byte records, and the data is appended in record order.
        std::uint32_t offset = 4 + 8 * static_cast<std::uint32_t>(CMaps.size());
        for (const TSubtable& s : CMaps) {
            Put16(out, s.platform), Put16(out, s.encoding), Put32(out, offset);
            offset += static_cast<std::uint32_t>(s.data.size());
        }
        for (const TSubtable& s : CMaps)
            out.insert(out.end(), s.data.begin(), s.data.end());
    } else if (tag == "post") {
        Put32(out, 0x00020000);
        // The 32-byte header is padded with zeros, so the glyph count lands at offset 32; its low
        // byte is byte 33.
        out.resize(out.size() + 28, 0);
        Put16(out, static_cast<int>(Names.size()));
        TBytes strings;
        int custom = 258;
        for (const std::string& name : Names) {
            int index = -1;
            // A name equal to one of the 258 standard names uses that index. Otherwise it gets the
            // next index from 258 up, and its length-prefixed string is appended in the same
            // order.
            for (int i = 0; i < 258 && index < 0; ++i)
                if (name == MacStandardGlyphName(i))
                    index = i;
            if (index < 0) {
                index = custom++;
                strings.push_back(static_cast<std::uint8_t>(name.size()));
                strings.insert(strings.end(), name.begin(), name.end());
            }
            Put16(out, index);
        }
        out.insert(out.end(), strings.begin(), strings.end());
    }
    return out;
}

inline TBytes TFont::Build() const
{
    // emplace leaves existing keys alone, so a table placed in Extra replaces the generated one.
    // std::map keeps the tags sorted for the directory.
    std::map<std::string, TBytes> tables = Extra;
    for (const char* tag : {"head", "maxp", "loca", "glyf", "hhea", "hmtx", "cmap"})
        tables.emplace(tag, Table(tag));
    if (!Names.empty())
        tables.emplace("post", Table("post"));
    TBytes out;
    Put32(out, 0x00010000);
    Put16(out, static_cast<int>(tables.size()));
    // searchRange, entrySelector and rangeShift are left at zero.
    Put16(out, 0), Put16(out, 0), Put16(out, 0);
    // Table data starts after the 12-byte header and 16 bytes per record. Each table begins on a
    // 4-byte boundary, so a 54-byte 'head' advances the offset by 56.
    std::size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, data] : tables) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(
                i < static_cast<int>(tag.size()) ? tag[static_cast<std::size_t>(i)] : ' '));
        // The checksum is zero, and the length recorded is the unpadded size.
        Put32(out, 0), Put32(out, static_cast<std::uint32_t>(offset));
        Put32(out, static_cast<std::uint32_t>(data.size()));
        offset += (data.size() + 3) & ~std::size_t{3};
    }
    // Data is appended in the same map order and zero-padded to 4 bytes, matching the offsets
    // computed above.
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
    }
    return out;
}

} // namespace vintrel::testfont
