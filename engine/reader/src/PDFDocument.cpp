// The full loader: opening, the object index, lazy loading and object streams (ISO 32000-1
// 7.5).
#include "vintrel/reader/PDFDocument.h"

#include "vintrel/reader/FileBytes.h"
#include "vintrel/reader/PageTree.h"

#include "Reconstruct.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace vintrel {

namespace {

// Loading an object nests at most through its object stream and a /Length object, each of
// which may sit in an object stream of its own. Deeper nesting (objects each stored in the next
// one's object stream) comes only from damaged or hostile files and would exhaust the stack.
constexpr std::size_t MaxLoadDepth = 32;
// Object numbers a rebuilt table holds at most: the largest real files hold a few million.
constexpr std::size_t MaxReconstructedObjects = std::size_t{1} << 23;

} // namespace

// Starts from the state Clear sets up, so a new document already has an empty trailer and a page
// tree with no root.
TPDFDocument::TPDFDocument()
{
    Clear();
}

TPDFDocument::~TPDFDocument() = default;

// Empties every index, cache and the object store, then installs the store's callbacks again:
// references resolve through GetObjectByNumber, and new indirect objects get their numbers from
// NewIndirectObject. The trailer is taken from the store after ClearStore, so it belongs to the
// emptied store. SuppliedPassword is not touched here.
void TPDFDocument::Clear()
{
    PageTreeSound = false;
    PageTree.reset();
    IndirectObjects.clear();
    SortedNumbers.clear();
    SortedPositions.clear();
    ObjectStreamCaches.clear();
    Store.ClearStore();
    Store.OnResolveReference = [this](TPDFStructure*, std::int32_t number, std::int32_t) {
        return GetObjectByNumber(number);
    };
    Store.OnNewIndirectObject = [this](TPDFObject* object, std::int32_t& number,
                                       std::int32_t& generation) {
        TPDFIndObj* added = NewIndirectObject(object);
        number = added->ObjectNumber;
        generation = added->GenerationNumber;
    };
    Trailer = Store.NewDictionary();
    SeenObjectNumbers.Clear();
    XRefEntries.clear();
    SectionOffsets.clear();
    HighestObjectNumber = 0;
    IsLinearized = false;
    CatalogMissing = false;
    Reconstructed = false;
    FEncryption.reset();
    FEncryptionRead = false;
    FLoading.clear();
    PageTree = std::make_unique<TPDFPageTree>(nullptr, this);
}

// Reads at most MaxFileSize bytes; a file that cannot be read opens nothing and returns false.
bool TPDFDocument::OpenFromFile(const std::string& fileName)
{
    std::optional<std::string> bytes =
        ReadFileBytes(fileName, static_cast<std::uint64_t>(MaxFileSize));
    if (!bytes)
        return false;
    return OpenFromString(std::move(*bytes));
}

bool TPDFDocument::OpenFromString(std::string bytes)
{
    return OpenFromShared(std::make_shared<const std::string>(std::move(bytes)));
}

bool TPDFDocument::OpenFromShared(std::shared_ptr<const std::string> bytes)
{
    // The password is copied out and set back around Clear, so each attempt below reads the one
    // the caller supplied.
    const std::string password = SuppliedPassword;
    Clear();
    SuppliedPassword = password;
    // FileText views the bytes that FileBytes owns, so the view is dropped before the bytes are
    // released.
    FileText = {};
    FileBytes.reset();
    // A file of exactly MaxFileSize bytes is refused as well.
    if (bytes == nullptr || static_cast<std::int64_t>(bytes->size()) >= MaxFileSize)
        return false;
    FileSize = static_cast<std::int64_t>(bytes->size());
    FileBytes = std::move(bytes);
    // Every offset from here on counts into this view of the shared bytes.
    FileText = *FileBytes;
    // Each attempt starts afresh; damage that raises inside one fails only that attempt.
    auto attempt = [this](const auto& step) {
        try {
            ClearKeepingPassword();
            return step();
        } catch (const std::bad_alloc&) {
            Clear();
            FileText = {};
            FileBytes.reset();
            throw;
        } catch (...) {
            return false;
        }
    };
    // The first attempt requires the page tree to yield pages; the third, run only if rebuilding
    // also fails, accepts a tree that yields none.
    bool ok = attempt([this] { return ParseWithHeaderRetry(true); });
    // The sections give no usable document: rebuild the table from the objects.
    if (!ok)
        ok = attempt([this] { return Reconstruct(); });
    // Nothing better found by scanning: a tree without reachable pages opens as its sections
    // give it, and every other failure stands as the sections report it.
    if (!ok)
        ok = attempt([this] { return ParseWithHeaderRetry(false); });
    // After all three attempts fail, the password and the CatalogMissing flag are kept, so the
    // caller can still read whether the catalog was what was missing.
    if (!ok) {
        const bool catalogMissing = CatalogMissing;
        const std::string keep = SuppliedPassword;
        Clear();
        FileText = {};
        FileBytes.reset();
        SuppliedPassword = keep;
        CatalogMissing = catalogMissing;
        return false;
    }
    // A failure here, other than running out of memory, leaves the document open.
    try {
        // With an accepted empty password, objects decrypt on demand later.
        AcceptPassword("");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
    }
    return true;
}

void TPDFDocument::ClearKeepingPassword()
{
    const std::string keep = SuppliedPassword;
    Clear();
    SuppliedPassword = keep;
}

// Example: with 100 bytes of junk before %PDF-, offsets in the table count from byte 100, so the
// text is cut to start there and parsed again.
bool TPDFDocument::ParseWithHeaderRetry(bool requireLeaves)
{
    if (Parse(requireLeaves))
        return true;
    // Searching from 1 skips a header already at the start, which the first Parse has tried.
    const std::size_t header = FileText.find("%PDF-", 1);
    if (header == std::string::npos)
        return false;
    // Offsets of a file with bytes before its header count from the header.
    const std::string_view whole = FileText;
    FileText = whole.substr(header);
    ClearKeepingPassword();
    if (Parse(requireLeaves))
        return true;
    // The scan that may follow reads every byte, as the file has them.
    FileText = whole;
    return false;
}

bool TPDFDocument::Parse(bool requireLeaves)
{
    if (!ReadPDFHeader(FileText, Version))
        return false;
    // Zero and negative starts are both refused.
    const std::int64_t start = FindStartXRef(FileText);
    if (start <= 0)
        return false;
    TPDFXRefReader reader(FileText);
    reader.OnEntry = [this](std::int32_t number, std::int64_t second, char type,
                            std::int64_t third) {
        // Counts every number reported, including free and negative ones, before any entry is
        // filtered.
        HighestObjectNumber = std::max(HighestObjectNumber, number);
        if (number < 0)
            return;
        // For in-use ('n') and compressed ('c') entries, only the first entry reported for a
        // number is kept: Add fails on a number seen before. Other types are dropped. Generations
        // are clamped to -1..65535, and entries with -1 are skipped when the index is built.
        if (type == 'n') {
            if (!SeenObjectNumbers.Add(number))
                return;
            TPDFXRefEntry entry;
            entry.ObjectNumber = number;
            entry.Offset = second;
            entry.Generation =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(third, -1, 65535));
            XRefEntries.push_back(entry);
        } else if (type == 'c') {
            if (!SeenObjectNumbers.Add(number))
                return;
            TPDFXRefEntry entry;
            entry.ObjectNumber = number;
            entry.Compressed = true;
            // For a compressed entry, the second field is the number of the object stream and the
            // third is the member's index in it.
            entry.StreamObjectNumber =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(second, 0, 2147483647));
            entry.IndexInStream =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(third, 0, 2147483647));
            XRefEntries.push_back(entry);
        }
    };
    bool trailerKept = false;
    // Only the first trailer reported is used. Keys that describe a table section or stream are
    // deleted, so the dictionary keeps only entries about the document.
    reader.OnTrailer = [this, &trailerKept](const std::string& text) {
        if (trailerKept)
            return;
        trailerKept = true;
        TPDFDictionary* parsed = Store.ParseObject(text)->AsDictionary();
        if (parsed == nullptr)
            return;
        for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms"})
            parsed->DeleteKey(key);
        Trailer = parsed;
    };
    // A negative offset withdraws an earlier recorded one by setting it to 0. As a boundary at the
    // file start it cuts no object's text, because text runs to the next strictly greater offset.
    reader.OnSection = [this](std::int64_t offset) {
        if (offset >= 0) {
            SectionOffsets.push_back(offset);
        } else {
            for (auto& recorded : SectionOffsets)
                if (recorded == -offset)
                    recorded = 0;
        }
    };
    if (!reader.ReadSection(start))
        return false;

    // A table whose first subsection says 1 instead of 0.
    if (!XRefEntries.empty() && XRefEntries.front().ObjectNumber == 2 &&
        !XRefEntries.front().Compressed &&
        Trailer->GetInteger("Size", -1) == static_cast<std::int64_t>(XRefEntries.size()) + 1) {
        // Example: the entries start at 2, /Size is their count plus one, and the first offset
        // points at "1 0 obj"; every number is then moved down by one, so that entry becomes
        // object 1.
        const std::int64_t at = XRefEntries.front().Offset;
        if (at >= 0 && static_cast<std::size_t>(at) < FileText.size() &&
            std::string_view(FileText).substr(static_cast<std::size_t>(at), 7) == "1 0 obj") {
            for (auto& entry : XRefEntries)
                --entry.ObjectNumber;
        }
    }
    // The index has to exist before a password is tried or /Root is read, since both resolve
    // objects through it.
    BuildObjectIndex();

    // With NoPasswordMarker no password is tried here; otherwise an accepted password leads to
    // RemoveEncryption.
    if (SuppliedPassword != NoPasswordMarker) {
        if (AcceptPassword(SuppliedPassword))
            RemoveEncryption();
    }

    TPDFDictionary* root = nullptr;
    if (TPDFDictionary* catalog = Trailer->GetDictionary("Root"))
        root = catalog->GetDictionary("Pages");
    // A missing /Root or /Pages sets CatalogMissing, which OpenFromShared keeps after its last
    // attempt fails.
    if (root == nullptr) {
        CatalogMissing = true;
        return false;
    }
    PageTree = std::make_unique<TPDFPageTree>(root, this);
    if (PageTreeKnownSound) {
        PageTreeSound = true;
    } else {
        // When requireLeaves is false, a tree that yields no pages still opens.
        if (!RepairPageTree(root) && requireLeaves)
            return false;
    }
    CheckLinearization();
    return true;
}

// Walks the tree from root, bounding the walk by the object count plus one. If the walk finds
// pages and the /Count entries give the same pages, the tree is marked sound. Otherwise the pages
// found are handed to the tree as a repaired list. Returns whether any page was found.
bool TPDFDocument::RepairPageTree(TPDFDictionary* root)
{
    // A page needs an object of its own: the objects bound the leaves. The pages are the ones
    // the walk finds, whatever /Count says; the tree is numbered by its /Count entries only
    // where they give the same pages.
    TPageLeaves leaves = CollectPageLeaves(root, IndirectObjects.size() + 1);
    const bool found = !leaves.Pages.empty();
    if (leaves.Counted && found)
        PageTreeSound = true;
    else
        PageTree->SetRepairedPages(std::move(leaves.Pages));
    return found;
}

// Rebuilds the object table from a scan of the whole file. The scanned objects first form a plain
// table, so trailers and object streams can be read. Members of object streams are then added,
// unless a plain definition lies later in the file. Finally the catalog is chosen; when no page
// tree can be walked, a /Pages root is made from the scanned page objects.
bool TPDFDocument::Reconstruct()
{
    // A missing header does not stop the rebuild; Version is only emptied.
    if (!ReadPDFHeader(FileText, Version))
        Version.clear();
    const TFileScan scan = ScanFile(FileText);
    if (scan.Objects.empty())
        return false;
    // Replaces the table and its seen numbers, and passes the scan's boundaries so that each
    // object's text stops at the next scanned object.
    auto record = [this, &scan](const std::vector<TPDFXRefEntry>& entries) {
        XRefEntries = entries;
        SeenObjectNumbers.Clear();
        for (const auto& entry : XRefEntries) {
            SeenObjectNumbers.Add(entry.ObjectNumber);
            HighestObjectNumber = std::max(HighestObjectNumber, entry.ObjectNumber);
        }
        BuildObjectIndex(scan.Boundaries);
    };
    std::vector<TPDFXRefEntry> entries;
    entries.reserve(scan.Objects.size());
    for (const auto& object : scan.Objects) {
        TPDFXRefEntry entry;
        entry.ObjectNumber = object.Number;
        entry.Generation = object.Generation;
        entry.Offset = object.Offset;
        entries.push_back(entry);
    }
    // This first table holds only plain objects; it is recorded now so that GetObjectByNumber can
    // read trailers and object streams.
    record(entries);
    const TReadByNumber read = [this](std::int32_t number) { return GetObjectByNumber(number); };
    const std::vector<TPDFDictionary*> trailers = ScannedTrailers(FileText, scan, Store, read);
    // The trailer is copied into the store by writing it out and parsing it back, with the keys of
    // a section or stream deleted.
    auto adopt = [this](TPDFDictionary* trailer) {
        TPDFDictionary* copy = Store.ParseObject(trailer->SaveToString())->AsDictionary();
        if (copy == nullptr)
            return;
        for (const char* key :
             {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms", "XRefStm"})
            copy->DeleteKey(key);
        Trailer = copy;
    };
    // The newest trailer that names the encryption, so that object streams can be decrypted.
    for (TPDFDictionary* trailer : trailers) {
        if (trailer->IndexOfKey("Encrypt") >= 0) {
            adopt(trailer);
            // With NoPasswordMarker, the empty password is tried instead, so that encrypted object
            // streams can still be decoded below.
            AcceptPassword(SuppliedPassword != NoPasswordMarker ? SuppliedPassword : "");
            break;
        }
    }

    // Object-stream members, each defined where its stream is; the last definition wins.
    std::unordered_map<std::int32_t, std::pair<std::int64_t, TPDFXRefEntry>> definitions;
    for (const auto& entry : entries)
        definitions[entry.ObjectNumber] = {entry.Offset, entry};
    std::vector<std::pair<std::int32_t, std::int64_t>> members;
    for (const auto& object : scan.Objects) {
        if (!ObjectTextHas(FileText, object, "/ObjStm"))
            continue;
        TPDFObject* holder = GetObjectByNumber(object.Number);
        for (const auto& [number, index] :
             ObjectStreamMembers(holder != nullptr ? holder->AsStream() : nullptr)) {
            // Members are bounded by the decoded tables; the cap keeps the table in memory.
            if (number == object.Number || definitions.size() >= MaxReconstructedObjects)
                continue;
            auto [it, added] = definitions.try_emplace(number);
            if (!added && it->second.first > object.Offset)
                continue;
            TPDFXRefEntry entry;
            entry.ObjectNumber = number;
            entry.Compressed = true;
            entry.StreamObjectNumber = object.Number;
            entry.IndexInStream = index;
            it->second = {object.Offset, entry};
            members.emplace_back(number, object.Offset);
        }
    }
    // The table is rebuilt only when some member was added.
    if (!members.empty()) {
        entries.clear();
        for (const auto& [number, definition] : definitions)
            entries.push_back(definition.second);
        record(entries);
    }

    // The catalog is the newest object of /Type /Catalog, else what a trailer's /Root names.
    if (!trailers.empty() && Trailer->Count() == 0)
        adopt(trailers.front());
    if (const std::int32_t catalog = ScannedCatalog(FileText, scan, members, read)) {
        const TPDFIndObj* indObj = FindIndirectObject(catalog);
        // A member of an object stream is referenced with generation 0; a plain object uses its
        // own generation.
        Trailer->SetValue(
            "Root", Store.NewReference(catalog, indObj->Compressed ? 0 : indObj->GenerationNumber));
    } else {
        // Without a scanned catalog, the first trailer whose /Root resolves to a usable catalog is
        // adopted.
        for (TPDFDictionary* trailer : trailers) {
            if (IsUsableCatalog(Store.ResolveObject(trailer->GetValue("Root", false)))) {
                adopt(trailer);
                break;
            }
        }
    }
    // The password is applied again because the trailer and table may have changed since the first
    // try.
    if (SuppliedPassword != NoPasswordMarker && AcceptPassword(SuppliedPassword))
        RemoveEncryption();

    TPDFDictionary* catalog = Trailer->GetDictionary("Root");
    TPDFDictionary* root = catalog != nullptr ? catalog->GetDictionary("Pages") : nullptr;
    if (root != nullptr) {
        PageTree = std::make_unique<TPDFPageTree>(root, this);
        if (RepairPageTree(root)) {
            Reconstructed = true;
            CheckLinearization();
            return true;
        }
    }
    // No page tree can be walked: the pages are the page objects in file order.
    const std::vector<std::int32_t> pages = ScannedPageObjects(FileText, scan, read);
    if (pages.empty()) {
        // CatalogMissing is set only when no /Pages root was found.
        CatalogMissing = root == nullptr;
        return false;
    }
    TPDFDictionary* pagesRoot = Store.NewDictionary();
    pagesRoot->SetValue("Type", Store.NewName("Pages"));
    TPDFArray* kids = Store.NewArray();
    for (const std::int32_t number : pages)
        kids->Add(Store.NewReference(number, FindIndirectObject(number)->GenerationNumber));
    pagesRoot->SetValue("Kids", kids);
    pagesRoot->SetValue("Count", Store.NewNumber(static_cast<double>(pages.size())));
    const TPDFIndObj* rootObject = NewIndirectObject(pagesRoot);
    // With no catalog at all, a new one is made and the trailer's /Root is pointed at it.
    if (catalog == nullptr) {
        catalog = Store.NewDictionary();
        catalog->SetValue("Type", Store.NewName("Catalog"));
        const TPDFIndObj* catalogObject = NewIndirectObject(catalog);
        Trailer->SetValue("Root", Store.NewReference(catalogObject->ObjectNumber, 0));
    }
    // Generation 0 matches what NewIndirectObject gives every new object.
    catalog->SetValue("Pages", Store.NewReference(rootObject->ObjectNumber, 0));
    PageTree = std::make_unique<TPDFPageTree>(pagesRoot, this);
    Reconstructed = true;
    return true;
}

// Looks only at the first 1024 bytes. The object is the one whose " obj" keyword appears first,
// and it must also carry a /Linearized key. When it does, the flag is set and the dictionary's
// entries are removed.
void TPDFDocument::CheckLinearization()
{
    const std::string_view head = std::string_view(FileText).substr(0, 1024);
    if (head.find("/Linearized") == std::string_view::npos)
        return;
    const std::size_t obj = head.find(" obj");
    if (obj == std::string_view::npos)
        return;
    // The object number and generation are the two digit runs before the keyword.
    std::size_t k = obj;
    // Walks back over non-digits, then over digits. Example: "12 0 obj" yields generation 0, then
    // number 12. With no digits the value stays 0.
    auto digitsBefore = [&](std::int32_t& value) {
        while (k > 0 && !(head[k - 1] >= '0' && head[k - 1] <= '9'))
            --k;
        const std::size_t end = k;
        while (k > 0 && head[k - 1] >= '0' && head[k - 1] <= '9')
            --k;
        value = 0;
        std::from_chars(head.data() + k, head.data() + end, value);
    };
    std::int32_t generation = 0;
    std::int32_t number = 0;
    digitsBefore(generation);
    digitsBefore(number);
    TPDFIndObj* indObj = FindIndirectObject(number);
    if (indObj == nullptr)
        return;
    TPDFDictionary* dict = GetObject(indObj)->AsDictionary();
    if (dict != nullptr && dict->IndexOfKey("Linearized") >= 0) {
        IsLinearized = true;
        dict->ClearEntries();
    }
}

// Orders section offsets, extra boundaries and table entries by offset, then gives each plain
// object a length that runs to the next strictly greater offset, or to the end of the file.
// Compressed entries sit at offset 0; their text comes from the stream. Entries with generation -1
// get no object.
void TPDFDocument::BuildObjectIndex(const std::vector<std::int64_t>& extraBoundaries)
{
    struct TKey
    {
        std::int64_t Offset;
        int Entry; // -1 for a section offset
    };
    std::vector<TKey> keys;
    keys.reserve(SectionOffsets.size() + extraBoundaries.size() + XRefEntries.size());
    for (std::int64_t offset : SectionOffsets)
        keys.push_back({std::max<std::int64_t>(offset, 0), -1});
    for (std::int64_t offset : extraBoundaries)
        keys.push_back({std::max<std::int64_t>(offset, 0), -1});
    for (std::size_t i = 0; i < XRefEntries.size(); ++i) {
        const auto& e = XRefEntries[i];
        keys.push_back(
            {e.Compressed ? 0 : std::max<std::int64_t>(e.Offset, 0), static_cast<int>(i)});
    }
    // The stable sort keeps insertion order among equal offsets, so boundaries come before entries
    // at the same offset.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const TKey& a, const TKey& b) { return a.Offset < b.Offset; });
    IndirectObjects.clear();
    IndirectObjects.reserve(XRefEntries.size());
    const auto fileLength = static_cast<std::int64_t>(FileText.size());
    // The object's text runs to the next strictly greater known offset.
    std::vector<std::int64_t> nextGreater(keys.size(), fileLength);
    // Filled from the back. Example: offsets 0, 0, 100, 250, 250, 400 in a 500-byte file give 100,
    // 100, 250, 400, 400, 500.
    for (std::size_t k = keys.size(); k-- > 0;) {
        if (k + 1 < keys.size())
            nextGreater[k] =
                keys[k + 1].Offset > keys[k].Offset ? keys[k + 1].Offset : nextGreater[k + 1];
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].Entry < 0)
            continue;
        const auto& e = XRefEntries[static_cast<std::size_t>(keys[k].Entry)];
        if (e.Generation < 0)
            continue;
        const std::int64_t next = nextGreater[k];
        auto indObj = std::make_unique<TPDFIndObj>();
        indObj->Document = this;
        indObj->ObjectNumber = e.ObjectNumber;
        indObj->GenerationNumber = e.Generation;
        indObj->Offset = keys[k].Offset;
        indObj->Length = std::max<std::int64_t>(0, next - keys[k].Offset);
        indObj->Compressed = e.Compressed;
        indObj->StreamObjectNumber = e.StreamObjectNumber;
        indObj->IndexInStream = e.IndexInStream;
        // A member of an object stream counts as decrypted already, since its text comes from the
        // decoded stream.
        indObj->Decrypted = e.Compressed;
        IndirectObjects.push_back(std::move(indObj));
    }
    RebuildSortedIndex();
}

// Keeps two parallel arrays, numbers in ascending order and each one's position in
// IndirectObjects. The stable sort puts an earlier position first among equal numbers, so lookup
// finds the object listed first.
void TPDFDocument::RebuildSortedIndex()
{
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    pairs.reserve(IndirectObjects.size());
    for (std::size_t i = 0; i < IndirectObjects.size(); ++i)
        pairs.emplace_back(IndirectObjects[i]->ObjectNumber, static_cast<std::int32_t>(i));
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    SortedNumbers.resize(pairs.size());
    SortedPositions.resize(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SortedNumbers[i] = pairs[i].first;
        SortedPositions[i] = pairs[i].second;
    }
}

// Binary search over the sorted numbers; returns null when the number is absent.
TPDFIndObj* TPDFDocument::FindIndirectObject(std::int32_t objectNumber)
{
    auto it = std::lower_bound(SortedNumbers.begin(), SortedNumbers.end(), objectNumber);
    if (it == SortedNumbers.end() || *it != objectNumber)
        return nullptr;
    const auto position = SortedPositions[static_cast<std::size_t>(it - SortedNumbers.begin())];
    return IndirectObjects[static_cast<std::size_t>(position)].get();
}

TPDFObject* TPDFDocument::GetObjectByNumber(std::int32_t objectNumber)
{
    TPDFIndObj* indObj = FindIndirectObject(objectNumber);
    return indObj != nullptr ? GetObject(indObj) : nullptr;
}

// Loads on first request and caches the result. Loaded is set before parsing, so a failed load is
// not retried and leaves a null object. Out of memory is the exception, as noted below. After
// loading, the object is decrypted once a file key and an accepted password exist.
TPDFObject* TPDFDocument::GetObject(TPDFIndObj* indObj)
{
    if (indObj == nullptr)
        return nullptr;
    if (!indObj->Loaded) {
        // A request for an object that is being loaded (a /Length that refers to its own
        // object, an object stream that lists itself) gives none.
        // Past the depth bound the object stays unloaded: a shallower request may load it.
        if (FLoading.size() >= MaxLoadDepth || !FLoading.insert(indObj->ObjectNumber).second)
            return nullptr;
        indObj->Loaded = true;
        try {
            indObj->Object = LoadObject(*indObj);
        } catch (const std::bad_alloc&) {
            // Out of memory is not damage: the object stays unloaded and the caller decides.
            FLoading.erase(indObj->ObjectNumber);
            indObj->Loaded = false;
            indObj->Object = nullptr;
            throw;
        } catch (...) {
            indObj->Object = nullptr;
        }
        FLoading.erase(indObj->ObjectNumber);
        if (indObj->Object == nullptr)
            indObj->Object = Store.NewNull();
        if (!indObj->Decrypted && FEncryption != nullptr && !FEncryption->FileKey.empty() &&
            !FEncryption->AcceptedPassword.empty())
            DecryptObject(indObj);
    }
    return indObj->Object;
}

// A plain object's text is a view into the file, clipped at its end. A compressed object's text is
// built into holder, so the view lasts only as long as holder does.
std::string_view TPDFDocument::ObjectText(TPDFIndObj& indObj, std::string& holder)
{
    if (indObj.Compressed) {
        holder = CompressedObjectText(indObj);
        return holder;
    }
    const auto size = static_cast<std::int64_t>(FileText.size());
    if (indObj.Offset < 0 || indObj.Offset >= size || indObj.Length <= 0)
        return {};
    const std::int64_t length = std::min(indObj.Length, size - indObj.Offset);
    return std::string_view(FileText).substr(static_cast<std::size_t>(indObj.Offset),
                                             static_cast<std::size_t>(length));
}

// Builds the text "N G obj\r" followed by the member's bytes, so ParseIndirect can read it like a
// plain object. Any mismatch gives "N G obj\rnull\rendobj", which parses to null. The header uses
// the member's own numbers, which ParseIndirect checks.
std::string TPDFDocument::CompressedObjectText(TPDFIndObj& indObj)
{
    std::string header = std::to_string(indObj.ObjectNumber) + " " +
                         std::to_string(indObj.GenerationNumber) + " obj\r";
    const std::string placeholder = header + "null\rendobj";
    TPDFIndObj* holder = FindIndirectObject(indObj.StreamObjectNumber);
    if (holder == nullptr || holder == &indObj)
        return placeholder;
    TPDFObject* holderObject = GetObject(holder);
    TPDFStream* stream = holderObject != nullptr ? holderObject->AsStream() : nullptr;
    if (stream == nullptr || stream->Dictionary->GetName("Type") != "ObjStm")
        return placeholder;
    // The decoded stream and its offset table are cached on the stream object, so each stream is
    // decoded once for all its members.
    auto* cache = dynamic_cast<TPDFObjectStream*>(stream->LinkedObject);
    if (cache == nullptr) {
        // The holder is decrypted before its data is decoded; members are not decrypted apart from
        // it.
        if (FEncryption != nullptr && !FEncryption->AcceptedPassword.empty() && !holder->Decrypted)
            DecryptObject(holder);
        auto created = std::make_unique<TPDFObjectStream>();
        created->First = stream->Dictionary->GetInteger("First", 0);
        created->Count = stream->Dictionary->GetInteger("N", 0);
        created->DecodedData = stream->GetDecodedData();
        const std::size_t first = std::min(static_cast<std::size_t>(std::max(created->First, 0)),
                                           created->DecodedData.size());
        // The first /First bytes hold number and offset pairs; they are parsed as one array.
        created->OffsetTable =
            Store.ParseObject("[ " + created->DecodedData.substr(0, first) + " ]")->AsArray();
        cache = created.get();
        stream->LinkedObject = cache;
        ObjectStreamCaches.push_back(std::move(created));
    }
    const std::int64_t n = cache->Count;
    const std::int64_t index = indObj.IndexInStream;
    if (cache->First <= 0 || n <= 0 || index >= n || cache->OffsetTable == nullptr ||
        cache->OffsetTable->Count() < 2 * n)
        return placeholder;
    TPDFArray* table = cache->OffsetTable;
    const int at = static_cast<int>(2 * index);
    // The number at the slot must be this object's, or the slot belongs to another object.
    if (RoundToInt32(table->NumberAt(at, -1)) != indObj.ObjectNumber)
        return placeholder;
    // Example: /First 20 and table [7 0 8 15]; index 1 starts at 35 and runs to the end of the
    // data, and index 0 covers 20 to 35. Both ends are clamped into the data.
    const std::int64_t start = cache->First + RoundToInt32(table->NumberAt(at + 1, 0));
    std::int64_t end = static_cast<std::int64_t>(cache->DecodedData.size());
    if (index + 1 < n)
        end = cache->First + RoundToInt32(table->NumberAt(at + 3, 0));
    const auto dataSize = static_cast<std::int64_t>(cache->DecodedData.size());
    const std::int64_t from = std::clamp<std::int64_t>(start, 0, dataSize);
    const std::int64_t to = std::clamp<std::int64_t>(end, from, dataSize);
    return header + cache->DecodedData.substr(static_cast<std::size_t>(from),
                                              static_cast<std::size_t>(to - from));
}

// Parses into the document's own store and tags the result with its number and generation.
TPDFObject* TPDFDocument::LoadObject(TPDFIndObj& indObj)
{
    TPDFObject* result = ParseIndirect(indObj, Store);
    result->MarkIndirect(indObj.ObjectNumber, indObj.GenerationNumber);
    return result;
}

// Parses an object into another store without caching it on the document. Null is returned for an
// object already loaded, or when the document has encryption, since nothing is decrypted on this
// path. A parse error other than out of memory gives a null object in that store.
TPDFObject* TPDFDocument::ParseObjectInto(std::int32_t objectNumber, TPDFStructure& store)
{
    TPDFIndObj* indObj = FindIndirectObject(objectNumber);
    if (indObj == nullptr || indObj->Loaded || FEncryption != nullptr)
        return nullptr;
    // Marked as loading, like GetObject: an object stream or /Length that leads back here
    // gives none instead of recursing.
    if (FLoading.size() >= MaxLoadDepth || !FLoading.insert(objectNumber).second)
        return nullptr;
    TPDFObject* result = nullptr;
    try {
        result = ParseIndirect(*indObj, store);
    } catch (const std::bad_alloc&) {
        FLoading.erase(objectNumber);
        throw;
    } catch (...) {
        result = store.NewNull();
    }
    FLoading.erase(objectNumber);
    return result;
}

// Reads the first two numbers, skipping any other characters before each, and counting dots as
// digits. They must equal the expected number and generation, then comes the keyword "obj", which
// may run straight into <<, [ or /. Example: "12 0 obj<</Type/Page>>" passes for object 12,
// generation 0; "12 0 objx" gives null.
TPDFObject* TPDFDocument::ParseIndirect(TPDFIndObj& indObj, TPDFStructure& store)
{
    std::string holder;
    const std::string_view view = ObjectText(indObj, holder);
    std::size_t k = 0;
    auto readNumber = [&](std::int32_t& value) {
        while (k < view.size() && !((view[k] >= '0' && view[k] <= '9') || view[k] == '.'))
            ++k;
        const std::size_t start = k;
        while (k < view.size() && ((view[k] >= '0' && view[k] <= '9') || view[k] == '.'))
            ++k;
        value = RoundToInt32(TextToNumber(view.substr(start, k - start)));
    };
    std::int32_t number = -1;
    std::int32_t generation = -1;
    readNumber(number);
    readNumber(generation);
    if (number != indObj.ObjectNumber || generation != indObj.GenerationNumber)
        return store.NewNull();
    while (k < view.size() && IsPDFWhiteSpace(static_cast<unsigned char>(view[k])))
        ++k;
    std::string_view rest = view.substr(k);
    if (!(rest.substr(0, 5) == "obj<<" || rest.substr(0, 4) == "obj[" ||
          rest.substr(0, 4) == "obj/")) {
        std::size_t end = 0;
        while (end < rest.size() && !IsPDFWhiteSpace(static_cast<unsigned char>(rest[end])))
            ++end;
        if (rest.substr(0, end) != "obj")
            return store.NewNull();
    }
    // Drops the keyword "obj", leaving the object's body.
    rest.remove_prefix(3);
    TPDFDictionary* dictionary = nullptr;
    std::size_t dataStart = 0;
    std::size_t dataLength = 0;
    TPDFObject* result = nullptr;
    // A /Length reference is this document's object, whichever store the text is parsed into.
    const auto resolveLength = [this, &store](TPDFObject* ref) -> TPDFObject* {
        if (&store == &Store)
            return Store.ResolveObject(ref);
        const TPDFIndRef* reference = ref->AsIndRef();
        return reference != nullptr ? GetObjectByNumber(reference->RefObjectNumber) : ref;
    };
    if (FindStreamData(store, rest, dictionary, dataStart, dataLength, resolveLength)) {
        TPDFDictionary* copy = store.NewDictionary();
        copy->AssignFrom(*dictionary);
        // The stream gets a copy of the dictionary, and its /Length is set to the number of bytes
        // actually taken.
        TPDFStream* stream = store.NewStream(copy, std::string(rest.substr(dataStart, dataLength)));
        copy->SetValue("Length", store.NewNumber(static_cast<double>(dataLength)));
        result = stream;
    } else if (dictionary != nullptr) {
        result = dictionary;
    } else {
        result = store.ParseObject(rest);
    }
    return result;
}

// Gives the object the next number after the highest in use (a negative highest counts as 0), with
// generation 0. It is loaded and decrypted from the start. Because the new number is the largest,
// appending keeps the sorted arrays in order. Example: highest 41 gives number 42 and trailer
// /Size 43.
TPDFIndObj* TPDFDocument::NewIndirectObject(TPDFObject* object)
{
    // The sorted index is kept in step here, so a new number costs no scan: editing a large
    // document adds objects by the thousand.
    if (SortedNumbers.size() != IndirectObjects.size())
        RebuildSortedIndex();
    const std::int32_t highest = SortedNumbers.empty() ? 0 : std::max(SortedNumbers.back(), 0);
    // Object numbers are 32-bit in the file format we write; there is no number after the last.
    if (highest >= std::numeric_limits<std::int32_t>::max() - 1)
        throw std::length_error("no object number left");
    const std::int32_t number = highest + 1;
    auto indObj = std::make_unique<TPDFIndObj>();
    indObj->Document = this;
    indObj->ObjectNumber = number;
    indObj->Loaded = true;
    indObj->Object = object;
    indObj->Decrypted = true;
    object->MarkIndirect(number, 0);
    TPDFIndObj* raw = indObj.get();
    SortedNumbers.push_back(number);
    SortedPositions.push_back(static_cast<std::int32_t>(IndirectObjects.size()));
    IndirectObjects.push_back(std::move(indObj));
    HighestObjectNumber = std::max(HighestObjectNumber, number);
    const double size = static_cast<double>(number) + 1;
    // An existing numeric /Size is updated in place; otherwise a new number is set.
    if (TPDFObject* entry = Trailer->GetValue("Size", false);
        entry != nullptr && entry->AsNumeric())
        entry->AsNumeric()->Value = size;
    else
        Trailer->SetValue("Size", Store.NewNumber(size));
    return raw;
}

// Returns the trailer's /Root dictionary, or null when there is no trailer or /Root is not a
// dictionary.
TPDFDictionary* TPDFDocument::Catalog()
{
    return Trailer != nullptr ? Trailer->GetDictionary("Root") : nullptr;
}

} // namespace vintrel
