// Inflate with a PNG predictor (the path of every cross-reference stream and most images), and
// LZW decoding.
#include "vintrel/reader/Filters.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

using namespace vintrel;

namespace {

constexpr std::int32_t Columns = 1200;
constexpr std::int32_t Rows = 800;

// An RGB picture with smooth gradients and some noise, stored with PNG tags cycling 0..4.
std::string PredictedRows()
{
    std::mt19937 rng(7);
    std::string rows;
    rows.reserve(static_cast<std::size_t>(Rows) * (Columns * 3 + 1));
    for (std::int32_t y = 0; y < Rows; ++y) {
        rows += static_cast<char>(y % 5);
        for (std::int32_t x = 0; x < Columns * 3; ++x)
            rows += static_cast<char>((x / 3 + y + static_cast<std::int32_t>(rng() % 4)) & 0xFF);
    }
    return rows;
}

void BM_InflateWithPredictor(benchmark::State& state)
{
    const std::string packed = DeflateData(PredictedRows());
    const TPDFFlateParms parms{15, 3, 8, Columns};
    for (auto _ : state)
        benchmark::DoNotOptimize(InflateWithPredictor(packed, parms));
    state.SetBytesProcessed(state.iterations() * std::int64_t{Rows} * Columns * 3);
}
BENCHMARK(BM_InflateWithPredictor);

void BM_InflateHighRatio(benchmark::State& state)
{
    const std::string packed = DeflateData(std::string(64 << 20, '\0'), 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(InflateData(packed));
    state.SetBytesProcessed(state.iterations() * (std::int64_t{64} << 20));
}
BENCHMARK(BM_InflateHighRatio);

// A hand-made LZW stream: one code per literal byte keeps the encoder trivial; the decoder does
// the same table work either way.
void BM_LZWDecode(benchmark::State& state)
{
    std::string packed;
    std::uint32_t bits = 0;
    int count = 0;
    unsigned width = 9;
    unsigned next = 258;
    const auto put = [&](unsigned code) {
        for (unsigned k = width; k-- > 0;) {
            bits = (bits << 1) | ((code >> k) & 1);
            if (++count == 8) {
                packed += static_cast<char>(bits);
                bits = 0;
                count = 0;
            }
        }
    };
    std::mt19937 rng(3);
    put(256);
    for (int i = 0; i < 2000000; ++i) {
        put(static_cast<unsigned>(rng() % 16));
        if (++next >= (1u << width) && width < 12)
            ++width;
        if (next == 4093) {
            put(256);
            width = 9;
            next = 258;
        }
    }
    put(257);
    if (count != 0)
        packed += static_cast<char>(bits << (8 - count));
    for (auto _ : state)
        benchmark::DoNotOptimize(TPDFLZWDecompressor().Decompress(packed, TPDFLZWParms{}));
}
BENCHMARK(BM_LZWDecode);

} // namespace
