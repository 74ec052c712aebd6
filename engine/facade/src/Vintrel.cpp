#include "VintrelImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vintrel {

namespace {

// Files whose page tree an open found sound, by what identifies their bytes on disk. The
// conversion opens its temporary file once per page: without this, each open walked every
// page of the file, so a long document cost the square of its pages.
struct TFileIdentity
{
    std::string Name;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedSeconds = 0;
    std::int64_t ModifiedNanoseconds = 0;
    std::int64_t ChangedSeconds = 0;
    std::int64_t ChangedNanoseconds = 0;
    // File times tick coarsely: a file rewritten at once to the same size would look the same
    // by them alone, so its first and last bytes count too.
    std::size_t HeadHash = 0;
    std::size_t TailHash = 0;
    bool operator==(const TFileIdentity&) const = default;
};

class TSoundPageTrees
{
public:
    bool Contains(const TFileIdentity& file)
    {
        const std::lock_guard guard(FLock);
        return std::find(FFiles.begin(), FFiles.end(), file) != FFiles.end();
    }
    void Add(const TFileIdentity& file)
    {
        const std::lock_guard guard(FLock);
        if (std::find(FFiles.begin(), FFiles.end(), file) != FFiles.end())
            return;
        if (FFiles.size() >= Kept)
            FFiles.erase(FFiles.begin());
        FFiles.push_back(file);
    }

private:
    static constexpr std::size_t Kept = 64;
    std::mutex FLock;
    std::vector<TFileIdentity> FFiles;
};

TSoundPageTrees& SoundPageTrees()
{
    static TSoundPageTrees trees;
    return trees;
}

bool IdentifyFile(int descriptor, const std::string& name, TFileIdentity& identity)
{
    struct stat facts
    {
    };
    if (::fstat(descriptor, &facts) != 0)
        return false;
    identity.Name = name;
    identity.Device = static_cast<std::uint64_t>(facts.st_dev);
    identity.Inode = static_cast<std::uint64_t>(facts.st_ino);
    identity.Size = static_cast<std::int64_t>(facts.st_size);
    identity.ModifiedSeconds = static_cast<std::int64_t>(facts.st_mtim.tv_sec);
    identity.ModifiedNanoseconds = static_cast<std::int64_t>(facts.st_mtim.tv_nsec);
    identity.ChangedSeconds = static_cast<std::int64_t>(facts.st_ctim.tv_sec);
    identity.ChangedNanoseconds = static_cast<std::int64_t>(facts.st_ctim.tv_nsec);
    return true;
}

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

int TVintrel::TImpl::OpenBytes(std::string bytes, std::string fileName, bool knownSound)
{
    LastFailure = FailureNone;
    auto document = std::make_unique<TPDFDocument>();
    document->SuppliedPassword = Password;
    document->PageTreeKnownSound = knownSound;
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
        const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return 0;
        std::string bytes;
        TFileIdentity before;
        TFileIdentity after;
        bool identified = false;
        bool read = false;
        try {
            if (IdentifyFile(descriptor, name, before) && before.Size >= 0 &&
                before.Size < MaxFileSize) {
                bytes.resize(static_cast<std::size_t>(before.Size));
                std::size_t done = 0;
                read = true;
                while (done < bytes.size()) {
                    const ssize_t got =
                        ::read(descriptor, bytes.data() + done, bytes.size() - done);
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0) {
                        read = false;
                        break;
                    }
                    done += static_cast<std::size_t>(got);
                }
                // A file that changed while it was read is not remembered.
                identified = read && IdentifyFile(descriptor, name, after) && after == before;
                if (identified) {
                    constexpr std::size_t Window = 64 * 1024;
                    const std::string_view all(bytes);
                    before.HeadHash = std::hash<std::string_view>()(all.substr(0, Window));
                    before.TailHash = std::hash<std::string_view>()(
                        all.substr(all.size() > Window ? all.size() - Window : 0));
                }
            }
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        ::close(descriptor);
        if (!read)
            return 0;
        const bool knownSound = identified && SoundPageTrees().Contains(before);
        const int opened = FImpl->OpenBytes(std::move(bytes), name, knownSound);
        if (opened == 1 && identified && !knownSound) {
            const TPDFDocument& document = FImpl->Document();
            if (document.PageTreeSound && !document.Reconstructed)
                SoundPageTrees().Add(before);
        }
        return opened;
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
        // Built field by field: the slot's render caches keep their own initial values.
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
