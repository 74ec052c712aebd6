// The encrypted files of the shared corpus, opened with the passwords its manifest lists.
#include "SecurityHandler.h"

#include "vintrel/reader/PDFDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

struct TCorpusFile
{
    std::string Path;
    std::string Password;
    std::string Tags;
};

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t'))
        fields.push_back(field);
    return fields;
}

std::vector<TCorpusFile> EncryptedCorpusFiles()
{
    const std::filesystem::path root(PAGELIGHT_CORPUS_DIR);
    std::ifstream manifest(root / "MANIFEST.tsv");
    std::vector<TCorpusFile> files;
    std::string line;
    std::getline(manifest, line); // column names
    while (std::getline(manifest, line)) {
        const auto fields = SplitTabs(line);
        if (fields.size() < 6 || (',' + fields[5] + ',').find(",encrypted,") == std::string::npos)
            continue;
        files.push_back({(root / fields[0]).string(), fields[4], fields[5]});
    }
    return files;
}

// Files that stay closed on purpose, with the reason. Each is checked to fail the stated way,
// so a change of behaviour shows up here.
struct TKnownFailure
{
    const char* File;
    const char* Reason;
    bool Opens; // false: the loader fails; true: it opens, with an unhandled handler (state 2)
};
// None at present: Identity crypt filters and 8-byte cross-reference fields are read (issue 10).
const std::vector<TKnownFailure> KnownFailures;

const TKnownFailure* FindKnownFailure(const std::string& path)
{
    for (const auto& known : KnownFailures) {
        const std::string suffix = std::string("/") + known.File;
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &known;
    }
    return nullptr;
}

// The decoded content of the first page, following /Kids down from the root; nullopt when the
// page has no /Contents.
std::optional<std::string> FirstPageContent(TPDFDocument& document)
{
    TPDFDictionary* catalog = document.Catalog();
    TPDFDictionary* node = catalog != nullptr ? catalog->GetDictionary("Pages") : nullptr;
    // Page trees of sound files are far shallower; a cycle in /Kids ends here too.
    for (int depth = 0; depth < 64 && node != nullptr && node->GetTypeName() != "Page"; ++depth) {
        TPDFArray* kids = node->GetArray("Kids");
        TPDFObject* first = kids != nullptr ? kids->ItemResolved(0) : nullptr;
        node = first != nullptr ? first->AsDictionary() : nullptr;
    }
    if (node == nullptr)
        return std::string();
    TPDFObject* contents = node->GetValue("Contents");
    if (contents == nullptr)
        return std::nullopt;
    if (contents != nullptr && contents->AsArray() != nullptr)
        contents = contents->AsArray()->ItemResolved(0);
    return contents != nullptr && contents->AsStream() != nullptr
               ? contents->AsStream()->GetDecodedData()
               : std::string();
}

bool LooksLikeContent(const std::string& data)
{
    for (const char* operatorText :
         {"BT", " Tf", " re", " cm", " Do", " m\n", " l\n", " m ", "q\n", " m\r"}) {
        if (data.find(operatorText) != std::string::npos)
            return true;
    }
    return false;
}

TEST(SecurityCorpus, EncryptedFilesOpenWithTheirPasswords)
{
    const auto files = EncryptedCorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << PAGELIGHT_CORPUS_DIR;
    for (const auto& file : files) {
        SCOPED_TRACE(file.Path);
        if (!std::filesystem::exists(file.Path))
            continue;
        TPDFDocument document;
        document.SuppliedPassword = file.Password;
        const bool opened = document.OpenFromFile(file.Path);
        if (const TKnownFailure* known = FindKnownFailure(file.Path)) {
            SCOPED_TRACE(known->Reason);
            EXPECT_EQ(opened, known->Opens);
            if (opened) {
                EXPECT_EQ(document.EncryptionState(), 2);
            }
            continue;
        }
        if (!opened) {
            ADD_FAILURE() << "does not open";
            continue;
        }
        EXPECT_EQ(document.EncryptionState(), 0) << "encryption removed";
        if (const auto content = FirstPageContent(document)) {
            EXPECT_TRUE(LooksLikeContent(*content));
        }

        if (file.Tags.find("encrypted-needs-password") != std::string::npos) {
            TPDFDocument locked;
            locked.SuppliedPassword = "not the password";
            if (locked.OpenFromFile(file.Path)) {
                EXPECT_EQ(locked.EncryptionState(), 1);
                EXPECT_FALSE(locked.AcceptPassword("not the password"));
            }
        }
    }
}

} // namespace
