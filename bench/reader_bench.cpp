// Object parsing and whole-file loading throughput.
#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageTree.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace vintrel;

// Typical page-tree and font objects: dictionaries, names, arrays of numbers and references.
std::string ObjectText()
{
    // The page dictionary's /Contents array gets 20 references, objects 100 through 119, so the
    // parser reads a run of indirect references.
    std::string text = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents [";
    for (int i = 0; i < 20; ++i)
        text += std::to_string(100 + i) + " 0 R ";
    text += "] /Resources << /Font << /F1 7 0 R /F2 8 0 R >> /ProcSet [/PDF /Text] >> "
            "/Widths [";
    // There are 200 reals; because i stays below 200, i % 300 never wraps here, so the widths run
    // from 250.5 to 449.5.
    for (int i = 0; i < 200; ++i)
        text += std::to_string(250 + i % 300) + ".5 ";
    // The closing entries add a literal string with escaped parentheses and a newline escape, and
    // a 32-digit hex string, so the string paths of the lexer are timed too.
    text += "] /Title (A \\(literal\\) string\\n) /ID <0123456789ABCDEF0123456789ABCDEF> >>";
    return text;
}

void BM_ParseObject(benchmark::State& state)
{
    const std::string text = ObjectText();
    for (auto _ : state) {
        // A new store in each iteration makes every parse start from an empty store.
        TPDFStructure store;
        benchmark::DoNotOptimize(store.ParseObject(text));
    }
    // Throughput is counted in bytes of object text, the same text on every iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseObject);

// A file of n pages, each with its own content stream, in a classic table.
std::string SyntheticFile(int pages)
{
    std::string file = "%PDF-1.4\n";
    // offsets[i] holds the byte offset of object i + 1 and becomes its cross-reference entry.
    std::vector<std::size_t> offsets;
    auto add = [&](const std::string& body) {
        offsets.push_back(file.size());
        // The object number is offsets.size() after the push, so objects are numbered 1, 2, 3, ...
        // in the order add is called.
        file += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Page i is object 3 + 2i and its content stream is 4 + 2i; for pages = 2 the kids are "3 0 R
    // 5 0 R" and the contents are objects 4 and 6.
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    add("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pages; ++i) {
        add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
            std::to_string(4 + 2 * i) + " 0 R >>");
        const std::string content = "0 0 m 100 100 l S BT /F1 12 Tf (page) Tj ET";
        // /Length is the exact byte count of the content, leaving out the newlines that surround
        // it before endstream.
        add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "\nendstream");
    }
    // startxref must point at the "xref" keyword, so the offset is taken before the table is
    // appended.
    const std::size_t xref = file.size();
    // A single subsection starting at object 0 covers every object; the count is offsets.size() +
    // 1 because free entry 0 (generation 65535) comes first.
    file += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t offset : offsets) {
        // Each entry is exactly 20 bytes (ten-digit offset, space, five-digit generation, space,
        // n, space, newline), which fits entry[32] with its terminator.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file += entry;
    }
    // /Size is the highest object number plus one, matching the table's count.
    file += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

void LoadEverything(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state) {
        TPDFDocument doc;
        // A failed open ends the benchmark with an error instead of timing a partial load.
        if (!doc.OpenFromString(bytes)) {
            state.SkipWithError("file does not open");
            return;
        }
        // Each iteration resolves every indirect object and then looks up each page dictionary
        // from 1 to GetPageTotal(), so the timing covers both object parsing and the page-tree
        // walk.
        for (const auto& indObj : doc.IndirectObjects)
            benchmark::DoNotOptimize(doc.GetObject(indObj.get()));
        for (int page = 1; page <= doc.PageTree->GetPageTotal(); ++page)
            benchmark::DoNotOptimize(doc.PageTree->FindPageDictionary(page));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void BM_LoadSyntheticFile(benchmark::State& state)
{
    // The file is built once, before the timed loop; 2,000 pages give 4,002 objects: the catalog,
    // the page tree, and two per page.
    LoadEverything(state, SyntheticFile(2000));
}
BENCHMARK(BM_LoadSyntheticFile)->Unit(benchmark::kMillisecond);

// The largest real file of the shared corpus, when it is present.
void BM_LoadCorpusFile(benchmark::State& state)
{
    // The directory comes from the PAGELIGHT_CORPUS_DIR macro; when the file is absent, the
    // benchmark is skipped rather than failed.
    const std::filesystem::path file =
        std::filesystem::path(PAGELIGHT_CORPUS_DIR) / "pdfjs" / "freeculture.pdf";
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        state.SkipWithError("corpus not present");
        return;
    }
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    LoadEverything(state, bytes);
}
BENCHMARK(BM_LoadCorpusFile)->Unit(benchmark::kMillisecond);

// A dictionary of 50,000 distinct keys: adding each key looks the previous ones up.
void BM_ParseLargeDictionary(benchmark::State& state)
{
    // The text reads "<< /K0 0 /K1 1 ... /K49999 49999 >>", so every key is distinct and every
    // value is its own index.
    std::string text = "<<";
    for (int k = 0; k < 50000; ++k)
        text += " /K" + std::to_string(k) + " " + std::to_string(k);
    text += " >>";
    for (auto _ : state) {
        TPDFStructure store;
        benchmark::DoNotOptimize(store.ParseObject(text));
    }
}
BENCHMARK(BM_ParseLargeDictionary)->Unit(benchmark::kMillisecond);

// Discarding a 2,000-entry dictionary from a store of 200,000 objects.
void BM_DiscardInLargeStore(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TPDFStructure store;
        for (int k = 0; k < 200000; ++k)
            store.NewNumber(k);
        TPDFDictionary* dict = store.NewDictionary();
        for (int k = 0; k < 2000; ++k)
            dict->SetValue("K" + std::to_string(k), store.NewNumber(k));
        state.ResumeTiming();
        dict->DiscardTree();
    }
}
BENCHMARK(BM_DiscardInLargeStore)->Unit(benchmark::kMillisecond);

// A 1 MB table of 32,000 one-entry subsections, 65,536 numbers apart.
std::string SparseTableFile(int subsections)
{
    std::string file = "%PDF-1.4\n";
    // The catalog's offset is kept because every extra subsection entry below points at it.
    const std::size_t first = file.size();
    file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const std::size_t second = file.size();
    file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const std::size_t xref = file.size();
    char entry[32];
    // The first subsection, "0 3", lists the free entry and objects 1 and 2.
    file += "xref\n0 3\n0000000000 65535 f \n";
    for (std::size_t offset : {first, second}) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file += entry;
    }
    // Subsection k starts at object k * 65536 with one entry; the last, for k = 32000, starts at
    // 2,097,152,000, still below 2^31 - 1. At about 31 bytes per subsection, the table is near 1
    // MB.
    for (int k = 1; k <= subsections; ++k) {
        file += std::to_string(k * 65536) + " 1\n";
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", first);
        file += entry;
    }
    // /Size stays 3 even though the subsections name object numbers up to 2,097,152,000.
    file += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
            "\n%%EOF\n";
    return file;
}

void BM_OpenSparseTable(benchmark::State& state)
{
    const std::string bytes = SparseTableFile(32000);
    for (auto _ : state) {
        TPDFDocument doc;
        benchmark::DoNotOptimize(doc.OpenFromString(bytes));
    }
}
BENCHMARK(BM_OpenSparseTable)->Unit(benchmark::kMillisecond);

// Loading and decoding one 32 MB stream, stored (argument 0) or Flate-compressed (1): the
// copies between file and decoder.
void BM_DecodeLargeStream(benchmark::State& state)
{
    // The buffer is 32 << 20 = 33,554,432 bytes.
    std::string data(std::size_t{32} << 20, '\0');
    // Each byte is bits 24 to 31 of i times a fixed constant, giving varied data instead of a run
    // of zeros.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 24);
    const bool flate = state.range(0) != 0;
    // With argument 1 the payload goes through DeflateData; with argument 0 it is stored
    // unchanged.
    const std::string deflated = flate ? DeflateData(data, 1) : data;
    std::string file = "%PDF-1.4\n";
    const std::size_t catalog = file.size();
    file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const std::size_t pages = file.size();
    file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const std::size_t stream = file.size();
    // /Length is the size of the bytes actually stored, and /Filter is written only in the Flate
    // case.
    file += "3 0 obj\n<< /Length " + std::to_string(deflated.size()) +
            (flate ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + deflated +
            "\nendstream\nendobj\n";
    const std::size_t xref = file.size();
    char entry[32];
    file += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t offset : {catalog, pages, stream}) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file += entry;
    }
    file += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
            "\n%%EOF\n";
    // Every iteration reopens the whole file and decodes object 3, so both the open and the decode
    // are timed.
    for (auto _ : state) {
        TPDFDocument doc;
        doc.OpenFromString(file);
        TPDFObject* object = doc.GetObjectByNumber(3);
        const std::string decoded = object->AsStream()->GetDecodedData();
        // A decoded size different from the original 33,554,432 bytes counts as a failed decode.
        if (decoded.size() != data.size()) {
            state.SkipWithError("stream does not decode");
            return;
        }
    }
    // Bytes processed count the decoded payload, not the stored or compressed size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_DecodeLargeStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 69 KB LZW stream: 3,839 literals fill the table, then 46,000 codes name its last slot.
void BM_DecodeLZWFullTable(benchmark::State& state)
{
    std::string packed;
    std::uint32_t bits = 0;
    unsigned count = 0;
    const auto put = [&](unsigned code, unsigned width) {
        bits = (bits << width) | code;
        count += width;
        while (count >= 8) {
            count -= 8;
            packed += static_cast<char>((bits >> count) & 0xFF);
        }
        bits &= (1u << count) - 1;
    };
    for (int j = 0; j < 3839; ++j) {
        // j = 0 gives stored 256 and a 9-bit width; the width steps to 10 at j = 254 (stored 510),
        // 11 at j = 766, and 12 at j = 1790.
        const int stored = 258 + j - 2;
        put(65, 9u + (stored >= 510) + (stored >= 1022) + (stored >= 2046));
    }
    // Each of these 46,000 codes is 4095 written in 12 bits.
    for (int k = 0; k < 46000; ++k)
        put(4095, 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(TPDFLZWDecompressor().Decompress(packed, TPDFLZWParms{}));
}
// Iterations(1) runs the decode exactly once.
BENCHMARK(BM_DecodeLZWFullTable)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
