// Rebuilding the object table of a damaged file by scanning it, shared by the full loader and
// the on-demand reader; used only when the cross-reference sections give no usable document.
#pragma once

#include "vintrel/reader/PDFObject.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vintrel {

struct TScannedObject
{
    std::int32_t Number = 0;
    std::int32_t Generation = 0;
    std::int64_t Offset = 0;
    // Where the next header, table or trailer begins: the end of this object's text.
    std::int64_t End = 0;
};

struct TFileScan
{
    // The last definition of each number, in file order.
    std::vector<TScannedObject> Objects;
    // Every header (superseded ones included), "xref", "trailer" and "startxref" position:
    // the ends of object texts.
    std::vector<std::int64_t> Boundaries;
    // Positions just after each "trailer" keyword, in file order.
    std::vector<std::int64_t> Trailers;
};

// One linear pass over the bytes for "N G obj" headers and "trailer" keywords.
TFileScan ScanFile(std::string_view fileText);

// Whether the object's text holds the marker (a cheap filter before parsing it).
bool ObjectTextHas(std::string_view fileText, const TScannedObject& object,
                   std::string_view marker);

// Members of a decoded object stream: (object number, index) pairs from its offset table.
std::vector<std::pair<std::int32_t, std::int32_t>> ObjectStreamMembers(TPDFStream* stream);

struct TPageLeaves
{
    // The page dictionaries below the root, in order, each once: the document's pages.
    std::vector<TPDFDictionary*> Pages;
    // Whether a walk by the /Count entries finds the same pages: every node typed and reached
    // once, every /Count (the root's included) equal to the pages below it, and no node deeper
    // than that walk goes.
    bool Counted = true;
};

// The pages below a page tree root, collected by a walk that follows each reference once. At
// most limit leaves are collected (Counted is false when the limit cuts the walk short).
TPageLeaves CollectPageLeaves(TPDFDictionary* root, std::size_t limit);

} // namespace vintrel

namespace vintrel {

// Reads an object by number through the reader that owns the scan; nullptr when unknown.
using TReadByNumber = std::function<TPDFObject*(std::int32_t)>;

// Trailer dictionaries after "trailer" keywords and cross-reference stream dictionaries,
// parsed into the store, the newest (last in the file) first.
std::vector<TPDFDictionary*> ScannedTrailers(std::string_view fileText, const TFileScan& scan,
                                             TPDFStructure& store, const TReadByNumber& read);

// A catalog is a dictionary whose /Pages is a dictionary.
bool IsUsableCatalog(TPDFObject* object);

// The number of the newest object of /Type /Catalog with a /Pages dictionary: the scanned
// objects and the extra (number, position) pairs of object-stream members, the one defined
// last in the file first; 0 when there is none.
std::int32_t ScannedCatalog(std::string_view fileText, const TFileScan& scan,
                            const std::vector<std::pair<std::int32_t, std::int64_t>>& extra,
                            const TReadByNumber& read);

// Objects of /Type /Page among the scanned objects, in file order.
std::vector<std::int32_t> ScannedPageObjects(std::string_view fileText, const TFileScan& scan,
                                             const TReadByNumber& read);

} // namespace vintrel
