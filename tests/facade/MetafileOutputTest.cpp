// Placeable WMF and EMF through the facade: sizes, and real pages that read back record by
// record.
#include "FacadeFixtures.h"
#include "MetafileWalker.h"

#include "vintrel/facade/Vintrel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// The installed-font lookup keeps fontconfig's configuration for the whole process, by design;
// fontconfig's own allocations behind it are not ours to free, so LeakSanitizer is told to
// leave frames of that library alone (every other leak still fails).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace pagelight::test {
namespace {

using vintrel::TOutputFormat;
using vintrel::TVintrel;

std::string Page(const std::string& mediaBox, int rotate)
{
    const std::string content = "0 0 1 rg 10 10 50 50 re f 1 0 0 RG 3 w 10 10 m 100 80 l S";
    return BuildPDF("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox " +
                    mediaBox + " /Rotate " + std::to_string(rotate) +
                    " /Contents 4 0 R >>\nendobj\n"
                    "4 0 obj\n<< /Length {len} >>\nstream\n" +
                    content +
                    "\nendstream\nendobj\n{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                    "startxref\n{startxref}\n%%EOF\n");
}

TEST(MetafileOutput, PagesAreSizedWithoutTheRasterExtraPixel)
{
    struct TCase
    {
        const char* Box;
        int Rotate;
        int Dpi;
        int Width, Height;
    };
    // The raster of the first page is 596 x 842: metafiles take the nearest whole pixel only.
    for (const TCase& c :
         {TCase{"[0 0 595.28 841.89]", 0, 72, 595, 842}, TCase{"[0 0 612 792]", 0, 150, 1275, 1650},
          TCase{"[0 0 612 792]", 90, 72, 792, 612}}) {
        TTempFile file(Page(c.Box, c.Rotate));
        TVintrel engine;
        ASSERT_EQ(engine.OpenFile(file.Path), 1);
        std::string emf;
        ASSERT_TRUE(engine.WritePageImage(c.Dpi, 1, emf, TOutputFormat::EMF));
        TEMFFile e;
        ASSERT_EQ(WalkEMF(emf, e), "") << c.Box;
        EXPECT_EQ(e.Device[0], c.Width) << c.Box;
        EXPECT_EQ(e.Device[1], c.Height) << c.Box;
        EXPECT_EQ(e.Bounds[2], c.Width - 1) << c.Box;
        EXPECT_EQ(CountRecords(e.Records, 87), 1u); // the stroke, an open figure
        std::string wmf;
        ASSERT_TRUE(engine.WritePageImage(c.Dpi, 1, wmf, TOutputFormat::WMF));
        TWMFFile w;
        ASSERT_EQ(WalkWMF(wmf, w), "") << c.Box;
        EXPECT_EQ(w.Box[2] * c.Dpi / w.Inch, c.Width) << c.Box;
        EXPECT_EQ(w.Box[3] * c.Dpi / w.Inch, c.Height) << c.Box;
    }
}

// Real pages of many kinds (text, pictures, vector art, shadings, transparency) read back
// whole in both formats.
TEST(MetafileOutput, CorpusPagesReadBackRecordByRecord)
{
    const std::filesystem::path corpus(PAGELIGHT_CORPUS_DIR);
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    if (!manifest)
        GTEST_SKIP() << "no corpus at " << corpus;
    std::string line;
    std::getline(manifest, line);
    int row = 0;
    int checked = 0;
    while (std::getline(manifest, line)) {
        // Every 25th file: a spread over the sources without making the test slow.
        if (row++ % 25 != 0)
            continue;
        std::istringstream fields(line);
        std::string name, repo, original, licence, password;
        std::getline(fields, name, '\t');
        std::getline(fields, repo, '\t');
        std::getline(fields, original, '\t');
        std::getline(fields, licence, '\t');
        std::getline(fields, password, '\t');
        TVintrel engine;
        if (!password.empty())
            engine.UsePassword(password);
        if (engine.OpenFile((corpus / name).string()) != 1 || engine.CountPages() < 1)
            continue;
        for (TOutputFormat format : {TOutputFormat::EMF, TOutputFormat::WMF}) {
            std::string bytes;
            engine.WritePageImage(36, 1, bytes, format);
            if (bytes.empty())
                continue;
            if (format == TOutputFormat::EMF) {
                TEMFFile file;
                EXPECT_EQ(WalkEMF(bytes, file), "") << name;
            } else {
                TWMFFile file;
                EXPECT_EQ(WalkWMF(bytes, file), "") << name;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

} // namespace
} // namespace pagelight::test
