// The output budget of vector pages (EMF, WMF, EPS): a file within it comes out whole and
// unchanged, a file one record or one byte past it fails its page with the reason.
#include "FacadeFixtures.h"
#include "MetafileWalker.h"

#include "vintrel/facade/Vintrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace pagelight::test {
namespace {

using vintrel::TOutputFormat;
using vintrel::TVintrel;

// Squares in changing colours and pens over the 200 x 100 page: every one costs records. A
// picture of noise first, whose data takes many lines of EPS.
std::string SquaresPage(int count)
{
    std::string content = "q 50 0 0 50 120 40 cm BI /W 32 /H 32 /CS /RGB /BPC 8 /F /AHx ID\n";
    unsigned seed = 1;
    for (int i = 0; i < 32 * 32 * 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        const char* hex = "0123456789abcdef";
        content += hex[(seed >> 16) & 15];
        content += hex[(seed >> 20) & 15];
    }
    content += ">\nEI Q\n";
    for (int i = 0; i < count; ++i) {
        const int x = (i * 37) % 170, y = (i * 29) % 80;
        content += "0." + std::to_string(i % 10) + " 0.2 0.4 rg " + std::to_string(x) + " " +
                   std::to_string(y) + " 20 12 re f " + std::to_string(1 + i % 3) + " w " +
                   std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 30) +
                   " " + std::to_string(y + 9) + " l S\n";
    }
    return PageFile(content);
}

// Records as the budget counts them: metafile records with the header and end record, EPS
// lines.
std::uint64_t CountFileRecords(TOutputFormat format, const std::string& bytes)
{
    if (format == TOutputFormat::EMF) {
        TEMFFile file;
        EXPECT_EQ(WalkEMF(bytes, file), "");
        return file.Records.size();
    }
    if (format == TOutputFormat::WMF) {
        TWMFFile file;
        EXPECT_EQ(WalkWMF(bytes, file), "");
        return file.Records.size();
    }
    return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

TEST(VectorBudget, FilesWithinItAreWholeAndFilesPastItFailTheirPage)
{
    TTempFile file(SquaresPage(300));
    for (TOutputFormat format : {TOutputFormat::EMF, TOutputFormat::WMF, TOutputFormat::EPS}) {
        TVintrel engine;
        ASSERT_EQ(engine.OpenFile(file.Path), 1);
        std::string whole;
        ASSERT_TRUE(engine.WritePageImage(72, 1, whole, format));
        ASSERT_FALSE(whole.empty()) << vintrel::OutputFormatName(format);
        const auto records = static_cast<std::int64_t>(CountFileRecords(format, whole));
        const auto bytes = static_cast<std::int64_t>(whole.size());
        ASSERT_GT(records, 300) << vintrel::OutputFormatName(format);

        struct TCase
        {
            const char* Name;
            std::int64_t Records, Bytes;
            bool Fits;
        };
        const TCase cases[] = {
            {"exactly the file", records, bytes, true},
            {"one record short", records - 1, bytes, false},
            {"one byte short", records, bytes - 1, false},
            {"a tenth of the file", records / 10, bytes / 10, false},
        };
        for (const TCase& c : cases) {
            engine.SetMaxVectorOutput(c.Records, c.Bytes);
            std::string out = "kept";
            engine.WritePageImage(72, 1, out, format);
            if (c.Fits) {
                EXPECT_EQ(out, "kept" + whole) << vintrel::OutputFormatName(format) << " " << c.Name;
                EXPECT_EQ(engine.LastRenderMessage(), "") << vintrel::OutputFormatName(format) << " " << c.Name;
            } else {
                EXPECT_EQ(out, "kept") << vintrel::OutputFormatName(format) << " " << c.Name;
                EXPECT_NE(engine.LastRenderMessage().find("the vector output budget"),
                          std::string::npos)
                    << vintrel::OutputFormatName(format) << " " << c.Name << ": " << engine.LastRenderMessage();
            }
        }
        // Values below 1 restore the defaults, far above this page.
        engine.SetMaxVectorOutput(0, 0);
        std::string again;
        engine.WritePageImage(72, 1, again, format);
        EXPECT_EQ(again, whole) << vintrel::OutputFormatName(format);
    }
}

} // namespace
} // namespace pagelight::test
