// Page import: the selected pages of one document, with everything they use, appended to
// another. References are rewritten as objects are copied, depth first.
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageRange.h"
#include "vintrel/reader/PageTree.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vintrel {

namespace {

// Copies values from the source's store into the target's. Every copied number is the number
// the writer's text form gives (NumberDigits decimals, at least four significant digits), as
// if the value had been written and read back.
class TPageImporter
{
public:
    TPageImporter(TPDFDocument& target, TPDFDocument& source) : FTarget(target), FSource(source)
    {
    }

    // Source object number to target object number: selected pages and every object copied.
    std::unordered_map<std::int32_t, std::int32_t> Map;
    // Object numbers of the source pages that were not selected; references to them become
    // 1 0 R.
    std::unordered_set<std::int32_t> Excluded;

    TPDFObject* Copy(TPDFObject* value);

private:
    struct TFrame
    {
        TPDFObject* From; // a dictionary or an array of the source; nullptr: To is renumbered
        TPDFObject* To;   // its copy
        std::size_t Next;
    };

    TPDFObject* Shell(TPDFObject* from);
    TPDFObject* CopyReference(const TPDFIndRef* reference);
    // A member of an object parsed into the target: numbers rounded, references renumbered,
    // containers queued (their members are worked off like copied ones).
    void Renumber(TPDFObject* member);
    double Rounded(double value) const;

    TPDFDocument& FTarget;
    TPDFDocument& FSource;
    // Containers whose members are still to be copied. An explicit stack: reference chains in
    // a file may be as long as the file has objects, deeper than any call stack. Each source
    // object is copied once (Map), and direct nesting stops at the parser's depth bound, so
    // the stack never holds more than the source has objects times that bound.
    std::vector<TFrame> FStack;
};

double TPageImporter::Rounded(double value) const
{
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value))
        return value == 0 ? 0.0 : value; // written as they are
    std::string text;
    AppendNumber(text, value, FTarget.Store.NumberDigits);
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

TPDFObject* TPageImporter::Shell(TPDFObject* from)
{
    TPDFStructure& store = FTarget.Store;
    if (from == nullptr)
        return store.NewNull();
    switch (from->Kind()) {
    case TPDFObjectKind::Boolean:
        return store.NewBoolean(from->AsBoolean()->Value);
    case TPDFObjectKind::Numeric:
        return store.NewNumber(Rounded(from->AsNumeric()->Value));
    case TPDFObjectKind::String:
        return store.NewString(from->AsString()->Value, from->AsString()->IsHex);
    case TPDFObjectKind::Name:
        // Common names are shared by the store rather than made once per use.
        if (TPDFStructure::IsStandardKeyName(from->AsName()->Value))
            return store.KeyName(from->AsName()->Value);
        return store.NewName(from->AsName()->Value);
    case TPDFObjectKind::Array: {
        TPDFArray* array = store.NewArray();
        array->ReserveItems(from->AsArray()->Count());
        FStack.push_back({from, array, 0});
        return array;
    }
    case TPDFObjectKind::Dictionary: {
        TPDFDictionary* dictionary = store.NewDictionary();
        FStack.push_back({from, dictionary, 0});
        return dictionary;
    }
    case TPDFObjectKind::Stream: {
        const TPDFStream* stream = from->AsStream();
        TPDFStream* copy = store.NewStream(store.NewDictionary(), stream->RawData);
        if (stream->Dictionary != nullptr)
            FStack.push_back({stream->Dictionary, copy->Dictionary, 0});
        return copy;
    }
    case TPDFObjectKind::IndRef:
        return CopyReference(from->AsIndRef());
    case TPDFObjectKind::Null:
        break;
    }
    return store.NewNull();
}

TPDFObject* TPageImporter::CopyReference(const TPDFIndRef* reference)
{
    TPDFStructure& store = FTarget.Store;
    const std::int32_t number = reference->RefObjectNumber;
    if (Excluded.count(number) != 0)
        return store.NewReference(1, 0);
    if (const auto found = Map.find(number); found != Map.end())
        return store.NewReference(found->second, 0);
    // An object the source has not loaded is parsed straight into the target and its
    // references are renumbered in place: one parse and no second copy.
    if (TPDFObject* parsed = FSource.ParseObjectInto(number, store)) {
        if (const TPDFName* name = parsed->AsName(); name != nullptr && name->IsKeyName)
            parsed = store.NewName(name->Value);
        const TPDFIndObj* added = FTarget.NewIndirectObject(parsed);
        Map[number] = added->ObjectNumber;
        Renumber(parsed);
        return store.NewReference(added->ObjectNumber, 0);
    }
    TPDFObject* source = FSource.GetObjectByNumber(number);
    // The frame Shell pushes for the new object is worked off after this returns: the object
    // gets its number before anything it refers to, the depth-first order of the copy.
    TPDFObject* copy = nullptr;
    if (source == nullptr) {
        // A reference to an object the source does not have: a new null object.
        copy = store.NewNull();
    } else if (source->Kind() == TPDFObjectKind::Name) {
        // Its own object: a shared common name must not become an indirect object.
        copy = store.NewName(source->AsName()->Value);
    } else {
        copy = Shell(source);
    }
    const TPDFIndObj* added = FTarget.NewIndirectObject(copy);
    Map[number] = added->ObjectNumber;
    return store.NewReference(added->ObjectNumber, 0);
}

void TPageImporter::Renumber(TPDFObject* member)
{
    if (member == nullptr)
        return;
    switch (member->Kind()) {
    case TPDFObjectKind::Numeric:
        member->AsNumeric()->Value = Rounded(member->AsNumeric()->Value);
        break;
    case TPDFObjectKind::IndRef: {
        TPDFIndRef* reference = member->AsIndRef();
        // CopyReference may queue the referenced object: it is worked off before the rest of
        // this container, the same depth-first order as the copy.
        const TPDFIndRef* target = CopyReference(reference)->AsIndRef();
        reference->RefObjectNumber = target->RefObjectNumber;
        reference->RefGenerationNumber = 0;
        break;
    }
    case TPDFObjectKind::Array:
    case TPDFObjectKind::Dictionary:
        FStack.push_back({nullptr, member, 0});
        break;
    case TPDFObjectKind::Stream:
        if (member->AsStream()->Dictionary != nullptr)
            FStack.push_back({nullptr, member->AsStream()->Dictionary, 0});
        break;
    default:
        break;
    }
}

TPDFObject* TPageImporter::Copy(TPDFObject* value)
{
    const std::size_t base = FStack.size();
    TPDFObject* result = Shell(value);
    while (FStack.size() > base) {
        TFrame& frame = FStack.back();
        TPDFObject* to = frame.To;
        if (frame.From == nullptr) {
            TPDFObject* member = nullptr;
            bool more = false;
            if (const TPDFDictionary* dictionary = to->AsDictionary()) {
                more = frame.Next < static_cast<std::size_t>(dictionary->Count());
                if (more)
                    member = dictionary->EntryList()[frame.Next++].Value;
            } else if (const TPDFArray* array = to->AsArray()) {
                more = frame.Next < static_cast<std::size_t>(array->Count());
                if (more)
                    member = array->Items(static_cast<int>(frame.Next++));
            }
            if (!more) {
                FStack.pop_back();
                continue;
            }
            // Renumber may push frames: the frame is not used after this call.
            Renumber(member);
            continue;
        }
        if (const TPDFDictionary* dictionary = frame.From->AsDictionary()) {
            if (frame.Next >= static_cast<std::size_t>(dictionary->Count())) {
                FStack.pop_back();
                continue;
            }
            const TPDFDictionaryEntry entry = dictionary->EntryList()[frame.Next++];
            // Shell may push frames: the frame is not used after this call.
            TPDFObject* child = Shell(entry.Value);
            to->AsDictionary()->AddEntry(FTarget.Store.KeyName(entry.Key->Value), child);
        } else if (const TPDFArray* array = frame.From->AsArray()) {
            if (frame.Next >= static_cast<std::size_t>(array->Count())) {
                FStack.pop_back();
                continue;
            }
            TPDFObject* item = array->Items(static_cast<int>(frame.Next++));
            TPDFObject* child = Shell(item);
            to->AsArray()->Add(child);
        } else {
            FStack.pop_back();
        }
    }
    return result;
}

} // namespace

bool TPDFDocument::ImportPages(TPDFDocument& source, std::string_view pageRange,
                               int* unreadablePage)
{
    if (unreadablePage != nullptr)
        *unreadablePage = 0;
    if (PageTree == nullptr || source.PageTree == nullptr)
        return false;
    TPDFPageTree& sourcePages = *source.PageTree;
    const int sourceTotal = sourcePages.GetPageTotal();
    const std::vector<int> selected = ReadPageRange(pageRange, sourceTotal);
    if (selected.empty())
        return false;
    const int count = static_cast<int>(selected.size());

    // The source pages first: a chosen page that cannot be found fails the import before this
    // document changes, rather than coming out as a blank page.
    TPageImporter importer(*this, source);
    std::vector<TPDFDictionary*> sources(static_cast<std::size_t>(count), nullptr);
    std::size_t next = 0;
    for (int number = 1; number <= sourceTotal; ++number) {
        TPDFDictionary* page = sourcePages.FindPageDictionary(number);
        if (next < selected.size() && selected[next] == number) {
            if (page == nullptr) {
                if (unreadablePage != nullptr)
                    *unreadablePage = number;
                return false;
            }
            sources[next++] = page;
        } else if (page != nullptr && page->IsIndirect) {
            importer.Excluded.insert(page->ObjectNumber);
        }
    }

    TPDFPageTree& pages = *PageTree;
    const int before = pages.GetPageTotal();
    pages.InsertBlankPages(before + 1, count, 612, 792);
    if (pages.GetPageTotal() != before + count)
        return false;
    int first = before + 1;
    if (before >= 1) {
        // The target's former last page goes (a new document's only, blank page).
        pages.CutPageRun(before, 1);
        pages.ClearPageCache();
        first = before;
    }
    std::vector<TPDFDictionary*> targets(static_cast<std::size_t>(count), nullptr);
    for (int k = 0; k < count; ++k) {
        TPDFDictionary* target = pages.FindPageDictionary(first + k);
        TPDFDictionary* page = sources[static_cast<std::size_t>(k)];
        if (target == nullptr)
            return false;
        targets[static_cast<std::size_t>(k)] = target;
        if (page->IsIndirect && target->IsIndirect)
            importer.Map[page->ObjectNumber] = target->ObjectNumber;
    }

    TPDFStructure& sourceStore = source.Store;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        TPDFDictionary* from = sources[k];
        TPDFDictionary* to = targets[k];
        // Inherited attributes become the page's own, as they would be lost with the tree.
        // A box that is not four numbers is taken for a missing one: the media box gets the
        // 612 x 792 default, the crop box the media box.
        auto isBox = [&](TPDFObject* box) {
            TPDFObject* resolved = sourceStore.ResolveObject(box);
            return resolved != nullptr && TPDFRectangle(resolved->AsArray()).IsValid();
        };
        TPDFObject* media = sourcePages.FindInherited(from, "MediaBox");
        if (!isBox(media))
            media = sourceStore.ParseObject("[ 0 0 612 792 ]");
        from->SetValue("MediaBox", media);
        TPDFObject* crop = sourcePages.FindInherited(from, "CropBox");
        from->SetValue("CropBox", isBox(crop) ? crop : media);
        TPDFObject* rotate = sourcePages.FindInherited(from, "Rotate");
        from->SetValue("Rotate", rotate != nullptr ? rotate : sourceStore.NewNumber(0));
        TPDFObject* resources = sourcePages.FindInherited(from, "Resources");
        from->SetValue("Resources",
                       resources != nullptr ? resources : sourceStore.NewDictionary());

        TPDFObject* parent = to->GetValue("Parent", false);
        for (const auto& entry : from->EntryList()) {
            // The copy keeps its place in this tree; copying the source's /Parent would only
            // drag the source's page tree nodes along as unused objects.
            if (entry.Key->Value == "Parent")
                continue;
            to->SetValue(entry.Key->Value, importer.Copy(entry.Value));
        }
        if (parent != nullptr)
            to->SetValue("Parent", parent);
    }

    TPDFDictionary* sourceCatalog = source.Catalog();
    TPDFDictionary* sourceForm =
        sourceCatalog != nullptr ? sourceCatalog->GetDictionary("AcroForm") : nullptr;
    if (sourceForm != nullptr) {
        TPDFDictionary* catalog = GetCatalog();
        TPDFDictionary* form = catalog->GetDictionary("AcroForm");
        if (form == nullptr) {
            form = Store.NewDictionary();
            form->SetValue("Fields", Store.NewArray());
            const TPDFIndObj* added = NewIndirectObject(form);
            catalog->SetValue("AcroForm", Store.NewReference(added->ObjectNumber, 0));
        }
        for (const auto& entry : sourceForm->EntryList())
            form->SetValue(entry.Key->Value, importer.Copy(entry.Value));
    }
    // Optional content: which layers show is the catalog's, not the pages'. Without it every
    // hidden layer of the imported pages would show (ISO 32000-1 8.11.4).
    if (TPDFObject* layers =
            sourceCatalog != nullptr ? sourceCatalog->GetValue("OCProperties", false) : nullptr) {
        TPDFDictionary* catalog = GetCatalog();
        if (catalog->GetValue("OCProperties", false) == nullptr)
            catalog->SetValue("OCProperties", importer.Copy(layers));
    }
    pages.ClearPageCache();
    pages.MakeCurrentPage(first);
    return true;
}

} // namespace vintrel
