/*
 * Tests the on-demand reader `TSmartPDFReader` against the full loader `TPDFDocument` on small PDF
 * files assembled in memory. Most files start as templates with `{xref}`, `{size}` and
 * `{startxref}` slots that `BuildPDF` turns into bytes. `Edit` or `ReplaceStartXRef` then damage
 * them, `WithUpdate` appends an incremental section, and `XRefStreamFile` with `ObjectStream`
 * builds files indexed by an unfiltered cross-reference stream. `TOpened` bundles bytes, memory
 * source and reader so each test owns all three for its whole run. The tests cover the opening
 * state and version, where the two readers deliberately disagree, loops through self-references,
 * compressed objects, field widths, sparse tables, the object cache, trailer lookups and how many
 * bytes a read touches.
 */
#include "vintrel/reader/SmartPDFReader.h"
#include "PDFTemplate.h"
#include "vintrel/reader/PDFDocument.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>

using namespace vintrel;
using pagelight::test::BuildPDF;
using pagelight::test::Edit;
using pagelight::test::MinimalPDF;

namespace {

// Objects 1 to 3 form a one-page tree and object 5 holds "(five)". Object 4 is absent, so the
// table has a gap and the highest number is 5.
const char* const FiveObjects = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                                "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
                                "5 0 obj\n(five)\nendobj\n"
                                "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                                "startxref\n{startxref}\n%%EOF\n";

// Only the first line varies, so opening cases can swap the `%PDF-` header for a PostScript line,
// a wrong prefix or a malformed version.
std::string FiveObjectFile(std::string_view header = "%PDF-1.4\n")
{
    return BuildPDF(std::string(header) + FiveObjects);
}

// The reader keeps a view of the bytes, so every test keeps them alive beside the reader.
struct TOpened
{
    // Members are built in declaration order: `Bytes` first, then `Source` over those bytes, then
    // `Reader` over the source. Moving `Bytes` below either of them would hand the source a view
    // of a string not yet built.
    explicit TOpened(std::string bytes) : Bytes(std::move(bytes)), Source(Bytes), Reader(Source) {}
    std::string Bytes;
    TSmartPDFMemorySource Source;
    TSmartPDFReader Reader;
};

std::string Text(TPDFObject* object)
{
    return object == nullptr ? "<none>" : object->SaveToString();
}

// A fresh reader per call, so cached objects from one lookup never affect another.
std::string SmartValue(const std::string& file, int number)
{
    TOpened opened(file);
    return Text(opened.Reader.ReadObject(number));
}

std::string FullValue(const std::string& file, int number)
{
    TPDFDocument doc;
    if (!doc.OpenFromString(file))
        return "<not opened>";
    return Text(doc.GetObjectByNumber(number));
}

// Appends an update whose table holds the given subsection lines and whose trailer adds keys.
std::string WithUpdate(const std::string& base, const std::string& objects,
                       const std::function<std::string(std::size_t objectsAt)>& table,
                       const std::string& trailerKeys = "")
{
    // `prev` is the offset of the last "xref" keyword: `rfind` finds the newline before it and `+
    // 1` steps onto the "x". If the base has no table, `npos + 1` wraps to 0, giving "/Prev 0".
    const std::string prev = std::to_string(base.rfind("\nxref\n") + 1);
    // `at` is where the appended objects begin and `xref` is where the new table begins.
    // `table(at)` gets the former so callers can point entries at objects they append; `/Size` is
    // fixed at 9.
    const std::size_t at = base.size();
    const std::size_t xref = at + objects.size();
    return base + objects + "xref\n" + table(at) + "trailer\n<< /Size 9 /Root 1 0 R /Prev " + prev +
           " " + trailerKeys + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string Entry(std::size_t offset, const char* tail = " 00000 n \n")
{
    char text[16];
    // Ten zero-padded digits, so offset 123 gives "0000000123 00000 n \n", which is 20 bytes with
    // the default tail.
    std::snprintf(text, sizeof text, "%010zu", offset);
    return text + std::string(tail);
}

// A cross-reference stream row: type, second and third field.
struct TRow
{
    int Type;
    long long Second;
    long long Third;
};

// Objects 1..n from the bodies, indexed by a cross-reference stream (object n + 1) without
// filter. Rows replace the entries of their numbers.
std::string XRefStreamFile(const std::vector<std::string>& bodies,
                           const std::map<int, TRow>& rows = {}, int offsetWidth = 4,
                           const std::string& trailerKeys = "")
{
    std::string file = "%PDF-1.5\n";
    // The cross-reference stream itself is object `self`. With three bodies it is object 4 and
    // `/Size` becomes 5.
    const int self = static_cast<int>(bodies.size()) + 1;
    std::vector<long long> offsets(static_cast<std::size_t>(self) + 1, 0);
    for (int n = 1; n < self; ++n) {
        offsets[static_cast<std::size_t>(n)] = static_cast<long long>(file.size());
        file +=
            std::to_string(n) + " 0 obj\n" + bodies[static_cast<std::size_t>(n - 1)] + "\nendobj\n";
    }
    offsets[static_cast<std::size_t>(self)] = static_cast<long long>(file.size());
    std::string data;
    // Writes the low `width` bytes of `value`, most significant first. For example, 300 at width 4
    // becomes 00 00 01 2C.
    auto put = [&data](long long value, int width) {
        for (int b = width - 1; b >= 0; --b)
            data += static_cast<char>((value >> (8 * b)) & 0xFF);
    };
    for (int n = 0; n <= self; ++n) {
        // Row 0 is the usual free head (type 0, generation 65535); every other row defaults to
        // type 1 at that object's offset. An entry in `rows` such as `{2, {2, 3, 0}}` replaces it,
        // here marking object 2 as stored at index 0 of object stream 3.
        TRow row = n == 0 ? TRow{0, 0, 65535} : TRow{1, offsets[static_cast<std::size_t>(n)], 0};
        if (auto it = rows.find(n); it != rows.end())
            row = it->second;
        put(row.Type, 1);
        put(row.Second, offsetWidth);
        put(row.Third, 2);
    }
    // No classic table and no trailer keyword: `startxref` points at the stream object, whose
    // dictionary carries `/Root` and any `trailerKeys`.
    file += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(self + 1) +
            " /W [1 " + std::to_string(offsetWidth) + " 2] /Root 1 0 R " + trailerKeys +
            " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
            "\nendstream\nendobj\nstartxref\n" +
            std::to_string(offsets[static_cast<std::size_t>(self)]) + "\n%%EOF\n";
    return file;
}

std::string ObjectStream(const std::vector<std::pair<int, std::string>>& objects)
{
    std::string header;
    std::string body;
    for (const auto& [number, text] : objects) {
        // Each header pair is the object number and its offset inside the body, counted from the
        // body start. For `{{2, "(a)"}, {4, "(b)"}}` the header is "2 0 4 4 ", the body is
        // "(a)\n(b)\n" and `/First` is 8.
        header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
        body += text + "\n";
    }
    // `/Length` counts header and body but not the newline before "endstream".
    return "<< /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
           std::to_string(header.size()) + " /Length " +
           std::to_string(header.size() + body.size()) + " >>\nstream\n" + header + body +
           "\nendstream";
}

// Test names from the case names: letters and digits kept, everything else "_".
template <typename T> std::string CaseName(const ::testing::TestParamInfo<T>& param)
{
    std::string name = param.param.Name;
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

TEST(SmartReader, OpensAndReadsObjectsOnDemand)
{
    TOpened opened(MinimalPDF());
    TSmartPDFReader& reader = opened.Reader;
    ASSERT_EQ(reader.State, TSmartPDFReader::StateReadable);
    EXPECT_EQ(reader.Version, "1.4");
    EXPECT_FALSE(reader.IsEncrypted);
    EXPECT_FALSE(reader.IsXRefStream);
    ASSERT_NE(reader.Trailer, nullptr);
    EXPECT_EQ(reader.FindTrailerReference("Root")->RefObjectNumber, 1);
    EXPECT_EQ(reader.FindTrailerDictionary("Root")->GetName("Type"), "Catalog");
    // Object 4 is the page content of `MinimalPDF`; its raw data is read without touching anything
    // else.
    TPDFStream* content = reader.ReadObject(4)->AsStream();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->RawData, "0 0 m 10 10 l S");
    // Object 0 and numbers beyond the recorded entries read as none.
    EXPECT_EQ(reader.ReadObject(0), nullptr);
    EXPECT_EQ(reader.ReadObject(5), nullptr);
    EXPECT_EQ(reader.ReadObject(-3), nullptr);
}

// `State` is the expected reader state and `Version` the expected header version. The test also
// uses `State` to decide whether object 5 must read and whether the full loader must open.
struct TOpenCase
{
    const char* Name;
    std::function<std::string()> Make;
    int State;
    const char* Version;
};

class SmartReaderOpening : public ::testing::TestWithParam<TOpenCase>
{
};

TEST_P(SmartReaderOpening, StateAndVersion)
{
    TOpened opened(GetParam().Make());
    EXPECT_EQ(opened.Reader.State, GetParam().State);
    EXPECT_EQ(opened.Reader.Version, GetParam().Version);
    // Object 5 is read only when the case expects `StateReadable`, to show that readable really
    // means objects can be fetched.
    if (GetParam().State == TSmartPDFReader::StateReadable) {
        EXPECT_EQ(Text(opened.Reader.ReadObject(5)), "(five)");
    }
    // The full loader agrees on what opens.
    TPDFDocument document;
    EXPECT_EQ(document.OpenFromString(GetParam().Make()),
              GetParam().State == TSmartPDFReader::StateReadable);
}

std::string ReplaceStartXRef(const std::string& file, const std::string& value)
{
    // 10 is the length of "startxref\n". Everything after it is dropped and replaced by the new
    // value and a fresh "%%EOF".
    const auto at = file.rfind("startxref\n") + 10;
    return file.substr(0, at) + value + "\n%%EOF\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SmartReaderOpening,
    ::testing::Values(
        TOpenCase{"PostScript wrapper", [] { return FiveObjectFile("%!PS-Adobe-3.0 PDF-1.4\n"); },
                  0, "1.4"},
        // Files whose sections cannot be read open from the objects themselves.
        TOpenCase{"no header", [] { return FiveObjectFile("%XYZ-1.4\n"); }, 0, ""},
        TOpenCase{"two dots in the version", [] { return FiveObjectFile("%PDF-1.4.1\n"); }, 0, ""},
        TOpenCase{"empty file", [] { return std::string(); }, 1, ""},
        TOpenCase{"nothing but text", [] { return std::string("%PDF-1.4\nhello\n%%EOF\n"); }, 2,
                  "1.4"},
        TOpenCase{"no page anywhere",
                  [] { return Edit(FiveObjectFile("%XYZ-1.4\n"), "/Type /Page ", "/Type /Leaf "); },
                  1, ""},
        TOpenCase{"no end marker", [] { return Edit(FiveObjectFile(), "%%EOF", "%%XXX"); }, 0,
                  "1.4"},
        TOpenCase{"start offset 0", [] { return ReplaceStartXRef(FiveObjectFile(), "0"); }, 0,
                  "1.4"},
        TOpenCase{"start offset beyond the file",
                  [] { return ReplaceStartXRef(FiveObjectFile(), "999999"); }, 0, "1.4"},
        TOpenCase{"truncated end marker",
                  [] {
                      const std::string f = FiveObjectFile();
                      // Cuts the last three bytes of "%%EOF\n", leaving "%%E".
                      return f.substr(0, f.size() - 3);
                  },
                  0, "1.4"},
        TOpenCase{"start offset with a comment",
                  [] {
                      const std::string f = FiveObjectFile();
                      const auto at = f.rfind("startxref\n") + 10;
                      const auto end = f.find('\n', at);
                      return f.substr(0, end) + " % x" + f.substr(end);
                  },
                  0, "1.4"},
        TOpenCase{"no trailer dictionary",
                  [] { return Edit(FiveObjectFile(), "trailer\n<<", "trailer\n[["); }, 0, "1.4"},
        TOpenCase{"bytes before the header", [] { return "JUNK\r\n" + FiveObjectFile(); }, 0,
                  "1.4"},
        TOpenCase{"more than 1024 bytes before the header",
                  [] { return std::string(3000, '#') + "\n" + FiveObjectFile(); }, 0, "1.4"},
        TOpenCase{"entries of 19 bytes",
                  [] {
                      std::string f = FiveObjectFile();
                      // Each search restarts from the front, which ends because every replacement
                      // removes one match. Entries shrink from 20 to 19 bytes and `startxref` is
                      // pointed at the table again.
                      for (auto at = f.find(" n \n"); at != std::string::npos; at = f.find(" n \n"))
                          f.replace(at, 4, " n\n");
                      for (auto at = f.find(" f \n"); at != std::string::npos; at = f.find(" f \n"))
                          f.replace(at, 4, " f\n");
                      return ReplaceStartXRef(f, std::to_string(f.find("\nxref\n") + 1));
                  },
                  0, "1.4"},
        TOpenCase{"table numbered from 1",
                  [] { return Edit(FiveObjectFile(), "\n0 6\n", "\n1 6\n"); }, 0, "1.4"},
        TOpenCase{"prev chain back to itself",
                  [] {
                      const std::string f = FiveObjectFile();
                      const auto xref = f.find("\nxref\n") + 1;
                      // `/Prev` names this same section, so following the chain would return to
                      // where it started.
                      return Edit(f, "/Root 1 0 R", "/Root 1 0 R /Prev " + std::to_string(xref));
                  },
                  0, "1.4"},
        TOpenCase{"prev to a damaged section",
                  [] { return Edit(FiveObjectFile(), "/Root 1 0 R", "/Root 1 0 R /Prev 20"); }, 0,
                  "1.4"},
        TOpenCase{"prev 0 is no prev",
                  [] { return Edit(FiveObjectFile(), "/Root 1 0 R", "/Root 1 0 R /Prev 0"); }, 0,
                  "1.4"},
        TOpenCase{"negative prev is no prev",
                  [] { return Edit(FiveObjectFile(), "/Root 1 0 R", "/Root 1 0 R /Prev -7"); }, 0,
                  "1.4"},
        TOpenCase{"stream section of another type, nothing to rebuild",
                  [] { return Edit(XRefStreamFile({"(x)"}), "/Type /XRef", "/Type /XReg"); }, 2,
                  "1.5"}),
    CaseName<TOpenCase>);

TEST(SmartReader, OffsetsCountFromALateHeader)
{
    TOpened opened("JUNK\r\n" + FiveObjectFile());
    EXPECT_EQ(opened.Reader.HeaderOffset(), 6);
    EXPECT_EQ(opened.Reader.FindTrailerDictionary("Root")->GetName("Type"), "Catalog");
}

TEST(SmartReader, TableNumberedFromOneIsRenumbered)
{
    TOpened opened(Edit(FiveObjectFile(), "\n0 6\n", "\n1 6\n"));
    EXPECT_EQ(Text(opened.Reader.ReadObject(1)).find("/Catalog") != std::string::npos, true);
    EXPECT_EQ(Text(opened.Reader.ReadObject(5)), "(five)");
}

// The two readers differ on purpose; each row pins one difference.
struct TDifferenceCase
{
    const char* Name;
    std::function<std::string()> Make;
    int Object;
    const char* Smart;
    const char* Full;
};

class ReaderDifferences : public ::testing::TestWithParam<TDifferenceCase>
{
};

TEST_P(ReaderDifferences, OnDemandAndFullLoader)
{
    const std::string file = GetParam().Make();
    EXPECT_EQ(SmartValue(file, GetParam().Object), GetParam().Smart);
    EXPECT_EQ(FullValue(file, GetParam().Object), GetParam().Full);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderDifferences,
    ::testing::Values(
        TDifferenceCase{"newer free entry hides older definition",
                        [] {
                            // The update marks object 5 free with generation 1 and nothing else.
                            // The on-demand reader honours the newer entry and finds nothing; the
                            // full loader still returns the old body.
                            return WithUpdate(FiveObjectFile(), "", [](std::size_t) {
                                return "5 1\n0000000000 00001 f \n";
                            });
                        },
                        5, "<none>", "(five)"},
        TDifferenceCase{"hybrid file: the stream section is not read",
                        [] {
                            // Object 6 is listed only in the stream section named by /XRefStm.
                            const std::string base = FiveObjectFile();
                            const std::string six = "6 0 obj\n(six)\nendobj\n";
                            // One row under `/W [1 2 1]`: type 1, the two-byte big-endian offset
                            // of object 6 (`base.size()`, where `six` is appended), then
                            // generation 0.
                            std::string rows = "\x01";
                            rows += static_cast<char>((base.size() >> 8) & 0xFF);
                            rows += static_cast<char>(base.size() & 0xFF);
                            rows += '\0';
                            const std::size_t streamAt = base.size() + six.size();
                            const std::string stream =
                                "7 0 obj\n<< /Type /XRef /Size 8 /Index [6 1] /W [1 2 1] "
                                "/Length " +
                                std::to_string(rows.size()) + " >>\nstream\n" + rows +
                                "\nendstream\nendobj\n";
                            // The classic table of the update lists only the free entry 0, so
                            // object 6 is reachable only through the stream named by `/XRefStm`.
                            // The smart reader expects none; the full loader finds it.
                            return WithUpdate(
                                base, six + stream,
                                [](std::size_t) { return "0 1\n0000000000 65535 f \n"; },
                                "/XRefStm " + std::to_string(streamAt));
                        },
                        6, "<none>", "(six)"}),
    CaseName<TDifferenceCase>);

TEST(SmartReader, SelfReferencesGiveNone)
{
    // /Length 5 0 R inside object 5: the length cannot be read, the data ends at "endstream".
    const std::string templ = "%PDF-1.4\n"
                              "1 0 obj\n<< /Type /Catalog >>\nendobj\n"
                              "5 0 obj\n<< /Length 5 0 R >>\nstream\nabc\nendstream\nendobj\n"
                              "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\n"
                              "startxref\n{startxref}\n%%EOF\n";
    TOpened lengthLoop(BuildPDF(templ));
    TPDFObject* five = lengthLoop.Reader.ReadObject(5);
    ASSERT_NE(five, nullptr);
    ASSERT_NE(five->AsStream(), nullptr);
    // The length cannot be resolved because it refers to the stream's own object, so the data runs
    // up to "endstream".
    EXPECT_EQ(five->AsStream()->RawData, "abc");

    // Object 2 is listed as compressed in itself; object 3 in object 4, which is compressed in 3.
    TOpened streamLoop(XRefStreamFile({"<< /Type /Catalog >>", "(two)", "(three)", "(four)"},
                                      {{2, {2, 2, 0}}, {3, {2, 4, 0}}, {4, {2, 3, 0}}}));
    ASSERT_EQ(streamLoop.Reader.State, TSmartPDFReader::StateReadable);
    EXPECT_EQ(streamLoop.Reader.ReadObject(2), nullptr);
    EXPECT_EQ(streamLoop.Reader.ReadObject(3), nullptr);
    EXPECT_EQ(streamLoop.Reader.ReadObject(4), nullptr);
}

TEST(SmartReader, CompressedObjects)
{
    // Objects 2, 4 and 5 are listed in object stream 3 at indexes 0, 1 and 0. Their own bodies,
    // "null", are never used.
    const std::string file =
        XRefStreamFile({"<< /Type /Catalog /Pages 2 0 R >>", "null",
                        ObjectStream({{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {4, "(four)"}}),
                        "null", "null"},
                       {{2, {2, 3, 0}}, {4, {2, 3, 1}}, {5, {2, 3, 0}}});
    TOpened opened(file);
    TSmartPDFReader& reader = opened.Reader;
    ASSERT_EQ(reader.State, TSmartPDFReader::StateReadable);
    EXPECT_TRUE(reader.IsXRefStream);
    EXPECT_TRUE(reader.IsCompressed(2));
    EXPECT_FALSE(reader.IsCompressed(1));
    EXPECT_EQ(reader.ReadObject(2)->AsDictionary()->GetName("Type"), "Pages");
    EXPECT_EQ(Text(reader.ReadObject(4)), "(four)");
    // Index 0 of the stream holds object 2, not 5.
    EXPECT_EQ(reader.ReadObject(5), nullptr);
    // The stream was prepared once, in place: its data is decoded and has no /Filter.
    EXPECT_EQ(reader.ReadObject(3)->AsStream()->Dictionary->IndexOfKey("Filter"), -1);
}

TEST(SmartReader, FieldWidthsUpToEightBytes)
{
    // As in the full loader: widths above 8 record nothing, but the trailer still reads.
    TOpened nine(XRefStreamFile({"<< /Type /Catalog >>", "(two)"}, {}, 9));
    EXPECT_EQ(nine.Reader.ReadObject(2), nullptr);
    for (const int width : {4, 8}) {
        TOpened opened(XRefStreamFile({"<< /Type /Catalog >>", "(two)"}, {}, width));
        // Printing `width` tells which run failed.
        EXPECT_EQ(Text(opened.Reader.ReadObject(2)), "(two)") << width;
    }
}

TEST(SmartReader, EntriesAreSparse)
{
    // Entries are kept by number: a huge object number costs one entry, and a huge count with
    // few entries present records only those.
    std::string f = FiveObjectFile();
    const std::size_t five = f.find("5 0 obj");
    // One subsection gives number 2000000000 the offset of object 5's body, so reading that number
    // returns "(five)".
    f = WithUpdate(f, "", [five](std::size_t) { return "2000000000 1\n" + Entry(five); });
    TOpened sparse(f);
    ASSERT_EQ(sparse.Reader.State, TSmartPDFReader::StateReadable);
    EXPECT_EQ(Text(sparse.Reader.ReadObject(2000000000)), "(five)");
    EXPECT_LE(sparse.Reader.EntryCount(), 8u);

    // The subsection claims nearly a billion entries while only six lines follow; the entry count
    // shows that only present lines are stored.
    TOpened huge(Edit(FiveObjectFile(), "\n0 6\n", "\n0 999999999\n"));
    EXPECT_LE(huge.Reader.EntryCount(), 20u);
}

TEST(SmartReader, CacheKeepsTheNewestHundred)
{
    std::string templ = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    for (int n = 2; n <= 120; ++n)
        templ += std::to_string(n) + " 0 obj\n(" + std::to_string(n) + ")\nendobj\n";
    templ += "{xref}trailer\n<< /Size {size} /Root 1 0 R >>\nstartxref\n{startxref}\n%%EOF\n";
    TOpened opened(BuildPDF(templ));
    TSmartPDFReader& reader = opened.Reader;
    TPDFObject* first = reader.ReadObject(2);
    // A second read returns the same cached pointer.
    EXPECT_EQ(reader.ReadObject(2), first);
    // Objects 3 to 101 are 99 more, so the cache now holds exactly 100 entries with object 2 the
    // oldest.
    for (int n = 3; n <= 101; ++n)
        reader.ReadObject(n);
    // This hit does not make object 2 newer: reading 102 next still evicts it, so eviction follows
    // insertion order.
    EXPECT_EQ(reader.ReadObject(2), first);
    reader.ReadObject(102);
    // Object 2 was the oldest of 100: it is read again from the file.
    TPDFObject* again = reader.ReadObject(2);
    EXPECT_NE(again, first);
    EXPECT_EQ(Text(again), "(2)");
}

TEST(SmartReader, TrailerLookupsFallBackToOlderTrailers)
{
    const std::string base = BuildPDF(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Title (old) >>\nendobj\n"
        "{xref}trailer\n<< /Size {size} /Root 1 0 R /Info 2 0 R >>\n"
        "startxref\n{startxref}\n%%EOF\n");
    // The update adds only a free entry 0 and a trailer without `/Info`, so `/Info` exists only in
    // the older trailer.
    TOpened opened(WithUpdate(base, "", [](std::size_t) { return "0 1\n0000000000 65535 f \n"; }));
    TSmartPDFReader& reader = opened.Reader;
    ASSERT_EQ(reader.Trailers.size(), 2u);
    EXPECT_EQ(reader.Trailer, reader.Trailers.front());
    EXPECT_EQ(reader.FindTrailerReference("Info")->RefObjectNumber, 2);
    EXPECT_NE(reader.FindTrailerDictionary("Info"), nullptr);
    EXPECT_EQ(reader.FindTrailerDictionary("Missing"), nullptr);
    // `/Size` is present but holds an integer, not a reference, so the reference lookup yields
    // null.
    EXPECT_EQ(reader.FindTrailerReference("Size"), nullptr);
}

TEST(SmartReader, ReadsOnlyTheBytesItNeeds)
{
    // A counting source: opening and reading one object touch the header, the tail, the table
    // and that object, not the large stream in between.
    class TCountingSource final : public TSmartPDFSource
    {
    public:
        // The size is kept apart so that `Size()` does not go through `Read` and is not counted.
        explicit TCountingSource(std::string_view bytes) : FInner(bytes), FSize(bytes.size()) {}
        std::int64_t Size() const override { return static_cast<std::int64_t>(FSize); }
        std::string Read(std::int64_t offset, std::int64_t count) override
        {
            std::string bytes = FInner.Read(offset, count);
            // Counts bytes actually returned, not bytes asked for, so a read clipped at the file
            // end counts only what it produced.
            Total += bytes.size();
            return bytes;
        }
        std::size_t Total = 0;

    private:
        TSmartPDFMemorySource FInner;
        std::size_t FSize;
    };
    // Two million bytes of content sit between the header and the tail. The 100000-byte bound
    // below shows they are never read when opening and reading object 2.
    const std::string file = MinimalPDF(std::string(2'000'000, 'x'));
    TCountingSource source(file);
    TSmartPDFReader reader(source);
    ASSERT_EQ(reader.State, TSmartPDFReader::StateReadable);
    ASSERT_NE(reader.ReadObject(2), nullptr);
    EXPECT_LT(source.Total, 100'000u);
}

} // namespace
