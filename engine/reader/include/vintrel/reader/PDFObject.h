// The PDF object family and the object store that owns every object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vintrel {

class TPDFStructure;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFName;
class TPDFNumeric;
class TPDFString;
class TPDFIndRef;
class TPDFBoolean;

enum class TPDFObjectKind : std::uint8_t {
    Boolean,
    Numeric,
    String,
    Name,
    Array,
    Dictionary,
    Stream,
    IndRef,
    Null
};

// Nesting bound for arrays and dictionaries in the parser, the writer and tree discarding:
// deeper data comes only from damaged or hostile files and would overflow the stack.
inline constexpr int MaxObjectDepth = 256;

// Rounds half to even, saturates to the 32-bit range; NaN gives 0.
std::int32_t RoundToInt32(double value) noexcept;

class TPDFObject
{
public:
    virtual ~TPDFObject() = default;
    TPDFObject(const TPDFObject&) = delete;
    TPDFObject& operator=(const TPDFObject&) = delete;

    TPDFStructure* Owner() const noexcept { return FOwner; }
    virtual TPDFObjectKind Kind() const noexcept = 0;

    bool IsIndirect = false;
    std::int32_t ObjectNumber = 0;
    std::int32_t GenerationNumber = 0;

    void MarkIndirect(std::int32_t objectNumber, std::int32_t generation) noexcept
    {
        IsIndirect = true;
        ObjectNumber = objectNumber;
        GenerationNumber = generation;
    }

    // PDF syntax of the object; the depth guards against self-nesting containers.
    std::string SaveToString() const;
    virtual void SaveTo(std::string& out, int depth) const = 0;
    // Deletes the object and what it holds (containers one level, dictionaries through their
    // values), except what another live object still holds.
    void DiscardTree();
    virtual void ShiftObjectNumbers(std::int32_t delta);
    virtual bool HoldsChild(const TPDFObject* object) const;
    // Calls visit for every object this one holds directly.
    virtual void ForEachChild(const std::function<void(TPDFObject*)>& visit) const;
    // Empties the object and appends it and what discarding it takes along.
    virtual void CollectDiscarded(std::vector<TPDFObject*>& out, int depth);

    bool Is(TPDFObjectKind kind) const noexcept { return Kind() == kind; }
    TPDFDictionary* AsDictionary() noexcept;
    TPDFArray* AsArray() noexcept;
    TPDFStream* AsStream() noexcept;
    TPDFName* AsName() noexcept;
    TPDFNumeric* AsNumeric() noexcept;
    TPDFString* AsString() noexcept;
    TPDFIndRef* AsIndRef() noexcept;
    TPDFBoolean* AsBoolean() noexcept;

protected:
    explicit TPDFObject(TPDFStructure* owner) noexcept : FOwner(owner) {}

private:
    TPDFStructure* FOwner;
};

class TPDFBoolean final : public TPDFObject
{
public:
    TPDFBoolean(TPDFStructure* owner, bool value) noexcept : TPDFObject(owner), Value(value) {}
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::Boolean; }
    void SaveTo(std::string& out, int depth) const override;
    bool Value;
};

class TPDFNumeric final : public TPDFObject
{
public:
    TPDFNumeric(TPDFStructure* owner, double value) noexcept : TPDFObject(owner), Value(value) {}
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::Numeric; }
    void SaveTo(std::string& out, int depth) const override;
    std::int32_t AsInteger() const noexcept { return RoundToInt32(Value); }
    double Value;
};

class TPDFString final : public TPDFObject
{
public:
    TPDFString(TPDFStructure* owner, std::string value, bool isHex)
        : TPDFObject(owner), Value(std::move(value)), IsHex(isHex)
    {
    }
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::String; }
    void SaveTo(std::string& out, int depth) const override;
    std::string Value;
    bool IsHex;
};

class TPDFName final : public TPDFObject
{
public:
    TPDFName(TPDFStructure* owner, std::string value) : TPDFObject(owner), Value(std::move(value))
    {
    }
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::Name; }
    void SaveTo(std::string& out, int depth) const override;
    std::string Value;
    bool IsKeyName = false;
};

class TPDFIndRef final : public TPDFObject
{
public:
    TPDFIndRef(TPDFStructure* owner, std::int32_t objectNumber, std::int32_t generation) noexcept
        : TPDFObject(owner), RefObjectNumber(objectNumber), RefGenerationNumber(generation)
    {
    }
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::IndRef; }
    void SaveTo(std::string& out, int depth) const override;
    void ShiftObjectNumbers(std::int32_t delta) override;
    // The object this reference stands for, or nullptr.
    TPDFObject* Resolve() const;
    // The referenced numbers (the inherited ObjectNumber fields describe the reference
    // object itself, which is never indirect).
    std::int32_t RefObjectNumber;
    std::int32_t RefGenerationNumber;
};

class TPDFNull final : public TPDFObject
{
public:
    explicit TPDFNull(TPDFStructure* owner) noexcept : TPDFObject(owner) {}
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::Null; }
    void SaveTo(std::string& out, int depth) const override;
};

class TPDFArray final : public TPDFObject
{
public:
    explicit TPDFArray(TPDFStructure* owner) noexcept : TPDFObject(owner) {}
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::Array; }
    void SaveTo(std::string& out, int depth) const override;
    void CollectDiscarded(std::vector<TPDFObject*>& out, int depth) override;
    void ShiftObjectNumbers(std::int32_t delta) override;
    bool HoldsChild(const TPDFObject* object) const override;
    void ForEachChild(const std::function<void(TPDFObject*)>& visit) const override;

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    // nullptr when out of range.
    TPDFObject* Items(int index) const noexcept;
    // The item with one reference resolved, or nullptr.
    TPDFObject* ItemResolved(int index) const;
    // The item as a number (one reference resolved), or the default.
    double NumberAt(int index, double defaultValue = 0) const;
    void Add(TPDFObject* object);
    void InsertItem(int index, TPDFObject* object);
    void DeleteItem(int index);
    void ReplaceItem(int index, TPDFObject* object);
    // Takes the item out of the array without deleting it (it may be held elsewhere).
    void DetachItem(int index);
    void RemoveMember(TPDFObject* object, bool byText);
    void ReserveItems(int count);
    bool AllNumeric() const noexcept;
    const std::vector<TPDFObject*>& ItemList() const noexcept { return FItems; }

private:
    std::vector<TPDFObject*> FItems;
};

struct TPDFDictionaryEntry
{
    TPDFName* Key;
    TPDFObject* Value;
};

class TPDFDictionary final : public TPDFObject
{
public:
    explicit TPDFDictionary(TPDFStructure* owner) noexcept : TPDFObject(owner) {}
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::Dictionary; }
    void SaveTo(std::string& out, int depth) const override;
    void CollectDiscarded(std::vector<TPDFObject*>& out, int depth) override;
    void ShiftObjectNumbers(std::int32_t delta) override;
    bool HoldsChild(const TPDFObject* object) const override;
    void ForEachChild(const std::function<void(TPDFObject*)>& visit) const override;

    int Count() const noexcept { return static_cast<int>(FEntries.size()); }
    // {nullptr, nullptr} when out of range.
    TPDFDictionaryEntry GetEntry(int index) const noexcept;
    int IndexOfKey(std::string_view key) const noexcept;
    // The value or nullptr; with resolve, a reference is replaced by its target (one step).
    TPDFObject* GetValue(std::string_view key, bool resolve = true) const;
    std::string GetTypeName() const;
    std::int32_t GetInteger(std::string_view key, std::int32_t defaultValue) const;
    // Typed lookups with one reference resolved; nullptr when absent or of another kind.
    TPDFDictionary* GetDictionary(std::string_view key) const;
    TPDFArray* GetArray(std::string_view key) const;
    TPDFStream* GetStream(std::string_view key) const;
    // The name's text, or empty.
    std::string GetName(std::string_view key) const;
    // The number, or the default.
    double GetNumber(std::string_view key, double defaultValue) const;
    void SetValue(std::string_view key, TPDFObject* value);
    void AddEntry(TPDFName* key, TPDFObject* value);
    void RemoveKey(std::string_view key);
    void DeleteKey(std::string_view key);
    void AssignFrom(const TPDFDictionary& other);
    void ClearEntries();
    const std::vector<TPDFDictionaryEntry>& EntryList() const noexcept { return FEntries; }

private:
    struct TKeyHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view>()(text);
        }
    };
    using TKeyIndex = std::unordered_map<std::string, std::uint32_t, TKeyHash, std::equal_to<>>;
    void RebuildIndex();

    std::vector<TPDFDictionaryEntry> FEntries;
    // Key text to the first entry with it, kept only for dictionaries large enough that a scan
    // costs more than the table.
    std::unique_ptr<TKeyIndex> FIndex;
};

// Data attached to a stream by the loader (the object-stream cache); never owned by the store.
class TPDFLinkedData
{
public:
    virtual ~TPDFLinkedData() = default;
};

class TPDFStream final : public TPDFObject
{
public:
    TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary, std::string rawData)
        : TPDFObject(owner), Dictionary(dictionary), RawData(std::move(rawData))
    {
    }
    TPDFObjectKind Kind() const noexcept override { return TPDFObjectKind::Stream; }
    void SaveTo(std::string& out, int depth) const override;
    void CollectDiscarded(std::vector<TPDFObject*>& out, int depth) override;
    void ShiftObjectNumbers(std::int32_t delta) override;
    bool HoldsChild(const TPDFObject* object) const override;
    void ForEachChild(const std::function<void(TPDFObject*)>& visit) const override;

    // The bytes after the stream's own /Filter chain (FlateDecode, ASCII85Decode, LZWDecode).
    std::string GetDecodedData() const;
    void SetRawData(std::string data);
    void SetData(std::string_view data, bool compress);
    void ReplaceDictionary(TPDFDictionary* dictionary);

    TPDFDictionary* Dictionary;
    std::string RawData;
    TPDFLinkedData* LinkedObject = nullptr;
};

// A normalised view over a four-number array; setters write through to the numbers.
class TPDFRectangle
{
public:
    TPDFRectangle() = default;
    explicit TPDFRectangle(TPDFArray* array);
    bool IsValid() const noexcept { return FValid; }
    // 0 left, 1 top, 2 width, 3 height, 4 right, 5 bottom; anything else 0.
    double GetComponent(int index) const noexcept;
    double Left() const noexcept { return GetComponent(0); }
    double Top() const noexcept { return GetComponent(1); }
    double Width() const noexcept { return GetComponent(2); }
    double Height() const noexcept { return GetComponent(3); }
    double Right() const noexcept { return GetComponent(4); }
    double Bottom() const noexcept { return GetComponent(5); }
    void SetLeft(double v) noexcept;
    void SetBottom(double v) noexcept;
    void SetRight(double v) noexcept;
    void SetTop(double v) noexcept;

private:
    bool FValid = false;
    TPDFNumeric* FLLX = nullptr;
    TPDFNumeric* FLLY = nullptr;
    TPDFNumeric* FURX = nullptr;
    TPDFNumeric* FURY = nullptr;
};

using TResolveReferenceHandler = std::function<TPDFObject*(
    TPDFStructure* owner, std::int32_t objectNumber, std::int32_t generation)>;
// Registers an object as a new indirect object; reports the numbers it received.
using TNewIndirectObjectHandler =
    std::function<void(TPDFObject* object, std::int32_t& objectNumber, std::int32_t& generation)>;

class TPDFStructure
{
public:
    TPDFStructure();
    ~TPDFStructure();
    TPDFStructure(const TPDFStructure&) = delete;
    TPDFStructure& operator=(const TPDFStructure&) = delete;

    TPDFDictionary* NewDictionary();
    TPDFArray* NewArray(std::initializer_list<TPDFObject*> items = {});
    TPDFArray* NewIntegerArray(std::initializer_list<std::int32_t> values);
    TPDFArray* NewRealArray(std::initializer_list<double> values);
    TPDFArray* NewRealArray(const std::vector<double>& values);
    TPDFBoolean* NewBoolean(bool value);
    TPDFNumeric* NewNumber(double value);
    TPDFName* NewName(std::string_view text);
    TPDFName* KeyName(std::string_view text);
    TPDFName* FindName(std::string_view text) const;
    TPDFString* NewString(std::string value, bool isHex);
    TPDFStream* NewStream(std::string_view data, bool compress);
    TPDFStream* NewStream(TPDFDictionary* dictionary, std::string data);
    TPDFIndRef* NewReference(std::int32_t objectNumber, std::int32_t generation);
    TPDFNull* NewNull();

    void DeleteObject(TPDFObject* object);
    // Deletes each listed object that no live object outside the list holds, in one pass over
    // the store; duplicates in the list are allowed.
    void DeleteObjects(const std::vector<TPDFObject*>& objects);
    TPDFObject* ParseObject(std::string_view text);
    // Never nullptr: unreadable text gives a new TPDFNull.
    TPDFObject* ParseObjectAt(std::string_view text, std::size_t& consumed);
    void ClearStore();

    int Count() const noexcept { return static_cast<int>(FObjects.size()); }
    TPDFObject* Objects(int index) const noexcept;

    // The target of a reference through OnResolveReference, or nullptr.
    TPDFObject* Resolve(std::int32_t objectNumber, std::int32_t generation);
    // The object itself, or the target when it is a reference (one step).
    TPDFObject* ResolveObject(TPDFObject* object);

    static bool IsStandardKeyName(std::string_view text) noexcept;

    TResolveReferenceHandler OnResolveReference;
    TNewIndirectObjectHandler OnNewIndirectObject;
    bool MultiLineLayout = true;
    int NumberDigits = 4;

private:
    // Memory for the objects: taken from blocks the store owns, in a few size classes, and
    // given back to a free list of its class when an object is deleted. A document holds
    // objects by the hundred thousand; one heap allocation each made opening and copying
    // large files cost a third of their time.
    class TArena
    {
    public:
        TArena() = default;
        ~TArena() { Clear(); }
        TArena(const TArena&) = delete;
        TArena& operator=(const TArena&) = delete;
        void* Allocate(std::size_t size);
        void Release(void* memory, std::size_t size) noexcept;
        void Clear() noexcept;

    private:
        static constexpr std::size_t Grain = 16;
        static constexpr std::size_t Classes = 8;
        struct TFreeSlot
        {
            TFreeSlot* Next;
        };
        struct TBlock
        {
            std::byte* Memory;
            std::size_t Size;
        };
        std::vector<TBlock> FBlocks;
        std::byte* FNext = nullptr;
        std::byte* FEnd = nullptr;
        std::size_t FBlockSize = 0;
        TFreeSlot* FFree[Classes] = {};
    };

    template <typename T, typename... Args> T* Make(Args&&... args);
    void Destroy(TPDFObject* object) noexcept;
    void DestroyAll() noexcept;

    TArena FArena;
    std::vector<TPDFObject*> FObjects;
    std::vector<TPDFName*> FSharedKeys;
};

// Lenient number conversion: digits, one point, a leading minus; anything else gives 0.
double TextToNumber(std::string_view text) noexcept;
// Decode string tokens cut from content streams (with their delimiters).
std::string DecodeLiteralString(std::string_view token);
std::string DecodeHexString(std::string_view token);
// Writes a number as the writer does (fixed point, no trailing zeros, at least four
// significant digits for non-zero values).
void AppendNumber(std::string& out, double value, int numberDigits);

inline bool IsPDFWhiteSpace(unsigned char c) noexcept
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
inline bool IsPDFDelimiter(unsigned char c) noexcept
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '/' ||
           c == '%' || c == '{';
}

} // namespace vintrel
