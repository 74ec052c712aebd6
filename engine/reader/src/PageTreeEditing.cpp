// Page editing on the page tree: the drawing target of the current page, inserting and cutting
// pages, merging content, resources and boxes.
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_set>

namespace vintrel {

namespace {

// Parent chains and tree walks stop after this many hops: real trees are a few levels deep,
// and a cycle must not loop forever.
constexpr int MaxEditDepth = 256;

// A marked stream larger than this gets a fresh drawing stream after it, so that appending to
// it does not rewrite megabytes each time (until content was merged on purpose).
constexpr std::size_t MaxDrawingStreamSize = 500000;

// The /LC name marks content streams made by NewMarkedStream. Only a marked last stream is reused
// as the drawing target.
bool IsMarked(const TPDFStream* stream)
{
    return stream->Dictionary != nullptr && stream->Dictionary->GetName("LC") == "Vntr";
}

void Mark(TPDFStructure& store, TPDFStream* stream)
{
    // The stream must already have a dictionary.
    stream->Dictionary->SetValue("LC", store.NewName("Vntr"));
}

// Adds delta to /Count of the node and of every ancestor reached through /Parent.
void AdjustCounts(TPDFDictionary* node, int delta)
{
    std::unordered_set<const TPDFDictionary*> visited;
    for (int hops = 0; node != nullptr && hops < MaxEditDepth; ++hops) {
        // A node reached a second time ends the walk, so a /Parent cycle adjusts each node once.
        if (!visited.insert(node).second)
            return;
        TPDFObject* count = node->GetValue("Count", true);
        if (count != nullptr && count->AsNumeric() != nullptr) {
            TPDFNumeric* number = count->AsNumeric();
            // A count already at zero or below is never lowered: removing a page under a damaged
            // /Count 0 leaves 0, not -1.
            if (delta > 0 || number->Value > 0)
                number->Value += delta;
        }
        node = node->GetDictionary("Parent");
    }
}

// Records where each page sits, so CutPageRun can later detach exactly the /Kids item that led to
// the page.
struct TPageSlot
{
    // The resolved page dictionary.
    TPDFDictionary* Page;
    TPDFObject* Item;        // the /Kids item that leads to the page
    TPDFDictionary* Parent;  // the node whose /Kids holds it
};

// Walks depth first in /Kids order, so slot k holds page k+1. It stops once limit slots are
// filled. The shared visited set counts a node reached twice, through a cycle or a shared kid,
// only once.
void CollectPages(TPDFDictionary* node, int depth, int limit, std::vector<TPageSlot>& out,
                  std::unordered_set<const TPDFDictionary*>& visited)
{
    if (depth >= MaxEditDepth || static_cast<int>(out.size()) >= limit)
        return;
    TPDFArray* kids = node->GetArray("Kids");
    if (kids == nullptr)
        return;
    for (int i = 0; i < kids->Count() && static_cast<int>(out.size()) < limit; ++i) {
        TPDFObject* item = kids->Items(i);
        TPDFObject* resolved = kids->ItemResolved(i);
        TPDFDictionary* child = resolved != nullptr ? resolved->AsDictionary() : nullptr;
        if (child == nullptr || !visited.insert(child).second)
            continue;
        const std::string type = child->GetTypeName();
        if (type == "Pages")
            CollectPages(child, depth + 1, limit, out, visited);
        else if (type == "Page")
            out.push_back({child, item, node});
    }
}

// The values of a page's resource categories whose streams page deletion may empty.
void CollectResourceValues(TPDFPageTree& tree, TPDFDictionary* page,
                           std::unordered_set<TPDFObject*>& out,
                           const std::unordered_set<TPDFObject*>* skip)
{
    // Resources may be inherited from an ancestor. Objects in skip, the ones kept pages use, are
    // left out.
    TPDFObject* value = tree.Store->ResolveObject(tree.FindInherited(page, "Resources"));
    TPDFDictionary* resources = value != nullptr ? value->AsDictionary() : nullptr;
    if (resources == nullptr)
        return;
    auto add = [&](TPDFObject* object) {
        if (object != nullptr && (skip == nullptr || skip->count(object) == 0))
            out.insert(object);
    };
    // Only these six categories are scanned. For fonts, the font descriptor is collected too.
    for (const char* category :
         {"Font", "XObject", "Properties", "ExtGState", "Shading", "ColorSpace"}) {
        TPDFDictionary* entries = resources->GetDictionary(category);
        if (entries == nullptr)
            continue;
        for (const auto& entry : entries->EntryList()) {
            TPDFObject* resolved = tree.Store->ResolveObject(entry.Value);
            add(resolved);
            if (std::string_view(category) == "Font" && resolved != nullptr &&
                resolved->AsDictionary() != nullptr)
                add(resolved->AsDictionary()->GetDictionary("FontDescriptor"));
        }
    }
}

} // namespace

TPDFStream* TPDFPageTree::NewMarkedStream(std::int32_t& objectNumber)
{
    // Without a store or an object-number callback, no stream is made and callers get null.
    if (Store == nullptr || !Store->OnNewIndirectObject)
        return nullptr;
    TPDFStream* stream = Store->NewStream(std::string_view(), false);
    Mark(*Store, stream);
    std::int32_t generation = 0;
    // The callback fills objectNumber. The generation is not returned, and callers reference the
    // stream with generation 0.
    Store->OnNewIndirectObject(stream, objectNumber, generation);
    return stream;
}

void TPDFPageTree::PrepareDrawingTarget()
{
    try {
        PrepareDrawingStreams();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // Selecting a page never fails because no drawing target could be made for it (a
        // document whose object numbers are used up): the page simply takes no drawing.
        PagePrepared = false;
        ContentStreams.clear();
        DrawingStreamIndex = 0;
    }
}

// Turns /Contents into an array whose last entry is a marked stream under the size limit, and
// fills ContentStreams from it. It then points Painter at that last stream and sends flushed
// painter text back to it through SetDrawingStreamText.
void TPDFPageTree::PrepareDrawingStreams()
{
    PagePrepared = false;
    ContentStreams.clear();
    DrawingStreamIndex = 0;
    Painter.Reset();
    TPDFDictionary* page = CurrentPageDictionary;
    if (page == nullptr || Store == nullptr)
        return;
    TPDFObject* contents = page->GetValue("Contents", false);
    TPDFArray* array = nullptr;
    if (contents != nullptr && contents->AsIndRef() != nullptr) {
        TPDFObject* target = contents->AsIndRef()->Resolve();
        if (target != nullptr && target->AsArray() != nullptr) {
            array = target->AsArray();
        } else {
            // A reference to a single stream is wrapped in a new direct array that holds the same
            // reference. The old stream stays first, and new streams can be appended after it.
            array = Store->NewArray({contents});
            page->SetValue("Contents", array);
        }
    } else if (contents != nullptr && contents->AsArray() != nullptr) {
        array = contents->AsArray();
    }
    if (array == nullptr) {
        // Missing, or a value no reader can draw (a number, a direct dictionary).
        std::int32_t number = 0;
        if (NewMarkedStream(number) == nullptr)
            return;
        array = Store->NewArray({Store->NewReference(number, 0)});
        page->SetValue("Contents", array);
    }
    TPDFObject* last = array->Count() > 0 ? array->ItemResolved(array->Count() - 1) : nullptr;
    TPDFStream* lastStream = last != nullptr ? last->AsStream() : nullptr;
    // A new marked stream is appended when the last entry is not a stream, is unmarked (unless
    // SkipMarkerCheck is set), or holds more than MaxDrawingStreamSize bytes outside MergeMode.
    // For example, a marked stream of 600000 bytes gets a fresh one after it.
    if (lastStream == nullptr || (!SkipMarkerCheck && !IsMarked(lastStream)) ||
        (!MergeMode && lastStream->RawData.size() > MaxDrawingStreamSize)) {
        std::int32_t number = 0;
        if (NewMarkedStream(number) == nullptr)
            return;
        array->Add(Store->NewReference(number, 0));
    }
    ContentStreams.reserve(static_cast<std::size_t>(array->Count()));
    for (int i = 0; i < array->Count(); ++i) {
        TPDFObject* item = array->ItemResolved(i);
        TPDFStream* stream = item != nullptr ? item->AsStream() : nullptr;
        // An entry that does not resolve to a stream is replaced by a new empty, unmarked stream,
        // so ContentStreams matches the array one for one.
        if (stream == nullptr) {
            std::int32_t number = 0;
            std::int32_t generation = 0;
            stream = Store->NewStream(std::string_view(), false);
            Store->OnNewIndirectObject(stream, number, generation);
            array->ReplaceItem(i, Store->NewReference(number, generation));
        }
        ContentStreams.push_back(stream);
    }
    // The index is 1-based. Equal to the size, it names the last stream.
    DrawingStreamIndex = static_cast<int>(ContentStreams.size());
    Painter.NumberDigits = Store->NumberDigits;
    TPDFStream* drawing = ContentStreams.back();
    // The stream is decoded only when the painter first needs its text.
    Painter.LoadLater([drawing] { return drawing->GetDecodedData(); });
    // The flush writes to whatever stream DrawingStreamIndex names when it happens.
    Painter.OnFlush = [this](const std::string& text) { SetDrawingStreamText(text); };
    PagePrepared = true;
}

std::string TPDFPageTree::DrawingStreamText()
{
    // Index 0 means no drawing target, and the result is empty.
    if (DrawingStreamIndex < 1 || DrawingStreamIndex > static_cast<int>(ContentStreams.size()))
        return {};
    return ContentStreams[static_cast<std::size_t>(DrawingStreamIndex - 1)]->GetDecodedData();
}

void TPDFPageTree::SetDrawingStreamText(std::string_view text)
{
    if (DrawingStreamIndex < 1 || DrawingStreamIndex > static_cast<int>(ContentStreams.size()))
        return;
    ContentStreams[static_cast<std::size_t>(DrawingStreamIndex - 1)]->SetData(text, false);
}

bool TPDFPageTree::MergeContent()
{
    // MergeMode is set first and stays set, so preparation never splits off a fresh stream because
    // of size.
    MergeMode = true;
    TPDFDictionary* page = CurrentPageDictionary;
    if (page == nullptr)
        return false;
    TPDFObject* contents = page->GetValue("Contents", true);
    // The value is resolved, so a page not yet prepared whose /Contents is one stream reference
    // returns false here.
    TPDFArray* array = contents != nullptr ? contents->AsArray() : nullptr;
    if (array == nullptr)
        return false;
    if (!PagePrepared)
        PrepareDrawingTarget();
    if (ContentStreams.empty())
        return false;
    std::string joined;
    // Each stream's text is preceded by a space. Streams "A" and "B" become "q\n A B\nQ\n" in the
    // first stream.
    for (TPDFStream* stream : ContentStreams) {
        joined += ' ';
        joined += stream->GetDecodedData();
    }
    // All streams are emptied before the first is rewritten. The detached ones keep existing, but
    // only with empty data.
    for (TPDFStream* stream : ContentStreams)
        stream->SetData(std::string_view(), false);
    TPDFStream* first = ContentStreams.front();
    std::string merged;
    merged.reserve(joined.size() + 6);
    merged += "q\n";
    merged += joined;
    merged += "\nQ\n";
    first->SetData(merged, false);
    Mark(*Store, first);
    ContentStreams.resize(1);
    DrawingStreamIndex = 1;
    // Trailing entries are detached until only the first, which now holds the merged text,
    // remains.
    while (array->Count() > 1)
        array->DetachItem(array->Count() - 1);
    Painter.Load(merged);
    return true;
}

TPDFDictionary* TPDFPageTree::CurrentResources()
{
    TPDFDictionary* page = CurrentPageDictionary;
    if (page == nullptr || Store == nullptr)
        return nullptr;
    TPDFObject* value = page->GetValue("Resources", false);
    // Only one level up is tried: the page's /Parent, or ParentNode when the page has none.
    if (value == nullptr) {
        // One level up only: the /Pages node that holds the page shares its resources.
        TPDFDictionary* parent = page->GetDictionary("Parent");
        if (parent == nullptr)
            parent = ParentNode;
        // A page whose /Parent points to itself would only look at itself again.
        if (parent != nullptr && parent != page)
            value = parent->GetValue("Resources", false);
    }
    TPDFObject* resolved = Store->ResolveObject(value);
    if (resolved != nullptr && resolved->AsDictionary() != nullptr)
        return resolved->AsDictionary();
    // When nothing resolves to a dictionary, an empty one is set on the page itself, and it is
    // found first from then on.
    TPDFDictionary* created = Store->NewDictionary();
    page->SetValue("Resources", created);
    return created;
}

void TPDFPageTree::RegisterResource(std::string_view category, std::string_view name,
                                    std::int32_t objectNumber, std::int32_t generation)
{
    TPDFDictionary* resources = CurrentResources();
    if (resources == nullptr)
        return;
    // For a form, the references in its own Font, XObject, ExtGState and Pattern dictionaries are
    // copied onto the page under names not yet used. The form's reference to itself is skipped.
    // Direct entries are not copied.
    if (category == "XObject") {
        // A form's own resources come along, so its content finds them on the page too. Only
        // one level: the form's resources are already references to whole objects.
        TPDFObject* object = Store->Resolve(objectNumber, generation);
        TPDFStream* form = object != nullptr ? object->AsStream() : nullptr;
        TPDFDictionary* own =
            form != nullptr ? form->Dictionary->GetDictionary("Resources") : nullptr;
        if (own != nullptr) {
            for (const char* inner : {"Font", "XObject", "ExtGState", "Pattern"}) {
                TPDFDictionary* entries = own->GetDictionary(inner);
                if (entries == nullptr)
                    continue;
                for (const auto& entry : entries->EntryList()) {
                    TPDFIndRef* ref = entry.Value->AsIndRef();
                    if (ref != nullptr && !(std::string_view(inner) == "XObject" &&
                                            ref->RefObjectNumber == objectNumber)) {
                        TPDFDictionary* target = resources->GetDictionary(inner);
                        if (target == nullptr) {
                            target = Store->NewDictionary();
                            resources->SetValue(inner, target);
                        }
                        TPDFObject* existing = target->GetValue(entry.Key->Value, false);
                        // A name already present on the page keeps its object.
                        if (existing == nullptr)
                            target->SetValue(entry.Key->Value,
                                             Store->NewReference(ref->RefObjectNumber,
                                                                 ref->RefGenerationNumber));
                    }
                }
            }
        }
    }
    TPDFDictionary* entries = resources->GetDictionary(category);
    if (entries == nullptr) {
        entries = Store->NewDictionary();
        resources->SetValue(category, entries);
    }
    TPDFObject* existing = entries->GetValue(name, false);
    if (existing == nullptr) {
        entries->SetValue(name, Store->NewReference(objectNumber, generation));
        return;
    }
    // An existing reference under the name is repointed to the new object. An existing direct
    // value is left as it is.
    TPDFIndRef* ref = existing->AsIndRef();
    if (ref != nullptr &&
        (ref->RefObjectNumber != objectNumber || ref->RefGenerationNumber != generation)) {
        ref->RefObjectNumber = objectNumber;
        ref->RefGenerationNumber = generation;
    }
}

void TPDFPageTree::SetMediaWidth(double value)
{
    TPDFDictionary* page = CurrentPageDictionary;
    if (page == nullptr)
        return;
    // The height is read through the media cache before either box is rewritten. On a 612 by 792
    // page, SetMediaWidth(500) writes [0 0 500 792] to both boxes.
    const double height = MediaBoxHeight();
    page->SetValue("MediaBox", Store->NewRealArray({0, 0, value, height}));
    page->SetValue("CropBox", Store->NewRealArray({0, 0, value, height}));
    // The cache is dropped, so the next query reads the new box.
    FMediaValid = false;
}

void TPDFPageTree::SetMediaHeight(double value)
{
    TPDFDictionary* page = CurrentPageDictionary;
    if (page == nullptr)
        return;
    const double width = MediaBoxWidth();
    page->SetValue("MediaBox", Store->NewRealArray({0, 0, width, value}));
    page->SetValue("CropBox", Store->NewRealArray({0, 0, width, value}));
    FMediaValid = false;
}

void TPDFPageTree::SetBox(std::string_view boxName, double left, double top, double width,
                          double height)
{
    TPDFDictionary* page = CurrentPageDictionary;
    if (page == nullptr || Store == nullptr)
        return;
    // Top-left input becomes PDF corners: left 10, top 700, width 100, height 200 gives [10 500
    // 110 700].
    page->SetValue(boxName, Store->NewRealArray({left, top - height, left + width, top}));
    if (boxName == "MediaBox")
        FMediaValid = false;
}

void TPDFPageTree::SetCropBox(double left, double top, double width, double height)
{
    SetBox("CropBox", left, top, width, height);
}

void TPDFPageTree::ClearPageCache()
{
    PageCache.clear();
}

void TPDFPageTree::InsertBlankPages(int position, int count, double width, double height)
{
    if (Root == nullptr || Store == nullptr || count <= 0 || !Store->OnNewIndirectObject)
        return;
    const int total = GetPageTotal();
    TPDFArray* kids = nullptr;
    TPDFDictionary* parent = nullptr;
    int index = 0;
    // Page 1 and one past the end go into the root's /Kids, at its start or end. Positions between
    // them insert after the item of the page before. Any other position does nothing.
    if (position == 1 || position == total + 1) {
        kids = Root->GetArray("Kids");
        parent = Root;
        index = position == 1 || kids == nullptr ? 0 : kids->Count();
    } else if (position > 1 && position <= total) {
        TPDFDictionary* previous = FindPageDictionary(position - 1);
        if (previous != nullptr && ParentNode != nullptr) {
            kids = ParentNode->GetArray("Kids");
            parent = previous->GetDictionary("Parent");
            if (parent == nullptr)
                parent = ParentNode;
            index = -1;
            for (int i = 0; kids != nullptr && i < kids->Count(); ++i) {
                // The item is matched by the reference recorded during lookup, or by the
                // dictionary it resolves to.
                if (kids->Items(i) == CurrentPageReference || kids->ItemResolved(i) == previous) {
                    index = i + 1;
                    break;
                }
            }
            if (index < 0)
                kids = nullptr;
        }
    }
    if (kids == nullptr)
        return;
    kids->ReserveItems(count);
    // /Count on the parent and each ancestor is raised before the pages exist. GetPageTotal then
    // sees the new total.
    AdjustCounts(parent, count);

    std::unordered_map<int, TPDFDictionary*> cache;
    cache.reserve(PageCache.size() + static_cast<std::size_t>(count));
    for (const auto& [number, page] : PageCache)
        cache[number >= position ? number + count : number] = page;
    for (int k = 0; k < count; ++k) {
        TPDFDictionary* page = Store->NewDictionary();
        page->SetValue("Type", Store->KeyName("Page"));
        // /Parent is written only when the parent is an indirect object and can be referenced.
        if (parent->IsIndirect)
            page->SetValue("Parent",
                           Store->NewReference(parent->ObjectNumber, parent->GenerationNumber));
        page->SetValue("MediaBox", Store->NewRealArray({0, 0, width, height}));
        page->SetValue("CropBox", Store->NewRealArray({0, 0, width, height}));
        page->SetValue("Rotate", Store->NewNumber(0));
        page->SetValue("Resources",
                       Store->ParseObject("<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"));
        std::int32_t pageNumber = 0;
        std::int32_t generation = 0;
        Store->OnNewIndirectObject(page, pageNumber, generation);
        kids->InsertItem(index++, Store->NewReference(pageNumber, generation));
        std::int32_t streamNumber = 0;
        NewMarkedStream(streamNumber);
        page->SetValue("Contents", Store->NewArray({Store->NewReference(streamNumber, 0)}));
        // Each new page is cached under its final number, so selecting it needs no walk.
        cache[position + k] = page;
    }
    PageCache = std::move(cache);
    // Selects the first new page, which prepares its drawing stream when FPrepareOnSelect is set.
    MakeCurrentPage(position);
}

void TPDFPageTree::CutPageRun(int first, int count)
{
    if (Root == nullptr || Store == nullptr || count <= 0)
        return;
    const int total = GetPageTotal();
    std::vector<TPageSlot> slots;
    std::unordered_set<const TPDFDictionary*> visited{Root};
    // Seeding visited with the root skips a /Kids entry that points back to it.
    CollectPages(Root, 0, total, slots, visited);
    // The run is clipped to the pages found: first 3, count 10 in a 5-page tree cuts pages 3 to 5.
    const int last = std::min(first + count - 1, static_cast<int>(slots.size()));
    if (first < 1 || first > last)
        return;

    std::unordered_set<TPDFObject*> kept;
    // Gathers every resource object that any page outside the run uses.
    for (int p = 1; p <= static_cast<int>(slots.size()); ++p) {
        if (p < first || p > last)
            CollectResourceValues(*this, slots[static_cast<std::size_t>(p - 1)].Page, kept,
                                  nullptr);
    }
    std::unordered_set<TPDFObject*> only;
    for (int p = first; p <= last; ++p)
        CollectResourceValues(*this, slots[static_cast<std::size_t>(p - 1)].Page, only, &kept);
    // Objects reached only from cut pages have their stream data overwritten; objects that are not
    // streams are left alone.
    for (TPDFObject* object : only) {
        if (TPDFStream* stream = object->AsStream())
            stream->SetData("123", false);
    }

    // Each cut page is selected, prepared and merged into its first stream, which is then emptied.
    for (int p = first; p <= last; ++p) {
        TPDFDictionary* page = slots[static_cast<std::size_t>(p - 1)].Page;
        CurrentPageDictionary = page;
        CurrentPageNumber = p;
        FMediaValid = false;
        PrepareDrawingTarget();
        if (MergeContent() && !ContentStreams.empty())
            ContentStreams.front()->SetData(std::string_view(), false);
    }

    for (int p = first; p <= last; ++p) {
        const TPageSlot& slot = slots[static_cast<std::size_t>(p - 1)];
        TPDFArray* kids = slot.Parent->GetArray("Kids");
        if (kids == nullptr)
            continue;
        for (int i = 0; i < kids->Count(); ++i) {
            // Items are matched by identity with the recorded /Kids item. Counts drop by one per
            // page, from the slot's parent upward.
            if (kids->Items(i) == slot.Item) {
                kids->DetachItem(i);
                AdjustCounts(slot.Parent, -1);
                break;
            }
        }
    }
    // The drawing state is cleared, so no later painter flush can write into a cut page's streams.
    PagePrepared = false;
    ContentStreams.clear();
    DrawingStreamIndex = 0;
}

} // namespace vintrel
