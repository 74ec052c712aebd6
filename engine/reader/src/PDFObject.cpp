/*
 * Implements the shared behaviour of the PDF object model: downcasts checked by kind, the array
 * and dictionary containers, streams, and rectangles read over four-number arrays. Every object
 * belongs to an owner store that makes new objects, resolves references and deletes objects.
 * Containers hold raw pointers into that store. Removing a member either only unlinks it
 * (DetachItem, RemoveKey) or also hands it to the store for deletion (DeleteItem, ReplaceItem,
 * DeleteKey). Discarding gathers a tree through CollectDiscarded, where each type adds itself and
 * what it owns, and then deletes the whole list in one store call.
 */
#include "vintrel/reader/PDFObject.h"

#include "vintrel/reader/Filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vintrel {

std::int32_t RoundToInt32(double value) noexcept
{
    // NaN maps to 0 and values outside the int32 range saturate. For example, 3e9 gives 2147483647
    // and -1e10 gives the minimum, while 2.5 rounds to 2 and 3.5 to 4.
    if (std::isnan(value))
        return 0;
    const double rounded = std::nearbyint(value); // default rounding mode: half to even
    if (rounded >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

std::string TPDFObject::SaveToString() const
{
    std::string out;
    SaveTo(out, 0);
    return out;
}

void TPDFObject::DiscardTree()
{
    std::vector<TPDFObject*> discarded;
    // The walk starts at depth 0. A plain object adds only itself, while containers and streams
    // add what they hold.
    CollectDiscarded(discarded, 0);
    FOwner->DeleteObjects(discarded);
}

void TPDFObject::CollectDiscarded(std::vector<TPDFObject*>& out, int)
{
    out.push_back(this);
}

void TPDFObject::ForEachChild(const std::function<void(TPDFObject*)>&) const {}

void TPDFObject::ShiftObjectNumbers(std::int32_t) {}

bool TPDFObject::HoldsChild(const TPDFObject*) const
{
    return false;
}

// Each As method checks Kind() only and returns nullptr for any other kind, so callers test the
// pointer instead of the kind.
#define VINTREL_AS(Method, Class, KindValue)                                                       \
    Class* TPDFObject::Method() noexcept                                                           \
    {                                                                                              \
        return Kind() == TPDFObjectKind::KindValue ? static_cast<Class*>(this) : nullptr;          \
    }
VINTREL_AS(AsDictionary, TPDFDictionary, Dictionary)
VINTREL_AS(AsArray, TPDFArray, Array)
VINTREL_AS(AsStream, TPDFStream, Stream)
VINTREL_AS(AsName, TPDFName, Name)
VINTREL_AS(AsNumeric, TPDFNumeric, Numeric)
VINTREL_AS(AsString, TPDFString, String)
VINTREL_AS(AsIndRef, TPDFIndRef, IndRef)
VINTREL_AS(AsBoolean, TPDFBoolean, Boolean)
#undef VINTREL_AS

// ---- TPDFIndRef

void TPDFIndRef::ShiftObjectNumbers(std::int32_t delta)
{
    RefObjectNumber = static_cast<std::int32_t>(static_cast<std::int64_t>(RefObjectNumber) + delta);
}

TPDFObject* TPDFIndRef::Resolve() const
{
    // Resolution is left to the owner store, by object number and generation number.
    return Owner()->Resolve(RefObjectNumber, RefGenerationNumber);
}

// ---- TPDFArray

TPDFObject* TPDFArray::Items(int index) const noexcept
{
    // An out-of-range index gives nullptr instead of failing, which is how NumberAt falls back to
    // its default.
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[static_cast<std::size_t>(index)];
}

TPDFObject* TPDFArray::ItemResolved(int index) const
{
    return Owner()->ResolveObject(Items(index));
}

double TPDFArray::NumberAt(int index, double defaultValue) const
{
    // The item is resolved first, so an indirect number counts. For example, NumberAt(9, 1.0) on a
    // four-item array returns 1.0.
    TPDFObject* item = ItemResolved(index);
    if (item != nullptr && item->Kind() == TPDFObjectKind::Numeric)
        return static_cast<TPDFNumeric*>(item)->Value;
    return defaultValue;
}

void TPDFArray::Add(TPDFObject* object)
{
    // Refuses nullptr and the array itself, so an array cannot directly contain itself.
    if (object == nullptr || object == this)
        return;
    FItems.push_back(object);
}

void TPDFArray::InsertItem(int index, TPDFObject* object)
{
    if (object == nullptr || object == this)
        return;
    // The index is clamped, so -5 inserts at the front and any index past the end appends.
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, object);
}

void TPDFArray::DeleteItem(int index)
{
    if (index < 0 || index >= Count())
        return;
    // The item is unlinked before the store deletes it. DetachItem below only unlinks and deletes
    // nothing.
    TPDFObject* item = FItems[static_cast<std::size_t>(index)];
    FItems.erase(FItems.begin() + index);
    Owner()->DeleteObject(item);
}

void TPDFArray::DetachItem(int index)
{
    if (index >= 0 && index < Count())
        FItems.erase(FItems.begin() + index);
}

void TPDFArray::ReplaceItem(int index, TPDFObject* object)
{
    if (index < 0 || index >= Count() || object == nullptr || object == this)
        return;
    // The new object takes the slot first, and then the replaced item goes to the store for
    // deletion.
    TPDFObject* old = FItems[static_cast<std::size_t>(index)];
    FItems[static_cast<std::size_t>(index)] = object;
    Owner()->DeleteObject(old);
}

void TPDFArray::RemoveMember(TPDFObject* object, bool byText)
{
    if (object == nullptr)
        return;
    // With byText, a different object that has the same saved text also matches, such as a second
    // /Foo name. The search text is built once, and only the first match is deleted.
    const std::string text = byText ? object->SaveToString() : std::string();
    for (int i = 0; i < Count(); ++i) {
        TPDFObject* item = FItems[static_cast<std::size_t>(i)];
        if (item == object || (byText && item->SaveToString() == text)) {
            DeleteItem(i);
            return;
        }
    }
}

void TPDFArray::ReserveItems(int count)
{
    // Reserves room beyond the current size; a count of zero or less does nothing.
    if (count > 0)
        FItems.reserve(FItems.size() + static_cast<std::size_t>(count));
}

bool TPDFArray::AllNumeric() const noexcept
{
    // An empty array counts as all-numeric.
    return std::all_of(FItems.begin(), FItems.end(),
                       [](const TPDFObject* o) { return o->Kind() == TPDFObjectKind::Numeric; });
}

void TPDFArray::CollectDiscarded(std::vector<TPDFObject*>& out, int)
{
    out.push_back(this);
    // One level only: items are deleted, not descended into.
    out.insert(out.end(), FItems.begin(), FItems.end());
    // Clearing the array leaves it with no pointers to the items that are about to be deleted.
    FItems.clear();
}

void TPDFArray::ForEachChild(const std::function<void(TPDFObject*)>& visit) const
{
    for (TPDFObject* item : FItems)
        visit(item);
}

void TPDFArray::ShiftObjectNumbers(std::int32_t delta)
{
    // Each item gets the delta. Only references change their number; other kinds ignore it.
    for (TPDFObject* item : FItems)
        item->ShiftObjectNumbers(delta);
}

bool TPDFArray::HoldsChild(const TPDFObject* object) const
{
    return std::find(FItems.begin(), FItems.end(), object) != FItems.end();
}

// ---- TPDFDictionary

TPDFDictionaryEntry TPDFDictionary::GetEntry(int index) const noexcept
{
    if (index < 0 || index >= Count())
        return {nullptr, nullptr};
    return FEntries[static_cast<std::size_t>(index)];
}

namespace {

// Below this many entries a scan is cheaper than hashing the key.
constexpr std::size_t IndexedDictionarySize = 16;

} // namespace

void TPDFDictionary::RebuildIndex()
{
    // Below 16 entries the index is dropped and lookups scan the entries. From 16 entries on it is
    // rebuilt from scratch, so a RemoveKey that leaves 15 entries discards it.
    if (FEntries.size() < IndexedDictionarySize) {
        FIndex.reset();
        return;
    }
    if (!FIndex)
        FIndex = std::make_unique<TKeyIndex>();
    FIndex->clear();
    FIndex->reserve(FEntries.size());
    // emplace keeps the first position of a repeated key: lookups stay first match wins.
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        FIndex->emplace(FEntries[i].Key->Value, static_cast<std::uint32_t>(i));
}

int TPDFDictionary::IndexOfKey(std::string_view key) const noexcept
{
    // The hash lookup and the linear scan both return the first position of a key, or -1 if it is
    // absent.
    if (FIndex) {
        const auto it = FIndex->find(key);
        return it != FIndex->end() ? static_cast<int>(it->second) : -1;
    }
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (FEntries[i].Key->Value == key)
            return static_cast<int>(i);
    }
    return -1;
}

TPDFObject* TPDFDictionary::GetValue(std::string_view key, bool resolve) const
{
    const int index = IndexOfKey(key);
    if (index < 0)
        return nullptr;
    TPDFObject* value = FEntries[static_cast<std::size_t>(index)].Value;
    // With resolve set, a reference value is replaced by what the owner resolves it to. Without
    // it, the reference itself is returned.
    if (resolve && value->Kind() == TPDFObjectKind::IndRef)
        return static_cast<TPDFIndRef*>(value)->Resolve();
    return value;
}

std::string TPDFDictionary::GetTypeName() const
{
    return GetName("Type");
}

std::int32_t TPDFDictionary::GetInteger(std::string_view key, std::int32_t defaultValue) const
{
    TPDFObject* value = GetValue(key, true);
    if (value != nullptr && value->Kind() == TPDFObjectKind::Numeric)
        return static_cast<TPDFNumeric*>(value)->AsInteger();
    return defaultValue;
}

TPDFDictionary* TPDFDictionary::GetDictionary(std::string_view key) const
{
    TPDFObject* value = GetValue(key, true);
    return value != nullptr ? value->AsDictionary() : nullptr;
}

TPDFArray* TPDFDictionary::GetArray(std::string_view key) const
{
    TPDFObject* value = GetValue(key, true);
    return value != nullptr ? value->AsArray() : nullptr;
}

TPDFStream* TPDFDictionary::GetStream(std::string_view key) const
{
    TPDFObject* value = GetValue(key, true);
    return value != nullptr ? value->AsStream() : nullptr;
}

std::string TPDFDictionary::GetName(std::string_view key) const
{
    TPDFObject* value = GetValue(key, true);
    // A missing or non-name value gives an empty string, so GetTypeName returns "" for an untyped
    // dictionary.
    if (value != nullptr && value->Kind() == TPDFObjectKind::Name)
        return static_cast<TPDFName*>(value)->Value;
    return {};
}

double TPDFDictionary::GetNumber(std::string_view key, double defaultValue) const
{
    TPDFObject* value = GetValue(key, true);
    if (value != nullptr && value->Kind() == TPDFObjectKind::Numeric)
        return static_cast<TPDFNumeric*>(value)->Value;
    return defaultValue;
}

void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value)
{
    if (value == nullptr || value == this)
        return;
    // The key object comes from the owner's KeyName, so common keys may be shared objects.
    AddEntry(Owner()->KeyName(key), value);
}

void TPDFDictionary::AddEntry(TPDFName* key, TPDFObject* value)
{
    if (key == nullptr || value == nullptr || value == this)
        return;
    const int index = IndexOfKey(key->Value);
    // An existing key keeps its position and its index slot; only the key and value pointers are
    // swapped. The old value is not deleted.
    if (index >= 0) {
        FEntries[static_cast<std::size_t>(index)] = {key, value};
        return;
    }
    FEntries.push_back({key, value});
    // Appending keeps the index in step: one emplace when it already exists, or a full build on
    // reaching 16 entries.
    if (FIndex)
        FIndex->emplace(key->Value, static_cast<std::uint32_t>(FEntries.size() - 1));
    else if (FEntries.size() >= IndexedDictionarySize)
        RebuildIndex();
}

void TPDFDictionary::RemoveKey(std::string_view key)
{
    const int index = IndexOfKey(key);
    // Removal only unlinks the value. Later entries shift down one position, which is why the
    // index is rebuilt.
    if (index >= 0) {
        FEntries.erase(FEntries.begin() + index);
        RebuildIndex();
    }
}

void TPDFDictionary::DeleteKey(std::string_view key)
{
    const int index = IndexOfKey(key);
    if (index < 0)
        return;
    const TPDFDictionaryEntry entry = FEntries[static_cast<std::size_t>(index)];
    FEntries.erase(FEntries.begin() + index);
    RebuildIndex();
    // Beyond unlinking, a dictionary or array value is discarded with its tree, and a non-standard
    // key name is deleted. Numbers, names, references and streams under the key are only unlinked.
    if (entry.Value->Kind() == TPDFObjectKind::Dictionary ||
        entry.Value->Kind() == TPDFObjectKind::Array)
        entry.Value->DiscardTree();
    if (!TPDFStructure::IsStandardKeyName(entry.Key->Value))
        Owner()->DeleteObject(entry.Key);
}

void TPDFDictionary::AssignFrom(const TPDFDictionary& other)
{
    if (&other == this)
        return;
    // Within one store, the entry pointers are copied, so both dictionaries share the same key and
    // value objects. Across stores, the other dictionary is written out and parsed here, which
    // gives separate objects.
    if (other.Owner() == Owner()) {
        FEntries = other.FEntries;
        RebuildIndex();
        return;
    }
    TPDFObject* parsed = Owner()->ParseObject(other.SaveToString());
    if (TPDFDictionary* dict = parsed->AsDictionary()) {
        FEntries = dict->FEntries;
        RebuildIndex();
    }
}

void TPDFDictionary::ClearEntries()
{
    // The entries are moved out and the index dropped before deletion, so this dictionary is
    // already empty while its old members are deleted. Their walk starts at depth 1.
    const std::vector<TPDFDictionaryEntry> entries = std::move(FEntries);
    FEntries.clear();
    FIndex.reset();
    std::vector<TPDFObject*> discarded;
    for (const auto& entry : entries) {
        entry.Key->CollectDiscarded(discarded, 1);
        entry.Value->CollectDiscarded(discarded, 1);
    }
    Owner()->DeleteObjects(discarded);
}

void TPDFDictionary::CollectDiscarded(std::vector<TPDFObject*>& out, int depth)
{
    out.push_back(this);
    // Deeper trees come only from building them by hand (the parser stops at this depth);
    // what lies below stays in the store until it is cleared.
    if (depth >= MaxObjectDepth)
        return;
    // The entries are moved out so this dictionary keeps no pointer to anything it hands back for
    // deletion.
    const std::vector<TPDFDictionaryEntry> entries = std::move(FEntries);
    FEntries.clear();
    FIndex.reset();
    for (const auto& entry : entries) {
        entry.Key->CollectDiscarded(out, depth + 1);
        entry.Value->CollectDiscarded(out, depth + 1);
    }
}

void TPDFDictionary::ForEachChild(const std::function<void(TPDFObject*)>& visit) const
{
    for (const auto& entry : FEntries) {
        visit(entry.Key);
        visit(entry.Value);
    }
}

void TPDFDictionary::ShiftObjectNumbers(std::int32_t delta)
{
    // Only values are shifted, since keys are names.
    for (const auto& entry : FEntries)
        entry.Value->ShiftObjectNumbers(delta);
}

bool TPDFDictionary::HoldsChild(const TPDFObject* object) const
{
    return std::any_of(FEntries.begin(), FEntries.end(), [object](const TPDFDictionaryEntry& e) {
        return e.Key == object || e.Value == object;
    });
}

// ---- TPDFStream

void TPDFStream::CollectDiscarded(std::vector<TPDFObject*>& out, int depth)
{
    out.push_back(this);
    if (depth >= MaxObjectDepth)
        return;
    TPDFDictionary* dictionary = Dictionary;
    // The pointer is cleared before the dictionary is collected, so the stream no longer refers to
    // it.
    Dictionary = nullptr;
    if (dictionary != nullptr)
        dictionary->CollectDiscarded(out, depth + 1);
}

void TPDFStream::ForEachChild(const std::function<void(TPDFObject*)>& visit) const
{
    if (Dictionary != nullptr)
        visit(Dictionary);
}

void TPDFStream::ShiftObjectNumbers(std::int32_t delta)
{
    if (Dictionary != nullptr)
        Dictionary->ShiftObjectNumbers(delta);
}

bool TPDFStream::HoldsChild(const TPDFObject* object) const
{
    return Dictionary != nullptr && Dictionary->HoldsChild(object);
}

void TPDFStream::SetRawData(std::string data)
{
    RawData = std::move(data);
    const double length = static_cast<double>(RawData.size());
    TPDFObject* existing = Dictionary->GetValue("Length", false);
    // A direct numeric /Length is updated in place. Otherwise /Length becomes a new direct number;
    // for example, 1234 stored bytes give /Length 1234.
    if (existing != nullptr && existing->Kind() == TPDFObjectKind::Numeric)
        static_cast<TPDFNumeric*>(existing)->Value = length;
    else
        Dictionary->SetValue("Length", Owner()->NewNumber(length));
}

void TPDFStream::SetData(std::string_view data, bool compress)
{
    // A new /Filter (or none) makes the old decode parameters meaningless.
    Dictionary->DeleteKey("DecodeParms");
    Dictionary->DeleteKey("DP");
    Dictionary->DeleteKey("Filter");
    // Compressing deflates the data and sets /Filter /FlateDecode; otherwise the bytes are stored
    // as given with no filter. In both cases SetRawData sets /Length to the stored size.
    if (compress) {
        SetRawData(DeflateData(data, 2));
        Dictionary->SetValue("Filter", Owner()->KeyName("FlateDecode"));
    } else {
        SetRawData(std::string(data));
    }
}

void TPDFStream::ReplaceDictionary(TPDFDictionary* dictionary)
{
    // A null dictionary or the current one is ignored. The old dictionary is deleted by itself,
    // and its entries are not collected.
    if (dictionary == nullptr || dictionary == Dictionary)
        return;
    TPDFDictionary* old = Dictionary;
    Dictionary = dictionary;
    if (old != nullptr)
        Owner()->DeleteObject(old);
}

// ---- TPDFRectangle

TPDFRectangle::TPDFRectangle(TPDFArray* array)
{
    // The rectangle stays invalid unless the array holds exactly four numbers. AllNumeric checks
    // kinds without resolving, so an indirect coordinate also leaves it invalid.
    if (array == nullptr || array->Count() != 4 || !array->AllNumeric())
        return;
    FLLX = array->Items(0)->AsNumeric();
    FLLY = array->Items(1)->AsNumeric();
    FURX = array->Items(2)->AsNumeric();
    FURY = array->Items(3)->AsNumeric();
    // Swapping the pointers normalizes the corners. For example, [612 792 0 0] reads as lower-left
    // 0 0 and upper-right 612 792, and the setters then write to those normalized array slots.
    if (FLLX->Value > FURX->Value)
        std::swap(FLLX, FURX);
    if (FLLY->Value > FURY->Value)
        std::swap(FLLY, FURY);
    FValid = true;
}

double TPDFRectangle::GetComponent(int index) const noexcept
{
    if (!FValid)
        return 0;
    // The components are 0 left, 1 top, 2 width, 3 height, 4 right and 5 bottom. For example, [0 0
    // 612 792] gives width 612 and height 792.
    switch (index & 0x7F) {
    case 0:
        return FLLX->Value;
    case 1:
        return FURY->Value;
    case 2:
        return FURX->Value - FLLX->Value;
    case 3:
        return FURY->Value - FLLY->Value;
    case 4:
        return FURX->Value;
    case 5:
        return FLLY->Value;
    default:
        return 0;
    }
}

void TPDFRectangle::SetLeft(double v) noexcept
{
    // The setters do nothing on an invalid rectangle. On a valid one they write through to the
    // array's own number objects.
    if (FValid)
        FLLX->Value = v;
}
void TPDFRectangle::SetBottom(double v) noexcept
{
    if (FValid)
        FLLY->Value = v;
}
void TPDFRectangle::SetRight(double v) noexcept
{
    if (FValid)
        FURX->Value = v;
}
void TPDFRectangle::SetTop(double v) noexcept
{
    if (FValid)
        FURY->Value = v;
}

} // namespace vintrel
