/*
 * Opens a file with the full document reader and reports its structure: version, cross-reference
 * section offsets, linearization, entry and object counts, the trailer as text, how many objects
 * resolve to null, and the page total. The file size is checked before any parsing. Each failure
 * returns at once with Opened left false and a reason in Reason. Any std::exception thrown while
 * reading becomes an "internal error" report, so callers always get a report back.
 */
#include "vintrel/facade/Inspect.h"

#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <filesystem>
#include <system_error>

namespace vintrel {

TInspectReport InspectFile(const std::string& fileName)
{
    TInspectReport report;
    std::error_code error;
    // The error_code overload does not throw: a missing file or a directory gives an error whose
    // message goes into Reason.
    const auto size = std::filesystem::file_size(fileName, error);
    if (error) {
        report.Reason = "cannot read the file: " + error.message();
        return report;
    }
    // The unsigned size is cast to a signed 64-bit value before it is compared with the signed
    // limit.
    if (static_cast<std::int64_t>(size) >= MaxFileSize) {
        report.Reason = "the file is 2 GiB or larger";
        return report;
    }
    TPDFDocument doc;
    try {
        if (!doc.OpenFromFile(fileName)) {
            std::string version;
            // CatalogMissing picks the reason. A file whose cross-reference data parsed but has no
            // page tree root is told apart from one that could not be parsed at all.
            report.Reason = doc.CatalogMissing
                                ? "the document has no page tree root (/Root /Pages)"
                                : "the cross-reference data or header cannot be read";
            return report;
        }
        report.Opened = true;
        report.Version = doc.Version;
        for (std::int64_t offset : doc.SectionOffsets)
            report.Sections.push_back(offset);
        report.Linearized = doc.IsLinearized;
        report.Entries = static_cast<std::int64_t>(doc.XRefEntries.size());
        report.Objects = static_cast<std::int64_t>(doc.IndirectObjects.size());
        doc.Store.NumberDigits = 4;
        report.Trailer = doc.Trailer->SaveToString();
        for (const auto& indObj : doc.IndirectObjects) {
            // Each indirect object is resolved through GetObject. Both a null result and an object
            // of kind Null add to the count.
            TPDFObject* object = doc.GetObject(indObj.get());
            if (object == nullptr || object->Kind() == TPDFObjectKind::Null)
                ++report.NullObjects;
        }
        report.Pages = doc.PageTree->GetPageTotal();
    } catch (const std::exception& e) {
        // Opened may already have been set to true before the throw, so it is cleared here. Fields
        // filled before the throw keep their values.
        report.Opened = false;
        report.Reason = std::string("internal error: ") + e.what();
    }
    return report;
}

} // namespace vintrel
