// The full loader: a whole PDF file in memory, its cross-reference data, and its objects
// loaded lazily by number.
#pragma once

#include "vintrel/reader/Containers.h"
#include "vintrel/reader/PDFEncryption.h"
#include "vintrel/reader/PDFObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vintrel {

class TPDFDocument;
class TPDFPageTree;
class TPDFEncryption;

// Password sentinel meaning "no password was handed in".
inline constexpr std::string_view NoPasswordMarker = "%%BXFXBYMIGFZCVGHUGZNZKCKGY%%";

// Files of 2 GiB and more are refused: offsets in cross-reference data are 32-bit.
inline constexpr std::int64_t MaxFileSize = std::int64_t{2147483647};

struct TPDFXRefEntry
{
    std::int32_t ObjectNumber = 0;
    std::int32_t Generation = 0;
    std::int64_t Offset = 0;
    bool InUse = true;
    std::int32_t StreamObjectNumber = 0;
    std::int32_t IndexInStream = 0;
    bool Compressed = false;
};

class TPDFIndObj
{
public:
    TPDFDocument* Document = nullptr;
    std::int32_t ObjectNumber = 0;
    std::int32_t GenerationNumber = 0;
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
    bool Compressed = false;
    std::int32_t StreamObjectNumber = 0;
    std::int32_t IndexInStream = 0;
    bool Loaded = false;
    TPDFObject* Object = nullptr;
    bool Decrypted = false;
};

class TPDFObjectStream final : public TPDFLinkedData
{
public:
    std::string DecodedData;
    TPDFArray* OffsetTable = nullptr;
    std::int32_t First = 0;
    std::int32_t Count = 0;
};

// Walks cross-reference sections (tables, streams, hybrids, /Prev chains) and reports them.
class TPDFXRefReader
{
public:
    explicit TPDFXRefReader(std::string_view source) : FSource(source) {}

    std::function<void(std::int32_t objectNumber, std::int64_t second, char type,
                       std::int64_t third)>
        OnEntry;
    std::function<void(const std::string& trailerText)> OnTrailer;
    std::function<void(std::int64_t sectionOffset)> OnSection;

    bool ReadSection(std::int64_t offset);
    bool IsHybrid = false;

private:
    bool ReadTable(std::int64_t position);
    bool ReadStream(std::int64_t position);
    bool FollowTrailer(TPDFDictionary* trailer, bool allowXRefStm);
    std::string_view Slice(std::int64_t offset, std::int64_t length) const noexcept;

    std::string_view FSource;
    std::unordered_set<std::int64_t> FVisited;
    int FDepth = 0;
};

// Header rule shared by both readers: the version text, or false when there is no header.
bool ReadPDFHeader(std::string_view fileText, std::string& version);
// Offset named by the last startxref, 0 when none.
std::int64_t FindStartXRef(std::string_view fileText);
// Finds the data of a stream whose dictionary starts the object text. resolveLength resolves a
// /Length reference. Returns false when no stream follows.
bool FindStreamData(TPDFStructure& store, std::string_view objectText, TPDFDictionary*& dictionary,
                    std::size_t& dataStart, std::size_t& dataLength,
                    const std::function<TPDFObject*(TPDFObject*)>& resolveLength);

class TPDFDocument
{
public:
    TPDFDocument();
    ~TPDFDocument();
    TPDFDocument(const TPDFDocument&) = delete;
    TPDFDocument& operator=(const TPDFDocument&) = delete;

    bool OpenFromFile(const std::string& fileName);
    bool OpenFromString(std::string bytes);
    // Opens bytes that other documents may read at the same time (one file opened by several
    // workers is held once); they are never changed.
    bool OpenFromShared(std::shared_ptr<const std::string> bytes);
    void Clear();

    TPDFIndObj* FindIndirectObject(std::int32_t objectNumber);
    TPDFObject* GetObject(TPDFIndObj* indObj);
    // The object with that number, loaded; nullptr when unknown.
    TPDFObject* GetObjectByNumber(std::int32_t objectNumber);
    // An object not loaded yet, parsed from its text straight into another store, unmarked and
    // with this document's reference numbers (the page import copies this way instead of
    // loading here and copying). nullptr when it is unknown, loaded already, or encrypted.
    TPDFObject* ParseObjectInto(std::int32_t objectNumber, TPDFStructure& store);
    TPDFIndObj* NewIndirectObject(TPDFObject* object);
    // The catalog dictionary, or nullptr.
    TPDFDictionary* Catalog();
    // The trailer's /Root; a new empty catalog is registered when it is not a dictionary.
    TPDFDictionary* GetCatalog();
    // /Pages of the catalog when it is a dictionary.
    TPDFDictionary* GetPagesRoot();
    // The trailer's /Info; created as a new indirect object when it is not a dictionary.
    TPDFDictionary* GetInfo();
    // Writes a UTF-8 text into the information dictionary (nothing while still encrypted).
    void SetInfoText(std::string_view key, std::string_view utf8);
    int TotalPages();
    int CurrentPageRotation();
    // Empties the document and builds a one-page 612 x 792 document, version 1.4.
    bool NewBlankDocument();

    // Security (standard handler).
    int EncryptionState();
    void ReadEncryption();
    bool AcceptPassword(std::string_view password);
    void DecryptObject(TPDFIndObj* indObj);
    void DecryptAll();
    bool RemoveEncryption();
    TPDFEncryption* Encryption() const noexcept { return FEncryption.get(); }

    // Editing, page import and writing (PDFDocumentEditing.cpp, PDFImport.cpp, PDFWriter.cpp).
    // Multiples of 90 only: replaces /Rotate of the current page.
    bool SetRotation(int angle);
    // Flate-compresses every page's content streams that are not Flate data already; the
    // handler gets the percentage done after each page.
    void PackContent(const std::function<void(int percent)>& progress = {});
    // Removes /UR and /UR3 from the catalog's /Perms (and /Perms once empty); false without it.
    bool DropUsageRights();
    // Appends the pages named by the page-range text, with everything they use, from source;
    // false when the text names no page, or when a named page cannot be found (this document
    // unchanged; unreadablePage, when given, gets its number).
    bool ImportPages(TPDFDocument& source, std::string_view pageRange,
                     int* unreadablePage = nullptr);
    // Appends the document as a PDF file with a classic cross-reference table; false when
    // writing raised (the text may then hold a partial file).
    bool WriteToStream(std::string& out);
    // Empty on failure.
    std::string WriteToString();
    // Writes beside the file under a temporary name and renames it over the file, so a failed
    // write leaves an existing file as it was. UTF-8 name; false when it cannot be written.
    bool WriteToFile(const std::string& fileName);
    // The current local time as a PDF date (ISO 32000-1 7.9.4).
    static std::string PDFDateNow();

    // The file's bytes as read (FileBytes owns them); a view, so that documents opened from one
    // file can share them.
    std::string_view FileText;
    std::shared_ptr<const std::string> FileBytes;
    std::int64_t FileSize = 0;
    std::string Version;
    TPDFStructure Store;
    TPDFDictionary* Trailer = nullptr;
    TVTLSortedUniqueIntegerList SeenObjectNumbers;
    std::vector<TPDFXRefEntry> XRefEntries;
    std::vector<std::int64_t> SectionOffsets;
    std::vector<std::unique_ptr<TPDFIndObj>> IndirectObjects;
    std::vector<std::int32_t> SortedNumbers;
    std::vector<std::int32_t> SortedPositions;
    std::int32_t HighestObjectNumber = 0;
    std::vector<std::unique_ptr<TPDFObjectStream>> ObjectStreamCaches;
    bool IsLinearized = false;
    bool CatalogMissing = false;
    // The object table was rebuilt by scanning the file: its sections gave no usable document.
    bool Reconstructed = false;
    // Set before opening when an earlier open of the same unchanged file found its page tree
    // sound: the walk over every page that checks /Count is left out (a file opened once per
    // page would otherwise walk all its pages each time).
    bool PageTreeKnownSound = false;
    // After opening: the sections' page tree counted its pages right and needed no repair.
    bool PageTreeSound = false;
    std::string SuppliedPassword{NoPasswordMarker};
    std::unique_ptr<TPDFPageTree> PageTree;

private:
    // requireLeaves: a page tree without a single reachable page counts as a failure, so that
    // the reconstruction gets its chance.
    bool Parse(bool requireLeaves);
    // The writer behind WriteToStream and WriteToFile: with flush, the text written so far is
    // handed on (and out emptied) whenever it grows past a buffer's size, so a large document
    // never stands whole in memory; flush returns false when the bytes could not be stored.
    bool WriteWith(std::string& out, const std::function<bool(std::string&)>& flush);
    bool ParseWithHeaderRetry(bool requireLeaves);
    void ClearKeepingPassword();
    bool Reconstruct();
    // Takes the leaves of the page tree when its /Count is missing or wrong; false when the
    // tree has no reachable page.
    bool RepairPageTree(TPDFDictionary* root);
    void BuildObjectIndex(const std::vector<std::int64_t>& extraBoundaries = {});
    void RebuildSortedIndex();
    // The object's text: a view into the file, or into holder for an object-stream member.
    std::string_view ObjectText(TPDFIndObj& indObj, std::string& holder);
    std::string CompressedObjectText(TPDFIndObj& indObj);
    TPDFObject* LoadObject(TPDFIndObj& indObj);
    TPDFObject* ParseIndirect(TPDFIndObj& indObj, TPDFStructure& store);
    void CheckLinearization();

    std::unique_ptr<TPDFEncryption> FEncryption;
    bool FEncryptionRead = false;
    // Objects being loaded right now: a /Length reference to the object itself, or an object
    // stream listed as compressed in itself, must not recurse.
    std::unordered_set<std::int32_t> FLoading;
};

} // namespace vintrel
