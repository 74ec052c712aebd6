// The conversion road's own cost against a whole job: the selection's temporary PDF (open, keep
// pages, write), each page's fresh open with its geometry baked, and whole pages converted.
// Files: PAGELIGHT_JOB_FILES (":"-separated), else the bundled sample.
//
//   PAGELIGHT_JOB_FILES=a.pdf:b.pdf taskset -c 0 build/release/bench/job_bench
#include "pagelight/core/ConversionJob.h"
#include "pagelight/core/PdfFiles.h"
#include "vintrel/facade/Vintrel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pagelight;

std::vector<std::string> Files()
{
    std::vector<std::string> files;
    const char* list = std::getenv("PAGELIGHT_JOB_FILES");
    std::string text = list != nullptr ? list : PAGELIGHT_SAMPLE_PDF;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        if (end > start)
            files.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return files;
}

fs::path Scratch()
{
    const fs::path folder = fs::temp_directory_path() / "pagelight-job-bench";
    fs::create_directories(folder);
    return folder;
}

// The temporary PDF of every file (all pages), removed again.
void BM_TemporaryPDF(benchmark::State& state)
{
    const auto files = Files();
    const fs::path scratch = Scratch();
    for (auto _ : state) {
        for (const auto& file : files) {
            const TPreparedSelection prepared =
                PrepareSelection(file, {}, scratch, "All", "", scratch / "selection.pdf");
            benchmark::DoNotOptimize(GetPageCount(prepared.TempFile.string(), ""));
            fs::remove(prepared.TempFile);
            fs::remove_all(prepared.Folder);
        }
    }
}
BENCHMARK(BM_TemporaryPDF)->Unit(benchmark::kMillisecond);

// Each page's open of the temporary file with its rotation and crop baked, as ConvertPage does
// before it renders.
void BM_PageOpenAndFlatten(benchmark::State& state)
{
    const auto files = Files();
    const fs::path scratch = Scratch();
    std::vector<std::pair<fs::path, int>> temps;
    for (const auto& file : files) {
        const fs::path temp = scratch / ("selection" + std::to_string(temps.size()) + ".pdf");
        const TPreparedSelection prepared = PrepareSelection(file, {}, scratch, "All", "", temp);
        temps.emplace_back(prepared.TempFile, GetPageCount(prepared.TempFile.string(), ""));
        fs::remove_all(prepared.Folder);
    }
    for (auto _ : state) {
        for (const auto& [temp, count] : temps) {
            for (int page = 1; page <= count; ++page) {
                vintrel::TVintrel facade;
                facade.OpenFile(temp.string());
                facade.GoToPage(page);
                const double w = facade.MediaWidth();
                const double h = facade.MediaHeight();
                facade.FlattenPageGeometry(0);
                facade.SetCropRect((facade.MediaWidth() - w) / 2,
                                   facade.MediaHeight() - (facade.MediaHeight() - h) / 2, w, h);
            }
        }
    }
    for (const auto& [temp, count] : temps)
        fs::remove(temp);
}
BENCHMARK(BM_PageOpenAndFlatten)->Unit(benchmark::kMillisecond);

// The whole job, one thread, 150 dpi (format 5 PNG, 1 JPEG).
void BM_WholeJob(benchmark::State& state)
{
    const auto files = Files();
    const fs::path scratch = Scratch();
    std::vector<TConversionInput> inputs;
    for (const auto& file : files)
        inputs.push_back({file, "", "All"});
    TConversionSettings settings;
    settings.Format = static_cast<TOutputFormat>(state.range(0));
    settings.Resolution = 150;
    std::int64_t pages = 0;
    for (auto _ : state) {
        TConversionJob job(inputs, std::vector<fs::path>(inputs.size(), scratch), settings,
                           nullptr);
        pages += job.Run().PagesWritten;
        for (const auto& folder : job.OutputFolders())
            fs::remove_all(folder);
    }
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeJob)->Arg(5)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
