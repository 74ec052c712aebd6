#include "truetype/TrueTypeParser.h"
#include "TrueTypeTestFont.h"

#include <RecordingCanvas.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vintrel {
namespace {

using namespace testfont;

// Glyphs: 0 .notdef (no data), 1 a square, 2 a contour of off-curve points only, 3 a
// composite (offset, scale, point matching), 4 a composite naming itself, 5 a contour that
// starts off the curve, 6 a bare header (nothing but the bounding box).
TFont SmallFont()
{
    TFont font;
    font.UnitsPerEm = 2000; // 1/1000 em = half a font unit
    const std::vector<TPt> square{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    font.Glyphs.push_back({});
    font.Glyphs.push_back(SimpleGlyph({square}));
    font.Glyphs.push_back(SimpleGlyph(
        {{{1000, 0, false}, {2000, 1000, false}, {1000, 2000, false}, {0, 1000, false}}}));
    font.Glyphs.push_back(
        CompositeGlyph({{1, 200, 400}, {2, 0, 0, true, 0.5, false}, {1, 1, 0, false, 0.0, false}}));
    font.Glyphs.push_back(CompositeGlyph({{4, 0, 0}, {1, 0, 0}}));
    font.Glyphs.push_back(SimpleGlyph({{{0, 0, false}, {1000, 0}, {1000, 1000}, {0, 1000}}}));
    TBytes bare;
    for (int v : {0, 0, 0, 500, 500})
        Put16(bare, v);
    font.Glyphs.push_back(bare);
    font.Advances = {1000, 1200, 1400};
    font.CMaps.push_back({3, 1, CMapFormat4({{0x41, 0x43, 1}, {0x61, 0x62, 4, true}})});
    font.CMaps.push_back({3, 0, CMapFormat4({{0xF041, 0xF042, 2}})});
    font.CMaps.push_back({1, 0, CMapFormat0({{0x41, 5}, {0xE7, 5}})});
    font.CMaps.push_back({3, 10, CMapFormat12({{0x1F600, 0x1F600, 3}})});
    font.Names = {".notdef", "A", "ring", "comp", "loop", "offstart", "space"};
    return font;
}

std::string Outline(const TPDFTrueTypeParser& parser, int glyph)
{
    TPDFGenericShape shape;
    parser.BuildGlyphShape(glyph, shape);
    TRecordingCanvas canvas;
    ReplayShape(canvas, shape, TPDFMatrix{});
    return canvas.Text();
}

TEST(TrueTypeParser, ReadsTheTablesOfASmallProgram)
{
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.Load(SmallFont().Build()));
    EXPECT_EQ(parser.GlyphCount(), 7);
    EXPECT_EQ(parser.Head().UnitsPerEm, 2000);
    EXPECT_EQ(parser.Ascender(), 400);
    EXPECT_EQ(parser.Descender(), -100);
    EXPECT_EQ(parser.CFFOffset(), 0u);
    // Advances below numberOfHMetrics as stored, after it the last one.
    EXPECT_EQ(parser.AdvanceWidth(0), 500);
    EXPECT_EQ(parser.AdvanceWidth(2), 700);
    EXPECT_EQ(parser.AdvanceWidth(6), 700);
    EXPECT_EQ(parser.PostNameCount(), 7);
    EXPECT_EQ(parser.PostName(2), "ring");
    EXPECT_EQ(parser.GlyphIndexOfName("A"), 1);
    EXPECT_EQ(parser.GlyphIndexOfName("space"), 6);
    EXPECT_EQ(parser.GlyphIndexOfName("nothing"), -1);
}

TEST(TrueTypeParser, MapsCodesThroughEachSubtableFormat)
{
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.Load(SmallFont().Build()));
    struct TCase
    {
        int platform, encoding;
        std::uint32_t code;
        int glyph;
    };
    const TCase cases[] = {
        {3, 1, 0x41, 1},     {3, 1, 0x43, 3},  {3, 1, 0x44, 0}, // format 4, idDelta
        {3, 1, 0x61, 4},     {3, 1, 0x62, 5},                   // format 4, glyph array
        {3, 1, 0xFFFF, 0},                                      // closing segment maps nothing
        {3, 0, 0xF042, 3},   {1, 0, 0x41, 5},  {1, 0, 0x42, 0}, // format 0
        {3, 10, 0x1F600, 3}, {3, 10, 0x41, 0},                  // format 12
    };
    for (const TCase& c : cases) {
        const int subtable = parser.FindCMap(c.platform, c.encoding);
        ASSERT_GE(subtable, 0);
        EXPECT_EQ(parser.CMapGlyph(subtable, c.code), c.glyph)
            << c.platform << "," << c.encoding << " code " << c.code;
    }
    EXPECT_EQ(parser.FindCMap(3, 5), -1);
    EXPECT_EQ(parser.CMapEntryCount(parser.FindCMap(1, 0)), 256);
    EXPECT_EQ(parser.UnicodeGlyph(0x1F600), 3);
    bool found = false;
    EXPECT_EQ(parser.CMapGlyphByLowByte(parser.FindCMap(3, 0), 0x41, found), 2);
    EXPECT_TRUE(found);
    parser.CMapGlyphByLowByte(parser.FindCMap(3, 0), 0x43, found);
    EXPECT_FALSE(found);
}

TEST(TrueTypeParser, BuildsQuadraticContoursInThousandthsOfAnEm)
{
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.Load(SmallFont().Build()));
    EXPECT_EQ(Outline(parser, 1), "MoveTo 0 0\nLineTo 500 0\nLineTo 500 500\nLineTo 0 500\n"
                                  "ClosePath\n");
    // Only off-curve points: the outline runs through the midpoints, starting between the
    // last and the first point.
    EXPECT_EQ(Outline(parser, 2), "MoveTo 250 250\nQuadTo 500 0 750 250\nQuadTo 1000 500 750 750\n"
                                  "QuadTo 500 1000 250 750\nQuadTo 0 500 250 250\nClosePath\n");
    // First point off the curve, last one on it: the figure starts at the last point.
    EXPECT_EQ(Outline(parser, 5), "MoveTo 0 500\nQuadTo 0 0 500 0\nLineTo 500 500\nClosePath\n");
    EXPECT_EQ(Outline(parser, 0), "");
    EXPECT_EQ(Outline(parser, 6), "");
    TPDFGenericShape shape;
    EXPECT_FALSE(parser.BuildGlyphShape(7, shape));
    EXPECT_FALSE(parser.BuildGlyphShape(-1, shape));
}

TEST(TrueTypeParser, PlacesCompositeComponents)
{
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.Load(SmallFont().Build()));
    const TPDFTTGlyph record = parser.ReadGlyph(3);
    ASSERT_EQ(record.Components.size(), 3u);
    EXPECT_DOUBLE_EQ(record.Components[1].XScale, 0.5);
    // The square moved by (200, 400) units; the ring at half size; the square again, moved so
    // that its point 0 lands on point 1 of the glyph so far, (1200, 400).
    EXPECT_EQ(Outline(parser, 3),
              "MoveTo 100 200\nLineTo 600 200\nLineTo 600 700\nLineTo 100 700\nClosePath\n"
              "MoveTo 125 125\nQuadTo 250 0 375 125\nQuadTo 500 250 375 375\n"
              "QuadTo 250 500 125 375\nQuadTo 0 250 125 125\nClosePath\n"
              "MoveTo 600 200\nLineTo 1100 200\nLineTo 1100 700\nLineTo 600 700\nClosePath\n");
    // A component naming its own glyph adds nothing; the others still draw.
    EXPECT_EQ(Outline(parser, 4), Outline(parser, 1));
}

TEST(TrueTypeRasterizer, ChoosesTheGlyphOfAKey)
{
    TPDFTrueTypeRasterizer2 drawer;
    ASSERT_TRUE(drawer.Load(SmallFont().Build()));
    drawer.UnicodeOfName = [](std::string_view name) -> std::int32_t {
        return name == "Aacute" ? 0x43 : -1;
    };
    drawer.MacRomanCodeOfName = [](std::string_view name) {
        return name == "Adieresis" ? 0x41 : 0;
    };
    struct TCase
    {
        const char* key;
        bool symbolic;
        int glyph;
    };
    const TCase cases[] = {
        {"GID:2", false, 2},     {"GID:99", false, 99}, {"CID:65", true, 2}, // (3,0) 0xF041
        {"CID:65", false, 0},    {"Aacute", false, 3},                       // (3,1) by Unicode
        {"Adieresis", false, 5},                                             // (1,0) Mac Roman
        {"ring", false, 2},      {"nothing", false, 0},                      // 'post' names
    };
    for (const TCase& c : cases) {
        drawer.Symbolic = c.symbolic;
        EXPECT_EQ(drawer.GlyphIndexForKey(c.key), c.glyph) << c.key << " " << c.symbolic;
    }

    // By default names go through the glyph list and the Latin character set table.
    TPDFTrueTypeRasterizer2 plain;
    ASSERT_TRUE(plain.Load(SmallFont().Build()));
    EXPECT_EQ(plain.GlyphIndexForKey("B"), 2);      // U+0042 in (3,1)
    EXPECT_EQ(plain.GlyphIndexForKey("Aacute"), 5); // Mac Roman 0xE7 in (1,0)
}

TEST(TrueTypeRasterizer, DrawsCachedShapesAtThePenAndRise)
{
    TPDFTrueTypeRasterizer2 drawer;
    ASSERT_TRUE(drawer.Load(SmallFont().Build()));
    TRecordingCanvas canvas;
    const TPDFMatrix matrix = SetMatrix(0.01, 0, 0, -0.01, 10, 20);
    ASSERT_TRUE(drawer.DrawGlyph(canvas, matrix, "A", 100, 1000));
    EXPECT_EQ(canvas.Text(), "MoveTo 20 19\nLineTo 25 19\nLineTo 25 14\nLineTo 20 14\nClosePath\n");
    EXPECT_EQ(drawer.GlyphShape("A"), drawer.GlyphShape("A"));
    EXPECT_EQ(drawer.GlyphShape("A"), drawer.GlyphShape("GID:1"));
    // Empty glyphs and glyphs outside the font draw nothing but count as drawn.
    canvas.Clear();
    EXPECT_TRUE(drawer.DrawGlyph(canvas, matrix, "space", 0, 0));
    EXPECT_TRUE(drawer.DrawGlyph(canvas, matrix, "GID:4000", 0, 0));
    EXPECT_TRUE(canvas.Lines.empty());

    // A program without 'glyf' (an OpenType CFF face, say) has no outline source.
    TPDFTrueTypeRasterizer2 empty;
    TBytes bytes = SmallFont().Build();
    const std::string tag = "glyf";
    const auto glyf = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(glyf, bytes.end());
    *glyf = 'x';
    ASSERT_TRUE(empty.Load(bytes));
    EXPECT_FALSE(empty.DrawGlyph(canvas, matrix, "A", 0, 0));
    EXPECT_EQ(empty.GlyphShape("A"), nullptr);
    const std::uint8_t junk[] = {'w', 'O', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(empty.Load(junk));
    EXPECT_FALSE(empty.Load({}));
}

TEST(TrueTypeParser, LoadsAFaceOfACollection)
{
    const TBytes face = SmallFont().Build();
    // A collection of one face stored after a 16-byte header: table offsets count from the
    // start of the file.
    TBytes file;
    for (char c : std::string("ttcf"))
        file.push_back(static_cast<std::uint8_t>(c));
    Put32(file, 0x00010000), Put32(file, 1), Put32(file, 16);
    const std::size_t header = file.size();
    file.insert(file.end(), face.begin(), face.end());
    const std::uint32_t tables = (std::uint32_t{face[4]} << 8) | face[5];
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t at = header + 12 + 16 * i + 8;
        Set32(file, at,
              ((std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
               (std::uint32_t{file[at + 2]} << 8) | file[at + 3]) +
                  16);
    }
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.LoadFace(TBytes(file), 0));
    EXPECT_EQ(Outline(parser, 1).substr(0, 11), "MoveTo 0 0\n");
    // The same face handed over on its own, offsets taken relative to the collection.
    TPDFTrueTypeParser sliced;
    ASSERT_TRUE(sliced.Load(std::span(file).subspan(header), header));
    EXPECT_EQ(Outline(sliced, 3), Outline(parser, 3));
    EXPECT_FALSE(parser.LoadFace(TBytes(file), 1));
    EXPECT_EQ(parser.GlyphCount(), 0);
}

TEST(TrueTypeParser, SurvivesDamagedTables)
{
    // unitsPerEm outside 16..16384 counts as 2048.
    TFont font = SmallFont();
    font.UnitsPerEm = 0;
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.Load(font.Build()));
    EXPECT_EQ(parser.Head().UnitsPerEm, 2048);
    EXPECT_EQ(parser.AdvanceWidth(0), 1000 * 1000 / 2048);

    // Long 'loca' offsets above 0xFFFFFF count as 0: glyph 1 becomes empty.
    font = SmallFont();
    TFont damaged = font;
    damaged.Extra["loca"] = font.Table("loca");
    Set32(damaged.Extra["loca"], 8, 0x01000000);
    ASSERT_TRUE(parser.Load(damaged.Build()));
    EXPECT_EQ(Outline(parser, 1), "");
    EXPECT_NE(Outline(parser, 2), "");

    // A simple glyph whose points run past its 'loca' range is damaged and draws nothing.
    damaged = font;
    damaged.Extra["loca"] = font.Table("loca");
    const std::size_t end =
        (std::size_t{damaged.Extra["loca"][14]} << 8) | damaged.Extra["loca"][15];
    Set32(damaged.Extra["loca"], 12, static_cast<std::uint32_t>(end - 4));
    ASSERT_TRUE(parser.Load(damaged.Build()));
    EXPECT_EQ(Outline(parser, 2), "");
    EXPECT_NE(Outline(parser, 1), "");

    // 'post' claiming more names than the font has glyphs names only the glyphs.
    damaged = font;
    damaged.Extra["post"] = font.Table("post");
    damaged.Extra["post"][33] = 200;
    ASSERT_TRUE(parser.Load(damaged.Build()));
    EXPECT_EQ(parser.PostNameCount(), 7);

    // Every prefix of the program loads, draws and maps without reading past its end.
    const TBytes whole = font.Build();
    for (std::size_t size = 0; size < whole.size(); ++size) {
        TPDFTrueTypeRasterizer2 drawer;
        if (!drawer.Load(std::span(whole.data(), size)))
            continue;
        TRecordingCanvas canvas;
        for (int g = 0; g < 8; ++g)
            drawer.DrawGlyph(canvas, TPDFMatrix{}, "GID:" + std::to_string(g), 0, 0);
        drawer.Symbolic = true;
        drawer.DrawGlyph(canvas, TPDFMatrix{}, "CID:66", 0, 0);
        drawer.DrawGlyph(canvas, TPDFMatrix{}, "ring", 0, 0);
        drawer.Parser().UnicodeGlyph(0x62);
    }
}

TEST(TrueTypeParser, FormatFourWithAHugeSegmentCountStopsAtTheData)
{
    TFont font = SmallFont();
    TBytes cmap = CMapFormat4({{0x41, 0x43, 1}});
    cmap[6] = 0xFF, cmap[7] = 0xFE; // 32767 segments claimed, two present
    font.CMaps = {{3, 1, cmap}};
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.Load(font.Build()));
    const int subtable = parser.FindCMap(3, 1);
    for (std::uint32_t code : {0x41u, 0x42u, 0xFFFEu})
        parser.CMapGlyph(subtable, code);
    bool found = false;
    parser.CMapGlyphByLowByte(subtable, 0x41, found);
}

TEST(TrueTypeParser, InstalledFace)
{
    const std::filesystem::path path =
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "Liberation Sans not installed";
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.LoadOwned(std::move(bytes)));
    const int glyph = parser.UnicodeGlyph('A');
    ASSERT_GT(glyph, 0);
    EXPECT_EQ(parser.GlyphIndexOfName("A"), glyph);
    EXPECT_EQ(parser.AdvanceWidth(glyph), 666); // 1366 of 2048 units, scaled in integers
    // The outline's extent is the record's bounding box (on-curve extremes), in 1/1000 em.
    const TPDFTTGlyph record = parser.ReadGlyph(glyph);
    TPDFGenericShape shape;
    ASSERT_TRUE(parser.BuildGlyphShape(glyph, shape));
    double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
    for (const TShapeCommand& command : shape.Commands()) {
        if (command.Kind != TShapeCommandKind::MoveTo && command.Kind != TShapeCommandKind::LineTo)
            continue;
        xMin = std::min(xMin, command.Points[0].x), xMax = std::max(xMax, command.Points[0].x);
        yMin = std::min(yMin, command.Points[0].y), yMax = std::max(yMax, command.Points[0].y);
    }
    const double scale = 1000.0 / 2048;
    EXPECT_NEAR(xMin, record.XMin * scale, 1e-9);
    EXPECT_NEAR(xMax, record.XMax * scale, 1e-9);
    EXPECT_NEAR(yMin, record.YMin * scale, 1e-9);
    EXPECT_NEAR(yMax, record.YMax * scale, 1e-9);
}

} // namespace
} // namespace vintrel
