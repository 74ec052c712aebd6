/*
 * Owns every object of a PDF structure. Make places each object in an arena of size-class slots
 * and records it in FObjects, and Destroy returns the slot using the size of the object's kind.
 * Standard key names are shared per store through KeyName and survive DeleteObjects, which frees
 * only objects that no surviving object still holds. The rest writes objects back as PDF syntax:
 * SaveTo methods recurse with a depth limit, numbers go through AppendNumber with the store's
 * NumberDigits, and names and strings escape bytes so the parser reads them back.
 */
#include "vintrel/reader/PDFObject.h"

#include "LargeBlocks.h"

#include "vintrel/reader/Filters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <unordered_set>

namespace vintrel {

namespace {

// The position of each name is its slot in FSharedKeys, which ClearStore sizes to this table, so
// entries must keep their order.
constexpr std::array<std::string_view, 31> StandardKeyNames = {"MediaBox",
                                                               "Length",
                                                               "CropBox",
                                                               "Type",
                                                               "Subtype",
                                                               "Name",
                                                               "Pages",
                                                               "Page",
                                                               "Parent",
                                                               "Font",
                                                               "Contents",
                                                               "BaseFont",
                                                               "PDF",
                                                               "Text",
                                                               "ImageB",
                                                               "ImageC",
                                                               "ImageI",
                                                               "Resources",
                                                               "ProcSet",
                                                               "ExtGState",
                                                               "Type1",
                                                               "TrueType",
                                                               "WinAnsiEncoding",
                                                               "Filter",
                                                               "FlateDecode",
                                                               "Annot",
                                                               "URI",
                                                               "Goto",
                                                               "XYZ",
                                                               "Vntr",
                                                               "Vintrel"};

// Linear, case-sensitive search; -1 when the text is not a standard key.
int StandardKeyIndex(std::string_view text) noexcept
{
    // Equivalent to looking for "[text]" in the bracketed concatenation of all names.
    for (std::size_t i = 0; i < StandardKeyNames.size(); ++i) {
        if (StandardKeyNames[i] == text)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

bool TPDFStructure::IsStandardKeyName(std::string_view text) noexcept
{
    return StandardKeyIndex(text) >= 0;
}

// ClearStore sizes the shared key slots and sets the writing defaults.
TPDFStructure::TPDFStructure()
{
    ClearStore();
}

TPDFStructure::~TPDFStructure()
{
    DestroyAll();
}

// The checking builds give every object its own heap block, so that a use after deletion is
// still caught there.
#if defined(__SANITIZE_ADDRESS__)
#define VINTREL_OBJECT_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VINTREL_OBJECT_HEAP 1
#endif
#endif

// The size is rounded up to a multiple of Grain. Sizes past Classes grains go to the global heap.
// A freed slot of the same class is reused first; otherwise the bytes are cut from the current
// block.
void* TPDFStructure::TArena::Allocate(std::size_t size)
{
#ifdef VINTREL_OBJECT_HEAP
    return ::operator new(size);
#else
    const std::size_t slot = (size + Grain - 1) / Grain;
    if (slot == 0 || slot > Classes)
        return ::operator new(size);
    if (TFreeSlot* free = FFree[slot - 1]) {
        FFree[slot - 1] = free->Next;
        return free;
    }
    const std::size_t bytes = slot * Grain;
    // The unused tail of the old block is abandoned until Clear. Block sizes double from 4096 up
    // to 262144, and after that each new block is 2 * LargeBlockMinimum.
    if (static_cast<std::size_t>(FEnd - FNext) < bytes) {
        // Blocks grow with the store: small scratch stores stay small, large documents take
        // few blocks.
        // Past a quarter megabyte the store is a large document's: its blocks come in huge
        // pages.
        FBlockSize = FBlockSize >= 256 * 1024 ? 2 * LargeBlockMinimum
                                              : std::max<std::size_t>(FBlockSize * 2, 4096);
        // Room in FBlocks is made before allocating, so push_back cannot throw and lose the new
        // block.
        FBlocks.reserve(FBlocks.size() + 1);
        auto* memory =
            static_cast<std::byte*>(FBlockSize >= LargeBlockMinimum ? AllocateLargeBlock(FBlockSize)
                                                                    : ::operator new(FBlockSize));
        FBlocks.push_back({memory, FBlockSize});
        FNext = memory;
        FEnd = FNext + FBlockSize;
    }
    void* memory = FNext;
    FNext += bytes;
    return memory;
#endif
}

// The size must be the one given to Allocate so the slot lands in the same class's free list.
// Slots are reused but never returned to the heap before Clear.
void TPDFStructure::TArena::Release(void* memory, std::size_t size) noexcept
{
#ifdef VINTREL_OBJECT_HEAP
    (void)size;
    ::operator delete(memory);
#else
    const std::size_t slot = (size + Grain - 1) / Grain;
    if (slot == 0 || slot > Classes) {
        ::operator delete(memory);
        return;
    }
    auto* free = static_cast<TFreeSlot*>(memory);
    free->Next = FFree[slot - 1];
    FFree[slot - 1] = free;
#endif
}

// Frees all blocks at once; every object in them must already be destroyed, which DestroyAll does
// before calling this.
void TPDFStructure::TArena::Clear() noexcept
{
    for (const TBlock& block : FBlocks) {
        if (block.Size >= LargeBlockMinimum)
            FreeLargeBlock(block.Memory, block.Size);
        else
            ::operator delete(block.Memory);
    }
    FBlocks.clear();
    FNext = FEnd = nullptr;
    FBlockSize = 0;
    for (TFreeSlot*& free : FFree)
        free = nullptr;
}

namespace {

// Gives Destroy the same size Make allocated with, so Release picks the same size class; an
// unknown kind gives 0, which Release sends to operator delete.
std::size_t SizeOfKind(TPDFObjectKind kind) noexcept
{
    switch (kind) {
    case TPDFObjectKind::Boolean:
        return sizeof(TPDFBoolean);
    case TPDFObjectKind::Numeric:
        return sizeof(TPDFNumeric);
    case TPDFObjectKind::String:
        return sizeof(TPDFString);
    case TPDFObjectKind::Name:
        return sizeof(TPDFName);
    case TPDFObjectKind::Array:
        return sizeof(TPDFArray);
    case TPDFObjectKind::Dictionary:
        return sizeof(TPDFDictionary);
    case TPDFObjectKind::Stream:
        return sizeof(TPDFStream);
    case TPDFObjectKind::IndRef:
        return sizeof(TPDFIndRef);
    case TPDFObjectKind::Null:
        return sizeof(TPDFNull);
    }
    return 0;
}

} // namespace

template <typename T, typename... Args> T* TPDFStructure::Make(Args&&... args)
{
    // Objects come in very large numbers: the list grows geometrically (a fixed step would
    // move the whole list again every thousand objects). Room is made first, so that nothing
    // can fail once the object is built.
    if (FObjects.size() == FObjects.capacity())
        FObjects.reserve(std::max<std::size_t>(1024, FObjects.capacity() * 2));
    void* memory = FArena.Allocate(sizeof(T));
    T* object = nullptr;
    try {
        // Each object is built with this store as its owner; if construction throws, the slot goes
        // back to the arena.
        object = new (memory) T(this, std::forward<Args>(args)...);
    } catch (...) {
        FArena.Release(memory, sizeof(T));
        throw;
    }
    // Cannot reallocate here, because capacity was made above.
    FObjects.push_back(object);
    return object;
}

void TPDFStructure::Destroy(TPDFObject* object) noexcept
{
    const std::size_t size = SizeOfKind(object->Kind());
    object->~TPDFObject();
    FArena.Release(object, size);
}

// FSharedKeys still points at the freed key names afterwards; ClearStore resets it.
void TPDFStructure::DestroyAll() noexcept
{
    for (TPDFObject* object : FObjects)
        Destroy(object);
    FObjects.clear();
    FArena.Clear();
}

TPDFDictionary* TPDFStructure::NewDictionary()
{
    return Make<TPDFDictionary>();
}

TPDFArray* TPDFStructure::NewArray(std::initializer_list<TPDFObject*> items)
{
    TPDFArray* array = Make<TPDFArray>();
    // Room for all items is made before any is added.
    array->ReserveItems(static_cast<int>(items.size()));
    for (TPDFObject* item : items)
        array->Add(item);
    return array;
}

// Integers are stored as double numbers through NewNumber.
TPDFArray* TPDFStructure::NewIntegerArray(std::initializer_list<std::int32_t> values)
{
    TPDFArray* array = Make<TPDFArray>();
    for (std::int32_t v : values)
        array->Add(NewNumber(v));
    return array;
}

TPDFArray* TPDFStructure::NewRealArray(std::initializer_list<double> values)
{
    TPDFArray* array = Make<TPDFArray>();
    for (double v : values)
        array->Add(NewNumber(v));
    return array;
}

TPDFArray* TPDFStructure::NewRealArray(const std::vector<double>& values)
{
    TPDFArray* array = Make<TPDFArray>();
    for (double v : values)
        array->Add(NewNumber(v));
    return array;
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value)
{
    return Make<TPDFBoolean>(value);
}

TPDFNumeric* TPDFStructure::NewNumber(double value)
{
    return Make<TPDFNumeric>(value);
}

TPDFName* TPDFStructure::NewName(std::string_view text)
{
    return Make<TPDFName>(std::string(text));
}

// Each standard key is created once per store and handed out again on later calls; other names are
// new on every call. Both kinds are marked IsKeyName, so DeleteObjects never frees them.
TPDFName* TPDFStructure::KeyName(std::string_view text)
{
    const int shared = StandardKeyIndex(text);
    if (shared >= 0) {
        TPDFName*& slot = FSharedKeys[static_cast<std::size_t>(shared)];
        if (slot == nullptr) {
            slot = NewName(text);
            slot->IsKeyName = true;
        }
        return slot;
    }
    TPDFName* name = NewName(text);
    name->IsKeyName = true;
    return name;
}

// Scans every object in creation order and returns the first Name with this value, or nullptr; the
// cost grows with the store.
TPDFName* TPDFStructure::FindName(std::string_view text) const
{
    for (TPDFObject* object : FObjects) {
        if (object->Kind() == TPDFObjectKind::Name &&
            static_cast<const TPDFName*>(object)->Value == text)
            return static_cast<TPDFName*>(object);
    }
    return nullptr;
}

TPDFString* TPDFStructure::NewString(std::string value, bool isHex)
{
    return Make<TPDFString>(std::move(value), isHex);
}

TPDFStream* TPDFStructure::NewStream(std::string_view data, bool compress)
{
    // The stream starts with an empty dictionary, and SetData then fills in the data.
    TPDFStream* stream = Make<TPDFStream>(NewDictionary(), std::string());
    stream->SetData(data, compress);
    return stream;
}

TPDFStream* TPDFStructure::NewStream(TPDFDictionary* dictionary, std::string data)
{
    if (dictionary == nullptr)
        dictionary = NewDictionary();
    return Make<TPDFStream>(dictionary, std::move(data));
}

TPDFIndRef* TPDFStructure::NewReference(std::int32_t objectNumber, std::int32_t generation)
{
    return Make<TPDFIndRef>(objectNumber, generation);
}

TPDFNull* TPDFStructure::NewNull()
{
    return Make<TPDFNull>();
}

void TPDFStructure::DeleteObject(TPDFObject* object)
{
    DeleteObjects({object});
}

// Null pointers, objects of another store and key names are ignored, and duplicates collapse in
// the set.
void TPDFStructure::DeleteObjects(const std::vector<TPDFObject*>& objects)
{
    std::unordered_set<const TPDFObject*> doomed;
    for (const TPDFObject* object : objects) {
        if (object == nullptr || object->Owner() != this)
            continue;
        // Key names may be shared between dictionaries: they live as long as the store.
        if (object->Kind() == TPDFObjectKind::Name &&
            static_cast<const TPDFName*>(object)->IsKeyName)
            continue;
        doomed.insert(object);
    }
    if (doomed.empty())
        return;
    // One pass over the store finds what a surviving object still holds; an object is never
    // kept alive by itself or by another object being deleted with it.
    std::unordered_set<const TPDFObject*> held;
    // Only direct children are checked, and children of a freed object are not freed with it.
    // Deleting an array together with the number it holds frees both; deleting only the number
    // while a surviving array holds it frees nothing.
    for (TPDFObject* other : FObjects) {
        if (doomed.count(other) != 0)
            continue;
        other->ForEachChild([&](TPDFObject* child) {
            if (doomed.count(child) != 0)
                held.insert(child);
        });
    }
    // Freed objects leave FObjects in the same pass, so Count and Objects indexes shift.
    std::erase_if(FObjects, [&](TPDFObject* p) {
        if (doomed.count(p) == 0 || held.count(p) != 0)
            return false;
        Destroy(p);
        return true;
    });
}

// Never null: text that does not parse yields a Null object.
TPDFObject* TPDFStructure::ParseObject(std::string_view text)
{
    std::size_t consumed = 0;
    return ParseObjectAt(text, consumed);
}

void TPDFStructure::ClearStore()
{
    DestroyAll();
    // The old key pointers were freed by DestroyAll, so each slot is cleared and KeyName builds it
    // again.
    FSharedKeys.assign(StandardKeyNames.size(), nullptr);
    NumberDigits = 4;
    MultiLineLayout = true;
}

TPDFObject* TPDFStructure::Objects(int index) const noexcept
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FObjects[static_cast<std::size_t>(index)];
}

// Without an OnResolveReference handler every reference resolves to nullptr.
TPDFObject* TPDFStructure::Resolve(std::int32_t objectNumber, std::int32_t generation)
{
    if (!OnResolveReference)
        return nullptr;
    return OnResolveReference(this, objectNumber, generation);
}

TPDFObject* TPDFStructure::ResolveObject(TPDFObject* object)
{
    if (object != nullptr && object->Kind() == TPDFObjectKind::IndRef)
        return static_cast<TPDFIndRef*>(object)->Resolve();
    return object;
}

// ---- writing

void AppendNumber(std::string& out, double value, int numberDigits)
{
    // NaN and infinities are written as 0.
    if (!std::isfinite(value))
        value = 0;
    // Whole numbers (most of what files hold: widths, lengths, counts) are written as integers
    // directly, the same text the general path gives them.
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        char whole[32];
        const auto r = std::to_chars(whole, whole + sizeof whole, static_cast<long long>(value));
        out.append(whole, r.ptr);
        return;
    }
    int digits = std::clamp(numberDigits, 0, 12);
    if (value != 0) {
        // Keep four significant digits for small values (a /FontMatrix of 0.00048828 must not
        // become 0.0005, a tiny /Matrix must not become 0).
        const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        digits = std::clamp(std::max(digits, 3 - magnitude), 0, 12);
    }
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    if (result.ec != std::errc()) {
        out += '0';
        return;
    }
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // Trailing zeros and a bare point are trimmed: 2.5 printed as "2.5000" becomes "2.5".
    if (text.find('.') != std::string_view::npos) {
        while (!text.empty() && text.back() == '0')
            text.remove_suffix(1);
        if (!text.empty() && text.back() == '.')
            text.remove_suffix(1);
    }
    // A tiny negative such as -1e-14 prints as "-0.000000000000" at 12 digits and trims to "-0",
    // which is written as "0".
    if (text == "-0" || text.empty())
        text = "0";
    out += text;
}

void TPDFBoolean::SaveTo(std::string& out, int) const
{
    out += Value ? "true" : "false";
}

void TPDFNumeric::SaveTo(std::string& out, int) const
{
    AppendNumber(out, Value, Owner()->NumberDigits);
}

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";
}

void TPDFName::SaveTo(std::string& out, int) const
{
    out += '/';
    for (char ch : Value) {
        const auto c = static_cast<unsigned char>(ch);
        // Control bytes, space, bytes from 127 up, '#' and the delimiters are written as #XX, so
        // "A B" becomes "/A#20B", which ParseName decodes back.
        if (c <= 32 || c >= 127 ||
            std::string_view("#%()/<>[]{}").find(ch) != std::string_view::npos) {
            out += '#';
            out += HexDigits[c >> 4];
            out += HexDigits[c & 15];
        } else {
            out += ch;
        }
    }
}

void TPDFString::SaveTo(std::string& out, int) const
{
    // Hex strings write every byte as two upper-case digits, whatever it holds.
    if (IsHex) {
        out += '<';
        for (char ch : Value) {
            const auto c = static_cast<unsigned char>(ch);
            out += HexDigits[c >> 4];
            out += HexDigits[c & 15];
        }
        out += '>';
        return;
    }
    out += '(';
    for (char ch : Value) {
        switch (ch) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
            out += "\\(";
            break;
        case ')':
            out += "\\)";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += ch;
        }
    }
    out += ')';
}

void TPDFIndRef::SaveTo(std::string& out, int) const
{
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, RefObjectNumber);
    out.append(buffer, r.ptr);
    out += ' ';
    r = std::to_chars(buffer, buffer + sizeof buffer, RefGenerationNumber);
    out.append(buffer, r.ptr);
    out += " R";
}

void TPDFNull::SaveTo(std::string& out, int) const
{
    out += "null";
}

void TPDFArray::SaveTo(std::string& out, int depth) const
{
    // Deeper nesting is written as null; the parser never builds it, only code could.
    if (depth >= MaxObjectDepth) {
        out += "null";
        return;
    }
    out += "[ ";
    // The line length is counted from the last line break already in out, so text written before
    // this array counts toward the limit.
    std::size_t lineStart = out.rfind('\n');
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    for (const TPDFObject* item : FItems) {
        const std::size_t before = out.size();
        item->SaveTo(out, depth + 1);
        // A space follows each item unless the item wrote nothing or ended with a line break, as a
        // dictionary does.
        if (out.size() == before || out.back() != '\n')
            out += ' ';
        const std::size_t lastBreak = out.rfind('\n');
        if (lastBreak != std::string::npos && lastBreak + 1 > lineStart)
            lineStart = lastBreak + 1;
        // Once the current line passes 80 characters, a break is added so long arrays wrap.
        if (out.size() - lineStart > 80) {
            out += '\n';
            lineStart = out.size();
        }
    }
    out += ']';
}

void TPDFDictionary::SaveTo(std::string& out, int depth) const
{
    if (depth >= MaxObjectDepth) {
        out += "null";
        return;
    }
    // With one entry and MultiLineLayout off, the result is "<< /Type /Page >>" on a single line.
    const bool multiLine = FEntries.size() >= 2 || Owner()->MultiLineLayout;
    out += "<<";
    out += multiLine ? '\n' : ' ';
    for (const auto& entry : FEntries) {
        const std::size_t mark = out.size();
        try {
            entry.Key->SaveTo(out, depth + 1);
            out += ' ';
            entry.Value->SaveTo(out, depth + 1);
            if (multiLine) {
                if (out.back() != '\n')
                    out += '\n';
            } else {
                out += ' ';
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // If writing an entry throws anything but bad_alloc, its partial text is cut back and
            // a PDF comment line takes its place, so the rest of the dictionary is still written.
            out.resize(mark);
            out += "% bug \n";
        }
    }
    // Every dictionary ends with a line break, which the array writer checks to decide on a
    // following space.
    out += ">>\n";
}

void TPDFStream::SaveTo(std::string& out, int depth) const
{
    // The stream data is written unchanged between the keywords; nothing here sets a Length entry.
    if (Dictionary != nullptr)
        Dictionary->SaveTo(out, depth + 1);
    out += "stream\n";
    out += RawData;
    out += "\nendstream";
}

} // namespace vintrel
