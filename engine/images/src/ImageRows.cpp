// The last filter of a picture's chain run a buffer at a time, its rows handed to the picture
// being built as they come: a picture's samples are never held whole, whatever their count.
// The rows and the damaged-data outcomes are those of the whole-buffer filters in the reader.
#include "ImageInternal.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace vintrel {

namespace {

// Bytes into rows of the samples' size, at most `height` rows.
class TRowAssembler
{
public:
    TRowAssembler(std::size_t rowBytes, int height, TSampleRowSink& sink)
        : FRowBytes(rowBytes), FHeight(height), FSink(sink)
    {
    }

    void Add(const std::uint8_t* bytes, std::size_t size)
    {
        while (size > 0 && FRows < FHeight) {
            if (FFill == 0 && size >= FRowBytes) {
                FSink.Row(bytes);
                ++FRows;
                bytes += FRowBytes;
                size -= FRowBytes;
                continue;
            }
            if (FRow.empty())
                FRow.resize(FRowBytes);
            const std::size_t n = std::min(size, FRowBytes - FFill);
            std::memcpy(FRow.data() + FFill, bytes, n);
            FFill += n;
            bytes += n;
            size -= n;
            if (FFill == FRowBytes) {
                FSink.Row(FRow.data());
                ++FRows;
                FFill = 0;
            }
        }
    }

    // A row cut short reads its missing samples as 0.
    void End()
    {
        if (FFill == 0 || FRows >= FHeight)
            return;
        std::fill(FRow.begin() + static_cast<std::ptrdiff_t>(FFill), FRow.end(), 0);
        FSink.Row(FRow.data());
        ++FRows;
        FFill = 0;
    }

private:
    std::size_t FRowBytes;
    int FHeight;
    TSampleRowSink& FSink;
    std::vector<std::uint8_t> FRow;
    std::size_t FFill = 0;
    int FRows = 0;
};

// Undoes a predictor on whole rows of its own layout (Colors, BitsPerComponent, Columns) as
// they come, through the reader's ApplyPredictor on the row and the one above it; bytes of a
// last, incomplete row are dropped, as the whole-buffer form drops them.
class TPredictorRows
{
public:
    TPredictorRows(const TPDFFlateParms& parms, TRowAssembler& rows) : FParms(parms), FRows(rows)
    {
        if (parms.Colors <= 0 || parms.BitsPerComponent <= 0 || parms.Columns <= 0)
            return;
        const auto bitsPerPixel = static_cast<std::uint64_t>(parms.Colors) *
                                  static_cast<std::uint64_t>(parms.BitsPerComponent);
        const auto columns = static_cast<std::uint64_t>(parms.Columns);
        if (bitsPerPixel > std::numeric_limits<std::uint64_t>::max() / columns)
            return;
        FPNG = parms.Predictor >= 10;
        const std::uint64_t rowBytes = (bitsPerPixel * columns + 7) / 8;
        // A row longer than any stream could be never completes.
        if (rowBytes >= MaxDecodedStreamSize)
            return;
        FRowBytes = static_cast<std::size_t>(rowBytes);
        FStride = FRowBytes + (FPNG ? 1 : 0);
    }

    void Add(const std::uint8_t* bytes, std::size_t size)
    {
        if (FStride == 0)
            return;
        while (size > 0) {
            const std::size_t n = std::min(size, FStride - FPending.size());
            FPending.append(reinterpret_cast<const char*>(bytes), n);
            bytes += n;
            size -= n;
            if (FPending.size() == FStride)
                Flush();
        }
    }

private:
    void Flush()
    {
        if (!FPNG) {
            FPending = ApplyPredictor(std::move(FPending), FParms);
            FRows.Add(reinterpret_cast<const std::uint8_t*>(FPending.data()), FPending.size());
            FPending.clear();
            return;
        }
        // PNG rows add the row above: it goes first, tagged as unfiltered.
        FScratch.clear();
        if (FHavePrevious) {
            FScratch.push_back('\0');
            FScratch += FPrevious;
        }
        FScratch += FPending;
        FPending.clear();
        FScratch = ApplyPredictor(std::move(FScratch), FParms);
        FPrevious.assign(FScratch, FHavePrevious ? FRowBytes : 0, FRowBytes);
        FHavePrevious = true;
        FRows.Add(reinterpret_cast<const std::uint8_t*>(FPrevious.data()), FPrevious.size());
    }

    TPDFFlateParms FParms;
    TRowAssembler& FRows;
    bool FPNG = false;
    std::size_t FRowBytes = 0;
    std::size_t FStride = 0;
    std::string FPending;
    std::string FPrevious;
    std::string FScratch;
    bool FHavePrevious = false;
};

class TInflater
{
public:
    TInflater() { FOk = inflateInit(&Stream) == Z_OK; }
    ~TInflater()
    {
        if (FOk)
            inflateEnd(&Stream);
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    bool Ok() const noexcept { return FOk; }
    z_stream Stream{};

private:
    bool FOk = false;
};

// Inflates `data` a buffer at a time into `take`; the outcomes follow InflateData's: the end
// of the stream, input used up and a bad Adler-32 after whole data keep what came out, other
// errors and output beyond `cap` give nothing (false).
template <typename TTake>
bool InflateRows(std::string_view data, std::size_t cap, TTake&& take)
{
    if (data.empty())
        return true;
    TInflater inflater;
    if (!inflater.Ok())
        return false;
    z_stream& zs = inflater.Stream;
    constexpr std::size_t Chunk = std::size_t{256} << 10;
    constexpr std::size_t MaxFeed = std::size_t{1} << 30;
    std::vector<std::uint8_t> buffer(Chunk);
    std::size_t produced = 0;
    std::size_t fed = 0;
    // Each pass either consumes input, produces output or ends: the loop is bounded by the
    // input size plus the capped output size.
    for (;;) {
        if (zs.avail_in == 0 && fed < data.size()) {
            // zlib's API is not const-correct; it never writes through next_in.
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
            zs.avail_in = static_cast<uInt>(std::min(data.size() - fed, MaxFeed));
            fed += zs.avail_in;
        }
        zs.next_out = buffer.data();
        zs.avail_out = static_cast<uInt>(Chunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = Chunk - zs.avail_out;
        produced += got;
        if (produced > cap)
            return false;
        take(buffer.data(), got);
        if (rc == Z_STREAM_END)
            return true;
        if (rc == Z_BUF_ERROR && zs.avail_out != 0)
            return true;
        if (rc == Z_DATA_ERROR && zs.msg != nullptr &&
            std::strcmp(zs.msg, "incorrect data check") == 0)
            return true;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;
        if (zs.avail_in == 0 && fed == data.size() && zs.avail_out != 0)
            return true;
    }
}

// LZW codes, most significant bit first, read as the reader's whole-buffer decoder reads
// them, with its output handed on as it is made: its table holds strings as chains of nodes
// (a string is its prefix's node plus one byte) that are never changed once made, so a slot
// taken again leaves the strings made from its old value as they were. The reader's choices
// are kept: a code needing bits past the data ends it, the string before a clear code stays
// the previous string, a full table takes no more entries, a code past the next free slot
// ends the data, and predictor 2 adds bytes along rows of `columns` bytes.
class TLZWRows
{
public:
    TLZWRows(std::string_view data, bool earlyChange, int columns, TRowAssembler& rows)
        : FData(data), FEarly(earlyChange), FColumns(columns), FRows(rows)
    {
        FTable.fill(Empty);
    }

    bool Run(std::size_t cap)
    {
        FCap = cap;
        ResetNodes(-1);
        unsigned code = Read();
        if (code == ClearCode)
            code = Read();
        int previous = Empty;
        if (code != EndCode) {
            // Slots above the literals hold nothing yet.
            previous = code < 256 ? Literal(code) : Empty;
            if (!Emit(previous))
                return false;
        }
        // Each code read takes at least 9 bits of the data, and a code past the data ends it.
        while (code != EndCode) {
            code = Read();
            if (code == EndCode)
                break;
            if (code == ClearCode) {
                FWidth = 9;
                FNextFree = EndCode;
                FChange = ChangeCode();
                // Strings made before the clear are out of reach but the previous one: the
                // nodes start again from it once they are twice what it and a full table
                // need, which bounds them without copying it at every clear.
                const std::size_t keep =
                    previous == Empty ? 0 : FNodes[static_cast<std::size_t>(previous)].Length;
                if (FNodes.size() > 2 * (keep + 256 + LastCode))
                    previous = ResetNodes(previous);
                continue;
            }
            int current = Empty;
            if (code < FNextFree) {
                current = code < 256 ? Literal(code) : FTable[code];
                if (!Emit(current))
                    return false;
                if (current != Empty && FNextFree <= LastCode)
                    Store(NewNode(previous, First(current)));
            } else if (code == FNextFree) {
                // The code being defined now: the previous string and its own first byte.
                if (previous != Empty && FNextFree <= LastCode) {
                    current = NewNode(previous, First(previous));
                    if (!Emit(current))
                        return false;
                }
                Store(current);
            } else {
                break;
            }
            previous = current;
        }
        return true;
    }

private:
    static constexpr unsigned ClearCode = 256;
    static constexpr unsigned EndCode = 257;
    static constexpr unsigned LastCode = 4095;
    static constexpr int Empty = -1;

    struct TNode
    {
        int Parent;
        std::uint32_t Length;
        std::uint8_t Byte;
        std::uint8_t First;
    };

    unsigned ChangeCode() const noexcept { return (1u << FWidth) - (FEarly ? 2u : 1u); }
    static int Literal(unsigned code) noexcept { return static_cast<int>(code); }
    std::uint8_t First(int node) const noexcept { return FNodes[static_cast<std::size_t>(node)].First; }

    int NewNode(int parent, std::uint8_t byte)
    {
        TNode node{parent, 1, byte, byte};
        if (parent != Empty) {
            const TNode& p = FNodes[static_cast<std::size_t>(parent)];
            node.Length = p.Length + 1;
            node.First = p.First;
        }
        FNodes.push_back(node);
        return static_cast<int>(FNodes.size() - 1);
    }

    // The 256 one-byte strings, and a copy of `keep` (returned) when it is not empty.
    int ResetNodes(int keep)
    {
        std::vector<std::uint8_t> kept;
        if (keep != Empty)
            Spell(keep, kept);
        FNodes.clear();
        for (unsigned v = 0; v < 256; ++v)
            FNodes.push_back({Empty, 1, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)});
        int node = Empty;
        for (std::size_t i = 0; i < kept.size(); ++i)
            node = i == 0 ? Literal(kept[0]) : NewNode(node, kept[i]);
        return node;
    }

    void Store(int node)
    {
        if (FNextFree > LastCode)
            return;
        FTable[FNextFree] = node;
        if (FNextFree == FChange && FWidth < 12) {
            ++FWidth;
            FChange = ChangeCode();
        }
        ++FNextFree;
    }

    void Spell(int node, std::vector<std::uint8_t>& out) const
    {
        out.resize(node == Empty ? 0 : FNodes[static_cast<std::size_t>(node)].Length);
        // A chain is as long as its length, which counts its nodes.
        for (std::size_t i = out.size(); i > 0 && node != Empty; --i) {
            const TNode& n = FNodes[static_cast<std::size_t>(node)];
            out[i - 1] = n.Byte;
            node = n.Parent;
        }
    }

    bool Emit(int node)
    {
        if (node == Empty)
            return true;
        Spell(node, FSpelt);
        if (FProduced + FSpelt.size() > FCap)
            return false;
        if (FColumns > 0) {
            const auto columns = static_cast<std::size_t>(FColumns);
            for (std::uint8_t& b : FSpelt) {
                if (FProduced % columns != 0)
                    b = static_cast<std::uint8_t>(b + FLast);
                FLast = b;
                ++FProduced;
            }
        } else {
            FProduced += FSpelt.size();
        }
        FRows.Add(FSpelt.data(), FSpelt.size());
        return true;
    }

    unsigned Read() noexcept
    {
        const std::uint64_t bits = static_cast<std::uint64_t>(FData.size()) * 8;
        if (FBitPosition + FWidth > bits)
            return EndCode;
        unsigned code = 0;
        for (unsigned i = 0; i < FWidth; ++i, ++FBitPosition) {
            const auto byte = static_cast<unsigned char>(FData[FBitPosition / 8]);
            code = (code << 1) | ((byte >> (7 - FBitPosition % 8)) & 1u);
        }
        return code;
    }

    std::string_view FData;
    bool FEarly;
    int FColumns;
    TRowAssembler& FRows;
    std::size_t FCap = 0;
    std::uint64_t FBitPosition = 0;
    unsigned FWidth = 9;
    unsigned FNextFree = 258;
    unsigned FChange = (1u << 9) - 2u;
    std::array<int, LastCode + 1> FTable{};
    std::vector<TNode> FNodes;
    std::vector<std::uint8_t> FSpelt;
    std::size_t FProduced = 0;
    std::uint8_t FLast = 0;
};

bool RunLengthRows(std::string_view data, std::size_t cap, TRowAssembler& rows)
{
    std::size_t produced = 0;
    std::uint8_t run[128];
    std::size_t i = 0;
    // Each pass consumes at least one byte of input.
    while (i < data.size()) {
        const auto length = static_cast<unsigned char>(data[i++]);
        if (length == 128)
            break;
        if (length < 128) {
            const std::size_t n = std::min<std::size_t>(length + 1u, data.size() - i);
            rows.Add(reinterpret_cast<const std::uint8_t*>(data.data() + i), n);
            produced += n;
            i += n;
        } else if (i < data.size()) {
            const std::size_t n = 257u - length;
            std::memset(run, static_cast<unsigned char>(data[i++]), n);
            rows.Add(run, n);
            produced += n;
        }
        if (produced > cap)
            return false;
    }
    return true;
}

} // namespace

std::size_t InflatedSize(std::string_view data, std::size_t cap)
{
    std::size_t size = 0;
    if (!InflateRows(data, cap, [&](const std::uint8_t*, std::size_t got) { size += got; }))
        return 0;
    return size;
}

int MaxStreamRows(const TSampleStream& stream, std::int64_t rowBytes, int height) noexcept
{
    if (rowBytes <= 0 || height <= 0)
        return 0;
    // A JPEG's header says its rows; the picture is reduced to fit before any is decoded.
    if (stream.Filter == TSampleStream::TFilter::DCT)
        return height;
    const auto size = static_cast<std::uint64_t>(stream.Data.size());
    std::uint64_t bytes = size;
    if (stream.Filter == TSampleStream::TFilter::Flate)
        bytes = size * 1032 + 1024;
    else if (stream.Filter == TSampleStream::TFilter::RunLength)
        bytes = size * 64;
    else if (stream.Filter == TSampleStream::TFilter::LZW)
        bytes = size * 3642 + 4096; // a code of 9 bits or more spells at most about 4096 bytes
    bytes = std::min<std::uint64_t>(bytes, stream.Cap);
    const std::uint64_t rows = (bytes + static_cast<std::uint64_t>(rowBytes) - 1) /
                               static_cast<std::uint64_t>(rowBytes);
    return static_cast<int>(std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(height)));
}

bool RunSampleStream(const TSampleStream& stream, std::int64_t rowBytes, int height,
                     TSampleRowSink& sink)
{
    if (rowBytes <= 0 || height <= 0)
        return true;
    if (stream.Filter == TSampleStream::TFilter::DCT)
        return StreamDCT(stream.Data, stream.DCT, sink);
    TRowAssembler rows(static_cast<std::size_t>(rowBytes), height, sink);
    bool whole = true;
    switch (stream.Filter) {
    case TSampleStream::TFilter::DCT: // handled above
        break;
    case TSampleStream::TFilter::None:
        rows.Add(reinterpret_cast<const std::uint8_t*>(stream.Data.data()), stream.Data.size());
        break;
    case TSampleStream::TFilter::RunLength:
        whole = RunLengthRows(stream.Data, stream.Cap, rows);
        break;
    case TSampleStream::TFilter::LZW:
        whole = TLZWRows(stream.Data, stream.LZWEarlyChange,
                         stream.Predictor.Predictor == 2 ? stream.Predictor.Columns : 0, rows)
                    .Run(stream.Cap);
        break;
    case TSampleStream::TFilter::Flate:
        if (stream.Predictor.Predictor < 2) {
            whole = InflateRows(stream.Data, stream.Cap,
                                [&](const std::uint8_t* bytes, std::size_t size) {
                                    rows.Add(bytes, size);
                                });
        } else {
            TPredictorRows predicted(stream.Predictor, rows);
            whole = InflateRows(stream.Data, stream.Cap,
                                [&](const std::uint8_t* bytes, std::size_t size) {
                                    predicted.Add(bytes, size);
                                });
        }
        break;
    }
    if (!whole)
        return false;
    rows.End();
    return true;
}

} // namespace vintrel
