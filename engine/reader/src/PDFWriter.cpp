// Writing a document as a PDF file with a classic cross-reference table (ISO 32000-1 7.5).
#include "SecurityInternal.h"
#include "vintrel/reader/PDFDocument.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace vintrel {

namespace {

// A run of unused object numbers longer than this ends the subsection; the next used number
// opens a new one. Each filler line costs 20 bytes, so numbers spread far apart by a damaged or
// hostile cross-reference stream cannot blow the output up.
constexpr std::int64_t MaxFillerRun = 1024;

// The writer to a file hands its text on in pieces of about this size.
constexpr std::size_t WriteBufferSize = std::size_t{256} << 10;

// Writes all of data to the descriptor; false on an error.
bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

struct TEntry
{
    std::int32_t Number;
    std::int64_t Offset;
    std::int32_t Generation;
    bool InUse;
};

void AppendPadded(std::string& out, std::int64_t value, int width)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto length = static_cast<int>(r.ptr - buffer);
    if (length < width)
        out.append(static_cast<std::size_t>(width - length), '0');
    out.append(buffer, r.ptr);
}

void AppendEntry(std::string& out, std::int64_t offset, std::int32_t generation, bool inUse)
{
    AppendPadded(out, offset, 10);
    out += ' ';
    AppendPadded(out, generation, 5);
    out += inUse ? " n \n" : " f \n";
}

void AppendInt(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// The file name with `suffix` added, its last component shortened (at a character boundary)
// so that it stays within the 255 bytes a file name may have: a long target name must not fail
// for its temporary's sake.
std::string TemporaryNameFor(const std::string& fileName, const std::string& suffix)
{
    constexpr std::size_t NameMax = 255;
    const std::size_t slash = fileName.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t keep = fileName.size() - start;
    if (keep + suffix.size() > NameMax) {
        keep = NameMax > suffix.size() ? NameMax - suffix.size() : 0;
        // Not inside a UTF-8 sequence: back up over continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(fileName[start + keep]) & 0xC0) == 0x80)
            --keep;
    }
    return fileName.substr(0, start + keep) + suffix;
}

bool HasKey(const TPDFEncryption* encryption)
{
    return encryption != nullptr && encryption->Version != 0 &&
           !encryption->AcceptedPassword.empty() && !encryption->FileKey.empty();
}

// The "N G obj" text of a loaded object.
void AppendObjectText(std::string& out, const TPDFIndObj& indObj, std::int32_t generation)
{
    AppendInt(out, indObj.ObjectNumber);
    out += ' ';
    AppendInt(out, generation);
    out += " obj\n";
    TPDFObject* object = indObj.Object;
    if (TPDFStream* stream = object->AsStream()) {
        // /Length always states the data that follows (decryption changes sizes, and a
        // reference to a length object may not survive the copy).
        const TPDFNumeric* length = stream->Dictionary->GetValue("Length", false) != nullptr
                                        ? stream->Dictionary->GetValue("Length", false)->AsNumeric()
                                        : nullptr;
        if (length == nullptr || length->Value != static_cast<double>(stream->RawData.size()))
            stream->Dictionary->SetValue(
                "Length", object->Owner()->NewNumber(static_cast<double>(stream->RawData.size())));
    }
    object->SaveTo(out, 0);
    if (out.back() != '\n')
        out += '\n';
    out += "endobj\n";
}

} // namespace

bool TPDFDocument::WriteToStream(std::string& out)
{
    return WriteWith(out, {});
}

bool TPDFDocument::WriteWith(std::string& out, const std::function<bool(std::string&)>& flush)
{
    try {
        const std::size_t start = out.size();
        // Bytes already handed to flush: offsets count them.
        std::int64_t flushed = 0;
        auto position = [&] { return flushed + static_cast<std::int64_t>(out.size() - start); };
        auto handOn = [&] {
            if (!flush || out.size() - start < WriteBufferSize)
                return true;
            flushed += static_cast<std::int64_t>(out.size() - start);
            return flush(out);
        };
        if (flush) {
            out.reserve(start + WriteBufferSize + WriteBufferSize / 4);
        } else {
            // Room for everything at once: the output of a large document is copied once, not
            // again at every doubling. Loaded streams (an import's copies) add their data.
            std::size_t estimate = FileText.size() + 4096;
            for (const auto& indObj : IndirectObjects) {
                if (indObj->Loaded && indObj->Object != nullptr) {
                    if (const TPDFStream* stream = indObj->Object->AsStream())
                        estimate += stream->RawData.size() + 64;
                    estimate += 64;
                }
            }
            out.reserve(start + estimate);
        }
        out += "%PDF-";
        out += Version.empty() ? std::string("1.4") : Version;
        out += "\n%\xE2\xE3\xCF\xD3\n";

        std::unordered_set<std::int32_t> objectStreams;
        for (const auto& indObj : IndirectObjects) {
            if (indObj->Compressed)
                objectStreams.insert(indObj->StreamObjectNumber);
        }
        const bool reencrypt = EncryptionState() != 0 && HasKey(Encryption());
        std::vector<TEntry> entries;
        entries.reserve(IndirectObjects.size());
        // The list may grow while writing (loading a compressed object's stream adds none, but
        // a missing catalog may be registered): the count is taken first.
        const std::size_t count = IndirectObjects.size();
        for (std::size_t k = 0; k < count; ++k) {
            TPDFIndObj& indObj = *IndirectObjects[k];
            const std::int32_t generation = std::max(indObj.GenerationNumber, 0);
            if (indObj.ObjectNumber <= 0)
                continue;
            if (objectStreams.count(indObj.ObjectNumber) != 0) {
                // Their members are written as ordinary objects.
                entries.push_back({indObj.ObjectNumber, 0, 0, false});
                continue;
            }
            if (indObj.Compressed && !indObj.Loaded)
                GetObject(&indObj);
            if (out.size() > start && out.back() != '\n' && out.back() != '\r')
                out += '\n';
            if (!handOn())
                return false;
            const auto offset = position();
            if (indObj.Loaded && indObj.Object != nullptr) {
                const bool encrypt = reencrypt && indObj.Decrypted &&
                                     indObj.ObjectNumber != Encryption()->EncryptObjectNumber;
                if (encrypt) {
                    // Encrypted for the file only: the document in memory stays readable.
                    const std::string key =
                        ObjectKeyOf(*Encryption(), indObj.ObjectNumber, indObj.GenerationNumber);
                    ConvertTreeOf(*Encryption(), key, indObj.Object, true);
                    try {
                        AppendObjectText(out, indObj, generation);
                    } catch (...) {
                        ConvertTreeOf(*Encryption(), key, indObj.Object, false);
                        throw;
                    }
                    ConvertTreeOf(*Encryption(), key, indObj.Object, false);
                } else {
                    AppendObjectText(out, indObj, generation);
                }
            } else {
                const auto size = static_cast<std::int64_t>(FileText.size());
                if (indObj.Offset < 0 || indObj.Offset >= size || indObj.Length <= 0) {
                    entries.push_back({indObj.ObjectNumber, 0, 0, false});
                    continue;
                }
                const std::int64_t length = std::min(indObj.Length, size - indObj.Offset);
                out.append(FileText, static_cast<std::size_t>(indObj.Offset),
                           static_cast<std::size_t>(length));
            }
            entries.push_back({indObj.ObjectNumber, offset, generation, true});
        }
        if (out.size() > start && out.back() != '\n' && out.back() != '\r')
            out += '\n';

        std::stable_sort(entries.begin(), entries.end(),
                         [](const TEntry& a, const TEntry& b) { return a.Number < b.Number; });
        // One entry per number: the first listed object wins, as lookups do.
        entries.erase(
            std::unique(entries.begin(), entries.end(),
                        [](const TEntry& a, const TEntry& b) { return a.Number == b.Number; }),
            entries.end());
        const std::int32_t highest = entries.empty() ? 0 : entries.back().Number;

        const auto xrefOffset = position();
        out += "xref\n";
        // Subsections: [first number, number of entries), filler entries between used numbers
        // in use at offset 0 (readers load them as null objects).
        std::size_t k = 0;
        std::int64_t sectionStart = 0;
        while (true) {
            std::size_t end = k;
            std::int64_t next = sectionStart == 0 ? 1 : sectionStart;
            while (end < entries.size() && entries[end].Number - next <= MaxFillerRun) {
                next = entries[end].Number + 1;
                ++end;
            }
            AppendInt(out, sectionStart);
            out += ' ';
            AppendInt(out, next - sectionStart);
            out += '\n';
            std::int64_t number = sectionStart;
            if (number == 0) {
                AppendEntry(out, 0, 65535, false);
                number = 1;
            }
            for (std::size_t e = k; e < end; ++e) {
                if (!handOn())
                    return false;
                for (; number < entries[e].Number; ++number)
                    AppendEntry(out, 0, 0, true);
                AppendEntry(out, entries[e].Offset, entries[e].Generation, entries[e].InUse);
                number = entries[e].Number + 1;
            }
            k = end;
            if (k >= entries.size())
                break;
            sectionStart = entries[k].Number;
        }

        Trailer->DeleteKey("XRefStm");
        Trailer->RemoveKey("Prev");
        const double size = static_cast<double>(highest) + 1;
        if (TPDFObject* entry = Trailer->GetValue("Size", false);
            entry != nullptr && entry->AsNumeric() != nullptr)
            entry->AsNumeric()->Value = size;
        else
            Trailer->SetValue("Size", Store.NewNumber(size));
        out += "trailer\n";
        Trailer->SaveTo(out, 0);
        if (out.back() != '\n')
            out += '\n';
        out += "startxref\n";
        AppendInt(out, xrefOffset);
        out += "\n%%EOF\n";
        FileSize = position();
        return !flush || flush(out);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return false;
    }
}

std::string TPDFDocument::WriteToString()
{
    std::string out;
    if (!WriteToStream(out))
        return {};
    return out;
}

bool TPDFDocument::WriteToFile(const std::string& fileName)
{
    if (fileName.empty())
        return false;
    // A temporary name in the same folder, renamed over the target once complete: a failed
    // write never leaves a half-written file where a good one stood.
    static std::atomic<unsigned> counter{0};
    const std::string temporary = TemporaryNameFor(
        fileName, ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
    mode_t mode = 0666;
    struct stat existing
    {
    };
    const bool replaces = ::stat(fileName.c_str(), &existing) == 0;
    if (replaces) {
        if (!S_ISREG(existing.st_mode))
            return false;
        mode = existing.st_mode & 07777;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = false;
    try {
        std::string buffer;
        ok = WriteWith(buffer, [fd](std::string& text) {
            const bool written = WriteAll(fd, text);
            text.clear();
            return written;
        });
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0)
        ok = false;
    if (ok && replaces)
        ::chmod(temporary.c_str(), mode);
    if (!ok || std::rename(temporary.c_str(), fileName.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string TPDFDocument::PDFDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Time zones lie within a day of universal time.
    const long offset = std::clamp<long>(local.tm_gmtoff / 60, -1439, 1439);
    char text[64];
    int length = std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d",
                               std::clamp(local.tm_year + 1900, 0, 9999), local.tm_mon + 1,
                               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string date(text, static_cast<std::size_t>(std::max(length, 0)));
    if (offset == 0)
        return date + "Z";
    const long minutes = offset < 0 ? -offset : offset;
    length = std::snprintf(text, sizeof text, "%c%02ld'%02ld'", offset < 0 ? '-' : '+',
                           minutes / 60, minutes % 60);
    return date + std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

} // namespace vintrel
