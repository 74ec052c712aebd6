// Cross-reference sections: classic tables, streams, hybrids and /Prev chains
// (ISO 32000-1 7.5.4, 7.5.8).
#include "vintrel/reader/PDFDocument.h"

#include "ReaderText.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vintrel {

namespace {

// A /Prev or /XRefStm chain longer than this is damaged or hostile; real files have a few
// dozen incremental updates at most.
constexpr int MaxSectionDepth = 4096;

} // namespace

std::string_view TPDFXRefReader::Slice(std::int64_t offset, std::int64_t length) const noexcept
{
    const auto size = static_cast<std::int64_t>(FSource.size());
    if (offset < 0 || length <= 0 || offset >= size)
        return {};
    length = std::min(length, size - offset);
    return FSource.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

bool TPDFXRefReader::ReadSection(std::int64_t offset)
{
    // No section starts at or before the header; a negative offset would also collide with
    // the negated offsets that report a failed section.
    if (offset <= 0)
        return false;
    if (OnSection)
        OnSection(offset);
    // A section met again ends its branch as a success: the entries already recorded stand.
    if (!FVisited.insert(offset).second)
        return true;
    if (FDepth >= MaxSectionDepth)
        return true;
    ++FDepth;
    bool ok = false;
    const std::int64_t windowStart = offset < 10 ? 0 : offset - 10;
    const std::string_view window = Slice(windowStart, 40);
    std::size_t xref = window.find("xref");
    const std::size_t txref = window.find("txref");
    if (xref != std::string_view::npos && txref != std::string_view::npos && xref == txref + 1)
        xref = window.find("xref", xref + 1);
    const std::size_t obj = window.find(" obj");
    if (xref == std::string_view::npos && obj != std::string_view::npos)
        ok = ReadStream(windowStart + static_cast<std::int64_t>(obj) + 4);
    else if (xref != std::string_view::npos && (obj == std::string_view::npos || xref < obj))
        ok = ReadTable(windowStart + static_cast<std::int64_t>(xref) + 4);
    --FDepth;
    if (!ok && OnSection)
        OnSection(-offset);
    return ok;
}

bool TPDFXRefReader::ReadTable(std::int64_t position)
{
    const auto size = static_cast<std::int64_t>(FSource.size());
    // Each subsection consumes at least one byte, so the loop ends with the file.
    while (position < size) {
        const std::string_view head = Slice(position, 20);
        if (head.empty())
            return false;
        if (head.substr(0, 3).find('%') != std::string_view::npos ||
            head.find("trailer") != std::string_view::npos)
            break;
        std::size_t k = 0;
        while (k < head.size() && !IsDigit(head[k]))
            ++k;
        const std::size_t firstStart = k;
        while (k < head.size() && IsDigit(head[k]))
            ++k;
        const std::string_view firstText = head.substr(firstStart, k - firstStart);
        while (k < head.size() && !IsDigit(head[k]))
            ++k;
        const std::size_t countStart = k;
        while (k < head.size() && IsDigit(head[k]))
            ++k;
        const std::string_view countText = head.substr(countStart, k - countStart);
        while (k < head.size() && !IsDigit(head[k]))
            ++k;
        if (k >= head.size())
            return false;
        std::int64_t first = ToInt64(firstText, -1);
        const std::int64_t count = ToInt64(countText, 0);
        if (first < 0 || count <= 0)
            break;
        // Numbers beyond 32 bits are never recorded; the cap only keeps the sums in range.
        first = std::min<std::int64_t>(first, std::int64_t{1} << 32);
        position += static_cast<std::int64_t>(k);
        // Entries are read one by one from the file, so entries of 19, 20 or 21 bytes all
        // read; each takes at least 18 bytes, so the loop ends with the file.
        std::int64_t n = 0;
        for (; n < count; ++n) {
            const std::string_view entry = Slice(position, 18);
            // A count larger than the entries present stops at the trailer keyword.
            if (entry.size() < 18 || entry.starts_with("trailer"))
                break;
            const std::int64_t offset = ToInt64(entry.substr(0, 10), 0);
            const std::int64_t generation = ToInt64(entry.substr(11, 5), 0);
            const char type = entry[17];
            const std::int64_t number = first + n;
            if (number <= 2147483647 && OnEntry)
                OnEntry(static_cast<std::int32_t>(number), offset, type, generation);
            position += 18;
            while (position < size && (FSource[static_cast<std::size_t>(position)] == ' ' ||
                                       FSource[static_cast<std::size_t>(position)] == '\n' ||
                                       FSource[static_cast<std::size_t>(position)] == '\r'))
                ++position;
        }
        if (n < count)
            break;
    }
    const std::size_t trailerAt = position < size
                                      ? FSource.find("trailer", static_cast<std::size_t>(position))
                                      : std::string_view::npos;
    if (trailerAt == std::string_view::npos)
        return false;
    std::string_view text = Slice(static_cast<std::int64_t>(trailerAt), 2048);
    text.remove_prefix(7);
    if (text.find("<<") == std::string_view::npos || text.find(">>") == std::string_view::npos)
        return false;
    TPDFStructure store;
    TPDFObject* parsed = store.ParseObject(text);
    TPDFDictionary* trailer = parsed->AsDictionary();
    if (trailer == nullptr)
        return false;
    return FollowTrailer(trailer, true);
}

bool TPDFXRefReader::FollowTrailer(TPDFDictionary* trailer, bool allowXRefStm)
{
    if (OnTrailer)
        OnTrailer(trailer->SaveToString());
    if (allowXRefStm) {
        TPDFObject* xrefStm = trailer->GetValue("XRefStm", false);
        if (xrefStm != nullptr && xrefStm->Kind() == TPDFObjectKind::Numeric) {
            IsHybrid = true;
            // Checked before the conversion: a double beyond the 64-bit range has no integer.
            const double value = static_cast<TPDFNumeric*>(xrefStm)->Value;
            if (value > 0 && value < 9.0e15)
                ReadSection(static_cast<std::int64_t>(value));
        }
    }
    TPDFObject* prev = trailer->GetValue("Prev", false);
    if (prev != nullptr && prev->Kind() == TPDFObjectKind::Numeric) {
        const double value = static_cast<TPDFNumeric*>(prev)->Value;
        if (value > 0 && value < 9.0e15)
            return ReadSection(static_cast<std::int64_t>(value));
    }
    return true;
}

bool TPDFXRefReader::ReadStream(std::int64_t position)
{
    const std::string_view text = Slice(position, 20480);
    TPDFStructure store;
    std::size_t consumed = 0;
    TPDFObject* parsed = store.ParseObjectAt(text, consumed);
    TPDFDictionary* dict = parsed->AsDictionary();
    if (dict == nullptr || dict->GetName("Type") != "XRef")
        return false;
    TPDFObject* sizeObject = dict->GetValue("Size", false);
    if (sizeObject == nullptr || sizeObject->Kind() != TPDFObjectKind::Numeric)
        return false;
    const std::int64_t size = static_cast<TPDFNumeric*>(sizeObject)->AsInteger();

    std::vector<std::pair<std::int64_t, std::int64_t>> index;
    if (TPDFArray* indexArray = dict->GetValue("Index", false) != nullptr
                                    ? dict->GetValue("Index", false)->AsArray()
                                    : nullptr) {
        for (int k = 0; k + 1 < indexArray->Count(); k += 2) {
            auto number = [&](int i) -> std::int64_t {
                TPDFObject* o = indexArray->Items(i);
                return o->Kind() == TPDFObjectKind::Numeric
                           ? static_cast<TPDFNumeric*>(o)->AsInteger()
                           : 0;
            };
            index.emplace_back(number(k), number(k + 1));
        }
    } else {
        index.emplace_back(0, size);
    }
    int widths[3] = {0, 0, 0};
    bool widthsOk = false;
    if (TPDFObject* w = dict->GetValue("W", false); w != nullptr && w->AsArray() != nullptr) {
        TPDFArray* wa = w->AsArray();
        if (wa->Count() >= 3) {
            widthsOk = true;
            for (int k = 0; k < 3; ++k) {
                TPDFObject* o = wa->Items(k);
                widths[k] = o->Kind() == TPDFObjectKind::Numeric
                                ? static_cast<TPDFNumeric*>(o)->AsInteger()
                                : 0;
                // Fields up to 8 bytes are read in 64-bit arithmetic; wider ones are not
                // numbers any file can hold: the section then records nothing.
                if (widths[k] < 0 || widths[k] > 8)
                    widthsOk = false;
            }
        }
    }

    if (widthsOk) {
        // Blank the dictionary's own text so that nothing inside it matches "stream".
        std::string rest(text);
        std::fill(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(consumed), ' ');
        std::size_t at = rest.find("stream", consumed);
        TPDFObject* lengthObject = dict->GetValue("Length", false);
        if (at != std::string::npos && lengthObject != nullptr &&
            lengthObject->Kind() == TPDFObjectKind::Numeric) {
            at += 6;
            while (at < rest.size() &&
                   (rest[at] == 0 || rest[at] == 9 || rest[at] == 12 || rest[at] == 32))
                ++at;
            bool dataOk = false;
            if (at < rest.size() && rest[at] == '\r') {
                ++at;
                if (at < rest.size() && rest[at] == '\n')
                    ++at;
                dataOk = true;
            } else if (at < rest.size() && rest[at] == '\n') {
                ++at;
                dataOk = true;
            }
            const std::int64_t length = static_cast<TPDFNumeric*>(lengthObject)->AsInteger();
            if (dataOk && length > 0) {
                const std::string_view data =
                    Slice(position + static_cast<std::int64_t>(at), length);
                TPDFStream* stream = store.NewStream(dict, std::string(data));
                const std::string decoded = stream->GetDecodedData();
                const std::size_t entrySize =
                    static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
                std::size_t p = 0;
                auto field = [&](int width) -> std::int64_t {
                    std::uint64_t v = 0;
                    for (int b = 0; b < width; ++b)
                        v = (v << 8) | static_cast<unsigned char>(decoded[p++]);
                    // Eight-byte values above the signed range are damaged: past any file.
                    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? -1
                                                                    : static_cast<std::int64_t>(v);
                };
                const auto fileSize = static_cast<std::int64_t>(FSource.size());
                for (const auto& [first, count] : index) {
                    for (std::int64_t n = 0; n < count; ++n) {
                        // Only entries whose bytes exist are read.
                        if (entrySize == 0 || p + entrySize > decoded.size())
                            break;
                        const std::int64_t type = widths[0] == 0 ? 1 : field(widths[0]);
                        const std::int64_t second = field(widths[1]);
                        const std::int64_t third = field(widths[2]);
                        const std::int64_t number = first + n;
                        if (number < 0 || number > 2147483647 || !OnEntry)
                            continue;
                        char typeChar = type == 0   ? 'f'
                                        : type == 1 ? 'n'
                                        : type == 2 ? 'c'
                                                    : ' ';
                        // An offset outside the file is a damaged entry: it records nothing,
                        // so an older section may still define the number.
                        if (typeChar == 'n' && (second < 0 || second >= fileSize))
                            typeChar = ' ';
                        OnEntry(static_cast<std::int32_t>(number), second, typeChar, third);
                    }
                }
            }
        }
    }
    return FollowTrailer(dict, false);
}

} // namespace vintrel
