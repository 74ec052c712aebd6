#include "VintrelImpl.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vintrel {

namespace {

std::string SystemTemporaryFolder()
{
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error || folder.empty())
        folder = "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

std::string DecodeFacadeFileName(std::string_view name)
{
    if (name.size() >= 2 && static_cast<unsigned char>(name[0]) == 0xFE &&
        static_cast<unsigned char>(name[1]) == 0xFF)
        return PDFTextToUTF8(name);
    return std::string(name);
}

TVintrel::TImpl::TImpl() : TemporaryFolder(SystemTemporaryFolder())
{
#if defined(HAVE_VINTREL_RENDER)
    // Pictures are filtered when scaled: a scan drawn at a lower resolution would otherwise
    // alias into moire and broken strokes, which nobody converting pages wants.
    DrawingSettings.SmoothImages = true;
#endif
    Append(NewBlankDocument(), {});
}

TPDFDocument* TVintrel::TImpl::Append(std::unique_ptr<TPDFDocument> document, std::string fileName)
{
    TDocumentSlot slot;
    slot.Document = std::move(document);
    slot.FileName = std::move(fileName);
    Documents.push_back(std::move(slot));
    MakeCurrent(Documents.size() - 1);
    Pages().MakeCurrentPage(1);
    return Documents.back().Document.get();
}

void TVintrel::TImpl::MakeCurrent(std::size_t index)
{
    Current = index;
    // Images made for another document cannot be painted on this one; the new document's
    // first image and font are fetched when first needed.
    CurrentImage = nullptr;
    CurrentImageName.clear();
    CurrentFont = nullptr;
    CurrentObjectsFetched = false;
}

int TVintrel::TImpl::OpenBytes(std::string bytes, std::string fileName)
{
    LastFailure = FailureNone;
    auto document = std::make_unique<TPDFDocument>();
    document->SuppliedPassword = Password;
    if (!document->OpenFromString(std::move(bytes)))
        return document->CatalogMissing ? 2 : 0;
    // The document stays encrypted when the supplied password was refused.
    if (Password != NoPasswordMarker && document->EncryptionState() == 1 &&
        document->Encryption()->AcceptedPassword.empty())
        LastFailure = FailurePasswordRejected;
    Append(std::move(document), std::move(fileName));
    return 1;
}

double TVintrel::TImpl::ToUserX(double x)
{
    const TDocumentSlot& slot = CurrentSlot();
    x /= slot.UnitFactor;
    if (slot.Origin == OriginTopRight || slot.Origin == OriginBottomRight)
        x = Pages().MediaBoxWidth() - x;
    return x;
}

double TVintrel::TImpl::ToUserY(double y)
{
    const TDocumentSlot& slot = CurrentSlot();
    y /= slot.UnitFactor;
    if (slot.Origin == OriginTopLeft || slot.Origin == OriginTopRight)
        y = Pages().MediaBoxHeight() - y;
    return y;
}

TVintrel::TVintrel() : FImpl(std::make_unique<TImpl>()) {}

TVintrel::~TVintrel() = default;

int TVintrel::UsePassword(std::string_view password)
{
    FImpl->Password = std::string(password);
    return 1;
}

int TVintrel::OpenFile(std::string_view fileName)
{
    return FacadeBoundary(0, [&] {
        const std::string name = DecodeFacadeFileName(fileName);
        std::error_code error;
        if (!std::filesystem::is_regular_file(name, error))
            return 0;
        std::ifstream in(name, std::ios::binary | std::ios::ate);
        if (!in)
            return 0;
        const std::streamoff size = in.tellg();
        if (size < 0 || size >= MaxFileSize)
            return 0;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        in.seekg(0);
        if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
            return 0;
        return FImpl->OpenBytes(std::move(bytes), name);
    });
}

int TVintrel::OpenStream(std::istream& stream)
{
    return FacadeBoundary(0, [&] {
        std::string bytes;
        char buffer[65536];
        // Ends with the stream; the size check keeps a runaway stream from filling memory.
        while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
            bytes.append(buffer, static_cast<std::size_t>(stream.gcount()));
            if (static_cast<std::int64_t>(bytes.size()) >= MaxFileSize)
                return 0;
        }
        return FImpl->OpenBytes(std::move(bytes), {});
    });
}

int TVintrel::OpenFromMemory(std::string_view bytes)
{
    return FacadeBoundary(0, [&] { return FImpl->OpenBytes(std::string(bytes), {}) == 1 ? 1 : 0; });
}

TPDFDocument* TVintrel::CreateBlankDocument()
{
    return FImpl->Append(NewBlankDocument(), {});
}

void TVintrel::DropDocument(TPDFDocument* document)
{
    auto& documents = FImpl->Documents;
    const auto it = std::find_if(documents.begin(), documents.end(), [document](const auto& slot) {
        return slot.Document.get() == document;
    });
    if (it == documents.end())
        return;
    const auto index = static_cast<std::size_t>(it - documents.begin());
    if (documents.size() == 1) {
        // Members beyond the document keep their defaults (some exist only in some builds).
        TImpl::TDocumentSlot blank;
        blank.Document = NewBlankDocument();
        documents.push_back(std::move(blank));
    }
    documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(index));
    if (index == FImpl->Current) {
        FImpl->MakeCurrent(index > 0 ? index - 1 : 0);
        FImpl->Pages().MakeCurrentPage(1);
    } else if (index < FImpl->Current) {
        --FImpl->Current;
    }
}

void TVintrel::MakeCurrent(TPDFDocument* document)
{
    auto& documents = FImpl->Documents;
    for (std::size_t k = 0; k < documents.size(); ++k) {
        if (documents[k].Document.get() == document) {
            FImpl->MakeCurrent(k);
            return;
        }
    }
}

TPDFDocument* TVintrel::CurrentDocument() const noexcept
{
    return FImpl->Documents[FImpl->Current].Document.get();
}

const TFileFacts* TVintrel::ReadFileFacts(std::string_view fileName, std::string_view password)
{
    FImpl->LastFailure = FailureNone;
    std::unique_ptr<TFileFacts> facts;
    std::int32_t failure = FailureNone;
    try {
        facts = ReadFileFactsList(DecodeFacadeFileName(fileName), password, failure);
    } catch (...) {
        // Reading the file raised (memory exhausted while walking it, for one).
        facts.reset();
        failure = FailureFileUnreadable;
    }
    FImpl->LastFailure = failure;
    if (facts == nullptr)
        return nullptr;
    FImpl->FactLists.push_back(std::move(facts));
    return FImpl->FactLists.back().get();
}

int TVintrel::ReleaseFileFacts(const TFileFacts* facts)
{
    auto& lists = FImpl->FactLists;
    const auto it = std::find_if(lists.begin(), lists.end(),
                                 [facts](const auto& list) { return list.get() == facts; });
    if (facts == nullptr || it == lists.end())
        return 0;
    lists.erase(it);
    return 1;
}

std::int32_t TVintrel::LastFailure() const noexcept
{
    return FImpl->LastFailure;
}

} // namespace vintrel
