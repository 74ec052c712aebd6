// PNG image data: zlib's deflate at its default level against libdeflate's levels, on pages
// rendered at 150 dpi by the engine (a text page and a photo page from the corpus, else the
// sample), and in total over the first pages of the corpus files. The data is what the PNG
// writer compresses: rows of filter byte 0 and RGB. Counters: file_bytes (compressed size),
// ratio_to_zlib (compressed size over zlib's at its default level; at most 1 is required).
#include "raster/BitmapView.h"
#include "raster/PNGWriter.h"
#include "vintrel/facade/Vintrel.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int Resolution = 150;
constexpr int ZlibDefault = -1; // the level argument that stands for zlib at Z_DEFAULT_COMPRESSION

struct TPage
{
    std::string Name;
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels; // 0x00RRGGBB, as the render surface holds them
    std::string Filtered;              // what the PNG writer compresses

    vintrel::TBitmapView View() const
    {
        return {reinterpret_cast<const std::uint8_t*>(Pixels.data()),
                Width,
                Height,
                static_cast<std::ptrdiff_t>(Width) * 4,
                Resolution,
                Resolution};
    }
};

std::uint32_t ReadLE32(const std::string& data, std::size_t at)
{
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = value << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(k)]);
    return value;
}

// The page rendered as a 24-bit BMP by the engine, read back into surface pixels.
bool RenderPage(const std::string& file, int pageNumber, TPage& page)
{
    vintrel::TVintrel facade;
    facade.UsePassword("");
    if (facade.OpenFile(file) != 1 || pageNumber > facade.CountPages())
        return false;
    facade.SetMaxRasterArea(std::int64_t{24} << 20);
    std::string bmp;
    if (!facade.WritePageImage(Resolution, pageNumber, bmp, vintrel::TOutputFormat::BMP) ||
        bmp.size() < 54)
        return false;
    const std::uint32_t offset = ReadLE32(bmp, 10);
    const int width = static_cast<int>(ReadLE32(bmp, 18));
    const int height = static_cast<int>(ReadLE32(bmp, 22)); // positive: bottom-up rows
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 ||
        offset + stride * static_cast<std::size_t>(height) > bmp.size())
        return false;
    page.Name = std::filesystem::path(file).filename().string() + " p" + std::to_string(pageNumber);
    page.Width = width;
    page.Height = height;
    page.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    page.Filtered.clear();
    for (int y = 0; y < height; ++y) {
        const char* row = bmp.data() + offset + stride * static_cast<std::size_t>(height - 1 - y);
        page.Filtered += '\0';
        for (int x = 0; x < width; ++x) {
            const auto b = static_cast<unsigned char>(row[3 * x]);
            const auto g = static_cast<unsigned char>(row[3 * x + 1]);
            const auto r = static_cast<unsigned char>(row[3 * x + 2]);
            page.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)] = std::uint32_t{r} << 16 | g << 8 | b;
            page.Filtered += static_cast<char>(r);
            page.Filtered += static_cast<char>(g);
            page.Filtered += static_cast<char>(b);
        }
    }
    return true;
}

const std::string CorpusFolder = PAGELIGHT_CORPUS_DIR;

// 0: a page of text, 1: a page with a photo; the sample when the corpus is absent.
const TPage& TypicalPage(std::int64_t which)
{
    static const std::vector<TPage> pages = [] {
        const std::pair<const char*, int> choices[] = {
            {"format-corpus/govdocs1-error-pdfs__error_set_1__316267.pdf", 3},
            {"format-corpus/desktop-publishing__InDesign__Neddy_Flyer_HeatherRyan.pdf", 1}};
        std::vector<TPage> list(2);
        for (std::size_t k = 0; k < 2; ++k) {
            if (!RenderPage(CorpusFolder + "/" + choices[k].first, choices[k].second, list[k]))
                RenderPage(PAGELIGHT_SAMPLE_PDF, 1, list[k]);
        }
        return list;
    }();
    return pages[static_cast<std::size_t>(which)];
}

// The first two pages of the first 40 corpus files that open without a password and are not
// marked broken.
const std::vector<TPage>& CorpusPages()
{
    static const std::vector<TPage> pages = [] {
        std::vector<TPage> list;
        std::ifstream manifest(CorpusFolder + "/MANIFEST.tsv");
        std::string line;
        std::getline(manifest, line);
        int files = 0;
        while (files < 40 && std::getline(manifest, line)) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                fields.push_back(field);
            if (fields.size() < 6 || !fields[4].empty() ||
                fields[5].find("broken") != std::string::npos)
                continue;
            ++files;
            for (int p = 1; p <= 2; ++p) {
                TPage page;
                if (RenderPage(CorpusFolder + "/" + fields[0], p, page))
                    list.push_back(std::move(page));
            }
        }
        return list;
    }();
    return pages;
}

// Compresses data at a level (ZlibDefault: zlib) into a zlib stream; returns its size.
std::size_t Compress(const std::string& data, int level, std::string& out)
{
    if (level == ZlibDefault) {
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        out.resize(size);
        if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                      Z_DEFAULT_COMPRESSION) != Z_OK)
            return 0;
        return size;
    }
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> handle(
        libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    out.resize(libdeflate_zlib_compress_bound(handle.get(), data.size()));
    return libdeflate_zlib_compress(handle.get(), data.data(), data.size(), out.data(), out.size());
}

std::size_t ZlibSize(const std::string& data)
{
    static std::map<const std::string*, std::size_t> sizes;
    auto found = sizes.find(&data);
    if (found == sizes.end()) {
        std::string out;
        found = sizes.emplace(&data, Compress(data, ZlibDefault, out)).first;
    }
    return found->second;
}

// Arguments: page (0 text, 1 photo), level.
void BM_DeflatePage(benchmark::State& state)
{
    const TPage& page = TypicalPage(state.range(0));
    const int level = static_cast<int>(state.range(1));
    std::string out;
    std::size_t size = 0;
    for (auto _ : state) {
        size = Compress(page.Filtered, level, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(page.Name + (level == ZlibDefault ? " zlib" : " libdeflate"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(page.Filtered.size()));
    state.counters["file_bytes"] = static_cast<double>(size);
    state.counters["ratio_to_zlib"] =
        static_cast<double>(size) / static_cast<double>(ZlibSize(page.Filtered));
}
BENCHMARK(BM_DeflatePage)
    ->ArgsProduct({{0, 1}, {ZlibDefault, 1, 2, 3, 4, 5, 6, 9}})
    ->Unit(benchmark::kMillisecond);

// The whole writer (rows, CRCs and all) on the two pages.
void BM_PNGWriterPage(benchmark::State& state)
{
    const TPage& page = TypicalPage(state.range(0));
    std::size_t size = 0;
    for (auto _ : state) {
        vintrel::TPNGWriter writer(page.View());
        writer.SetResolution(Resolution);
        std::string file;
        writer.WriteTo(file);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetLabel(page.Name);
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PNGWriterPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// All corpus pages at one level: the total size and time that choose the writer's level.
void BM_DeflateCorpus(benchmark::State& state)
{
    const std::vector<TPage>& pages = CorpusPages();
    const int level = static_cast<int>(state.range(0));
    std::string out;
    std::size_t total = 0;
    std::size_t zlibTotal = 0;
    std::size_t larger = 0; // pages whose stream is larger than zlib's
    double worst = 0;       // the largest ratio of one page's stream to zlib's
    for (auto _ : state) {
        total = 0;
        zlibTotal = 0;
        larger = 0;
        worst = 0;
        for (const TPage& page : pages) {
            const std::size_t size = Compress(page.Filtered, level, out);
            total += size;
            state.PauseTiming();
            zlibTotal += ZlibSize(page.Filtered);
            larger += size > ZlibSize(page.Filtered) ? 1 : 0;
            worst = std::max(worst, static_cast<double>(size) /
                                        static_cast<double>(ZlibSize(page.Filtered)));
            state.ResumeTiming();
        }
    }
    state.SetLabel(std::to_string(pages.size()) + " pages");
    state.counters["total_bytes"] = static_cast<double>(total);
    state.counters["ratio_to_zlib"] = static_cast<double>(total) / static_cast<double>(zlibTotal);
    state.counters["pages_larger"] = static_cast<double>(larger);
    state.counters["worst_ratio"] = worst;
}
BENCHMARK(BM_DeflateCorpus)
    ->Arg(ZlibDefault)
    ->DenseRange(1, 6)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
