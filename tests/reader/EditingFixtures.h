// Multi-page fixtures for the page-editing, import and writer tests.
#pragma once

#include "PDFTemplate.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <string>

namespace pagelight::test {

// A flat tree of `pages` pages (objects 3, 5, 7 ...), each with one content stream (4, 6, 8 ...)
// that reads "% page N"; `extra` objects go before the cross-reference table, `catalogExtra`
// entries into the catalog.
inline std::string FlatPages(int pages, const std::string& pageExtra = "",
                             const std::string& extra = "", const std::string& catalogExtra = "")
{
    std::string kids;
    std::string body;
    for (int p = 1; p <= pages; ++p) {
        const int page = 1 + 2 * p;
        kids += std::to_string(page) + " 0 R ";
        body += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                std::to_string(100 + p) + " 200] /Contents " + std::to_string(page + 1) +
                " 0 R" + pageExtra + " >>\nendobj\n";
        body += std::to_string(page + 1) + " 0 obj\n<< /Length {len} >>\nstream\n% page " +
                std::to_string(p) + "\nendstream\nendobj\n";
    }
    return BuildPDF("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R" + catalogExtra +
                    " >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [" +
                    kids + "] /Count " + std::to_string(pages) + " >>\nendobj\n" + body + extra +
                    "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n"
                    "%%EOF\n");
}

// The decoded text of all content streams of a page, in order.
inline std::string PageText(vintrel::TPDFDocument& doc, int pageNumber)
{
    vintrel::TPDFDictionary* page = doc.PageTree->FindPageDictionary(pageNumber);
    if (page == nullptr)
        return "<no page>";
    vintrel::TPDFObject* contents = page->GetValue("Contents", true);
    if (contents == nullptr)
        return "";
    if (vintrel::TPDFStream* stream = contents->AsStream())
        return stream->GetDecodedData();
    std::string text;
    vintrel::TPDFArray* array = contents->AsArray();
    for (int i = 0; array != nullptr && i < array->Count(); ++i) {
        vintrel::TPDFObject* item = array->ItemResolved(i);
        if (item != nullptr && item->AsStream() != nullptr)
            text += item->AsStream()->GetDecodedData();
    }
    return text;
}

} // namespace pagelight::test
