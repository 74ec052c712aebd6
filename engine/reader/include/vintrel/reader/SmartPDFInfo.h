// Document facts read through the on-demand reader: encryption and passwords, catalog, page
// count, information entries, access codes, usage rights and form fields.
#pragma once

#include "vintrel/reader/PDFObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vintrel {

class TSmartPDFReader;
class TSmartPDFCrypt;

class TSmartPDFInfo
{
public:
    // EncryptionState values.
    static constexpr int NotEncrypted = 0;
    // An /Encrypt dictionary whose /V is a nonzero direct number (handled or not).
    static constexpr int EncryptedWithVersion = 1;
    static constexpr int EncryptedWithoutVersion = 2;

    // Reads the encryption data, tries the password (empty text: the empty password), and
    // reads the catalog and form facts. The reader must outlive the facts.
    TSmartPDFInfo(TSmartPDFReader& reader, std::string_view password = {});
    ~TSmartPDFInfo();
    TSmartPDFInfo(const TSmartPDFInfo&) = delete;
    TSmartPDFInfo& operator=(const TSmartPDFInfo&) = delete;

    // Passes the user check or the owner check (user first). Passwords are UTF-8 text.
    bool CheckPassword(std::string_view password);
    // Remembers the password, lets the crypt accept it, and reads the catalog facts again.
    void SetPassword(std::string_view password);
    bool OwnerPasswordGiven();
    // The information entry as UTF-8, decrypted with its owning object's key; empty when absent.
    std::string ReadInfoText(std::string_view key);
    // Access code 0..10 (any other index gives 11; every index 9 for state 2).
    int PermissionCode(int index);
    bool HasUsageRights();
    // The /Name of the usage rights signature as UTF-8, never decrypted; empty without rights.
    std::string UsageRightsName();

    TSmartPDFReader& Reader;
    std::string Version;
    // The pages a walk of the page tree finds (each once), as the full loader numbers them.
    std::int32_t PageTotal = 0;
    TPDFDictionary* Catalog = nullptr;
    TPDFIndRef* CatalogReference = nullptr;
    TPDFDictionary* Info = nullptr;
    TPDFIndRef* InfoReference = nullptr;
    TPDFDictionary* PagesRoot = nullptr;
    TPDFIndRef* PagesReference = nullptr;
    TPDFDictionary* AcroForm = nullptr;
    std::int32_t FieldCount = 0;
    int EncryptionState = NotEncrypted;
    std::string Password;

private:
    void ReadCatalogFacts();
    void ReadFormFacts();
    TPDFDictionary* UsageRights();

    std::unique_ptr<TSmartPDFCrypt> FCrypt;
};

} // namespace vintrel
