/*
 * Tests for the PDF text string conversions and for TSmartPDFInfo, the summary of page count,
 * catalog, forms, information dictionary, usage rights, encryption and permissions built from a
 * TSmartPDFReader. Most files come from templates whose brace fields such as {xref} and
 * {startxref} are handed to BuildPDF, or from edits of those templates, and are opened in memory
 * through TOpened. The encrypted tests follow one order: build the info, check candidate passwords
 * with CheckPassword, then call SetPassword before reading encrypted facts.
 */
#include "PDFTemplate.h"
#include "SecurityHandler.h"

#include "vintrel/reader/PageTree.h"
#include "vintrel/reader/SmartPDFInfo.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vintrel;
using pagelight::test::BuildPDF;
using pagelight::test::Edit;
using namespace std::string_literals;

namespace {

// Owns the file bytes together with the source and reader over them. Source is built from Bytes
// and Reader from Source, and C++ initializes members in declaration order, so these three fields
// must keep this order.
struct TOpened
{
    explicit TOpened(std::string bytes) : Bytes(std::move(bytes)), Source(Bytes), Reader(Source) {}
    std::string Bytes;
    TSmartPDFMemorySource Source;
    TSmartPDFReader Reader;
};

// /Fields names object 5 three times, which FieldCount must count as 3. The information dictionary
// mixes UTF-16 hex, octal escapes, an indirect string, a stream, and an integer /Producer that
// reads as empty. Object 9 is a bare integer used as an indirect /Count.
const char* const FactsFile =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 5 0 R 5 0 R] >> "
    "/Perms << /UR3 6 0 R >> >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
    "4 0 obj\n<< /Title <FEFF0041004A> /Author (\\200 dot) /Subject 7 0 R /Keywords 8 0 R "
    "/Creator (x\\177) /Producer 1 >>\nendobj\n"
    "5 0 obj\n<< /FT /Tx >>\nendobj\n"
    "6 0 obj\n<< /Name (Reader rights) >>\nendobj\n"
    "7 0 obj\n(referenced)\nendobj\n"
    "8 0 obj\n<< /Length {len} >>\nstream\nkeyword text\nendstream\nendobj\n"
    "9 0 obj\n1\nendobj\n"
    "{xref}trailer\n<< /Size {size} /Root 1 0 R /Info 4 0 R >>\nstartxref\n{startxref}\n%%EOF\n";

TEST(PDFText, ReadingAndWriting)
{
    struct TCase
    {
        std::string Bytes;
        std::string UTF8;
    };
    // Strings that begin with FE FF are read as UTF-16BE; all others are read one byte per code.
    const TCase reading[] = {
        {"\xFE\xFF\x00\x41"s, "A"},
        {"\x80"s, "\xE2\x80\xA2"},                                 // bullet
        {"\x7F\x9F\xAD"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // undefined codes
        {"\x18\xA0\xE9"s, "\xCB\x98\xE2\x82\xAC\xC3\xA9"},         // breve, euro, e acute
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},         // surrogate pair
        {"\xFE\xFF\xD8\x3D\x00\x41"s, "\xEF\xBF\xBD"
                                      "A"}, // unpaired surrogate
        {"\xFE\xFF\x00\x41\x00"s, "A"},     // odd trailing byte
        {"\xFE"s, "\xC3\xBE"},              // one byte is no mark
    };
    for (const auto& c : reading)
        EXPECT_EQ(PDFTextToUTF8(c.Bytes), c.UTF8) << c.UTF8;

    // Text that every one-byte code can carry stays one byte per character. Any character outside
    // that set switches the whole string to UTF-16BE with the FE FF mark.
    const TCase writing[] = {
        {"Plain"s, "Plain"},
        {"\x80\x8F \xA0"s, "\xE2\x80\xA2\xE2\x80\x98 \xE2\x82\xAC"},
        {"\xFE\xFF\x04\x16"s, "\xD0\x96"}, // Cyrillic needs UTF-16
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        {"\x7F"s, "\xEF\xBF\xBD"}, // the first code that reads as the replacement character
    };
    for (const auto& c : writing) {
        EXPECT_EQ(UTF8ToPDFText(c.UTF8), c.Bytes) << c.UTF8;
        // Every written case must also read back to the same UTF-8.
        EXPECT_EQ(PDFTextToUTF8(UTF8ToPDFText(c.UTF8)), c.UTF8);
    }
}

TEST(SmartFacts, CatalogInformationAndForms)
{
    TOpened opened(BuildPDF(FactsFile));
    ASSERT_EQ(opened.Reader.State, TSmartPDFReader::StateReadable);
    TSmartPDFInfo info(opened.Reader);
    EXPECT_EQ(info.EncryptionState, TSmartPDFInfo::NotEncrypted);
    EXPECT_EQ(info.Version, "1.4");
    EXPECT_EQ(info.PageTotal, 1);
    EXPECT_EQ(info.CatalogReference->RefObjectNumber, 1);
    EXPECT_EQ(info.PagesReference->RefObjectNumber, 2);
    EXPECT_EQ(info.FieldCount, 3);
    EXPECT_EQ(info.ReadInfoText("Title"), "AJ");
    EXPECT_EQ(info.ReadInfoText("Author"), "\xE2\x80\xA2 dot");
    EXPECT_EQ(info.ReadInfoText("Subject"), "referenced");
    EXPECT_EQ(info.ReadInfoText("Keywords"), "keyword text");
    EXPECT_EQ(info.ReadInfoText("Creator"), "x\xEF\xBF\xBD");
    EXPECT_EQ(info.ReadInfoText("Producer"), "");
    EXPECT_EQ(info.ReadInfoText("Missing"), "");
    EXPECT_TRUE(info.HasUsageRights());
    EXPECT_EQ(info.UsageRightsName(), "Reader rights");
    EXPECT_FALSE(info.OwnerPasswordGiven());
    // Expected codes for indices 0 to 10 on an unencrypted file. An index past the table, 11, also
    // comes back as 11.
    const int unencrypted[11] = {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11};
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(info.PermissionCode(k), unencrypted[k]) << k;
    EXPECT_EQ(info.PermissionCode(11), 11);
}

TEST(SmartFacts, PageTotal)
{
    struct TCase
    {
        const char* From;
        const char* To;
        int Pages;
    };
    const TCase cases[] = {
        // As the full loader counts: a root without /Type is a root, and the pages are the
        // leaves that the tree reaches, whatever /Count says.
        {"/Type /Pages /Kids", "/Kids", 1},
        {"/Count 1 ", "/Count 9 0 R ", 1}, // /Count by reference
        {"/Count 1 ", "/Count -4 ", 1},
        {"/Count 1 ", "/Count 0 ", 1},
        {"/Count 1 ", "/Count 1000000 ", 1},
        // /Pages names a page: no tree to walk, the page objects are the pages.
        {"/Pages 2 0 R", "/Pages 3 0 R", 1},
    };
    // Each case builds the file from the template, edited with its From and To text.
    for (const auto& c : cases) {
        TOpened opened(BuildPDF(Edit(FactsFile, c.From, c.To)));
        TSmartPDFInfo info(opened.Reader);
        EXPECT_EQ(info.PageTotal, c.Pages) << c.To;
    }
}

TEST(SmartFacts, EncryptWithoutVersion)
{
    // The edit comes after BuildPDF. The trailer follows the cross-reference table, so the added
    // text shifts no object offsets and leaves the startxref value correct. The dictionary has /R
    // but no /V.
    const std::string file = Edit(BuildPDF(FactsFile), "/Info 4 0 R",
                                  "/Info 4 0 R /Encrypt << /Filter /Standard /R 2 >>");
    TOpened opened(file);
    EXPECT_TRUE(opened.Reader.IsEncrypted);
    TSmartPDFInfo info(opened.Reader);
    EXPECT_EQ(info.EncryptionState, TSmartPDFInfo::EncryptedWithoutVersion);
    // Without a version, every index gives code 9.
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(info.PermissionCode(k), 9) << k;
}

// Encryption dictionaries and values written by a reference tool for /ID <31415926...>:
// the title "Secret title" encrypted with the key of object 2.
const char* const FileID = "<31415926535897932384626433832795>";
const char* const RC4Revision4 =
    "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /V2 /Length 16 >> >> /Filter /Standard "
    "/Length 128 /O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671> /P -4 "
    "/R 4 /StmF /StdCF /StrF /StdCF /U "
    "<763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4> /V 4 >>";
const char* const RC4Revision4Title = "<a8c4e57d67e558e070e7e1b6>";
// Same layout with the AESV2 crypt method. Its user password is empty, which the empty-password
// test relies on.
const char* const AESEmptyUser =
    "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /Filter /Standard "
    "/Length 128 /O <566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5> /P -4 "
    "/R 4 /StmF /StdCF /StrF /StdCF /U "
    "<e21cc3d13b0faa9934db7d20f11e333e0122456a91bae5134273a6db134c87c4> /V 4 >>";
const char* const AESEmptyUserTitle =
    "<c34e4067b8fc0c785002bdcd63775d42ba762a9a79b2d7671637e9927f0d0e5f>";

// The title is object 2 of its own, referenced from the information dictionary 7.
std::string EncryptedFile(const char* encrypt, const char* title)
{
    // The title must be object 2 because the reference ciphertext was made with that object's key.
    // Object 5 is left out, and both /ID entries are FileID.
    return BuildPDF(std::string("%PDF-1.6\n"
                                "1 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n"
                                "2 0 obj\n") +
                    title +
                    "\nendobj\n"
                    "3 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"
                    "4 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj\n"
                    "6 0 obj\n" +
                    encrypt +
                    "\nendobj\n"
                    "7 0 obj\n<< /Title 2 0 R >>\nendobj\n"
                    "{xref}trailer\n<< /Size {size} /Root 1 0 R /Info 7 0 R /Encrypt 6 0 R /ID [" +
                    FileID + FileID + "] >>\nstartxref\n{startxref}\n%%EOF\n");
}

TEST(SmartFacts, UserPasswordDecryptsReferencedInformation)
{
    TOpened opened(EncryptedFile(RC4Revision4, RC4Revision4Title));
    ASSERT_TRUE(opened.Reader.IsEncrypted);
    TSmartPDFInfo info(opened.Reader);
    EXPECT_EQ(info.EncryptionState, TSmartPDFInfo::EncryptedWithVersion);
    // CheckPassword only tests a candidate. SetPassword is what lets encrypted facts be read.
    EXPECT_FALSE(info.CheckPassword(""));
    EXPECT_FALSE(info.CheckPassword("wrong"));
    ASSERT_TRUE(info.CheckPassword("user"));
    info.SetPassword("user");
    EXPECT_EQ(info.PageTotal, 1);
    EXPECT_EQ(info.ReadInfoText("Title"), "Secret title");
    EXPECT_FALSE(info.OwnerPasswordGiven());
    // The cached string stays as it was read.
    EXPECT_EQ(opened.Reader.ReadObject(2)->SaveToString(), "<A8C4E57D67E558E070E7E1B6>");
    EXPECT_EQ(info.PermissionCode(1), 3);
    EXPECT_EQ(info.PermissionCode(10), 8);
    // Switching to the owner password after the user password is allowed and still decrypts the
    // title.
    info.SetPassword("owner");
    EXPECT_TRUE(info.OwnerPasswordGiven());
    EXPECT_EQ(info.ReadInfoText("Title"), "Secret title");
}

TEST(SmartFacts, EmptyUserPasswordIsAcceptedWithoutPassword)
{
    TOpened opened(EncryptedFile(AESEmptyUser, AESEmptyUserTitle));
    TSmartPDFInfo info(opened.Reader);
    ASSERT_TRUE(info.CheckPassword(""));
    info.SetPassword("");
    EXPECT_FALSE(info.OwnerPasswordGiven());
    EXPECT_EQ(info.ReadInfoText("Title"), "Secret title");
    EXPECT_EQ(info.PermissionCode(1), 2);
    EXPECT_EQ(info.PermissionCode(10), 12);
    info.SetPassword("owner");
    EXPECT_TRUE(info.OwnerPasswordGiven());
}

TEST(SmartFacts, CatalogInEncryptedObjectStreamWaitsForThePassword)
{
    // Objects 1 (catalog) and 3 (page tree root) live in object stream 2, encrypted under the
    // user password "user"; the cross-reference stream 6 is not encrypted.
    TPDFStructure scratch;
    // Builds a crypt from the same dictionary and the 16 raw bytes written in hex as FileID, so it
    // derives the key that the reader will derive from the file.
    TSmartPDFCrypt crypt(
        ReadEncryptionDictionary(scratch.ParseObject(RC4Revision4)->AsDictionary()),
        std::string("\x31\x41\x59\x26\x53\x58\x97\x93\x23\x84\x62\x64\x33\x83\x27\x95", 16), 1);
    ASSERT_TRUE(crypt.TryPassword("user"));
    const std::string body =
        "<< /Type /Catalog /Pages 3 0 R >>\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
    // The object stream header pairs each object number with its offset after /First. The catalog
    // dictionary is 33 characters long, so find returns 33 and the header is "1 0 3 34 ", whose 9
    // characters become /First.
    const std::string header = "1 0 3 " + std::to_string(body.find("\n<< /Type /Pages") + 1) + " ";
    TPDFStream* objects = scratch.NewStream(header + body, false);
    // The stream is encrypted with the key of object 2, the number it gets in the file, so that
    // RawData holds the ciphertext.
    crypt.EncryptTree(crypt.ObjectKey(2, 0), objects);

    std::string file = "%PDF-1.6\n";
    // One offset slot for each object 0 to 6. Objects 1 and 3 keep 0 because they live inside
    // stream 2.
    std::vector<std::size_t> offsets(7, 0);
    offsets[2] = file.size();
    file += "2 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Length " +
            std::to_string(objects->RawData.size()) + " >>\nstream\n" + objects->RawData +
            "\nendstream\nendobj\n";
    offsets[4] = file.size();
    file += "4 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj\n";
    offsets[5] = file.size();
    file += std::string("5 0 obj\n") + RC4Revision4 + "\nendobj\n";
    offsets[6] = file.size();
    std::string rows;
    // Writes one cross-reference row in the /W [1 2 1] layout: a type byte, a two-byte big-endian
    // field, and a one-byte field. Every offset must therefore fit in 16 bits.
    auto row = [&rows](int type, std::size_t second, int third) {
        rows += static_cast<char>(type);
        rows += static_cast<char>((second >> 8) & 0xFF);
        rows += static_cast<char>(second & 0xFF);
        rows += static_cast<char>(third);
    };
    // The row for object 0 is free (type 0). Type 2 rows give the containing stream 2 and the
    // index within it, and type 1 rows give a byte offset and generation 0.
    row(0, 0, 255);
    row(2, 2, 0);
    row(1, offsets[2], 0);
    row(2, 2, 1);
    row(1, offsets[4], 0);
    row(1, offsets[5], 0);
    row(1, offsets[6], 0);
    // The cross-reference stream itself is written unencrypted. startxref points at its offset.
    // /Length is 28, seven rows of 4 bytes.
    file += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 2 1] /Root 1 0 R /Encrypt 5 0 R /ID [" +
            std::string(FileID) + FileID + "] /Length " + std::to_string(rows.size()) +
            " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
            std::to_string(offsets[6]) + "\n%%EOF\n";

    TOpened opened(file);
    ASSERT_EQ(opened.Reader.State, TSmartPDFReader::StateReadable);
    TSmartPDFInfo info(opened.Reader);
    // Without a password the catalog inside the encrypted stream cannot be read, so there is no
    // catalog and no pages. SetPassword must load them afterwards.
    EXPECT_EQ(info.Catalog, nullptr);
    EXPECT_EQ(info.PageTotal, 0);
    ASSERT_TRUE(info.CheckPassword("user"));
    info.SetPassword("user");
    ASSERT_NE(info.Catalog, nullptr);
    EXPECT_EQ(info.PageTotal, 1);
}

// Files of the shared corpus, by reference; skipped when it is absent.
std::string CorpusFile(const char* name)
{
    // PAGELIGHT_CORPUS_DIR is supplied by the build.
    const std::filesystem::path path = std::filesystem::path(PAGELIGHT_CORPUS_DIR) / name;
    TSmartPDFFileSource file(path.string());
    // An unopened file yields an empty string, which callers treat as an absent corpus.
    return file.IsOpen() ? file.Read(0, file.Size()) : std::string();
}

TEST(SmartFactsCorpus, EncryptedFiles)
{
    struct TCase
    {
        const char* File;
        const char* Password;
        int Pages;
        bool Owner;
    };
    const TCase cases[] = {
        // Empty user password, RC4 128-bit.
        {"format-corpus/"
         "office-examples__OpenOffice.org_3.2.0_OSX__pdf-features__simple-password-copy.pdf",
         "", 1, false},
        {"format-corpus/"
         "office-examples__OpenOffice.org_3.2.0_OSX__pdf-features__simple-password-copy.pdf",
         "password", 1, true},
        // AES-128 with the catalog in an object stream and a user password.
        {"pdfium/encrypted.pdf", "1234", 1, false},
        {"qpdf/enc-R2_V1_U-view_O-master.pdf", "view", 30, false},
        {"qpdf/enc-R2_V1_U-view_O-master.pdf", "master", 30, true},
    };
    for (const auto& c : cases) {
        const std::string bytes = CorpusFile(c.File);
        // GTEST_SKIP returns from the test body, so the first missing file skips the remaining
        // cases too.
        if (bytes.empty())
            GTEST_SKIP() << "no corpus at " << PAGELIGHT_CORPUS_DIR;
        TOpened opened(bytes);
        ASSERT_EQ(opened.Reader.State, TSmartPDFReader::StateReadable) << c.File;
        TSmartPDFInfo info(opened.Reader);
        ASSERT_TRUE(info.CheckPassword(c.Password)) << c.File;
        // A wrong password must be rejected even though the right one was just accepted.
        EXPECT_FALSE(info.CheckPassword("not the password")) << c.File;
        info.SetPassword(c.Password);
        EXPECT_EQ(info.PageTotal, c.Pages) << c.File;
        EXPECT_EQ(info.OwnerPasswordGiven(), c.Owner) << c.File << " " << c.Password;
    }
}

} // namespace
