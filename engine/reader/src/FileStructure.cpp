// Rules shared by both readers: the header, the start of the cross-reference data and the
// data of a stream after its dictionary (ISO 32000-1 7.5.2, 7.5.5, 7.3.8).
#include "vintrel/reader/PDFDocument.h"

#include <algorithm>
#include <charconv>

namespace vintrel {

bool ReadPDFHeader(std::string_view fileText, std::string& version)
{
    const std::string_view head = fileText.substr(0, 1024);
    auto versionAfter = [&](std::size_t markerEnd) {
        const std::string_view tail = fileText.substr(markerEnd, 10);
        if (tail.empty())
            return false;
        std::size_t n = 0;
        while (n < tail.size() &&
               std::string_view("0123456789.").find(tail[n]) != std::string_view::npos)
            ++n;
        const std::string_view run = tail.substr(0, n);
        if (std::count(run.begin(), run.end(), '.') >= 2)
            return false;
        version = std::string(run);
        return true;
    };
    const std::size_t pdf = head.find("%PDF-");
    if (pdf != std::string_view::npos)
        return versionAfter(pdf + 5);
    const std::size_t ps = head.find("%!PS-Adobe-");
    if (ps == std::string_view::npos)
        return false;
    const std::size_t inner = fileText.substr(ps + 11, 20).find("PDF-");
    if (inner == std::string_view::npos)
        return false;
    return versionAfter(ps + 11 + inner + 4);
}

namespace {

// Last occurrence of the marker, searching backwards in windows of 1024 bytes that overlap.
std::size_t FindBackwards(std::string_view text, std::string_view marker, std::size_t end,
                          std::size_t overlap)
{
    std::size_t windowEnd = std::min(end, text.size());
    for (;;) {
        const std::size_t windowStart = windowEnd > 1024 ? windowEnd - 1024 : 0;
        const std::string_view window = text.substr(windowStart, windowEnd - windowStart);
        const std::size_t at = window.rfind(marker);
        if (at != std::string_view::npos)
            return windowStart + at;
        if (windowStart == 0)
            return std::string_view::npos;
        windowEnd = windowStart + overlap;
    }
}

// Whether "obj" at the position ends an object header: digits, blanks, digits, blanks, with
// only a line end (or the text's start) before the first digit.
bool EndsObjectHeader(std::string_view text, std::size_t keyword)
{
    const std::size_t after = keyword + 3;
    if (after < text.size() && !IsPDFWhiteSpace(static_cast<unsigned char>(text[after])) &&
        std::string_view("<[/(").find(text[after]) == std::string_view::npos)
        return false;
    std::size_t k = keyword;
    auto skip = [&](bool digits) {
        std::size_t n = 0;
        while (k > 0 && (digits ? (text[k - 1] >= '0' && text[k - 1] <= '9')
                                : (text[k - 1] == ' ' || text[k - 1] == '\t'))) {
            --k;
            ++n;
        }
        return n > 0;
    };
    if (!skip(false) || !skip(true) || !skip(false) || !skip(true))
        return false;
    return k == 0 || text[k - 1] == '\n' || text[k - 1] == '\r';
}

// Where the data of a stream without any "endstream" ends: at the line end before the first
// "endobj" or object header after its start, or at the end of the object's text. A last line
// that is one word starting with "end" is taken for a misspelt keyword and left out.
std::size_t DataEndWithoutKeyword(std::string_view text, std::size_t start)
{
    std::size_t limit = std::min(text.find("endobj", start), text.size());
    // Each "obj" is looked at once: the search is linear in the object's text.
    for (std::size_t at = text.find("obj", start); at < limit; at = text.find("obj", at + 3)) {
        if (EndsObjectHeader(text, at)) {
            limit = at;
            while (limit > start && text[limit - 1] != '\n' && text[limit - 1] != '\r')
                --limit;
            break;
        }
    }
    auto trimLineEnd = [&](std::size_t end) {
        if (end >= start + 2 && text.substr(end - 2, 2) == "\r\n")
            return end - 2;
        if (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r'))
            return end - 1;
        return end;
    };
    std::size_t end = trimLineEnd(limit);
    std::size_t lineStart = end;
    while (lineStart > start && text[lineStart - 1] != '\n' && text[lineStart - 1] != '\r')
        --lineStart;
    std::string_view last = text.substr(lineStart, end - lineStart);
    while (!last.empty() && IsPDFWhiteSpace(static_cast<unsigned char>(last.back())))
        last.remove_suffix(1);
    const bool oneWord = std::none_of(last.begin(), last.end(), [](char c) {
        return IsPDFWhiteSpace(static_cast<unsigned char>(c));
    });
    if (last.starts_with("end") && oneWord && last.size() <= 16)
        end = trimLineEnd(lineStart);
    return end;
}

} // namespace

std::int64_t FindStartXRef(std::string_view fileText)
{
    std::size_t end = fileText.size();
    const std::size_t tailStart = end > 10 ? end - 10 : 0;
    const std::size_t truncated = fileText.substr(tailStart).find("%%E");
    std::size_t eof = std::string_view::npos;
    if (truncated != std::string_view::npos &&
        fileText.substr(tailStart + truncated, 5) != "%%EOF") {
        eof = fileText.rfind("%%E");
    } else {
        eof = FindBackwards(fileText, "%%EOF", end, 4);
    }
    if (eof == std::string_view::npos)
        return 0;
    const std::size_t startxref = FindBackwards(fileText, "startxref", eof, 8);
    if (startxref == std::string_view::npos)
        return 0;
    std::string_view between = fileText.substr(startxref + 9, eof - (startxref + 9));
    std::int64_t result = 0;
    while (!between.empty()) {
        std::size_t lineEnd = between.find_first_of("\r\n");
        std::string_view line = between.substr(0, lineEnd);
        between =
            lineEnd == std::string_view::npos ? std::string_view() : between.substr(lineEnd + 1);
        const std::size_t comment = line.find('%');
        line = line.substr(0, comment);
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32)
            line.remove_prefix(1);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32)
            line.remove_suffix(1);
        std::int64_t value = 0;
        auto r = std::from_chars(line.data(), line.data() + line.size(), value);
        if (!line.empty() && r.ec == std::errc() && r.ptr == line.data() + line.size() && value > 0)
            result = value;
    }
    return result;
}

bool FindStreamData(TPDFStructure& store, std::string_view objectText, TPDFDictionary*& dictionary,
                    std::size_t& dataStart, std::size_t& dataLength,
                    const std::function<TPDFObject*(TPDFObject*)>& resolveLength)
{
    dictionary = nullptr;
    if (objectText.find("stream") == std::string_view::npos)
        return false;
    std::size_t consumed = 0;
    TPDFObject* parsed = store.ParseObjectAt(objectText, consumed);
    dictionary = parsed->AsDictionary();
    if (dictionary == nullptr || objectText.size() - consumed < 14)
        return false;
    std::size_t at = objectText.find("stream", consumed);
    if (at == std::string_view::npos)
        return false;
    // The keyword belongs to this object only when nothing but white space precedes it; a
    // dictionary whose text runs on into a later object's stream is no stream of its own. The
    // rules that ignore /Length rely on it.
    bool ownKeyword = true;
    for (std::size_t k = consumed; k < at && ownKeyword; ++k)
        ownKeyword = IsPDFWhiteSpace(static_cast<unsigned char>(objectText[k]));
    at += 6;
    while (at < objectText.size() && (objectText[at] == 0 || objectText[at] == 9 ||
                                      objectText[at] == 12 || objectText[at] == 32))
        ++at;
    if (at < objectText.size() && objectText[at] == '\r') {
        ++at;
        if (at < objectText.size() && objectText[at] == '\n')
            ++at;
    } else if (at < objectText.size() && objectText[at] == '\n') {
        ++at;
    } else {
        return false;
    }
    // The data up to the line end before the first "endstream" from the given position; false
    // when there is none.
    auto endAtKeyword = [&](std::size_t from, std::size_t& length) {
        const std::size_t keyword = objectText.find("endstream", from);
        if (keyword == std::string_view::npos)
            return false;
        std::string_view upto = objectText.substr(at, keyword - at);
        if (upto.ends_with("\r\n"))
            upto.remove_suffix(2);
        else if (upto.ends_with("\n") || upto.ends_with("\r"))
            upto.remove_suffix(1);
        length = upto.size();
        return true;
    };
    TPDFObject* lengthObject = dictionary->GetValue("Length", false);
    if (lengthObject != nullptr && lengthObject->Kind() == TPDFObjectKind::IndRef)
        lengthObject = resolveLength ? resolveLength(lengthObject) : nullptr;
    std::size_t length = 0;
    // A /Length that runs past the object's text (the next object or the file's end) cannot be
    // right and is treated as missing.
    const double available = static_cast<double>(objectText.size() - at);
    const bool numeric = lengthObject != nullptr && lengthObject->AsNumeric() != nullptr;
    // A negative length reads as none: the data ends at the first "endstream".
    const double declared = numeric ? std::max(lengthObject->AsNumeric()->Value, 0.0) : 0.0;
    if (!numeric || !(declared <= available)) {
        // A missing or unusable /Length: the data ends at "endstream", or without one where
        // the object ends.
        if (!ownKeyword)
            return false;
        if (!endAtKeyword(at, length))
            length = DataEndWithoutKeyword(objectText, at) - at;
        dataStart = at;
        dataLength = length;
        return true;
    }
    length = static_cast<std::size_t>(declared);
    std::size_t after = at + length;
    std::string_view rest = objectText.substr(after);
    if (!rest.empty() && (rest[0] == 0 || rest[0] == 9 || rest[0] == 12 || rest[0] == 32))
        rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '\r')
        rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '\n')
        rest.remove_prefix(1);
    if (rest.substr(0, 9) != "endstream") {
        // A short length runs on to the line end before a later "endstream"; a length that
        // runs past every "endstream" ends at the first one after the data's start.
        if (!endAtKeyword(after, length) && !(ownKeyword && endAtKeyword(at, length))) {
            // No "endstream" at all (missing or misspelt): a length that ends within the
            // object stands, a longer one ends where the object does.
            if (!ownKeyword)
                return false;
            const std::size_t end = DataEndWithoutKeyword(objectText, at);
            length = after <= end ? static_cast<std::size_t>(declared) : end - at;
        }
    }
    dataStart = at;
    dataLength = length;
    return true;
}

} // namespace vintrel
