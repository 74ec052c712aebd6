// The facts list that TVintrel::ReadFileFacts hands out, and the facade's failure codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vintrel {

// One text per item, UTF-8, in the order of TFileFact.
using TFileFacts = std::vector<std::string>;

// Positions of the items of a facts list.
enum TFileFact : std::size_t {
    FactFileName,
    FactFileSize, // bytes, decimal
    FactAuthor,
    FactTitle,
    FactSubject,
    FactKeywords,
    FactCreator,
    FactProducer,
    FactVersion,
    FactPageCount, // decimal
    FactCreationDate,
    FactModDate,
    FactReserved1,   // empty
    FactSecurity,    // "None", "Owner" (the owner password was given) or "User"
    FactUsageRights, // "Yes" or "No"
    FactUsageRightsName,
    FactReserved2, // four empty items
    FactReserved3,
    FactReserved4,
    FactReserved5,
    FactAccessCode0, // eleven access codes, decimal
    FactFieldCount = FactAccessCode0 + 11,
    FileFactCount
};

inline constexpr int AccessCodeCount = 11;

// Access codes (the values of FactAccessCode0 + index), for the words shown to users.
enum TAccessCode : int {
    AccessNoSecurity = 0,
    AccessPasswordSecurity = 1,
    AccessNo = 2,
    AccessYes = 3,
    AccessHighResolution = 4,
    AccessNotAllowed = 5,
    AccessAllowed = 6,
    AccessRC4Bits40 = 7,
    AccessRC4Bits128 = 8,
    AccessUnknown = 9, // an /Encrypt dictionary without a version
    AccessLowResolution = 10,
    AccessNone = 11,
    AccessAESBits128 = 12,
    AccessAESBits256 = 13
};

// Last-failure codes of the facade.
inline constexpr std::int32_t FailureNone = 0;
inline constexpr std::int32_t FailureFileUnreadable = 401; // missing, or reading it failed
inline constexpr std::int32_t FailurePasswordRejected = 404;
inline constexpr std::int32_t FailureDamagedFile = 409;
inline constexpr std::int32_t FailureNoPageInRange = 412;

} // namespace vintrel
