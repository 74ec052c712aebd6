// The on-demand reader: answers questions about a PDF file (is it readable, is it encrypted,
// which objects hold its facts) by reading only the bytes it needs, never the whole file.
//
// It shares the header rule, FindStartXRef and the stream data rule with the full loader
// (PDFDocument.h) but walks the cross-reference data by its own rules, and the two differ on
// purpose: a free entry of a newer section hides older definitions here, /XRefStm is not
// followed, and parsed objects go through a bounded cache. When the sections give no usable
// document, both rebuild the entries by scanning the file alike, so they agree on what opens
// and on the page count.
#pragma once

#include "vintrel/reader/PDFObject.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vintrel {

struct TFileScan;

// Random-access bytes of one file; the reader never owns its source.
class TSmartPDFSource
{
public:
    virtual ~TSmartPDFSource() = default;
    virtual std::int64_t Size() const = 0;
    // Up to count bytes from the offset; fewer at the end, none outside the file.
    virtual std::string Read(std::int64_t offset, std::int64_t count) = 0;
};

// A file opened read-only; IsOpen is false when it could not be opened.
class TSmartPDFFileSource final : public TSmartPDFSource
{
public:
    explicit TSmartPDFFileSource(const std::string& fileName);
    ~TSmartPDFFileSource() override;
    TSmartPDFFileSource(const TSmartPDFFileSource&) = delete;
    TSmartPDFFileSource& operator=(const TSmartPDFFileSource&) = delete;
    bool IsOpen() const noexcept { return FOpen; }
    std::int64_t Size() const override { return FSize; }
    std::string Read(std::int64_t offset, std::int64_t count) override;

private:
    // A descriptor rather than a file stream, which would set up the C++ locale machinery.
    int FHandle = -1;
    std::int64_t FSize = 0;
    bool FOpen = false;
};

// Bytes held by the caller (tests, fuzzing); the view must outlive the source.
class TSmartPDFMemorySource final : public TSmartPDFSource
{
public:
    explicit TSmartPDFMemorySource(std::string_view bytes) noexcept : FBytes(bytes) {}
    std::int64_t Size() const override { return static_cast<std::int64_t>(FBytes.size()); }
    std::string Read(std::int64_t offset, std::int64_t count) override;

private:
    std::string_view FBytes;
};

// Offsets with append, one ascending sort, and NextAbove.
class TSortedNumberList
{
public:
    void Add(std::int64_t value) { FValues.push_back(value); }
    void Sort();
    // The first value above the given one; the last value when there is none; 0 when empty.
    std::int64_t NextAbove(std::int64_t value) const noexcept;
    std::size_t Count() const noexcept { return FValues.size(); }
    void Clear() noexcept { FValues.clear(); }

private:
    std::vector<std::int64_t> FValues;
};

struct TSmartPDFEntry
{
    std::int32_t ObjectNumber = 0;
    // "n": offset; "c": number of the object stream.
    std::int64_t Second = 0;
    // "n": generation; "c": index inside the object stream.
    std::int64_t Third = 0;
    // 'n', 'c', 'f', or for a classic table whatever byte the entry holds there.
    char Type = 0;
};

class TSmartPDFReader
{
public:
    // State values.
    static constexpr int StateReadable = 0;
    static constexpr int StateNoHeader = 1;
    static constexpr int StateNoXRef = 2;
    static constexpr std::size_t CacheCapacity = 100;

    // Reads the header and walks the cross-reference data at once. Exceptions of the walk
    // (memory exhaustion) reach the caller.
    explicit TSmartPDFReader(TSmartPDFSource& source);
    ~TSmartPDFReader();
    TSmartPDFReader(const TSmartPDFReader&) = delete;
    TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

    // The parsed object through the cache, or nullptr.
    TPDFObject* ReadObject(std::int32_t objectNumber);
    TPDFDictionary* FindTrailerDictionary(std::string_view key);
    TPDFIndRef* FindTrailerReference(std::string_view key);
    bool IsCompressed(std::int32_t objectNumber) const;
    // The entry recorded for the number, or nullptr when its slot is unset.
    const TSmartPDFEntry* Entry(std::int32_t objectNumber) const;
    std::size_t EntryCount() const noexcept { return FEntries.size(); }
    // Entries that are not free: the most pages a sound file of this size can hold.
    std::size_t InUseEntryCount() const noexcept;
    // Bytes before "%PDF-" that offsets skip (the full loader's second attempt).
    std::int64_t HeaderOffset() const noexcept { return FBase; }
    std::int64_t FileSize() const noexcept;

    TSmartPDFSource& Source;
    TPDFStructure Store;
    int State = StateNoXRef;
    std::string Version;
    std::int64_t StartXRef = 0;
    std::vector<TPDFDictionary*> Trailers;
    TPDFDictionary* Trailer = nullptr;
    bool IsEncrypted = false;
    bool IsXRefStream = false;
    TSortedNumberList Boundaries;
    // The entries were rebuilt by scanning the whole file: its sections gave no usable
    // document.
    bool Reconstructed = false;
    // After a rebuild: the objects of /Type /Page in file order (for a file without a page tree
    // that can be walked); empty otherwise.
    std::vector<std::int32_t> ScannedPageObjectNumbers();
    // Called before an object stream of an encrypted file is decoded. It decrypts the stream
    // and returns true, or returns false while no key is known: the stream then stays as read
    // and is prepared on a later request, once a password has been accepted.
    std::function<bool(std::int32_t objectNumber, TPDFStream* stream)> OnDecryptObjectStream;

private:
    bool Open();
    void OpenWithSections();
    bool Reconstruct();
    void Reset();
    bool HasPageTreeRoot();
    // The catalog's page tree reaches at least one page.
    bool HasReachablePage();
    std::string ReadAt(std::int64_t offset, std::int64_t count);
    bool ReadSection(std::int64_t offset);
    bool ReadTable(std::int64_t position);
    bool ReadTableTrailer(std::int64_t position);
    bool ReadXRefStream(std::int64_t position);
    void Record(std::int64_t objectNumber, char type, std::int64_t second, std::int64_t third);
    void RepairTableNumberedFromOne();
    std::int64_t FindForward(std::int64_t from, std::string_view marker);
    TPDFObject* LoadObject(std::int32_t objectNumber);
    // The bytes from the entry's offset to the next known one; start is set past "obj".
    std::string ObjectText(const TSmartPDFEntry& entry, std::size_t& start);
    std::string CompressedObjectText(const TSmartPDFEntry& entry);
    TPDFStream* PreparedObjectStream(std::int32_t streamNumber);

    std::int64_t FBase = 0;
    // The whole file and its scan, held only after a rebuild.
    std::string FFileBytes;
    std::unique_ptr<TFileScan> FScan;
    // Where "%PDF-" is in the first 1024 bytes read, -1 when it is not there.
    std::int64_t FHeaderPosition = -1;
    // Sparse: keyed by object number, sized by the entries read, never by numbers in the file.
    std::map<std::int32_t, TSmartPDFEntry> FEntries;
    // One above the highest object number any subsection or pair covered.
    std::int64_t FSlotCount = 0;
    std::unordered_set<std::int64_t> FVisitedSections;
    int FSectionDepth = 0;
    std::deque<std::pair<std::int32_t, TPDFObject*>> FObjectCache;
    std::vector<std::pair<std::int32_t, TPDFStream*>> FDecodedObjectStreams;
    // Objects being read right now: a request for one of them gives none.
    std::unordered_set<std::int32_t> FReading;
};

} // namespace vintrel
