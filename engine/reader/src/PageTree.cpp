/*
 * Finds page dictionaries in a PDF page tree by number and answers media size, page boxes and
 * rotation for the current page. Every lookup is bounded by GetPageTotal. It then tries a flat
 * /Kids array indexed directly, and after that a walk that skips subtrees by their /Count. Found
 * pages are cached per number, and MakeCurrentPage sets CurrentPageDictionary, which the box,
 * media and rotation queries read. A repaired page list replaces the tree while the root /Count
 * still equals the value it had when the list was set. Walks up or down the tree stop at a hop
 * limit and on revisited nodes.
 */
#include "vintrel/reader/PageTree.h"

#include "vintrel/reader/PDFDocument.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace vintrel {

namespace {

// Parent chains and tree walks stop after this many hops: real trees are a few levels deep,
// and a cycle must not loop forever.
constexpr int MaxTreeDepth = 256;

} // namespace

TPDFPageTree::TPDFPageTree(TPDFDictionary* root, TPDFDocument* document)
    : Root(root), FDocument(document)
{
    if (root != nullptr) {
        Store = root->Owner();
        // Page 1 is looked up here, which fills PageCache and CurrentPageDictionary before any
        // caller asks.
        MakeCurrentPage(1);
    }
    FPrepareOnSelect = true;
}

void TPDFPageTree::SetRepairedPages(std::vector<TPDFDictionary*> pages)
{
    // The /Count read now becomes the key that RepairActive compares against. The cache is cleared
    // because page numbers may now map to other dictionaries.
    FRepairedPages = std::move(pages);
    FRepaired = true;
    FRepairedCountText = Root != nullptr ? Root->GetInteger("Count", -1) : -1;
    PageCache.clear();
    if (!FRepairedPages.empty())
        MakeCurrentPage(1);
}

bool TPDFPageTree::RepairActive() const
{
    // For example, a repair made when /Count was 3 stays active while /Count reads 3. Once an
    // insert raises it to 4, lookups return to the tree.
    return FRepaired && Root != nullptr && Root->GetInteger("Count", -1) == FRepairedCountText;
}

int TPDFPageTree::GetPageTotal()
{
    if (Root == nullptr)
        return 0;
    if (RepairActive())
        return static_cast<int>(FRepairedPages.size());
    // Here the tree was found sound when it was opened, or was edited since: /Count holds.
    const std::int32_t count = Root->GetInteger("Count", 0);
    if (count <= 0)
        return 0;
    // /Count is file data: a page needs at least one object, so more pages than objects is a
    // damaged count and must not drive memory or loops.
    const auto objects = FDocument != nullptr
                             ? static_cast<std::int64_t>(FDocument->IndirectObjects.size())
                             : static_cast<std::int64_t>(Store->Count());
    // For example, /Count 1000000 in a file with 50 objects gives 50 pages. An empty store still
    // allows one page.
    return static_cast<int>(std::min<std::int64_t>(count, std::max<std::int64_t>(objects, 1)));
}

TPDFDictionary* TPDFPageTree::FindPageDictionary(int pageNumber)
{
    const int total = GetPageTotal();
    if (pageNumber < 1 || pageNumber > total)
        return nullptr;
    TPDFDictionary* found = nullptr;
    if (RepairActive()) {
        // The index is in range because total is the size of the repaired list.
        found = FRepairedPages[static_cast<std::size_t>(pageNumber - 1)];
        PageCache[pageNumber] = found;
        return found;
    }
    TPDFArray* kids = Root->GetArray("Kids");
    // Fast path: when the root's /Kids holds exactly total items, the page is taken by position.
    // It is accepted only if it resolves to /Type /Page; otherwise the walk below runs.
    if (kids != nullptr && kids->Count() == total) {
        TPDFObject* item = kids->Items(pageNumber - 1);
        // The reference is kept so that InsertBlankPages can find this item in /Kids later.
        if (TPDFIndRef* ref = item->AsIndRef())
            CurrentPageReference = ref;
        TPDFObject* resolved = Store->ResolveObject(item);
        TPDFDictionary* dict = resolved != nullptr ? resolved->AsDictionary() : nullptr;
        if (dict != nullptr && dict->GetName("Type") == "Page") {
            found = dict;
            ParentNode = Root;
        }
    }
    if (found == nullptr && kids != nullptr) {
        int counted = 0;
        // ParentNode starts at the root and WalkKids moves it down as it descends. On success it
        // names the node whose /Kids holds the page.
        ParentNode = Root;
        found = WalkKids(kids, pageNumber, counted, 0);
    }
    if (found != nullptr)
        PageCache[pageNumber] = found;
    return found;
}

TPDFDictionary* TPDFPageTree::WalkKids(TPDFArray* kids, int pageNumber, int& counted, int depth)
{
    // Items that are not references are skipped. CurrentPageReference ends as the last reference
    // resolved, which on success is the page's own.
    if (depth >= MaxTreeDepth)
        return nullptr;
    for (int i = 0; i < kids->Count(); ++i) {
        TPDFIndRef* ref = kids->Items(i)->AsIndRef();
        if (ref == nullptr)
            continue;
        CurrentPageReference = ref;
        TPDFObject* resolved = ref->Resolve();
        TPDFDictionary* node = resolved != nullptr ? resolved->AsDictionary() : nullptr;
        if (node == nullptr)
            continue;
        const std::string type = node->GetName("Type");
        if (type == "Pages") {
            const std::int64_t count = std::max(node->GetInteger("Count", 0), 0);
            // The sum is taken in 64 bits, so a huge /Count cannot overflow. With page 7 wanted
            // and a first subtree of /Count 5, counted becomes 5 and the walk moves on.
            if (counted + count < pageNumber) {
                counted += static_cast<int>(count);
                continue;
            }
            TPDFArray* inner = node->GetArray("Kids");
            // A node whose /Kids is the array being walked would recurse on itself.
            if (inner == nullptr || inner == kids)
                continue;
            ParentNode = node;
            // The subtree's result is returned even when it is null; later siblings are not tried.
            return WalkKids(inner, pageNumber, counted, depth + 1);
        }
        if (type == "Page") {
            if (counted + 1 == pageNumber)
                return node;
            ++counted;
        }
    }
    return nullptr;
}

void TPDFPageTree::MakeCurrentPage(int pageNumber)
{
    // Numbers out of range are ignored. A failed lookup keeps the current page but still drops the
    // cached media size.
    if (pageNumber < 1 || pageNumber > GetPageTotal())
        return;
    TPDFDictionary* dict = nullptr;
    auto cached = PageCache.find(pageNumber);
    if (cached != PageCache.end())
        dict = cached->second;
    else
        dict = FindPageDictionary(pageNumber);
    if (dict != nullptr) {
        CurrentPageDictionary = dict;
        CurrentPageNumber = pageNumber;
    }
    FMediaValid = false;
    // Drawing streams are prepared and OnPageChanged fires only when FPrepareOnSelect is set.
    if (dict != nullptr && FPrepareOnSelect) {
        PrepareDrawingTarget();
        if (OnPageChanged)
            OnPageChanged(dict);
    }
}

void TPDFPageTree::ComputeMediaBox()
{
    if (FMediaValid)
        return;
    // Absolute differences give a positive size even for reversed corners: [0 792 612 0] gives 612
    // by 792. Missing entries read as 0.
    auto sizeOf = [](TPDFArray* box, double& w, double& h) {
        w = std::fabs(box->NumberAt(2, 0) - box->NumberAt(0, 0));
        h = std::fabs(box->NumberAt(3, 0) - box->NumberAt(1, 0));
    };
    std::unordered_set<const TPDFDictionary*> visited;
    TPDFDictionary* node = CurrentPageDictionary;
    // Takes the first /MediaBox found on the page or one of its ancestors, stopping at the hop
    // limit or a repeated node.
    for (int hops = 0; node != nullptr && hops < MaxTreeDepth; ++hops) {
        if (!visited.insert(node).second)
            break;
        if (TPDFArray* box = node->GetArray("MediaBox")) {
            sizeOf(box, FCachedMediaWidth, FCachedMediaHeight);
            FMediaValid = true;
            return;
        }
        node = node->GetDictionary("Parent");
    }
    DefaultWidth = 612;
    DefaultHeight = 792;
    // Only an array stored directly in the root is used; a reference there is not followed.
    if (Root != nullptr) {
        TPDFObject* direct = Root->GetValue("MediaBox", false);
        if (direct != nullptr && direct->AsArray() != nullptr)
            sizeOf(direct->AsArray(), DefaultWidth, DefaultHeight);
    }
    FCachedMediaWidth = DefaultWidth;
    FCachedMediaHeight = DefaultHeight;
    FMediaValid = true;
    // The fallback box is written onto the page, so the next search finds it on the page itself.
    if (CurrentPageDictionary != nullptr) {
        CurrentPageDictionary->DeleteKey("MediaBox");
        CurrentPageDictionary->SetValue("MediaBox",
                                        Store->NewRealArray({0, 0, DefaultWidth, DefaultHeight}));
    }
}

double TPDFPageTree::MediaBoxWidth()
{
    ComputeMediaBox();
    return FCachedMediaWidth;
}

double TPDFPageTree::MediaBoxHeight()
{
    ComputeMediaBox();
    return FCachedMediaHeight;
}

// Returns the raw value, which may be unresolved, from the page or its nearest ancestor. The
// parent link must be an indirect reference; a direct /Parent ends the search, and so does a
// cycle.
TPDFObject* TPDFPageTree::FindInherited(TPDFDictionary* dictionary, std::string_view key)
{
    std::unordered_set<const TPDFDictionary*> visited;
    for (int hops = 0; dictionary != nullptr && hops < MaxTreeDepth; ++hops) {
        if (!visited.insert(dictionary).second)
            return nullptr;
        if (TPDFObject* value = dictionary->GetValue(key, false))
            return value;
        TPDFObject* parent = dictionary->GetValue("Parent", false);
        if (parent == nullptr || parent->AsIndRef() == nullptr)
            return nullptr;
        TPDFObject* resolved = parent->AsIndRef()->Resolve();
        dictionary = resolved != nullptr ? resolved->AsDictionary() : nullptr;
    }
    return nullptr;
}

// Unlike FindInherited, the value is asked for resolved, and the walk moves up through
// GetDictionary("Parent").
TPDFObject* TPDFPageTree::FindInheritedResolved(TPDFDictionary* dictionary, std::string_view key)
{
    std::unordered_set<const TPDFDictionary*> visited;
    for (int hops = 0; dictionary != nullptr && hops < MaxTreeDepth; ++hops) {
        if (!visited.insert(dictionary).second)
            return nullptr;
        if (TPDFObject* value = dictionary->GetValue(key, true))
            return value;
        dictionary = dictionary->GetDictionary("Parent");
    }
    return nullptr;
}

double TPDFPageTree::BoxMeasure(std::string_view boxName, int part)
{
    TPDFDictionary* page = CurrentPageDictionary;
    if (page == nullptr)
        return 0;
    auto box = [&](std::string_view name) -> TPDFArray* {
        TPDFObject* value = Store->ResolveObject(FindInherited(page, name));
        return value != nullptr ? value->AsArray() : nullptr;
    };
    TPDFArray* chosen = nullptr;
    // /CropBox falls back to /MediaBox. Any other name, such as "TrimBox", falls back to /CropBox
    // and then to /MediaBox.
    if (boxName == "MediaBox") {
        chosen = box("MediaBox");
    } else if (boxName == "CropBox") {
        chosen = box("CropBox");
        if (chosen == nullptr)
            chosen = box("MediaBox");
    } else {
        chosen = box(boxName);
        if (chosen == nullptr)
            chosen = box("CropBox");
        if (chosen == nullptr)
            chosen = box("MediaBox");
    }
    const TPDFRectangle rect(chosen);
    // A missing or invalid rectangle gives 0 for every part.
    return rect.IsValid() ? rect.GetComponent(part) : 0;
}

int TPDFPageTree::CurrentPageRotation()
{
    // The page is looked up again by number, and CurrentPageDictionary is used only when that
    // fails.
    TPDFDictionary* page = FindPageDictionary(CurrentPageNumber);
    if (page == nullptr)
        page = CurrentPageDictionary;
    if (page == nullptr)
        return 0;
    TPDFObject* rotate = FindInheritedResolved(page, "Rotate");
    // The stored value is returned as it is, without reducing it to a multiple of 90. A /Rotate
    // that is not a number gives 0.
    if (rotate != nullptr && rotate->AsNumeric() != nullptr)
        return rotate->AsNumeric()->AsInteger();
    return 0;
}

} // namespace vintrel
