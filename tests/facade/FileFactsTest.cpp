/*
 * Tests TVintrel::ReadFileFacts, which opens a file by name with a password and returns a table of
 * text facts indexed by the Fact constants, or null with LastFailure holding the reason. Files are
 * built with BuildPDF and written by TTempFile. One test checks every fact of a two-page file and
 * the release counts, one maps unreadable, damaged, non-PDF and encrypted inputs to failure codes
 * and security levels, and one compares page counts over a shared corpus with its manifest, apart
 * from the listed known differences.
 */
#include "vintrel/facade/FileFacts.h"
#include "FacadeFixtures.h"
#include "vintrel/facade/Vintrel.h"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace vintrel;
using pagelight::test::AESEmptyUser;
using pagelight::test::AESEmptyUserTitle;
using pagelight::test::BuildPDF;
using pagelight::test::EncryptedFile;
using pagelight::test::RC4Revision4;
using pagelight::test::RC4Revision4Title;
using pagelight::test::TTempFile;

namespace {

// Field object 5 is listed twice in /Fields, and the title is UTF-16 with a byte-order mark, to be
// read back as UTF-8.
const char* const FactsTemplate =
    "%PDF-1.6\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 5 0 R] >> "
    "/Perms << /UR3 << /Name (Reader rights) >> >> >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
    "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
    "5 0 obj\n<< /FT /Tx >>\nendobj\n"
    "6 0 obj\n<< /Author (Ann) /Title <FEFF0416> /Subject (S) /Keywords (K) /Creator (C) "
    "/Producer (P) /CreationDate (D:20120531140307+02'00') /ModDate (D:2013) >>\nendobj\n"
    "{xref}trailer\n<< /Size {size} /Root 1 0 R /Info 6 0 R >>\nstartxref\n{startxref}\n%%EOF\n";

TEST(FileFacts, ListInOrder)
{
    const std::string bytes = BuildPDF(FactsTemplate);
    const TTempFile file(bytes);
    TVintrel engine;
    // An unencrypted file is read with an empty password.
    const TFileFacts* facts = engine.ReadFileFacts(file.Path, "");
    ASSERT_NE(facts, nullptr);
    EXPECT_EQ(engine.LastFailure(), FailureNone);
    // The table has FileFactCount entries; every entry not set here is expected to be empty.
    TFileFacts expected(FileFactCount);
    expected[FactFileName] = file.Path;
    // The file size is the byte count of the built file.
    expected[FactFileSize] = std::to_string(bytes.size());
    expected[FactAuthor] = "Ann";
    expected[FactTitle] = "\xD0\x96";
    expected[FactSubject] = "S";
    expected[FactKeywords] = "K";
    expected[FactCreator] = "C";
    expected[FactProducer] = "P";
    expected[FactVersion] = "1.6";
    expected[FactPageCount] = "2";
    expected[FactCreationDate] = "D:20120531140307+02'00'";
    expected[FactModDate] = "D:2013";
    expected[FactSecurity] = "None";
    // The /UR3 entry under /Perms gives "Yes" and its /Name gives the rights name.
    expected[FactUsageRights] = "Yes";
    expected[FactUsageRightsName] = "Reader rights";
    const char* codes[] = {"0", "2", "2", "4", "6", "6", "6", "6", "6", "6", "11"};
    for (std::size_t k = 0; k < 11; ++k)
        expected[FactAccessCode0 + k] = codes[k];
    // Counted per /Fields entry, so the duplicate reference counts twice.
    expected[FactFieldCount] = "2";
    EXPECT_EQ(*facts, expected);

    // Only the first release returns 1; after it the table must not be read, and a second release
    // or a null returns 0.
    EXPECT_EQ(engine.ReleaseFileFacts(facts), 1);
    EXPECT_EQ(engine.ReleaseFileFacts(facts), 0);
    EXPECT_EQ(engine.ReleaseFileFacts(nullptr), 0);
}

TEST(FileFacts, FailureCodes)
{
    // Neither the sections nor a scan of the objects give a page.
    const TTempFile damaged("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n");
    const TTempFile notPDF("plain text");
    const TTempFile encrypted(EncryptedFile(RC4Revision4, RC4Revision4Title));
    struct TCase
    {
        std::string Name;
        const char* Password;
        std::int32_t Failure;
        const char* Security;
    };
    // A folder fails as unreadable, the same as a missing file.
    const TCase cases[] = {
        {"/nonexistent/facts.pdf", "", FailureFileUnreadable, nullptr},
        {std::filesystem::temp_directory_path().string(), "", FailureFileUnreadable, nullptr},
        {damaged.Path, "", FailureDamagedFile, nullptr},
        {notPDF.Path, "", FailureDamagedFile, nullptr},
        {encrypted.Path, "", FailurePasswordRejected, nullptr},
        {encrypted.Path, "wrong", FailurePasswordRejected, nullptr},
        {encrypted.Path, "user", FailureNone, "User"},
        {encrypted.Path, "owner", FailureNone, "Owner"},
    };
    TVintrel engine;
    for (const auto& c : cases) {
        const TFileFacts* facts = engine.ReadFileFacts(c.Name, c.Password);
        EXPECT_EQ(engine.LastFailure(), c.Failure) << c.Name << " " << c.Password;
        // A null Security marks a case that expects no table at all.
        if (c.Security == nullptr) {
            EXPECT_EQ(facts, nullptr) << c.Name;
            continue;
        }
        ASSERT_NE(facts, nullptr) << c.Name;
        // The security fact names which password matched, and the title comes back decrypted.
        EXPECT_EQ((*facts)[FactSecurity], c.Security);
        EXPECT_EQ((*facts)[FactTitle], "Secret title");
        EXPECT_EQ((*facts)[FactPageCount], "1");
        EXPECT_EQ((*facts)[FactAccessCode0], "1");
    }
}

TEST(FileFacts, EmptyUserPasswordNeedsNoPassword)
{
    // With an empty user password the empty string opens the file and counts as the user password.
    const TTempFile encrypted(EncryptedFile(AESEmptyUser, AESEmptyUserTitle));
    TVintrel engine;
    const TFileFacts* facts = engine.ReadFileFacts(encrypted.Path, "");
    ASSERT_NE(facts, nullptr);
    EXPECT_EQ((*facts)[FactSecurity], "User");
    EXPECT_EQ((*facts)[FactTitle], "Secret title");
    EXPECT_EQ((*facts)[FactAccessCode0 + 10], "12");
}

// Files of the shared corpus whose page count differs from the reference count in the
// manifest, with the reason and what we report instead (a page count, or "failure" and the
// failure code). Files whose cross-reference data cannot be used are rebuilt from their
// objects (issue 10); these are the ones that still differ. Each is checked to give exactly
// that result, so a change of behaviour shows up here.
struct TKnownDifference
{
    // The corpus differences: Reason is shown when a check fails, and Result is a page count or
    // "failure" and a code, in the form the corpus test builds.
    const char* Reason;
    const char* Result;
};

const std::map<std::string, TKnownDifference>& KnownDifferences()
{
    // Built once on first use and shared by every call.
    static const std::map<std::string, TKnownDifference> known = {
        {"pdfjs/issue9105_other.pdf",
         {"its only page is a direct dictionary in /Kids, which page trees skip", "failure 409"}},
        {"format-corpus/pdf-handbuilt-test-corpus__T02-02_003_page-tree-different-kids.pdf",
         {"/Kids name a page, a dictionary without /Type (taken for a page) and no object: "
          "the pages are the two the tree holds, not its /Count of 3",
          "2"}},
        {"qpdf/fuzz-16214.pdf",
         {"the catalog's dictionary has a key that is not a name: it reads as null",
          "failure 409"}},
    };
    return known;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    // Empty fields between tabs are kept, but a trailing tab gives no final empty field, since
    // getline fails at the end of the stream.
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

TEST(FileFactsCorpus, PageCountsMatchTheManifest)
{
    const std::filesystem::path root(PAGELIGHT_CORPUS_DIR);
    std::ifstream manifest(root / "MANIFEST.tsv");
    if (!manifest)
        GTEST_SKIP() << "no corpus at " << PAGELIGHT_CORPUS_DIR;
    std::string line;
    // The first line is the header.
    std::getline(manifest, line);
    int compared = 0;
    int checkedKnown = 0;
    while (std::getline(manifest, line)) {
        const std::vector<std::string> fields = SplitTabs(line);
        // Rows need the password in column 4 and the reference count in column 6.
        if (fields.size() < 7)
            continue;
        const std::string& name = fields[0];
        int expected = 0;
        // On a value that is not a number, from_chars leaves expected at 0, so the row is skipped
        // below.
        std::from_chars(fields[6].data(), fields[6].data() + fields[6].size(), expected);
        // Rows without a reference count: the reference tools could not read the file either.
        if (expected <= 0)
            continue;
        // A fresh engine for each file keeps LastFailure tied to that file.
        TVintrel engine;
        const TFileFacts* facts = engine.ReadFileFacts((root / name).string(), fields[4]);
        // A failure becomes "failure" and its code, so it can be compared with the listed results.
        const std::string pages = facts != nullptr
                                      ? (*facts)[FactPageCount]
                                      : "failure " + std::to_string(engine.LastFailure());
        const auto known = KnownDifferences().find(name);
        if (known == KnownDifferences().end()) {
            EXPECT_EQ(pages, std::to_string(expected)) << name;
            ++compared;
            continue;
        }
        EXPECT_EQ(pages, known->second.Result) << name << ": " << known->second.Reason;
        // A listed file that now matches the reference count fails here until it is taken off the
        // list.
        EXPECT_NE(pages, std::to_string(expected)) << name << " now matches: drop it from the list";
        ++checkedKnown;
    }
    // More than 300 compared files shows the manifest was read and not mostly skipped.
    EXPECT_GT(compared, 300);
    // Every listed file is in the manifest with a reference count, so none is skipped unseen.
    EXPECT_EQ(checkedKnown, static_cast<int>(KnownDifferences().size()));
}

} // namespace
