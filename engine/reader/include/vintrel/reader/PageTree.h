// The page tree of a document: page lookup by number, inherited values, boxes, rotation.
#pragma once

#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PDFPainter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vintrel {

class TPDFDocument;

class TPDFPageTree
{
public:
    TPDFPageTree(TPDFDictionary* root, TPDFDocument* document);

    // The pages the tree holds: the repaired list while it is active, else /Count of the root
    // (never negative, and never more than the document has objects).
    int GetPageTotal();
    TPDFDictionary* FindPageDictionary(int pageNumber);
    // Pages found by walking a tree that its /Count entries do not number right (wrong counts,
    // cycles, nodes listed twice, missing kids, depth), or collected from the file when no tree
    // can be walked; possibly none. They number the pages until the root's /Count changes.
    void SetRepairedPages(std::vector<TPDFDictionary*> pages);
    void MakeCurrentPage(int pageNumber);
    double MediaBoxWidth();
    double MediaBoxHeight();
    double BoxMeasure(std::string_view boxName, int part);
    // The key's value (unresolved) from the dictionary or its ancestors.
    TPDFObject* FindInherited(TPDFDictionary* dictionary, std::string_view key);
    // Resolving form used for /Rotate: follows direct or referenced parents.
    TPDFObject* FindInheritedResolved(TPDFDictionary* dictionary, std::string_view key);
    int CurrentPageRotation();

    TPDFStructure* Store = nullptr;
    TPDFDictionary* Root = nullptr;
    int CurrentPageNumber = 0;
    TPDFDictionary* CurrentPageDictionary = nullptr;
    TPDFIndRef* CurrentPageReference = nullptr;
    TPDFDictionary* ParentNode = nullptr;
    std::unordered_map<int, TPDFDictionary*> PageCache;
    double DefaultWidth = 612;
    double DefaultHeight = 792;

    // Page editing (PageTreeEditing.cpp). A successful MakeCurrentPage prepares the page as a
    // drawing target: /Contents becomes an array whose last stream carries /LC /Vntr and
    // receives what the painter draws.
    void PrepareDrawingTarget();
    // Blank pages of width x height; the first becomes page `position`, which is made current.
    void InsertBlankPages(int position, int count, double width, double height);
    // Removes pages first..first+count-1 from the tree (the page dictionaries stay as objects).
    void CutPageRun(int first, int count);
    // Joins the current page's content streams into the first one; false when /Contents is not
    // an array.
    bool MergeContent();
    TPDFDictionary* CurrentResources();
    // /Resources /category /name of the current page refers to the object (category Font,
    // XObject, ExtGState or Pattern).
    void RegisterResource(std::string_view category, std::string_view name,
                          std::int32_t objectNumber, std::int32_t generation);
    void SetMediaWidth(double value);
    void SetMediaHeight(double value);
    // Writes [left, top - height, left + width, top] into the page's own entry.
    void SetBox(std::string_view boxName, double left, double top, double width, double height);
    void SetCropBox(double left, double top, double width, double height);
    void ClearPageCache();
    std::string DrawingStreamText();
    void SetDrawingStreamText(std::string_view text);

    std::vector<TPDFStream*> ContentStreams;
    int DrawingStreamIndex = 0; // 1-based, 0 for none
    bool PagePrepared = false;
    bool MergeMode = false;
    bool SkipMarkerCheck = false;
    TPDFPainter Painter;
    std::function<void(TPDFDictionary* page)> OnPageChanged;

private:
    TPDFStream* NewMarkedStream(std::int32_t& objectNumber);
    void PrepareDrawingStreams();
    // Opening a file must not edit it: the constructor selects page 1 without preparing it.
    bool FPrepareOnSelect = false;

    TPDFDictionary* WalkKids(TPDFArray* kids, int pageNumber, int& counted, int depth);
    void ComputeMediaBox();

    TPDFDocument* FDocument;
    // Active while the root's /Count still reads as it did when the list was set.
    bool RepairActive() const;
    std::vector<TPDFDictionary*> FRepairedPages;
    bool FRepaired = false;
    std::int64_t FRepairedCountText = 0;
    double FCachedMediaWidth = 0;
    double FCachedMediaHeight = 0;
    bool FMediaValid = false;
};

// PDF text string (UTF-16BE with a byte-order mark, else PDFDocEncoding) to UTF-8, and back.
std::string PDFTextToUTF8(std::string_view bytes);
std::string UTF8ToPDFText(std::string_view utf8);

} // namespace vintrel
