// The on-demand reader's opening: header, start offset and the cross-reference walk
// (ISO 32000-1 7.5.4, 7.5.5, 7.5.8), reading each section from the file as it is met.
#include "vintrel/reader/SmartPDFReader.h"

#include "ReaderText.h"
#include "Reconstruct.h"

#include "vintrel/reader/PDFDocument.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <new>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vintrel {

namespace {

// A /Prev chain longer than this is damaged or hostile; real files have a few dozen
// incremental updates at most.
constexpr int MaxSectionDepth = 4096;
// Entries and boundaries kept at most. A cross-reference stream of a few kilobytes can
// decompress to millions of entries; the largest real files hold a few million objects.
constexpr std::size_t MaxRecordedEntries = std::size_t{1} << 22;
// Bytes read per step when scanning forward for a keyword.
constexpr std::int64_t ScanChunk = 65536;

// A direct number of the dictionary as an offset or count; false when absent or not a number.
bool DirectNumber(const TPDFDictionary* dict, std::string_view key, std::int64_t& value)
{
    TPDFObject* object = dict->GetValue(key, false);
    if (object == nullptr || object->Kind() != TPDFObjectKind::Numeric)
        return false;
    const double number = static_cast<TPDFNumeric*>(object)->Value;
    // Offsets and counts beyond this range are damaged; -1 keeps them out of the file.
    value = number > -9.0e15 && number < 9.0e15 ? static_cast<std::int64_t>(number) : -1;
    return true;
}

std::int64_t NumberOrZero(TPDFObject* object)
{
    if (object == nullptr || object->Kind() != TPDFObjectKind::Numeric)
        return 0;
    return static_cast<TPDFNumeric*>(object)->AsInteger();
}

} // namespace

TSmartPDFFileSource::TSmartPDFFileSource(const std::string& fileName)
    : FHandle(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC))
{
    struct stat info
    {
    };
    if (FHandle < 0 || ::fstat(FHandle, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    FSize = static_cast<std::int64_t>(info.st_size);
    FOpen = true;
}

TSmartPDFFileSource::~TSmartPDFFileSource()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

std::string TSmartPDFFileSource::Read(std::int64_t offset, std::int64_t count)
{
    if (!FOpen || offset < 0 || count <= 0 || offset >= FSize)
        return {};
    count = std::min(count, FSize - offset);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::size_t done = 0;
    // Each pass reads at least one byte or ends: bounded by count.
    while (done < bytes.size()) {
        const ssize_t n = ::pread(FHandle, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::string TSmartPDFMemorySource::Read(std::int64_t offset, std::int64_t count)
{
    const auto size = static_cast<std::int64_t>(FBytes.size());
    if (offset < 0 || count <= 0 || offset >= size)
        return {};
    count = std::min(count, size - offset);
    return std::string(
        FBytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
}

void TSortedNumberList::Sort()
{
    std::sort(FValues.begin(), FValues.end());
}

std::int64_t TSortedNumberList::NextAbove(std::int64_t value) const noexcept
{
    if (FValues.empty())
        return 0;
    const auto it = std::upper_bound(FValues.begin(), FValues.end(), value);
    return it != FValues.end() ? *it : FValues.back();
}

TSmartPDFReader::TSmartPDFReader(TSmartPDFSource& source) : Source(source)
{
    Store.OnResolveReference = [this](TPDFStructure*, std::int32_t number, std::int32_t) {
        return ReadObject(number);
    };
    OpenWithSections();
    // The catalog or page tree root of an encrypted file may sit in an object stream that only
    // a password decrypts: such a tree is judged by the facts, after the password.
    if (State == StateReadable) {
        bool hidden = false;
        if (IsEncrypted) {
            const TPDFIndRef* root = FindTrailerReference("Root");
            const TPDFDictionary* catalog = FindTrailerDictionary("Root");
            TPDFObject* pages = catalog != nullptr ? catalog->GetValue("Pages", false) : nullptr;
            hidden = (root != nullptr && IsCompressed(root->RefObjectNumber)) ||
                     (pages != nullptr && pages->AsIndRef() != nullptr &&
                      IsCompressed(pages->AsIndRef()->RefObjectNumber));
        }
        if (hidden || HasReachablePage())
            return;
    }
    // The sections give no usable document: rebuild the entries from the objects, as the full
    // loader does; when that finds nothing either, the sections' reading stands.
    if (Reconstruct())
        return;
    Reset();
    OpenWithSections();
}

TSmartPDFReader::~TSmartPDFReader() = default;

void TSmartPDFReader::OpenWithSections()
{
    const bool walked = Open();
    // The full loader's second attempt: a file with bytes before its header counts its offsets
    // from the header. It tries again when the first reading finds no page tree either, which
    // is what offsets counted from the wrong byte give; that is checked only when the header
    // is not at the first byte, so that sound files read no more than they need.
    std::int64_t header = -1;
    if (!walked) {
        const std::int64_t size = Source.Size();
        for (std::int64_t at = 1; at < size; at += ScanChunk) {
            const std::string chunk = Source.Read(at, ScanChunk + 4);
            const std::size_t found = chunk.find("%PDF-");
            if (found != std::string::npos) {
                header = at + static_cast<std::int64_t>(found);
                break;
            }
        }
    } else if (FHeaderPosition > 0 && !HasPageTreeRoot()) {
        header = FHeaderPosition;
    }
    if (header <= 0)
        return;
    Reset();
    FBase = header;
    if (Open() || !walked)
        return;
    // Counting from the header reads nothing: the first reading stands.
    Reset();
    FBase = 0;
    Open();
}

bool TSmartPDFReader::HasReachablePage()
{
    TPDFDictionary* catalog = FindTrailerDictionary("Root");
    TPDFDictionary* root = catalog != nullptr ? catalog->GetDictionary("Pages") : nullptr;
    return !CollectPageLeaves(root, 1).Pages.empty();
}

bool TSmartPDFReader::Reconstruct()
{
    Reset();
    const std::int64_t size = Source.Size();
    if (size <= 0 || size >= MaxFileSize)
        return false;
    FFileBytes = Source.Read(0, size);
    FScan = std::make_unique<TFileScan>(ScanFile(FFileBytes));
    if (FScan->Objects.empty()) {
        Reset();
        return false;
    }
    if (!ReadPDFHeader(std::string_view(FFileBytes).substr(0, 1100), Version))
        Version.clear();
    // Scanned boundaries number at most one per seven bytes of the file.
    for (const std::int64_t at : FScan->Boundaries)
        Boundaries.Add(at);
    Boundaries.Sort();
    std::unordered_map<std::int32_t, std::int64_t> definedAt;
    for (const auto& object : FScan->Objects) {
        FEntries[object.Number] = {object.Number, object.Offset, object.Generation, 'n'};
        definedAt[object.Number] = object.Offset;
        FSlotCount = std::max<std::int64_t>(FSlotCount, std::int64_t{object.Number} + 1);
    }
    const TReadByNumber read = [this](std::int32_t number) { return ReadObject(number); };
    std::vector<TPDFDictionary*> trailers = ScannedTrailers(FFileBytes, *FScan, Store, read);
    const bool encrypted = std::any_of(trailers.begin(), trailers.end(), [](auto* trailer) {
        return trailer->IndexOfKey("Encrypt") >= 0;
    });
    // Object-stream members, each defined where its stream is; the last definition wins. An
    // encrypted file's object streams need a key that only the facts learn.
    std::vector<std::pair<std::int32_t, std::int64_t>> members;
    for (const auto& object : FScan->Objects) {
        if (encrypted || !ObjectTextHas(FFileBytes, object, "/ObjStm"))
            continue;
        TPDFObject* holder = ReadObject(object.Number);
        for (const auto& [number, index] :
             ObjectStreamMembers(holder != nullptr ? holder->AsStream() : nullptr)) {
            if (number == object.Number || FEntries.size() >= MaxRecordedEntries)
                continue;
            auto [it, added] = definedAt.try_emplace(number, object.Offset);
            if (!added && it->second > object.Offset)
                continue;
            it->second = object.Offset;
            FEntries[number] = {number, object.Number, index, 'c'};
            FSlotCount = std::max<std::int64_t>(FSlotCount, std::int64_t{number} + 1);
            members.emplace_back(number, object.Offset);
        }
    }
    // Objects read before the members were known may be older definitions.
    FObjectCache.clear();
    FDecodedObjectStreams.clear();

    // The catalog is the newest object of /Type /Catalog, else what a trailer's /Root names,
    // as in the full loader.
    TPDFDictionary* chosen = nullptr;
    if (const std::int32_t catalog = ScannedCatalog(FFileBytes, *FScan, members, read)) {
        chosen = Store.NewDictionary();
        if (!trailers.empty())
            chosen->AssignFrom(*trailers.front());
        const TSmartPDFEntry* entry = Entry(catalog);
        const std::int64_t generation = entry->Type == 'c' ? 0 : entry->Third;
        chosen->SetValue("Root",
                         Store.NewReference(catalog, static_cast<std::int32_t>(generation)));
    } else {
        for (TPDFDictionary* trailer : trailers) {
            if (IsUsableCatalog(Store.ResolveObject(trailer->GetValue("Root", false)))) {
                chosen = trailer;
                break;
            }
        }
    }
    if (chosen == nullptr)
        chosen = trailers.empty() ? Store.NewDictionary() : trailers.front();
    Trailers = {chosen};
    Trailer = chosen;
    IsEncrypted = Trailer->IndexOfKey("Encrypt") >= 0;
    Reconstructed = true;
    if (!HasReachablePage() && ScannedPageObjectNumbers().empty()) {
        Reset();
        return false;
    }
    State = StateReadable;
    return true;
}

std::vector<std::int32_t> TSmartPDFReader::ScannedPageObjectNumbers()
{
    if (!Reconstructed || FScan == nullptr)
        return {};
    return ScannedPageObjects(FFileBytes, *FScan,
                              [this](std::int32_t number) { return ReadObject(number); });
}

bool TSmartPDFReader::HasPageTreeRoot()
{
    TPDFDictionary* catalog = FindTrailerDictionary("Root");
    return catalog != nullptr && catalog->GetDictionary("Pages") != nullptr;
}

void TSmartPDFReader::Reset()
{
    FObjectCache.clear();
    FDecodedObjectStreams.clear();
    FReading.clear();
    Store.ClearStore();
    State = StateNoXRef;
    Version.clear();
    StartXRef = 0;
    Trailers.clear();
    Trailer = nullptr;
    IsEncrypted = false;
    IsXRefStream = false;
    Boundaries.Clear();
    FEntries.clear();
    FSlotCount = 0;
    FVisitedSections.clear();
    FSectionDepth = 0;
    Reconstructed = false;
    FFileBytes.clear();
    FScan.reset();
    FBase = 0;
}

std::int64_t TSmartPDFReader::FileSize() const noexcept
{
    return std::max<std::int64_t>(Source.Size() - FBase, 0);
}

std::string TSmartPDFReader::ReadAt(std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count <= 0)
        return {};
    return Source.Read(FBase + offset, count);
}

bool TSmartPDFReader::Open()
{
    // The header rule looks at 1024 bytes and a few beyond a marker near their end.
    const std::string head = ReadAt(0, 1100);
    const std::size_t marker = head.substr(0, 1024).find("%PDF-");
    FHeaderPosition = marker != std::string::npos ? static_cast<std::int64_t>(marker) : -1;
    if (!ReadPDFHeader(head, Version)) {
        State = StateNoHeader;
        return false;
    }
    State = StateNoXRef;
    const std::int64_t size = FileSize();
    if (size >= MaxFileSize)
        return false;
    // The markers are near the end: widen the tail only when they are not found in it. The
    // offset is text, so any tail holding both markers gives the whole file's answer.
    StartXRef = 0;
    try {
        for (std::int64_t tail = 4096;; tail *= 16) {
            tail = std::min(tail, size);
            StartXRef = FindStartXRef(ReadAt(size - tail, tail));
            if (StartXRef > 0 || tail >= size)
                break;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        StartXRef = 0;
    }
    const bool walked = StartXRef > 0 && ReadSection(StartXRef);
    RepairTableNumberedFromOne();
    Boundaries.Sort();
    if (!walked || Trailers.empty())
        return false;
    Trailer = Trailers.front();
    IsEncrypted = Trailer->IndexOfKey("Encrypt") >= 0;
    State = StateReadable;
    return true;
}

std::int64_t TSmartPDFReader::FindForward(std::int64_t from, std::string_view marker)
{
    const std::int64_t size = FileSize();
    const auto overlap = static_cast<std::int64_t>(marker.size()) - 1;
    // Each step moves at least one chunk on, so the scan ends with the file.
    for (std::int64_t at = std::max<std::int64_t>(from, 0); at < size; at += ScanChunk) {
        const std::string chunk = ReadAt(at, ScanChunk + overlap);
        const std::size_t found = chunk.find(marker);
        if (found != std::string::npos)
            return at + static_cast<std::int64_t>(found);
    }
    return -1;
}

void TSmartPDFReader::Record(std::int64_t objectNumber, char type, std::int64_t second,
                             std::int64_t third)
{
    if (type == 'n' && Boundaries.Count() < MaxRecordedEntries)
        Boundaries.Add(second);
    // Slot 0 is never set, so object 0 cannot be read; the first entry read for a number wins
    // whatever its type, so a newer free entry hides older definitions.
    if (objectNumber <= 0 || objectNumber > std::numeric_limits<std::int32_t>::max() ||
        FEntries.size() >= MaxRecordedEntries)
        return;
    const auto number = static_cast<std::int32_t>(objectNumber);
    FEntries.try_emplace(number, TSmartPDFEntry{number, second, third, type});
}

bool TSmartPDFReader::ReadSection(std::int64_t offset)
{
    if (offset < 0)
        return false;
    // A section met again ends its branch; the entries already recorded stand.
    if (!FVisitedSections.insert(offset).second)
        return true;
    if (FSectionDepth >= MaxSectionDepth)
        return true;
    if (Boundaries.Count() < MaxRecordedEntries)
        Boundaries.Add(offset);
    const std::int64_t windowStart = std::max<std::int64_t>(offset - 10, 0);
    const std::string window = ReadAt(windowStart, 30);
    std::size_t xref = window.find("xref");
    const std::size_t txref = window.find("txref");
    const std::size_t dict = window.find("<<");
    if (txref != std::string::npos && dict == std::string::npos) {
        // The first "xref" belongs to "startxref".
        xref = window.find("xref", txref + 5);
    }
    const bool emptyTable = window.find("xref\n0 0") != std::string::npos;
    ++FSectionDepth;
    bool ok = false;
    if (xref != std::string::npos && (dict == std::string::npos || dict < xref || emptyTable))
        ok = ReadTable(windowStart + static_cast<std::int64_t>(xref) + 4);
    else if (dict != std::string::npos)
        ok = ReadXRefStream(windowStart + static_cast<std::int64_t>(dict));
    --FSectionDepth;
    return ok;
}

bool TSmartPDFReader::ReadTable(std::int64_t position)
{
    const std::int64_t size = FileSize();
    // Every subsection moves the position forward by at least its header, so the loop ends
    // with the file.
    while (position < size) {
        std::string head = ReadAt(position, 20);
        if (head.substr(0, 3).find('%') != std::string::npos ||
            head.find("trailer") != std::string::npos)
            break;
        if (!IsDigit(head[0])) {
            const std::size_t digit = head.find_first_of("0123456789");
            if (digit == std::string::npos)
                break;
            position += static_cast<std::int64_t>(digit);
            head = ReadAt(position, 20);
        }
        std::size_t k = 0;
        while (k < head.size() && IsDigit(head[k]))
            ++k;
        const std::string_view firstText = std::string_view(head).substr(0, k);
        while (k < head.size() && !IsDigit(head[k]))
            ++k;
        const std::size_t countStart = k;
        while (k < head.size() && IsDigit(head[k]))
            ++k;
        const std::string_view countText =
            std::string_view(head).substr(countStart, k - countStart);
        if (countText.empty() || k >= head.size() ||
            !(head[k] == '\n' || head[k] == '\r' || head[k] == ' '))
            break;
        position += static_cast<std::int64_t>(k) + 1;
        // Up to the first entry, which starts with a digit or "-".
        while (position < size) {
            const std::string chunk = ReadAt(position, 256);
            const std::size_t at = chunk.find_first_of("0123456789-");
            if (at != std::string::npos) {
                position += static_cast<std::int64_t>(at);
                break;
            }
            position += static_cast<std::int64_t>(chunk.size());
        }
        std::int64_t first = ToInt64(firstText, -1);
        std::int64_t count = ToInt64(countText, 0);
        if (first < 0 || count <= 0)
            break;
        // Numbers beyond 32 bits are never recorded; the cap only keeps the sums in range.
        first = std::min<std::int64_t>(first, std::int64_t{1} << 32);
        // More entries than bytes cannot exist; the positions below then lie past the end
        // either way.
        count = std::min(count, size + 1);
        // Entries of 19, 20 or 21 bytes (an 18-byte body and its line end) are all read, as by
        // the full loader; 21 bytes per entry is the most the block needs.
        const std::string block = ReadAt(position, std::min(count * 21, size - position));
        FSlotCount = std::max(FSlotCount, first + count);
        std::size_t p = 0;
        std::int64_t n = 0;
        // One entry per step, each at least 18 bytes of the block.
        for (; n < count && p + 18 <= block.size(); ++n) {
            const std::string_view entry = std::string_view(block).substr(p, 18);
            // A count larger than the entries present stops at the trailer keyword.
            if (entry.starts_with("trailer"))
                break;
            const std::int64_t offset = ToInt64(entry.substr(0, 10), 0);
            const std::int64_t generation = ToInt64(entry.substr(11, 5), 0);
            Record(first + n, entry[17], offset, generation);
            p += 18;
            while (p < block.size() && (block[p] == ' ' || block[p] == '\n' || block[p] == '\r'))
                ++p;
        }
        position += static_cast<std::int64_t>(p);
        if (n < count)
            break;
    }
    return ReadTableTrailer(position);
}

bool TSmartPDFReader::ReadTableTrailer(std::int64_t position)
{
    const std::int64_t found = FindForward(position, "trailer");
    position = found >= 0 ? found : std::max<std::int64_t>(position, FileSize() - 6);
    std::string text = ReadAt(position, 2048);
    const std::size_t open = text.find("<<");
    if (open == std::string::npos || text.find(">>") == std::string::npos)
        return false;
    text.erase(0, open);
    // Drop at least one byte, then up to the last ">>".
    do {
        text.pop_back();
    } while (!text.empty() && !text.ends_with(">>"));
    if (!text.starts_with("<<") || !text.ends_with(">>"))
        return false;
    TPDFDictionary* trailer = Store.ParseObject(text)->AsDictionary();
    if (trailer == nullptr)
        return false;
    Trailers.push_back(trailer);
    // /Prev 0 or below names no section (the header is at 0): read as no /Prev, as the full
    // loader does.
    std::int64_t prev = 0;
    if (DirectNumber(trailer, "Prev", prev) && prev > 0)
        return ReadSection(prev);
    return true;
}

bool TSmartPDFReader::ReadXRefStream(std::int64_t position)
{
    const std::string text = ReadAt(position, 1024);
    TPDFDictionary* dict = Store.ParseObject(text)->AsDictionary();
    if (dict == nullptr)
        return false;
    TPDFObject* type = dict->GetValue("Type", false);
    if (type == nullptr || type->AsName() == nullptr || type->AsName()->Value != "XRef")
        return false;
    IsXRefStream = true;
    Trailers.push_back(dict);
    std::int64_t size = 0;
    if (!DirectNumber(dict, "Size", size))
        return false;

    std::vector<std::pair<std::int64_t, std::int64_t>> groups;
    TPDFObject* index = dict->GetValue("Index", false);
    if (index != nullptr && index->AsArray() != nullptr) {
        TPDFArray* items = index->AsArray();
        for (int k = 0; k + 1 < items->Count(); k += 2)
            groups.emplace_back(NumberOrZero(items->Items(k)), NumberOrZero(items->Items(k + 1)));
    } else {
        groups.emplace_back(0, size);
    }
    std::int64_t prev = 0;
    if (!DirectNumber(dict, "Prev", prev))
        prev = 0;

    int widths[3] = {0, 0, 0};
    bool widthsOk = false;
    TPDFObject* w = dict->GetValue("W", false);
    if (w != nullptr && w->AsArray() != nullptr && w->AsArray()->Count() >= 3) {
        widthsOk = true;
        for (int k = 0; k < 3; ++k) {
            widths[k] = static_cast<int>(NumberOrZero(w->AsArray()->Items(k)));
            // Widths outside 0..8 read no entries, as in the full loader, so that a file the
            // facts accept is one the converter can open.
            if (widths[k] < 0 || widths[k] > 8)
                widthsOk = false;
        }
    }

    std::int64_t length = 0;
    std::size_t at = text.find("stream");
    bool dataOk = widthsOk && at != std::string::npos && DirectNumber(dict, "Length", length);
    if (dataOk) {
        at += 6;
        while (at < text.size() &&
               (text[at] == 0 || text[at] == 9 || text[at] == 12 || text[at] == 32))
            ++at;
        if (at < text.size() && text[at] == '\r') {
            ++at;
            if (at < text.size() && text[at] == '\n')
                ++at;
        } else if (at < text.size() && text[at] == '\n') {
            ++at;
        } else {
            dataOk = false;
        }
    }
    if (dataOk) {
        TPDFStream* stream =
            Store.NewStream(dict, ReadAt(position + static_cast<std::int64_t>(at), length));
        const std::string decoded = stream->GetDecodedData();
        const auto entrySize = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
        std::size_t p = 0;
        auto field = [&](int width) -> std::int64_t {
            std::uint64_t value = 0;
            for (int b = 0; b < width; ++b)
                value = (value << 8) | static_cast<unsigned char>(decoded[p++]);
            // Eight-byte values above the signed range are damaged: past any file.
            return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? -1
                       : static_cast<std::int64_t>(value);
        };
        const std::int64_t fileSize = FileSize();
        for (const auto& [first, count] : groups) {
            if (count > 0)
                FSlotCount = std::max(FSlotCount, first + count);
            // Every entry takes at least one byte of the decoded data, which ends the loop.
            for (std::int64_t n = 0; n < count; ++n) {
                if (entrySize == 0 || p + entrySize > decoded.size())
                    break;
                const std::int64_t kind = widths[0] == 0 ? 1 : field(widths[0]);
                const std::int64_t second = field(widths[1]);
                const std::int64_t third = field(widths[2]);
                if (kind == 0)
                    Record(first + n, 'f', second, third);
                else if (kind == 1 && second >= 0 && second < fileSize)
                    Record(first + n, 'n', second, third);
                else if (kind == 2)
                    Record(first + n, 'c', second, third);
            }
        }
    }
    if (prev > 0)
        return ReadSection(prev);
    return true;
}

void TSmartPDFReader::RepairTableNumberedFromOne()
{
    // A table whose first subsection says 1 instead of 0: the free-list head sits in slot 1
    // and object 1 is found at the offset given for object 2.
    if (FSlotCount < 3)
        return;
    const TSmartPDFEntry* head = Entry(1);
    const TSmartPDFEntry* second = Entry(2);
    if (head == nullptr || second == nullptr || head->Second != 0 || head->Third != 65535)
        return;
    if (ReadAt(second->Second, 7) != "1 0 obj")
        return;
    std::map<std::int32_t, TSmartPDFEntry> shifted;
    for (const auto& [number, entry] : FEntries) {
        if (number < 2)
            continue;
        TSmartPDFEntry moved = entry;
        moved.ObjectNumber = number - 1;
        shifted.emplace(number - 1, moved);
    }
    if (FSlotCount - 1 <= std::numeric_limits<std::int32_t>::max()) {
        const auto last = static_cast<std::int32_t>(FSlotCount - 1);
        if (const TSmartPDFEntry* kept = Entry(last))
            shifted[last] = *kept;
    }
    FEntries.swap(shifted);
}

} // namespace vintrel
