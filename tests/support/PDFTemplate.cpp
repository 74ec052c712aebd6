/*
 * Expands a PDF test template in passes. Stream lengths are filled first, then object offsets are
 * measured at line starts, then the cross-reference table, startxref, trailer size and {off:N}
 * values are written from those offsets. PageFile and MinimalPDF build a one-page template of
 * objects 1 to 4 and pass it to BuildPDF. Edit changes a built file by plain text replacement and
 * measures nothing again.
 */
#include "PDFTemplate.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace pagelight::test {

namespace {

// Cross-reference entries have a fixed width, so an offset is written as exactly ten zero-padded
// digits: 9 becomes 0000000009.
std::string Pad10(long long value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%010lld", value);
    return buffer;
}

bool ReadObjectHeader(std::string_view line, int& number)
{
    int gen = 0;
    char tail[4] = {};
    // Only the first 40 characters are parsed, which is enough for a header such as "12 0 obj".
    // The text must open with two integers followed by obj.
    return std::sscanf(std::string(line.substr(0, 40)).c_str(), "%d %d %3s", &number, &gen, tail) ==
               3 &&
           std::string_view(tail) == "obj";
}

// Fills {len} with the length of the data between the next "stream" line end and
// "endstream" (the end-of-line before "endstream" is not counted).
std::string FillLengths(std::string text)
{
    // Each pass fills the first remaining {len}, measured on the text as it stands at that point.
    for (std::size_t at = text.find("{len}"); at != std::string::npos; at = text.find("{len}")) {
        std::size_t start = text.find("stream", at);
        if (start == std::string::npos)
            throw std::runtime_error("{len} without stream");
        start += 6;
        if (text.compare(start, 2, "\r\n") == 0)
            start += 2;
        else
            start += 1;
        std::size_t end = text.find("endstream", start);
        if (end == std::string::npos)
            throw std::runtime_error("stream without endstream");
        std::size_t dataEnd = end;
        // Example: with "stream\nabc\r\nendstream", start is at 'a'; the '\n' and then the '\r'
        // are stripped, and the count is 3.
        if (dataEnd > start && text[dataEnd - 1] == '\n')
            --dataEnd;
        if (dataEnd > start && text[dataEnd - 1] == '\r')
            --dataEnd;
        std::string length = std::to_string(dataEnd - start);
        // Keep the placeholder's width out of the count: it precedes the data.
        text.replace(at, 5, length);
    }
    return text;
}

} // namespace

std::string BuildPDF(std::string_view templateText)
{
    // Lengths go in before any offset is measured, because their digits move every later object.
    std::string text = FillLengths(std::string(templateText));
    const std::size_t xrefAt = text.find("{xref}");
    std::map<int, std::size_t> offsets;
    std::size_t lineStart = 0;
    const std::size_t limit = xrefAt == std::string::npos ? text.size() : xrefAt;
    while (lineStart < limit) {
        int number = 0;
        // Only line starts are checked, and the first header for a number wins, so a later
        // duplicate gets no entry.
        if (ReadObjectHeader(std::string_view(text).substr(lineStart), number) &&
            offsets.find(number) == offsets.end())
            offsets[number] = lineStart;
        const std::size_t next = text.find('\n', lineStart);
        if (next == std::string::npos)
            break;
        lineStart = next + 1;
    }
    // With objects 1 to 4, highest is 4, and the table and /Size declare 5 entries. An empty map
    // gives 1.
    const int highest = offsets.empty() ? 0 : offsets.rbegin()->first;
    if (xrefAt != std::string::npos) {
        // One subsection starts at object 0. Object 0 and any unused number below highest become
        // free entries, so every line stays 20 bytes long.
        std::string table = "xref\n0 " + std::to_string(highest + 1) + "\n";
        table += "0000000000 65535 f \n";
        for (int n = 1; n <= highest; ++n) {
            auto it = offsets.find(n);
            if (it == offsets.end())
                table += "0000000000 65535 f \n";
            else
                table += Pad10(static_cast<long long>(it->second)) + " 00000 n \n";
        }
        // The table starts exactly where the placeholder was, so its xref keyword sits at xrefAt,
        // which is the value written for {startxref}. The earlier object offsets stay valid
        // because they lie in front of this spot.
        text.replace(xrefAt, 6, table);
        const std::size_t at = text.find("{startxref}");
        if (at != std::string::npos)
            text.replace(at, 11, std::to_string(xrefAt));
    }
    // These replacements come after the measuring, so they belong after the objects, as in the
    // trailer. One placed before an object header moves that object after its offset was taken.
    for (std::size_t at = text.find("{size}"); at != std::string::npos; at = text.find("{size}"))
        text.replace(at, 6, std::to_string(highest + 1));
    for (std::size_t at = text.find("{off:"); at != std::string::npos; at = text.find("{off:")) {
        const std::size_t close = text.find('}', at);
        const int number = std::stoi(text.substr(at + 5, close - at - 5));
        auto it = offsets.find(number);
        // An unknown object number is written as offset 0.
        text.replace(at, close - at + 1, std::to_string(it == offsets.end() ? 0 : it->second));
    }
    return text;
}

std::string PageFile(std::string_view content, std::string_view resources,
                     std::string_view extraObjects, std::string_view pageKeys)
{
    // The resources and page keys are spliced into the page dictionary without being parsed. The
    // extra objects land between object 4 and {xref}, so any of their headers that start a line
    // get table entries.
    std::string t = "%PDF-1.4\n"
                    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
                    "/Resources ";
    t += resources;
    t += " ";
    t += pageKeys;
    t += " >>\nendobj\n"
         "4 0 obj\n<< /Length {len} >>\nstream\n";
    t += content;
    t += "\nendstream\nendobj\n";
    t += extraObjects;
    t += "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    return BuildPDF(t);
}

std::string MinimalPDF(std::string_view content)
{
    std::string templ = "%PDF-1.4\n"
                        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] "
                        "/Contents 4 0 R /Resources << >> >>\nendobj\n"
                        "4 0 obj\n<< /Length {len} >>\nstream\n";
    templ += content;
    // The newline after the content is the end-of-line that FillLengths leaves out, so /Length
    // equals the content's size.
    templ += "\nendstream\nendobj\n"
             "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    return BuildPDF(templ);
}

std::string Edit(std::string text, std::string_view from, std::string_view to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("edit target not found: " + std::string(from));
    // The table is not rebuilt, so a replacement of a different length shifts the bytes behind it
    // away from their recorded offsets.
    text.replace(at, from.size(), to);
    return text;
}

} // namespace pagelight::test
