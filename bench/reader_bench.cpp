// Object parsing and whole-file loading throughput.
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageTree.h"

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
    std::string text = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents [";
    for (int i = 0; i < 20; ++i)
        text += std::to_string(100 + i) + " 0 R ";
    text += "] /Resources << /Font << /F1 7 0 R /F2 8 0 R >> /ProcSet [/PDF /Text] >> "
            "/Widths [";
    for (int i = 0; i < 200; ++i)
        text += std::to_string(250 + i % 300) + ".5 ";
    text += "] /Title (A \\(literal\\) string\\n) /ID <0123456789ABCDEF0123456789ABCDEF> >>";
    return text;
}

void BM_ParseObject(benchmark::State& state)
{
    const std::string text = ObjectText();
    for (auto _ : state) {
        TPDFStructure store;
        benchmark::DoNotOptimize(store.ParseObject(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseObject);

// A file of n pages, each with its own content stream, in a classic table.
std::string SyntheticFile(int pages)
{
    std::string file = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto add = [&](const std::string& body) {
        offsets.push_back(file.size());
        file += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    add("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pages; ++i) {
        add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
            std::to_string(4 + 2 * i) + " 0 R >>");
        const std::string content = "0 0 m 100 100 l S BT /F1 12 Tf (page) Tj ET";
        add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "\nendstream");
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t offset : offsets) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file += entry;
    }
    file += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

void LoadEverything(benchmark::State& state, const std::string& bytes)
{
    for (auto _ : state) {
        TPDFDocument doc;
        if (!doc.OpenFromString(bytes)) {
            state.SkipWithError("file does not open");
            return;
        }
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
    LoadEverything(state, SyntheticFile(2000));
}
BENCHMARK(BM_LoadSyntheticFile)->Unit(benchmark::kMillisecond);

// The largest real file of the shared corpus, when it is present.
void BM_LoadCorpusFile(benchmark::State& state)
{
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

} // namespace
