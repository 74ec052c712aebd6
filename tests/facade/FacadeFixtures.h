// Fixture files for the facade tests, which open files by name.
#pragma once

#include "PDFTemplate.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace pagelight::test {

// A file in the temporary folder, removed with the object.
class TTempFile
{
public:
    explicit TTempFile(const std::string& bytes)
    {
        static std::atomic<int> counter{0};
        Path = (std::filesystem::temp_directory_path() /
                ("pagelight-facade-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter++) + ".pdf"))
                   .string();
        std::ofstream out(Path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TTempFile()
    {
        std::error_code error;
        std::filesystem::remove(Path, error);
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    std::string Path;
};

// Encryption dictionaries and values written by a reference tool for /ID <31415926...>: the
// title "Secret title" encrypted with the key of object 2. User "user" and owner "owner".
inline const char* const VectorFileID = "<31415926535897932384626433832795>";
inline const char* const RC4Revision4 =
    "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /V2 /Length 16 >> >> /Filter /Standard "
    "/Length 128 /O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671> /P -4 "
    "/R 4 /StmF /StdCF /StrF /StdCF /U "
    "<763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4> /V 4 >>";
inline const char* const RC4Revision4Title = "<a8c4e57d67e558e070e7e1b6>";
// The same with an empty user password, AES-128.
inline const char* const AESEmptyUser =
    "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /Filter /Standard "
    "/Length 128 /O <566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5> /P -4 "
    "/R 4 /StmF /StdCF /StrF /StdCF /U "
    "<e21cc3d13b0faa9934db7d20f11e333e0122456a91bae5134273a6db134c87c4> /V 4 >>";
inline const char* const AESEmptyUserTitle =
    "<c34e4067b8fc0c785002bdcd63775d42ba762a9a79b2d7671637e9927f0d0e5f>";

// A one-page encrypted file whose information dictionary holds the title of object 2.
inline std::string EncryptedFile(const char* encrypt, const char* title)
{
    return BuildPDF(std::string("%PDF-1.6\n"
                                "1 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n"
                                "2 0 obj\n<< /Title ") +
                    title +
                    " >>\nendobj\n"
                    "3 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"
                    "4 0 obj\n<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 400] >>\nendobj\n"
                    "6 0 obj\n" +
                    encrypt +
                    "\nendobj\n"
                    "{xref}trailer\n<< /Size {size} /Root 1 0 R /Info 2 0 R /Encrypt 6 0 R /ID [" +
                    VectorFileID + VectorFileID + "] >>\nstartxref\n{startxref}\n%%EOF\n");
}

} // namespace pagelight::test
