/*
 * Renders small hand-built one-page PDF documents onto a recording canvas and compares three
 * things: the recorded lines, the image renderer's decode count and the renderer's error text.
 * TImageCanvas extends the recording with stencil fills and interpolation hints. ImagePage builds
 * the document around a given content stream, and Render wires document, renderer,
 * TPDFImageRenderer and canvas together before drawing page 1. Other tests drive TPDFImageCache
 * directly to see which decoded pictures survive EndPage and Clear. The last tests call
 * ParseInlineImage on its own to check where inline image data ends and where parsing resumes.
 */
#include "ImageDecoder.h"
#include "PDFTemplate.h"
#include "RecordingCanvas.h"

#include "vintrel/images/ImageDrawer.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/Renderer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vintrel;

namespace {

// Also records stencil fills and interpolation hints.
class TImageCanvas : public TRecordingCanvas
{
public:
    // Samples per device pixel reported to the renderer through PictureSampling; the sampling test
    // changes it to change how far a picture is reduced before drawing.
    double Sampling = 1.0;
    double PictureSampling() const noexcept override { return Sampling; }
    // Records only the mask size and its first corner, so expected text can match "FillMask WxH x
    // y" without the other four coordinates.
    void FillMask(const TPDFBitmap& mask, double x1, double y1, double, double, double,
                  double) override
    {
        Lines.push_back("FillMask " + std::to_string(mask.Width()) + "x" +
                        std::to_string(mask.Height()) + " " + FormatNumber(x1) + " " +
                        FormatNumber(y1));
    }
    void SetImageInterpolation(bool smooth) override
    {
        // One line per hint, so in the expected text each image draw here is preceded by "Crisp".
        Lines.push_back(smooth ? "Interpolate" : "Crisp");
    }
};

// One page; object 5 is a 2 × 1 RGB image, object 6 a 2 × 1 stencil mask, object 7 an
// ICCBased space of three components, object 8 a 32 × 32 grey image.
std::string ImagePage(const std::string& content)
{
    // The grey image's data is 2 × 32 × 32 hex digits, two per 8-bit sample, giving 1024 samples;
    // {len}, {xref}, {size} and {startxref} are placeholders in the template text handed to
    // BuildPDF.
    return pagelight::test::BuildPDF(
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        "/Resources << /XObject << /Im 5 0 R /St 6 0 R /Big 8 0 R >> /ColorSpace << /CS0 "
        "[/ICCBased 7 0 R] "
        ">> >> >>\nendobj\n"
        "4 0 obj\n<< /Length {len} >>\nstream\n" +
        content +
        "\nendstream\nendobj\n"
        "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /AHx /Length {len} >>\nstream\nFF0000 0000FF>\nendstream\n"
        "endobj\n"
        "6 0 obj\n<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true "
        "/Filter /AHx /Length {len} >>\nstream\n40>\nendstream\nendobj\n"
        "7 0 obj\n<< /N 3 /Length {len} >>\nstream\nprofile\nendstream\nendobj\n"
        "8 0 obj\n<< /Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /AHx /Length {len} >>\nstream\n" +
        std::string(2 * 32 * 32, '8') +
        ">\nendstream\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n");
}

// Everything a rendering test compares: canvas text, the number of decodes the image renderer
// made, and the renderer's error text.
struct TResult
{
    std::string Lines;
    int Decodes = 0;
    std::string Error;
};

// The page drawn in page space on a recording canvas that asks for `sampling` samples per
// device pixel.
TResult Render(const std::string& content, double sampling = 1.0)
{
    TPDFDocument doc;
    // A fixture that fails to parse throws instead of returning an empty result, so no test can
    // pass on a blank page.
    if (!doc.OpenFromString(ImagePage(content)))
        throw std::runtime_error("fixture does not open");
    TPDFRenderer renderer;
    renderer.PageDictionary = doc.PageTree->FindPageDictionary(1);
    TPDFImageRenderer images;
    // The renderer keeps only the address of the image renderer, which lives until RenderPageOn
    // returns.
    renderer.ImageDrawer = &images;
    TImageCanvas canvas;
    // Clip, pen and brush lines are left out so that the recorded text holds only image and path
    // lines.
    canvas.RecordClip = false;
    canvas.RecordPenAndBrush = false;
    canvas.Sampling = sampling;
    // Identity matrix, so the coordinates in the text are page units: a 20 × 10 placement at (5,
    // 50) records corners 5 60, 25 60 and 5 50.
    renderer.RenderPageOn(canvas, TPDFMatrix(), 612, 792);
    return {canvas.Text(), images.DecodeCount(), renderer.ErrorText()};
}

TEST(ImageDrawer, XObjectsAreDecodedOncePerRender)
{
    // Both placements draw /Im in one render; the second is served without decoding, so two
    // DrawGraphic lines appear but DecodeCount stays 1.
    const TResult r = Render("q 20 0 0 10 5 50 cm /Im Do Q q 40 0 0 10 5 70 cm /Im Do Q");
    EXPECT_EQ(r.Lines, "Crisp\nDrawGraphic 2x1 5 60 25 60 5 50\n"
                       "Crisp\nDrawGraphic 2x1 5 80 45 80 5 70\n");
    EXPECT_EQ(r.Decodes, 1);
}

TEST(ImageDrawer, PicturesAreDecodedForTheSamplingTheCanvasAsks)
{
    // A 32 x 32 picture drawn 8 x 8: a raster keeps four samples per pixel each way for its
    // filter, a canvas that asks for half of that two, one that asks for more all of them.
    const std::string content = "q 8 0 0 8 0 0 cm /Big Do Q";
    // Takes the token after "DrawGraphic " (12 characters) up to the next space, such as "32x32",
    // or an empty string when nothing was drawn.
    const auto size = [&](double sampling) {
        const std::string lines = Render(content, sampling).Lines;
        const std::size_t at = lines.find("DrawGraphic ");
        return at == std::string::npos ? std::string()
                                       : lines.substr(at + 12, lines.find(' ', at + 12) - at - 12);
    };
    // Sampling 1: 8 units are 8 pixels, times 4 samples each way is 32, so the whole picture is
    // kept.
    EXPECT_EQ(size(1.0), "32x32");
    // Sampling 0.5: 4 pixels × 4 = 16 samples each way.
    EXPECT_EQ(size(0.5), "16x16");
    // About 8.3 samples per unit gives roughly 66 pixels, more than the 32 samples there are, so
    // the picture is kept at 32 and not enlarged.
    EXPECT_EQ(size(600.0 / 72.0), "32x32");
}

TEST(ImageDrawer, DocumentCacheKeepsPicturesForTheNextPages)
{
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(ImagePage("q 20 0 0 10 5 50 cm /Im Do Q")));
    // The default keeps pictures between pages; a keep budget of 0 keeps none.
    for (const std::size_t keep : {TPDFImageCache::DefaultKeepBudget, std::size_t{0}}) {
        // The cache outlives every renderer and image renderer, which are rebuilt each time round,
        // so only the cache can carry a picture from one page to the next.
        TPDFImageCache cache(TPDFImageCache::DefaultPageBudget, keep);
        int decodes = 0;
        for (int page = 0; page < 3; ++page) {
            TPDFRenderer renderer;
            TPDFImageRenderer images(cache);
            renderer.ImageDrawer = &images;
            TImageCanvas canvas;
            renderer.RenderContent(canvas, doc.PageTree->FindPageDictionary(1), nullptr, nullptr);
            // DecodeCount belongs to one image renderer, so summing over the three pages counts
            // every decode.
            decodes += images.DecodeCount();
        }
        // Keeping pictures gives one decode on the first page and hits afterwards; a keep budget
        // of 0 makes each page decode again.
        EXPECT_EQ(decodes, keep > 0 ? 1 : 3);
        // After the last page the cache holds bytes only when it keeps pictures between pages.
        EXPECT_EQ(cache.Bytes() > 0, keep > 0);
    }
}

TEST(ImageDrawer, PicturesDrawnManyTimesOnAPageAreDecodedOnce)
{
    // Through the document's cache, as conversions draw, with a keep budget every picture here
    // is over: pictures too large to keep between pages stay for the page they are drawn on.
    // The placements differ by rounding-sized steps, as repeated placements in files do.
    std::string content;
    // 200 rounds, each drawing /Im and /Big once: 400 draws in a single content stream.
    for (int i = 0; i < 200; ++i) {
        // i % 7 gives seven jitter values from 0 to 0.006, so the same picture is asked for at
        // sizes a few thousandths apart.
        const double jitter = (i % 7) * 0.001;
        // /Big is drawn about 4 units square at the canvas's default sampling of 1: 4 pixels × 4 =
        // 16, hence the 16 × 16 draw expected below.
        content += "q " + std::to_string(20 + jitter) + " 0 0 10 5 50 cm /Im Do Q q " +
                   std::to_string(4 + jitter) + " 0 0 " + std::to_string(4 - jitter) +
                   " 100 50 cm /Big Do Q\n";
    }
    TPDFDocument doc;
    ASSERT_TRUE(doc.OpenFromString(ImagePage(content)));
    // A keep budget of 16 bytes, so nothing drawn here may stay past the page; within the page it
    // must still be reused.
    TPDFImageCache cache(TPDFImageCache::DefaultPageBudget, 16);
    TPDFRenderer renderer;
    TPDFImageRenderer images(cache);
    renderer.ImageDrawer = &images;
    TImageCanvas canvas;
    renderer.RenderContent(canvas, doc.PageTree->FindPageDictionary(1), nullptr, nullptr);
    // One decode for each of the two pictures, the grey one reduced for its small draws.
    EXPECT_EQ(images.DecodeCount(), 2);
    EXPECT_NE(canvas.Text().find("DrawGraphic 16x16"), std::string::npos);
}

TEST(ImageDrawer, ReducedPicturesServeOnlyDrawsNoLarger)
{
    TPDFStructure store;
    // An empty-dictionary stream serves only as the cache key; its data is never decoded here.
    TPDFStream* stream = store.NewStream(store.ParseObject("<< >>")->AsDictionary(), "data");
    TPDFImageCache cache;
    auto decoded = std::make_shared<TPDFDecodedImage>();
    decoded->Picture = std::make_unique<TPDFBitmap>(4, 4);
    decoded->Reduced = true;
    decoded->TargetWidth = 2;
    decoded->TargetHeight = 2;
    cache.Add(*stream, decoded);
    // Find takes the requested width and height: a picture reduced for 2 × 2 answers 2 × 2 and
    // anything smaller, such as 1 × 1.
    EXPECT_TRUE(cache.Find(*stream, 2, 2));
    EXPECT_TRUE(cache.Find(*stream, 1, 1));
    // A request 20 wide needs more samples than the reduced picture kept, so it misses.
    EXPECT_FALSE(cache.Find(*stream, 20, 2));
    // A 4 × 4 picture fits the default keep budget, so it is still found after EndPage.
    cache.EndPage();
    EXPECT_TRUE(cache.Find(*stream, 2, 2));
    // Clear drops kept pictures as well, and Bytes returns to zero.
    cache.Clear();
    EXPECT_FALSE(cache.Find(*stream, 2, 2));
    EXPECT_EQ(cache.Bytes(), 0u);
}

TEST(ImageDrawer, LargePicturesLeaveTheCacheAtThePageEnd)
{
    TPDFStructure store;
    TPDFStream* logo = store.NewStream(store.ParseObject("<< >>")->AsDictionary(), "logo");
    TPDFStream* scan = store.NewStream(store.ParseObject("<< >>")->AsDictionary(), "scan");
    // A keep budget of 256 bytes holds pictures of up to 64: the 4 × 4 one, not the 8 × 8.
    TPDFImageCache cache(1 << 20, 256);
    // A 4 × 4 logo and an 8 × 8 scan, both added unreduced within one page.
    for (auto [stream, side] : {std::pair{logo, 4}, std::pair{scan, 8}}) {
        auto decoded = std::make_shared<TPDFDecodedImage>();
        decoded->Picture = std::make_unique<TPDFBitmap>(side, side);
        cache.Add(*stream, decoded);
    }
    // Within the page the 1 MiB page budget holds both pictures.
    EXPECT_TRUE(cache.Find(*scan, 8, 8));
    cache.EndPage();
    EXPECT_TRUE(cache.Find(*logo, 4, 4));
    EXPECT_FALSE(cache.Find(*scan, 8, 8));
}

TEST(ImageDrawer, StencilsFillWithTheFillColour)
{
    TPDFDocument doc;
    // 1 0 0 rg sets the fill colour before the stencil is drawn.
    ASSERT_TRUE(doc.OpenFromString(ImagePage("1 0 0 rg q 10 0 0 10 0 0 cm /St Do Q")));
    TPDFRenderer renderer;
    TPDFImageRenderer images;
    renderer.ImageDrawer = &images;
    TImageCanvas canvas;
    canvas.RecordClip = false;
    renderer.RenderContent(canvas, doc.PageTree->FindPageDictionary(1), nullptr, nullptr);
    const std::string text = canvas.Text();
    // rfind takes the last fill colour set, so the check is on the colour in force when the mask
    // is filled.
    const auto fill = text.rfind("SetFillColor #FF0000");
    // A 10 × 10 placement at the origin puts the mask's first corner at (0, 10).
    const auto mask = text.find("FillMask 2x1 0 10");
    ASSERT_NE(fill, std::string::npos) << text;
    ASSERT_NE(mask, std::string::npos) << text;
    EXPECT_LT(fill, mask);
}

TEST(ImageDrawer, MasksWiderThanASurfaceAreReducedNotDropped)
{
    // 40,000 samples across: more than a surface may be wide, drawn 10 units square.
    TPDFDocument doc;
    // Edit replaces the stencil's size in the dictionary text, so only the sizes change and the
    // rest of the document is the same.
    ASSERT_TRUE(doc.OpenFromString(pagelight::test::Edit(ImagePage("q 10 0 0 10 0 0 cm /St Do Q"),
                                                         "/Width 2 /Height 1 /ImageMask",
                                                         "/Width 40000 /Height 400 /ImageMask")));
    TPDFRenderer renderer;
    TPDFImageRenderer images;
    renderer.ImageDrawer = &images;
    TImageCanvas canvas;
    canvas.RecordClip = false;
    canvas.RecordPenAndBrush = false;
    renderer.RenderContent(canvas, doc.PageTree->FindPageDictionary(1), nullptr, nullptr);
    const std::string text = canvas.Text();
    const auto at = text.find("FillMask ");
    ASSERT_NE(at, std::string::npos) << text << renderer.ErrorText();
    // stoi reads the width in front of the 'x'; it must be under MaxSide, so the mask was reduced
    // and still filled.
    EXPECT_LT(std::stoi(text.substr(at + 9)), TPDFBitmap::MaxSide) << text;
}

TEST(ImageDrawer, InlineImagesDrawAndTheContentGoesOn)
{
    // The data holds " EI " itself: unfiltered data is measured, not searched. The colour
    // space from the resources has three components (ICCBased /N 3).
    const TResult r =
        Render("q 10 0 0 10 0 0 cm BI /W 2 /H 1 /CS /CS0 /BPC 8 ID \x01 EI \x02\x03 EI Q "
               "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 80> EI 5 5 m");
    // Each inline image draws like an XObject, and the path after the last EI is still parsed. The
    // second image comes after Q, so it maps to the unit square at the origin: corners 0 1, 1 1
    // and 0 0.
    EXPECT_EQ(r.Lines, "Crisp\nDrawGraphic 2x1 0 10 10 10 0 0\nCrisp\nDrawGraphic 1x1 0 1 1 1 0 0\n"
                       "NewPath\nMoveTo 5 5\n");
    EXPECT_TRUE(r.Error.empty()) << r.Error;
}

TEST(ImageDrawer, DamagedImagesDrawNothingAndThePageGoesOn)
{
    // A 2000000 × 2000000 RGB image with three bytes of data, then /Nope, which the page resources
    // do not name.
    const TResult r = Render("q 10 0 0 10 0 0 cm BI /W 2000000 /H 2000000 /CS /RGB /BPC 8 ID xyz EI "
                             "Q /Nope Do 5 5 m");
    // Neither image leaves a line or error text; only the path from 5 5 m is recorded.
    EXPECT_EQ(r.Lines, "NewPath\nMoveTo 5 5\n");
    EXPECT_TRUE(r.Error.empty()) << r.Error;
}

// One ParseInlineImage case: Name becomes the test name, Content is the text after BI, Data the
// expected image bytes.
struct TInlineCase
{
    const char* Name;
    std::string Content;
    std::string Data;
    std::string Rest; // the content after the image
};

class InlineCases : public ::testing::TestWithParam<TInlineCase>
{
};

TEST_P(InlineCases, FindsTheEndOfTheData)
{
    const TInlineCase& c = GetParam();
    TPDFStructure store;
    TPDFInlineImage image;
    std::size_t position = 0;
    // ParseInlineImage reads from position and leaves it just past the closing EI.
    ASSERT_TRUE(ParseInlineImage(c.Content, position, store, nullptr, image));
    EXPECT_EQ(image.Data, c.Data);
    EXPECT_EQ(std::string_view(c.Content).substr(position), c.Rest);
    // /W and /Width both end up under the key Width, so every case reads 1.
    EXPECT_EQ(image.Dictionary->GetInteger("Width", 0), 1);
}

std::string DCTWithRestarts()
{
    // Coded bytes that contain "EI " twice, once after \xFF\xD0 and once after an \xFF\x00 pair;
    // the parser must carry on past both to the EI after the closing \xFF\xD9.
    std::string jpeg = "\xFF\xD8\xFF\xDA";
    jpeg += std::string("\x00\x02", 2);
    jpeg += "EI \xFF\xD0x";
    jpeg += std::string("\xFF\x00", 2);
    jpeg += "EI y\xFF\xD9";
    return jpeg;
}

// In each case Data runs up to the closing EI and keeps the whitespace byte in front of it.
// Unfiltered is three RGB sample bytes, "EI ", plus one space, although "EI" opens the samples;
// Rest is always " Q".
INSTANTIATE_TEST_SUITE_P(
    Images, InlineCases,
    ::testing::Values(
        TInlineCase{"Unfiltered", " /W 1 /H 1 /CS /RGB /BPC 8 ID EI  EI Q", "EI  ", " Q"},
        TInlineCase{"LongKeys", " /Width 1 /Height 4 /ImageMask true ID \x01\x02\x03\x04\nEI Q",
                    "\x01\x02\x03\x04\n", " Q"},
        TInlineCase{"AsciiHex", " /W 1 /H 1 /F /AHx ID 00 FF > EI Q", "00 FF > ", " Q"},
        TInlineCase{"DCTWithRestarts", " /W 1 /H 1 /F /DCT ID " + DCTWithRestarts() + " EI Q",
                    DCTWithRestarts() + " ", " Q"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(InlineImage, MissingEndFails)
{
    TPDFStructure store;
    TPDFInlineImage image;
    const std::string content = " /W 1 /H 1 /F /Fl ID xxxxx";
    std::size_t position = 0;
    // Without EI the parse fails and leaves position at the end of the content, so a caller does
    // not stop on the same bytes again.
    EXPECT_FALSE(ParseInlineImage(content, position, store, nullptr, image));
    EXPECT_EQ(position, content.size());
}

} // namespace
