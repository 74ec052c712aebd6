// Rebuilding a damaged file's object table from the objects themselves: one pass for "N G obj"
// headers and trailers (ISO 32000-1 7.3.10, 7.5.5), object streams (7.5.7) and page trees
// (7.7.3), shared by both readers so that they agree on what a damaged file holds.
#include "Reconstruct.h"

#include "ReaderText.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace vintrel {

namespace {

// White space between the parts of a header: real files use one or two bytes; the bound keeps
// the look-back of each "obj" constant, so the scan stays linear.
constexpr std::size_t MaxHeaderSpace = 32;
// Page trees deeper than this are damaged or hostile; real ones are a few levels deep. The
// walk by /Count entries (TPDFPageTree) goes no deeper, so a deeper tree is numbered by its
// leaves.
constexpr std::size_t MaxTreeDepth = 256;
// Bytes parsed after "trailer": a trailer dictionary is a few hundred bytes.
constexpr std::size_t TrailerWindow = 4096;
// Trailers of each kind looked at, newest first: real files have a few dozen updates, and each
// look parses up to a window of bytes, which must not multiply with the file size.
constexpr std::size_t MaxTrailers = 64;

bool IsRegularByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return !IsPDFWhiteSpace(u) && !IsPDFDelimiter(u);
}

// Positions of every occurrence of the keyword; each step moves past the last one.
void AddPositions(std::string_view text, std::string_view keyword, std::vector<std::int64_t>& to)
{
    for (std::size_t at = text.find(keyword); at != std::string_view::npos;
         at = text.find(keyword, at + keyword.size()))
        to.push_back(static_cast<std::int64_t>(at));
}

std::string_view ObjectTextOf(std::string_view fileText, const TScannedObject& object)
{
    const auto size = static_cast<std::int64_t>(fileText.size());
    const std::int64_t from = std::clamp<std::int64_t>(object.Offset, 0, size);
    const std::int64_t to = std::clamp<std::int64_t>(object.End, from, size);
    return fileText.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

} // namespace

TFileScan ScanFile(std::string_view text)
{
    TFileScan scan;
    std::vector<TScannedObject> all;
    // Where object headers start, in file order.
    std::vector<std::int64_t> headers;
    // Each "obj" is looked at once, with a bounded look-back: linear in the file size.
    for (std::size_t at = text.find("obj"); at != std::string_view::npos;
         at = text.find("obj", at + 3)) {
        if (at + 3 < text.size() && IsRegularByte(text[at + 3]))
            continue;
        std::size_t k = at;
        std::size_t space = 0;
        while (k > 0 && space < MaxHeaderSpace &&
               IsPDFWhiteSpace(static_cast<unsigned char>(text[k - 1]))) {
            --k;
            ++space;
        }
        const std::size_t generationEnd = k;
        // Generations have at most 5 digits, object numbers at most 10.
        while (k > 0 && generationEnd - k < 5 && IsDigit(text[k - 1]))
            --k;
        const std::size_t generationStart = k;
        if (generationStart == generationEnd)
            continue;
        space = 0;
        while (k > 0 && space < MaxHeaderSpace &&
               IsPDFWhiteSpace(static_cast<unsigned char>(text[k - 1]))) {
            --k;
            ++space;
        }
        if (space == 0)
            continue;
        const std::size_t numberEnd = k;
        while (k > 0 && numberEnd - k < 10 && IsDigit(text[k - 1]))
            --k;
        // A header follows a delimiter, or a keyword that some writers run into it
        // ("endobj12 0 obj").
        if (k == numberEnd ||
            (k > 0 && IsRegularByte(text[k - 1]) && !text.substr(0, k).ends_with("endobj") &&
             !text.substr(0, k).ends_with("endstream")))
            continue;
        const std::int64_t number = ToInt64(text.substr(k, numberEnd - k), 0);
        const std::int64_t generation =
            ToInt64(text.substr(generationStart, generationEnd - generationStart), -1);
        if (number <= 0 || number > 2147483647 || generation < 0 || generation > 65535)
            continue;
        all.push_back({static_cast<std::int32_t>(number), static_cast<std::int32_t>(generation),
                       static_cast<std::int64_t>(k), 0});
        scan.Boundaries.push_back(static_cast<std::int64_t>(k));
        headers.push_back(static_cast<std::int64_t>(k));
    }
    AddPositions(text, "xref", scan.Boundaries);
    std::vector<std::int64_t> trailers;
    AddPositions(text, "trailer", trailers);
    scan.Boundaries.insert(scan.Boundaries.end(), trailers.begin(), trailers.end());
    for (std::int64_t at : trailers)
        scan.Trailers.push_back(at + 7);
    std::sort(scan.Boundaries.begin(), scan.Boundaries.end());
    const auto size = static_cast<std::int64_t>(text.size());
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;
    for (auto& object : all) {
        const auto next =
            std::upper_bound(scan.Boundaries.begin(), scan.Boundaries.end(), object.Offset);
        object.End = next != scan.Boundaries.end() ? *next : size;
        // The words of a cross-reference section or trailer inside stream data ("startxref"
        // in a page's text) end no object: a stream cut there runs on to its "endstream",
        // looked for only up to the next object's header, so the scan stays linear.
        const std::string_view body = ObjectTextOf(text, object);
        const std::size_t keyword = body.find("stream");
        if (keyword == std::string_view::npos || body.find("endstream") != std::string_view::npos)
            continue;
        const auto header = std::upper_bound(headers.begin(), headers.end(), object.Offset);
        const std::int64_t limit = header != headers.end() ? *header : size;
        const auto from = static_cast<std::size_t>(object.Offset) + keyword;
        if (static_cast<std::int64_t>(from) >= limit)
            continue;
        const std::size_t end =
            text.substr(from, static_cast<std::size_t>(limit) - from).find("endstream");
        if (end == std::string_view::npos)
            continue;
        const auto after = static_cast<std::int64_t>(from + end + 9);
        const auto boundary =
            std::lower_bound(scan.Boundaries.begin(), scan.Boundaries.end(), after);
        const std::int64_t streamEnd =
            std::min(boundary != scan.Boundaries.end() ? *boundary : size, limit);
        covered.emplace_back(object.Offset, streamEnd);
        object.End = streamEnd;
    }
    // Readers of the scan take an object's text up to the next boundary: the words inside the
    // streams above are none.
    if (!covered.empty()) {
        std::sort(covered.begin(), covered.end());
        std::erase_if(scan.Boundaries, [&](std::int64_t at) {
            auto range = std::upper_bound(covered.begin(), covered.end(),
                                          std::pair<std::int64_t, std::int64_t>(at, INT64_MAX));
            if (range == covered.begin())
                return false;
            --range;
            return at > range->first && at < range->second;
        });
    }
    // The last definition of each number wins, as an incremental update would have it.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.Number < b.Number; });
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (k + 1 < all.size() && all[k + 1].Number == all[k].Number)
            continue;
        scan.Objects.push_back(all[k]);
    }
    std::sort(scan.Objects.begin(), scan.Objects.end(),
              [](const auto& a, const auto& b) { return a.Offset < b.Offset; });
    return scan;
}

bool ObjectTextHas(std::string_view fileText, const TScannedObject& object, std::string_view marker)
{
    return ObjectTextOf(fileText, object).find(marker) != std::string_view::npos;
}

std::vector<std::pair<std::int32_t, std::int32_t>> ObjectStreamMembers(TPDFStream* stream)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> members;
    if (stream == nullptr || stream->Dictionary == nullptr ||
        stream->Dictionary->GetName("Type") != "ObjStm")
        return members;
    const std::int32_t count = stream->Dictionary->GetInteger("N", 0);
    const std::int32_t first = stream->Dictionary->GetInteger("First", 0);
    if (count <= 0 || first <= 0)
        return members;
    const std::string data = stream->GetDecodedData();
    const std::size_t headerSize = std::min(static_cast<std::size_t>(first), data.size());
    TPDFStructure scratch;
    TPDFArray* table = scratch.ParseObject("[ " + data.substr(0, headerSize) + " ]")->AsArray();
    if (table == nullptr)
        return members;
    // The table itself bounds the members: two items each.
    for (std::int32_t index = 0; index < count && 2 * index + 1 < table->Count(); ++index) {
        const double number = table->NumberAt(2 * index, -1);
        if (number >= 1 && number <= 2147483647)
            members.emplace_back(static_cast<std::int32_t>(number), index);
    }
    return members;
}

TPageLeaves CollectPageLeaves(TPDFDictionary* root, std::size_t limit)
{
    TPageLeaves result;
    if (root == nullptr)
        return result;
    struct TFrame
    {
        TPDFDictionary* Node;
        TPDFArray* Kids;
        int Next;
        std::size_t LeavesBefore;
    };
    // Every reference is followed once, so a node listed twice or a cycle adds nothing and the
    // walk ends after as many steps as the file has objects; the stack is explicit because a
    // chain of nodes may be as deep as the file has objects.
    std::unordered_set<std::int32_t> visited;
    if (root->IsIndirect)
        visited.insert(root->ObjectNumber);
    std::vector<TFrame> stack{{root, root->GetArray("Kids"), 0, 0}};
    std::vector<TPDFDictionary*>& leaves = result.Pages;
    while (!stack.empty()) {
        if (leaves.size() >= limit) {
            result.Counted = false;
            break;
        }
        TFrame& frame = stack.back();
        if (frame.Kids == nullptr || frame.Next >= frame.Kids->Count()) {
            const auto below = static_cast<std::int64_t>(leaves.size() - frame.LeavesBefore);
            if (frame.Kids == nullptr || frame.Node->GetInteger("Count", -1) != below)
                result.Counted = false;
            stack.pop_back();
            continue;
        }
        TPDFObject* item = frame.Kids->Items(frame.Next++);
        TPDFIndRef* ref = item != nullptr ? item->AsIndRef() : nullptr;
        if (ref == nullptr || !visited.insert(ref->RefObjectNumber).second) {
            result.Counted = false;
            continue;
        }
        TPDFObject* resolved = ref->Resolve();
        TPDFDictionary* node = resolved != nullptr ? resolved->AsDictionary() : nullptr;
        if (node == nullptr) {
            result.Counted = false;
            continue;
        }
        const std::string type = node->GetName("Type");
        TPDFArray* inner = type == "Page" ? nullptr : node->GetArray("Kids");
        if (type == "Pages" || inner != nullptr) {
            // The walk by /Count entries stops at this depth (TPDFPageTree).
            if (type != "Pages" || stack.size() >= MaxTreeDepth)
                result.Counted = false;
            stack.push_back({node, inner, 0, leaves.size()});
        } else if (type == "Page" || type.empty()) {
            if (type.empty())
                result.Counted = false;
            leaves.push_back(node);
        } else {
            result.Counted = false;
        }
    }
    return result;
}

std::vector<TPDFDictionary*> ScannedTrailers(std::string_view fileText, const TFileScan& scan,
                                             TPDFStructure& store, const TReadByNumber& read)
{
    std::vector<std::pair<std::int64_t, TPDFDictionary*>> found;
    const std::size_t firstTrailer =
        scan.Trailers.size() > MaxTrailers ? scan.Trailers.size() - MaxTrailers : 0;
    for (std::size_t k = firstTrailer; k < scan.Trailers.size(); ++k) {
        const std::int64_t at = scan.Trailers[k];
        const std::string_view text =
            fileText.substr(static_cast<std::size_t>(at)).substr(0, TrailerWindow);
        if (TPDFDictionary* dict = store.ParseObject(text)->AsDictionary())
            found.emplace_back(at, dict);
    }
    std::size_t streams = 0;
    for (auto it = scan.Objects.rbegin(); it != scan.Objects.rend() && streams < MaxTrailers;
         ++it) {
        const TScannedObject& object = *it;
        if (!ObjectTextHas(fileText, object, "/XRef"))
            continue;
        ++streams;
        TPDFObject* read0 = read(object.Number);
        TPDFStream* stream = read0 != nullptr ? read0->AsStream() : nullptr;
        if (stream != nullptr && stream->Dictionary->GetName("Type") == "XRef")
            found.emplace_back(object.Offset, stream->Dictionary);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TPDFDictionary*> result;
    for (const auto& [at, dict] : found)
        result.push_back(dict);
    return result;
}

bool IsUsableCatalog(TPDFObject* object)
{
    TPDFDictionary* dict = object != nullptr ? object->AsDictionary() : nullptr;
    return dict != nullptr && dict->GetDictionary("Pages") != nullptr;
}

std::int32_t ScannedCatalog(std::string_view fileText, const TFileScan& scan,
                            const std::vector<std::pair<std::int32_t, std::int64_t>>& extra,
                            const TReadByNumber& read)
{
    std::vector<std::pair<std::int64_t, std::int32_t>> candidates;
    for (const auto& object : scan.Objects) {
        if (ObjectTextHas(fileText, object, "/Catalog"))
            candidates.emplace_back(object.Offset, object.Number);
    }
    for (const auto& [number, position] : extra)
        candidates.emplace_back(position, number);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [position, number] : candidates) {
        TPDFObject* object = read(number);
        if (IsUsableCatalog(object) && object->AsDictionary()->GetName("Type") == "Catalog")
            return number;
    }
    return 0;
}

std::vector<std::int32_t> ScannedPageObjects(std::string_view fileText, const TFileScan& scan,
                                             const TReadByNumber& read)
{
    std::vector<std::int32_t> pages;
    for (const auto& object : scan.Objects) {
        if (!ObjectTextHas(fileText, object, "/Page"))
            continue;
        TPDFObject* read0 = read(object.Number);
        TPDFDictionary* dict = read0 != nullptr ? read0->AsDictionary() : nullptr;
        if (dict != nullptr && dict->GetName("Type") == "Page")
            pages.push_back(object.Number);
    }
    return pages;
}

} // namespace vintrel
