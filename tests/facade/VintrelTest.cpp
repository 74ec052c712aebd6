#include "vintrel/facade/Vintrel.h"
#include "../reader/EditingFixtures.h"
#include "FacadeFixtures.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace vintrel;
using pagelight::test::AESEmptyUser;
using pagelight::test::AESEmptyUserTitle;
using pagelight::test::BuildPDF;
using pagelight::test::EncryptedFile;
using pagelight::test::FlatPages;
using pagelight::test::MinimalPDF;
using pagelight::test::RC4Revision4;
using pagelight::test::RC4Revision4Title;
using pagelight::test::TTempFile;

namespace {

std::string InfoText(TVintrel& engine, std::string_view key)
{
    TPDFDictionary* info = engine.CurrentDocument()->Trailer->GetDictionary("Info");
    TPDFObject* value = info != nullptr ? info->GetValue(key) : nullptr;
    return value != nullptr && value->AsString() != nullptr
               ? PDFTextToUTF8(value->AsString()->Value)
               : "";
}

TEST(Facade, StartsWithABlankDocument)
{
    TVintrel engine;
    EXPECT_EQ(engine.CountPages(), 1);
    EXPECT_EQ(engine.CurrentPage(), 1);
    EXPECT_EQ(engine.MediaWidth(), 612);
    EXPECT_EQ(engine.MediaHeight(), 792);
    EXPECT_EQ(engine.RotationAngle(), 0);
    EXPECT_EQ(engine.CurrentDocument()->Version, "1.4");
    EXPECT_FALSE(InfoText(engine, "Producer").empty());
    EXPECT_EQ(InfoText(engine, "Producer"), InfoText(engine, "Creator"));
    EXPECT_EQ(InfoText(engine, "CreationDate").substr(0, 2), "D:");
    EXPECT_EQ(engine.LastFailure(), 0);
    // Two blank documents get different identifiers.
    TVintrel other;
    EXPECT_NE(engine.CurrentDocument()->Trailer->GetArray("ID")->Items(0)->SaveToString(),
              other.CurrentDocument()->Trailer->GetArray("ID")->Items(0)->SaveToString());
}

TEST(Facade, PageSelectionAndRotation)
{
    TVintrel engine;
    EXPECT_FALSE(engine.GoToPage(0));
    EXPECT_FALSE(engine.GoToPage(2));
    EXPECT_EQ(engine.CurrentPage(), 1);
    EXPECT_TRUE(engine.GoToPage(1));
    EXPECT_EQ(engine.SetRotationAngle(45), 0);
    EXPECT_EQ(engine.RotationAngle(), 0);
    EXPECT_EQ(engine.SetRotationAngle(90), 1);
    EXPECT_EQ(engine.RotationAngle(), 90);
    EXPECT_EQ(engine.SetRotationAngle(-270), 1);
    EXPECT_EQ(engine.RotationAngle(), -270);
}

TEST(Facade, PageBoxesUnderEachOrigin)
{
    // The blank page's MediaBox is [0 0 612 792]; a CropBox [10 20 110 220] is added.
    TVintrel engine;
    TPDFDocument& document = *engine.CurrentDocument();
    document.PageTree->CurrentPageDictionary->SetValue(
        "CropBox", document.Store.NewIntegerArray({10, 20, 110, 220}));
    struct TCase
    {
        int Origin;
        int Box;
        int Item;
        double Value;
    };
    const TCase cases[] = {
        {0, TVintrel::BoxTrim, 2, 100}, // absent TrimBox falls back to the CropBox
        {0, TVintrel::BoxMedia, 2, 612},
        {0, TVintrel::BoxCrop, 0, 10},
        {0, TVintrel::BoxCrop, 1, 220},
        {1, TVintrel::BoxCrop, 0, 10},
        {1, TVintrel::BoxCrop, 1, 572},
        {2, TVintrel::BoxCrop, 0, 602},
        {2, TVintrel::BoxCrop, 5, 772},
        {3, TVintrel::BoxCrop, 4, 502},
        {3, TVintrel::BoxCrop, 5, 20},
        {3, TVintrel::BoxCrop, 3, 200},
        {7, TVintrel::BoxCrop, 0, 10}, // out of range: bottom-left
        {0, 0, 0, 0},
        {0, 6, 0, 0},
        {0, TVintrel::BoxCrop, 6, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine.SetCoordinateOrigin(c.Origin), 1);
        EXPECT_EQ(engine.PageBoxValue(c.Box, c.Item), c.Value)
            << "origin " << c.Origin << " box " << c.Box << " item " << c.Item;
    }
}

TEST(Facade, DocumentList)
{
    TVintrel engine;
    TPDFDocument* first = engine.CurrentDocument();
    TPDFDocument* second = engine.CreateBlankDocument();
    EXPECT_EQ(engine.CurrentDocument(), second);
    TPDFDocument* third = engine.CreateBlankDocument();
    engine.MakeCurrent(second);
    EXPECT_EQ(engine.CurrentDocument(), second);
    // Dropping the current document makes the previous one current.
    engine.DropDocument(second);
    EXPECT_EQ(engine.CurrentDocument(), first);
    engine.DropDocument(first);
    EXPECT_EQ(engine.CurrentDocument(), third);
    // Dropping the only document leaves a new blank one.
    engine.DropDocument(third);
    ASSERT_NE(engine.CurrentDocument(), nullptr);
    EXPECT_EQ(engine.CountPages(), 1);
    // Documents that are not listed are ignored.
    engine.DropDocument(third);
    engine.MakeCurrent(nullptr);
    EXPECT_EQ(engine.CountPages(), 1);
}

// A file opened again unchanged leaves out the walk over its pages once an open found its tree
// sound (the conversion opens its file once per page); one rewritten under the same name, to
// the same size at once, is read afresh and its tree repaired.
TEST(Facade, ReopenedFilesKeepTheirPages)
{
    TTempFile file(FlatPages(3));
    for (int k = 0; k < 2; ++k) {
        TVintrel engine;
        ASSERT_EQ(engine.OpenFile(file.Path), 1);
        EXPECT_EQ(engine.CountPages(), 3);
        EXPECT_TRUE(engine.GoToPage(3));
    }
    std::string hidden = FlatPages(3);
    const std::size_t count = hidden.find("/Count 3");
    ASSERT_NE(count, std::string::npos);
    hidden.replace(count, 8, "/Count 1");
    for (int k = 0; k < 2; ++k) {
        {
            std::ofstream out(file.Path, std::ios::binary | std::ios::trunc);
            out << hidden;
        }
        TVintrel engine;
        ASSERT_EQ(engine.OpenFile(file.Path), 1);
        EXPECT_EQ(engine.CountPages(), 3);
        EXPECT_TRUE(engine.GoToPage(3));
    }
}

TEST(Facade, OpenFacadesShareTheBytesOfOneUnchangedFile)
{
    // Workers converting the pages of one file hold its bytes once between them.
    TTempFile file(FlatPages(3));
    TVintrel first;
    TVintrel second;
    ASSERT_EQ(first.OpenFile(file.Path), 1);
    ASSERT_EQ(second.OpenFile(file.Path), 1);
    ASSERT_NE(first.CurrentDocument()->FileBytes, nullptr);
    EXPECT_EQ(first.CurrentDocument()->FileBytes, second.CurrentDocument()->FileBytes);
    {
        // Opened at the same moment by two workers: one reads, the other waits for its bytes.
        TVintrel a;
        TVintrel b;
        TTempFile other(FlatPages(4));
        std::thread one([&] { EXPECT_EQ(a.OpenFile(other.Path), 1); });
        std::thread two([&] { EXPECT_EQ(b.OpenFile(other.Path), 1); });
        one.join();
        two.join();
        EXPECT_EQ(a.CountPages(), 4);
        EXPECT_EQ(a.CurrentDocument()->FileBytes, b.CurrentDocument()->FileBytes);
    }
    // Rewritten with other bytes of the same length: a later open reads the new ones.
    std::string changed = FlatPages(3);
    const std::size_t count = changed.find("/Count 3");
    ASSERT_NE(count, std::string::npos);
    changed.replace(count, 8, "/Count 1");
    {
        std::ofstream out(file.Path, std::ios::binary | std::ios::trunc);
        out << changed;
    }
    TVintrel third;
    ASSERT_EQ(third.OpenFile(file.Path), 1);
    EXPECT_NE(third.CurrentDocument()->FileBytes, first.CurrentDocument()->FileBytes);
    EXPECT_EQ(*third.CurrentDocument()->FileBytes, changed);
    EXPECT_EQ(first.CountPages(), 3);
}

TEST(Facade, OpeningFiles)
{
    const TTempFile good(MinimalPDF());
    // No page tree root, and no page object that a rebuild could number either.
    const TTempFile noPages(
        pagelight::test::Edit(pagelight::test::Edit(MinimalPDF(), "/Pages 2 0 R", "/Pagex 2 0 R"),
                              "/Type /Page ", "/Type /Leaf "));
    const TTempFile garbage("this is not a PDF file");
    TVintrel engine;
    TPDFDocument* blank = engine.CurrentDocument();
    EXPECT_EQ(engine.OpenFile("/nonexistent/file.pdf"), 0);
    EXPECT_EQ(engine.OpenFile(garbage.Path), 0);
    EXPECT_EQ(engine.OpenFile(noPages.Path), 2);
    EXPECT_EQ(engine.CurrentDocument(), blank);
    ASSERT_EQ(engine.OpenFile(good.Path), 1);
    EXPECT_NE(engine.CurrentDocument(), blank);
    EXPECT_EQ(engine.CountPages(), 1);
    EXPECT_EQ(engine.MediaWidth(), 200);
    EXPECT_EQ(engine.MediaHeight(), 100);

    // A name that starts with FE FF is UTF-16BE.
    std::string wide = "\xFE\xFF";
    for (const char c : good.Path) {
        wide += '\0';
        wide += c;
    }
    EXPECT_EQ(engine.OpenFile(wide), 1);

    EXPECT_EQ(engine.OpenFromMemory(MinimalPDF()), 1);
    EXPECT_EQ(engine.OpenFromMemory("garbage"), 0);
    std::istringstream stream(MinimalPDF());
    EXPECT_EQ(engine.OpenStream(stream), 1);
}

TEST(Facade, PageCountIsWhatTheTreeHolds)
{
    TVintrel engine;
    ASSERT_EQ(engine.OpenFromMemory(pagelight::test::Edit(MinimalPDF(), "/Count 1 ", "/Count 9 ")),
              1);
    // /Count 9 over one page: the page count is the one page, and so is the stored file's.
    EXPECT_EQ(engine.CountPages(), 1);
    EXPECT_FALSE(engine.GoToPage(2));
    TVintrel reader;
    ASSERT_EQ(reader.OpenFromMemory(engine.StoreToMemory()), 1);
    EXPECT_EQ(reader.CountPages(), 1);
}

TEST(Facade, Passwords)
{
    const TTempFile userFile(EncryptedFile(RC4Revision4, RC4Revision4Title));
    const TTempFile emptyUserFile(EncryptedFile(AESEmptyUser, AESEmptyUserTitle));
    {
        // Without the password the file opens, but its strings stay encrypted.
        TVintrel engine;
        ASSERT_EQ(engine.OpenFile(userFile.Path), 1);
        EXPECT_NE(InfoText(engine, "Title"), "Secret title");
        EXPECT_EQ(engine.StripEncryption(), 0);
        EXPECT_EQ(engine.UsePassword("wrong"), 1);
        ASSERT_EQ(engine.OpenFile(userFile.Path), 1);
        EXPECT_NE(InfoText(engine, "Title"), "Secret title");
        engine.UsePassword("user");
        ASSERT_EQ(engine.OpenFile(userFile.Path), 1);
        EXPECT_EQ(InfoText(engine, "Title"), "Secret title");
        // Opening with a password already removed the encryption.
        EXPECT_EQ(engine.StripEncryption(), 0);
    }
    {
        TVintrel engine;
        ASSERT_EQ(engine.OpenFile(emptyUserFile.Path), 1);
        EXPECT_EQ(engine.MediaWidth(), 300);
        ASSERT_EQ(engine.StripEncryption(), 1);
        EXPECT_EQ(engine.CurrentDocument()->Trailer->IndexOfKey("Encrypt"), -1);
        EXPECT_EQ(InfoText(engine, "Title"), "Secret title");
        EXPECT_EQ(engine.StripEncryption(), 0);
    }
}

TEST(Facade, StripUsageRights)
{
    TVintrel engine;
    EXPECT_FALSE(engine.StripUsageRights());
    const std::string withRights =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Perms << /UR3 3 0 R /UR 3 0 R >> >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
        "3 0 obj\n<< /Name (rights) >>\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    ASSERT_EQ(engine.OpenFromMemory(BuildPDF(withRights)), 1);
    EXPECT_TRUE(engine.StripUsageRights());
    EXPECT_EQ(engine.CurrentDocument()->Catalog()->IndexOfKey("Perms"), -1);
    EXPECT_FALSE(engine.StripUsageRights());
    // Other permissions stay.
    ASSERT_EQ(engine.OpenFromMemory(
                  BuildPDF(pagelight::test::Edit(withRights, "/UR 3 0 R", "/DocMDP 3 0 R"))),
              1);
    EXPECT_TRUE(engine.StripUsageRights());
    EXPECT_NE(engine.CurrentDocument()->Catalog()->GetDictionary("Perms"), nullptr);
}

} // namespace
