// ReadFileFacts: the facts of a file through the on-demand reader, reading only the bytes that
// the facts need.
#include "VintrelImpl.h"

#include "vintrel/reader/SmartPDFInfo.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <filesystem>
#include <system_error>

namespace vintrel {

// Each check in turn sets failure and returns null: the path is not a regular file, the source
// cannot open, the reader is not readable, or the password is refused. Otherwise it fills a list
// of FileFactCount strings, one per fact index.
std::unique_ptr<TFileFacts> ReadFileFactsList(const std::string& fileName,
                                              std::string_view password, std::int32_t& failure)
{
    std::error_code error;
    // The error_code overload does not throw: a missing path, a directory or a stat error all
    // count as unreadable.
    if (!std::filesystem::is_regular_file(fileName, error)) {
        failure = FailureFileUnreadable;
        return nullptr;
    }
    TSmartPDFFileSource source(fileName);
    if (!source.IsOpen()) {
        failure = FailureFileUnreadable;
        return nullptr;
    }
    TSmartPDFReader reader(source);
    if (reader.State != TSmartPDFReader::StateReadable) {
        failure = FailureDamagedFile;
        return nullptr;
    }
    TSmartPDFInfo info(reader);
    // Only two states are accepted: not encrypted, or EncryptedWithVersion with a password that
    // passes CheckPassword. Every other encryption state is rejected whatever the password.
    const bool accepted = info.EncryptionState == TSmartPDFInfo::NotEncrypted ||
                          (info.EncryptionState == TSmartPDFInfo::EncryptedWithVersion &&
                           info.CheckPassword(password));
    if (!accepted) {
        failure = FailurePasswordRejected;
        return nullptr;
    }
    // The password is handed to info only after it has passed the check, and before any Info text
    // is read.
    info.SetPassword(password);

    auto facts = std::make_unique<TFileFacts>(FileFactCount);
    TFileFacts& list = *facts;
    list[FactFileName] = fileName;
    list[FactFileSize] = std::to_string(source.Size());
    list[FactAuthor] = info.ReadInfoText("Author");
    list[FactTitle] = info.ReadInfoText("Title");
    list[FactSubject] = info.ReadInfoText("Subject");
    list[FactKeywords] = info.ReadInfoText("Keywords");
    list[FactCreator] = info.ReadInfoText("Creator");
    list[FactProducer] = info.ReadInfoText("Producer");
    list[FactVersion] = info.Version;
    list[FactPageCount] = std::to_string(info.PageTotal);
    list[FactCreationDate] = info.ReadInfoText("CreationDate");
    list[FactModDate] = info.ReadInfoText("ModDate");
    // The security fact is "None" when not encrypted, "Owner" when OwnerPasswordGiven, and "User"
    // otherwise.
    list[FactSecurity] = info.EncryptionState == TSmartPDFInfo::NotEncrypted ? "None"
                         : info.OwnerPasswordGiven()                         ? "Owner"
                                                                             : "User";
    const bool rights = info.HasUsageRights();
    list[FactUsageRights] = rights ? "Yes" : "No";
    list[FactUsageRightsName] = rights ? info.UsageRightsName() : std::string();
    // The codes go to consecutive slots starting at FactAccessCode0: for example, k = 2 is stored
    // at FactAccessCode0 + 2.
    for (int k = 0; k < AccessCodeCount; ++k)
        list[FactAccessCode0 + static_cast<std::size_t>(k)] =
            std::to_string(info.PermissionCode(k));
    list[FactFieldCount] = std::to_string(info.FieldCount);
    // Failure is set to FailureNone only here, after every fact is filled.
    failure = FailureNone;
    return facts;
}

} // namespace vintrel
