#include "VintrelImpl.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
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

// The bytes of files that open documents hold, by the same identity: workers converting the
// pages of one file hold it once between them instead of once each. An entry lives only as
// long as some document holds its bytes. While one open reads a file, others of the same file
// wait for its bytes rather than read a copy of their own.
class TSharedFileBytes
{
public:
    // Bytes held for a file with the same name and facts on disk; known gets the identity they
    // were read under (its hashes still to be compared with the file's). Null when none: the
    // caller then reads the file and must call Done, with or without bytes.
    std::shared_ptr<const std::string> Find(const TFileIdentity& file, TFileIdentity& known)
    {
        std::unique_lock guard(FLock);
        for (;;) {
            for (const auto& [identity, bytes] : FFiles) {
                if (SameFacts(identity, file)) {
                    if (auto held = bytes.lock()) {
                        known = identity;
                        return held;
                    }
                }
            }
            const auto reading = std::find_if(FReading.begin(), FReading.end(),
                                              [&](const auto& r) { return SameFacts(r, file); });
            if (reading == FReading.end()) {
                FReading.push_back(file);
                return nullptr;
            }
            FRead.wait(guard);
        }
    }
    // Ends the read that Find handed to the caller; bytes (read under identity) join the
    // table unless null.
    void Done(const TFileIdentity& file, const TFileIdentity& identity,
              const std::shared_ptr<const std::string>& bytes)
    {
        {
            const std::lock_guard guard(FLock);
            std::erase_if(FReading, [&](const auto& r) { return SameFacts(r, file); });
            std::erase_if(FFiles, [&](const auto& entry) {
                return entry.second.expired() || SameFacts(entry.first, file);
            });
            if (bytes != nullptr)
                FFiles.emplace_back(identity, bytes);
        }
        FRead.notify_all();
    }

private:
    static bool SameFacts(TFileIdentity a, const TFileIdentity& b)
    {
        a.HeadHash = b.HeadHash;
        a.TailHash = b.TailHash;
        return a == b;
    }
    std::mutex FLock;
    std::condition_variable FRead;
    std::vector<std::pair<TFileIdentity, std::weak_ptr<const std::string>>> FFiles;
    std::vector<TFileIdentity> FReading;
};

TSharedFileBytes& SharedFileBytes()
{
    static TSharedFileBytes files;
    return files;
}

constexpr std::size_t HashWindow = 64 * 1024;

void HashEnds(std::string_view all, TFileIdentity& identity)
{
    identity.HeadHash = std::hash<std::string_view>()(all.substr(0, HashWindow));
    identity.TailHash = std::hash<std::string_view>()(
        all.substr(all.size() > HashWindow ? all.size() - HashWindow : 0));
}

// Reads count bytes at offset; false when the file gives fewer.
bool ReadAt(int descriptor, char* to, std::size_t count, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, to + done, count - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The hashes of a file's first and last bytes, read from the file itself.
bool HashFileEnds(int descriptor, TFileIdentity& identity)
{
    const auto size = static_cast<std::size_t>(identity.Size);
    if (size <= 2 * HashWindow) {
        std::string all(size, '\0');
        if (!ReadAt(descriptor, all.data(), size, 0))
            return false;
        HashEnds(all, identity);
        return true;
    }
    std::string head(HashWindow, '\0');
    std::string tail(HashWindow, '\0');
    if (!ReadAt(descriptor, head.data(), HashWindow, 0) ||
        !ReadAt(descriptor, tail.data(), HashWindow, static_cast<std::int64_t>(size - HashWindow)))
        return false;
    identity.HeadHash = std::hash<std::string_view>()(head);
    identity.TailHash = std::hash<std::string_view>()(tail);
    return true;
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
    // Pictures are filtered when scaled: a scan drawn at a lower resolution would otherwise
    // alias into moire and broken strokes, which nobody converting pages wants.
    DrawingSettings.SmoothImages = true;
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
    return OpenShared(std::make_shared<const std::string>(std::move(bytes)), std::move(fileName),
                      knownSound);
}

int TVintrel::TImpl::OpenShared(std::shared_ptr<const std::string> bytes, std::string fileName,
                                bool knownSound)
{
    LastFailure = FailureNone;
    auto document = std::make_unique<TPDFDocument>();
    document->SuppliedPassword = Password;
    document->PageTreeKnownSound = knownSound;
    if (!document->OpenFromShared(std::move(bytes)))
        return document->CatalogMissing ? 2 : 0;
    // The document stays encrypted when the supplied password was refused.
    if (Password != NoPasswordMarker && document->EncryptionState() == 1 &&
        document->Encryption()->AcceptedPassword.empty())
        LastFailure = FailurePasswordRejected;
    Append(std::move(document), std::move(fileName));
    Documents.back().Opened = true;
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
        std::shared_ptr<const std::string> shared;
        TFileIdentity before;
        bool identified = false;
        try {
            if (IdentifyFile(descriptor, name, before) && before.Size >= 0 &&
                before.Size < MaxFileSize) {
                // Bytes another document holds, when the file is still what was read then.
                TFileIdentity known;
                shared = SharedFileBytes().Find(before, known);
                // Without them this open reads the file, and others of it wait until Done.
                const bool reader = shared == nullptr;
                if (!reader) {
                    TFileIdentity now = before;
                    identified = HashFileEnds(descriptor, now) && now == known;
                    if (identified)
                        before = now;
                    else
                        shared.reset(); // same facts, other bytes: read them, share nothing
                }
                if (shared == nullptr) {
                    const TFileIdentity facts = before;
                    bool done = !reader;
                    try {
                        std::string bytes(static_cast<std::size_t>(before.Size), '\0');
                        if (ReadAt(descriptor, bytes.data(), bytes.size(), 0)) {
                            // A file that changed while it was read is not remembered.
                            TFileIdentity after;
                            identified = IdentifyFile(descriptor, name, after) && after == before;
                            if (identified)
                                HashEnds(bytes, before);
                            shared = std::make_shared<const std::string>(std::move(bytes));
                        }
                        if (!done) {
                            done = true;
                            SharedFileBytes().Done(facts, before, identified ? shared : nullptr);
                        }
                    } catch (...) {
                        if (!done)
                            SharedFileBytes().Done(facts, facts, nullptr);
                        throw;
                    }
                }
            }
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        ::close(descriptor);
        if (shared == nullptr)
            return 0;
        const bool knownSound = identified && SoundPageTrees().Contains(before);
        const int opened = FImpl->OpenShared(std::move(shared), name, knownSound);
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
