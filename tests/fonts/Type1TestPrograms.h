// Small font programs written by the tests: a CFF writer (INDEXes, DICTs, charstrings) and a
// Type 1 writer (cleartext, eexec and charstring encryption), plus outline bounds.
#pragma once

#include <vintrel/render/GenericShape.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace vintrel::testfonts {

using TBytes = std::vector<std::uint8_t>;

// A charstring integer: the one- and two-byte forms up to +-1131, beyond that the 32-bit
// form of Type 1 or the 16-bit (28) form of Type 2.
inline void PutNumber(TBytes& out, int v, bool type1 = false)
{
    if (v >= -107 && v <= 107) {
        out.push_back(static_cast<std::uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        v -= 108;
        out.push_back(static_cast<std::uint8_t>(247 + v / 256));
        out.push_back(static_cast<std::uint8_t>(v % 256));
    } else if (v >= -1131 && v <= -108) {
        v = -v - 108;
        out.push_back(static_cast<std::uint8_t>(251 + v / 256));
        out.push_back(static_cast<std::uint8_t>(v % 256));
    } else if (type1) {
        out.push_back(255);
        const auto u = static_cast<std::uint32_t>(v);
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<std::uint8_t>(u >> s));
    } else {
        out.push_back(28);
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
    }
}

// A charstring written from numbers, operators and escaped operators.
struct TCS
{
    TBytes Bytes;
    bool Type1 = false;
    TCS& N(std::initializer_list<int> values)
    {
        for (int v : values)
            PutNumber(Bytes, v, Type1);
        return *this;
    }
    TCS& Op(int op)
    {
        Bytes.push_back(static_cast<std::uint8_t>(op));
        return *this;
    }
    TCS& Esc(int op)
    {
        Bytes.push_back(12);
        Bytes.push_back(static_cast<std::uint8_t>(op));
        return *this;
    }
    TCS& Raw(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            Bytes.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
};

inline TBytes Index(const std::vector<TBytes>& items)
{
    TBytes out;
    out.push_back(static_cast<std::uint8_t>(items.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(items.size() & 0xff));
    if (items.empty())
        return out;
    out.push_back(4); // offSize
    std::uint32_t offset = 1;
    auto put = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    put(offset);
    for (const TBytes& item : items) {
        offset += static_cast<std::uint32_t>(item.size());
        put(offset);
    }
    for (const TBytes& item : items)
        out.insert(out.end(), item.begin(), item.end());
    return out;
}

// A DICT entry whose integer operands always take five bytes (29 form), so that offsets can
// be patched after the layout is known.
inline void DictEntry(TBytes& out, std::initializer_list<int> operands, int op)
{
    for (int v : operands) {
        out.push_back(29);
        const auto u = static_cast<std::uint32_t>(v);
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<std::uint8_t>(u >> s));
    }
    if (op >= 1200) {
        out.push_back(12);
        out.push_back(static_cast<std::uint8_t>(op - 1200));
    } else {
        out.push_back(static_cast<std::uint8_t>(op));
    }
}

struct TCFFFont
{
    std::vector<TBytes> CharStrings;
    TBytes Charset;  // custom charset bytes (format included); empty: the predefined CharsetID
    TBytes Encoding; // empty: the predefined EncodingID
    int CharsetID = 0;
    int EncodingID = 0;
    std::vector<TBytes> LocalSubrs;
    std::vector<TBytes> GlobalSubrs;
    std::vector<std::string> Strings;
    TBytes ExtraTop; // further Top DICT entries (FontMatrix, ROS ...)
    // CID-keyed: FDSelect bytes (format included) and the local subrs of each FD.
    bool CID = false;
    TBytes FDSelect;
    std::vector<std::vector<TBytes>> FDLocalSubrs;
    std::vector<TBytes> FDExtra; // further entries of each Font DICT (FontMatrix ...)
    int DefaultWidth = 0;
    int NominalWidth = 0;
};

inline TBytes PrivateDict(int defaultWidth, int nominalWidth, bool subrs, int subrsOffset)
{
    TBytes out;
    DictEntry(out, {defaultWidth}, 20);
    DictEntry(out, {nominalWidth}, 21);
    if (subrs)
        DictEntry(out, {subrsOffset}, 19);
    return out;
}

// Lays the font out: header, Name, Top DICT, String and Global Subr INDEXes, charset,
// encoding, CharStrings, then the Private DICT (or FDSelect, FDArray and the FD Privates).
// DICT integers have a fixed size, so every offset is known before it is written.
inline TBytes BuildCFF(const TCFFFont& font)
{
    const TBytes header = {1, 0, 4, 4};
    const TBytes names = Index({TBytes{'T', 'e', 's', 't'}});
    std::vector<TBytes> strings;
    for (const std::string& s : font.Strings)
        strings.emplace_back(s.begin(), s.end());
    const TBytes stringIndex = Index(strings);
    const TBytes globals = Index(font.GlobalSubrs);
    const TBytes charStrings = Index(font.CharStrings);
    auto makeTop = [&](int charset, int encoding, int cs, int privSize, int privOff, int fdArray,
                       int fdSelect) {
        TBytes t = font.ExtraTop;
        DictEntry(t, {charset}, 15);
        if (!font.CID)
            DictEntry(t, {encoding}, 16);
        DictEntry(t, {cs}, 17);
        if (!font.CID) {
            DictEntry(t, {privSize, privOff}, 18);
        } else {
            DictEntry(t, {fdArray}, 1236);
            DictEntry(t, {fdSelect}, 1237);
        }
        return t;
    };
    const std::size_t topIndexSize = Index({makeTop(0, 0, 0, 0, 0, 0, 0)}).size();
    std::size_t at =
        header.size() + names.size() + topIndexSize + stringIndex.size() + globals.size();
    const std::size_t charsetAt =
        font.Charset.empty() ? static_cast<std::size_t>(font.CharsetID) : at;
    at += font.Charset.size();
    const std::size_t encodingAt =
        font.Encoding.empty() ? static_cast<std::size_t>(font.EncodingID) : at;
    at += font.Encoding.size();
    const std::size_t csAt = at;
    at += charStrings.size();
    TBytes tail;
    std::size_t privAt = 0, privSize = 0, fdArrayAt = 0, fdSelectAt = 0;
    if (!font.CID) {
        const bool has = !font.LocalSubrs.empty();
        privAt = at;
        privSize = PrivateDict(font.DefaultWidth, font.NominalWidth, has, 0).size();
        tail = PrivateDict(font.DefaultWidth, font.NominalWidth, has, static_cast<int>(privSize));
        if (has) {
            const TBytes subrs = Index(font.LocalSubrs);
            tail.insert(tail.end(), subrs.begin(), subrs.end());
        }
    } else {
        fdSelectAt = at;
        tail = font.FDSelect;
        at += font.FDSelect.size();
        const std::size_t fdCount = font.FDLocalSubrs.size();
        std::vector<TBytes> fdDicts(fdCount);
        auto fdExtra = [&](std::size_t i) {
            return i < font.FDExtra.size() ? font.FDExtra[i] : TBytes{};
        };
        for (std::size_t i = 0; i < fdCount; ++i) {
            fdDicts[i] = fdExtra(i);
            DictEntry(fdDicts[i], {0, 0}, 18);
        }
        fdArrayAt = at;
        const std::size_t privStart = at + Index(fdDicts).size();
        TBytes privs;
        for (std::size_t i = 0; i < fdCount; ++i) {
            const bool has = !font.FDLocalSubrs[i].empty();
            const auto size =
                static_cast<int>(PrivateDict(font.DefaultWidth, font.NominalWidth, has, 0).size());
            TBytes priv = PrivateDict(font.DefaultWidth, font.NominalWidth, has, size);
            fdDicts[i] = fdExtra(i);
            DictEntry(fdDicts[i], {size, static_cast<int>(privStart + privs.size())}, 18);
            if (has) {
                const TBytes subrs = Index(font.FDLocalSubrs[i]);
                priv.insert(priv.end(), subrs.begin(), subrs.end());
            }
            privs.insert(privs.end(), priv.begin(), priv.end());
        }
        const TBytes fdIndex = Index(fdDicts);
        tail.insert(tail.end(), fdIndex.begin(), fdIndex.end());
        tail.insert(tail.end(), privs.begin(), privs.end());
    }
    const TBytes topIndex =
        Index({makeTop(static_cast<int>(charsetAt), static_cast<int>(encodingAt),
                       static_cast<int>(csAt), static_cast<int>(privSize), static_cast<int>(privAt),
                       static_cast<int>(fdArrayAt), static_cast<int>(fdSelectAt))});
    TBytes out;
    for (const TBytes* part :
         std::initializer_list<const TBytes*>{&header, &names, &topIndex, &stringIndex, &globals,
                                              &font.Charset, &font.Encoding, &charStrings, &tail})
        out.insert(out.end(), part->begin(), part->end());
    return out;
}

// The Type 1 cipher in the encrypting direction, with `lead` zero bytes first.
inline TBytes Encrypt(const TBytes& plain, std::uint16_t key, int lead)
{
    TBytes out;
    std::uint16_t r = key;
    auto put = [&](std::uint8_t p) {
        const auto c = static_cast<std::uint8_t>(p ^ (r >> 8));
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
        out.push_back(c);
    };
    for (int i = 0; i < lead; ++i)
        put(0);
    for (std::uint8_t p : plain)
        put(p);
    return out;
}

struct TBounds
{
    double XMin = std::numeric_limits<double>::max(), YMin = XMin;
    double XMax = -XMin, YMax = -XMin;
    int Commands = 0;
};

// Bounds of the end points of a shape's commands.
inline TBounds ShapeBounds(const TPDFGenericShape& shape)
{
    TBounds b;
    for (const TShapeCommand& c : shape.Commands()) {
        ++b.Commands;
        int last = c.Kind == TShapeCommandKind::CurveTo     ? 2
                   : c.Kind == TShapeCommandKind::QuadTo    ? 1
                   : c.Kind == TShapeCommandKind::ClosePath ? -1
                                                            : 0;
        if (last < 0)
            continue;
        const TPDFPoint& p = c.Points[static_cast<std::size_t>(last)];
        b.XMin = std::min(b.XMin, p.x);
        b.XMax = std::max(b.XMax, p.x);
        b.YMin = std::min(b.YMin, p.y);
        b.YMax = std::max(b.YMax, p.y);
    }
    return b;
}

} // namespace vintrel::testfonts
