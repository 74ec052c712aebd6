// The on-demand reader's objects: read from their offset up to the next known offset, or out
// of a prepared object stream (ISO 32000-1 7.5.7), through a small cache.
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <algorithm>
#include <limits>

namespace vintrel {

namespace {

// Reading an object reads at most its object stream and a /Length object in turn; deeper
// chains come only from damaged files and would exhaust the stack.
constexpr std::size_t MaxReadDepth = 32;

// Erases the number from the in-progress set however the read ends.
class TReadingGuard
{
public:
    TReadingGuard(std::unordered_set<std::int32_t>& reading, std::int32_t number)
        : FReading(reading), FNumber(number)
    {
        FReading.insert(number);
    }
    ~TReadingGuard() { FReading.erase(FNumber); }
    TReadingGuard(const TReadingGuard&) = delete;
    TReadingGuard& operator=(const TReadingGuard&) = delete;

private:
    std::unordered_set<std::int32_t>& FReading;
    std::int32_t FNumber;
};

bool DirectInteger(const TPDFDictionary* dict, std::string_view key, std::int64_t& value)
{
    TPDFObject* object = dict->GetValue(key, false);
    if (object == nullptr || object->Kind() != TPDFObjectKind::Numeric)
        return false;
    value = static_cast<TPDFNumeric*>(object)->AsInteger();
    return true;
}

} // namespace

const TSmartPDFEntry* TSmartPDFReader::Entry(std::int32_t objectNumber) const
{
    const auto it = FEntries.find(objectNumber);
    return it != FEntries.end() ? &it->second : nullptr;
}

std::size_t TSmartPDFReader::InUseEntryCount() const noexcept
{
    return static_cast<std::size_t>(
        std::count_if(FEntries.begin(), FEntries.end(),
                      [](const auto& slot) { return slot.second.Type != 'f'; }));
}

bool TSmartPDFReader::IsCompressed(std::int32_t objectNumber) const
{
    const TSmartPDFEntry* entry = Entry(objectNumber);
    return entry != nullptr && entry->Type == 'c';
}

TPDFObject* TSmartPDFReader::ReadObject(std::int32_t objectNumber)
{
    // A lookup does not make a pair younger; a pair without object is never served.
    for (const auto& [number, object] : FObjectCache) {
        if (number == objectNumber && object != nullptr)
            return object;
    }
    // A /Length that refers to its own object, or an object stream listed as compressed in
    // itself, asks for an object that is being read: it gives none.
    if (FReading.count(objectNumber) != 0 || FReading.size() >= MaxReadDepth)
        return nullptr;
    TPDFObject* result = nullptr;
    {
        TReadingGuard guard(FReading, objectNumber);
        result = LoadObject(objectNumber);
    }
    if (FObjectCache.size() >= CacheCapacity)
        FObjectCache.pop_front();
    FObjectCache.emplace_back(objectNumber, result);
    return result;
}

TPDFObject* TSmartPDFReader::LoadObject(std::int32_t objectNumber)
{
    const TSmartPDFEntry* entry = Entry(objectNumber);
    if (entry == nullptr || entry->Type == 'f')
        return nullptr;
    std::size_t start = 0;
    const std::string bytes =
        entry->Type == 'c' ? CompressedObjectText(*entry) : ObjectText(*entry, start);
    const std::string_view text = std::string_view(bytes).substr(start);
    if (text.empty())
        return nullptr;
    TPDFDictionary* dictionary = nullptr;
    std::size_t dataStart = 0;
    std::size_t dataLength = 0;
    TPDFObject* result = nullptr;
    if (FindStreamData(Store, text, dictionary, dataStart, dataLength,
                       [this](TPDFObject* ref) { return Store.ResolveObject(ref); })) {
        // The dictionary stays as read, /Length included, also where the data was extended.
        result = Store.NewStream(dictionary, std::string(text.substr(dataStart, dataLength)));
    } else if (dictionary != nullptr) {
        result = dictionary;
    } else {
        result = Store.ParseObject(text);
    }
    if (result->Kind() == TPDFObjectKind::Null)
        return nullptr;
    const std::int64_t generation = entry->Type == 'c' ? 0 : entry->Third;
    result->MarkIndirect(objectNumber,
                         static_cast<std::int32_t>(std::clamp<std::int64_t>(generation, 0, 65535)));
    return result;
}

std::string TSmartPDFReader::ObjectText(const TSmartPDFEntry& entry, std::size_t& start)
{
    const std::int64_t offset = entry.Second;
    const std::int64_t next = Boundaries.NextAbove(offset);
    const std::int64_t end = next > offset + 1 ? next : FileSize();
    std::string bytes = ReadAt(offset, end - offset);
    // The numbers written before "obj" are not compared with the entry.
    const std::size_t keyword = bytes.find("obj");
    if (keyword == std::string::npos)
        return {};
    start = keyword + 3;
    return bytes;
}

TPDFStream* TSmartPDFReader::PreparedObjectStream(std::int32_t streamNumber)
{
    for (const auto& [number, stream] : FDecodedObjectStreams) {
        if (number == streamNumber)
            return stream;
    }
    TPDFObject* object = ReadObject(streamNumber);
    TPDFStream* stream = object != nullptr ? object->AsStream() : nullptr;
    if (stream == nullptr)
        return nullptr;
    // Prepared once, in place: decrypted, then stored decoded. Decoding it before its key is
    // known would lose its objects for the life of the reader.
    if (IsEncrypted && (!OnDecryptObjectStream || !OnDecryptObjectStream(streamNumber, stream)))
        return nullptr;
    FDecodedObjectStreams.emplace_back(streamNumber, stream);
    const std::string decoded = stream->GetDecodedData();
    stream->SetData(decoded, false);
    return stream;
}

std::string TSmartPDFReader::CompressedObjectText(const TSmartPDFEntry& entry)
{
    if (entry.Second <= 0 || entry.Second > std::numeric_limits<std::int32_t>::max())
        return {};
    TPDFStream* stream = PreparedObjectStream(static_cast<std::int32_t>(entry.Second));
    if (stream == nullptr)
        return {};
    const TPDFDictionary* dict = stream->Dictionary;
    TPDFObject* type = dict->GetValue("Type", true);
    if (type == nullptr || type->AsName() == nullptr || type->AsName()->Value != "ObjStm")
        return {};
    std::int64_t count = 0;
    std::int64_t first = 0;
    const std::int64_t index = entry.Third;
    if (!DirectInteger(dict, "N", count) || !DirectInteger(dict, "First", first) || index < 0 ||
        count <= index)
        return {};
    const std::string& data = stream->RawData;
    const auto dataSize = static_cast<std::int64_t>(data.size());
    const std::int64_t headerSize = std::clamp<std::int64_t>(first, 0, dataSize);
    TPDFStructure scratch;
    TPDFArray* table =
        scratch.ParseObject("[ " + data.substr(0, static_cast<std::size_t>(headerSize)) + " ]")
            ->AsArray();
    if (table == nullptr || table->Count() < 2 * count)
        return {};
    auto number = [&](std::int64_t at) -> std::int64_t {
        TPDFObject* item = table->Items(static_cast<int>(at));
        return item != nullptr && item->Kind() == TPDFObjectKind::Numeric
                   ? static_cast<TPDFNumeric*>(item)->AsInteger()
                   : 0;
    };
    if (number(2 * index) != entry.ObjectNumber)
        return {};
    const std::int64_t start = std::clamp<std::int64_t>(first + number(2 * index + 1), 0, dataSize);
    const std::int64_t end =
        index == count - 1
            ? dataSize
            : std::clamp<std::int64_t>(first + number(2 * index + 3), start, dataSize);
    return data.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

TPDFDictionary* TSmartPDFReader::FindTrailerDictionary(std::string_view key)
{
    if (Trailer == nullptr)
        return nullptr;
    TPDFObject* value = Store.ResolveObject(Trailer->GetValue(key, false));
    // Older trailers answer only when the newest one gives nothing.
    for (std::size_t k = 0; value == nullptr && k < Trailers.size(); ++k)
        value = Store.ResolveObject(Trailers[k]->GetValue(key, false));
    return value != nullptr ? value->AsDictionary() : nullptr;
}

TPDFIndRef* TSmartPDFReader::FindTrailerReference(std::string_view key)
{
    if (Trailer == nullptr)
        return nullptr;
    TPDFObject* value = Trailer->GetValue(key, false);
    for (std::size_t k = 0; value == nullptr && k < Trailers.size(); ++k)
        value = Trailers[k]->GetValue(key, false);
    return value != nullptr ? value->AsIndRef() : nullptr;
}

} // namespace vintrel
