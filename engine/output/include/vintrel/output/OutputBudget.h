// The size budget of a vector page (EPS, EMF, WMF). A raster's memory is fixed by its pixels;
// a vector file grows with every shape drawn, and a few kilobytes of nested forms or Type 3
// glyphs draw hundreds of millions of shapes. Past its budget a page fails with a reason
// instead of writing a file no reader can open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vintrel {

// Records of a metafile (header and end record included) or lines of an EPS file, and bytes of
// the whole file. A full-page colour scan at 600 dpi takes 100 MB of EMF; the heaviest vector
// pages of the corpus take under a tenth of the records.
inline constexpr std::uint64_t DefaultMaxOutputRecords = std::uint64_t{4} << 20;
inline constexpr std::uint64_t DefaultMaxOutputBytes = std::uint64_t{256} << 20;

struct TPDFOutputBudget
{
    std::uint64_t Records = DefaultMaxOutputRecords;
    std::uint64_t Bytes = DefaultMaxOutputBytes;
};

// What a writer has spent of its budget. Once a file would pass it the meter stays spent: the
// writer then drops what it is given (the page fails anyway) and the interpreter, which polls
// the canvas, ends the page.
class TPDFOutputMeter
{
public:
    void SetBudget(const TPDFOutputBudget& budget) noexcept { FBudget = budget; }
    const TPDFOutputBudget& Budget() const noexcept { return FBudget; }
    // Whether a file of `records` and `bytes` fits; false spends the meter for good.
    bool Fits(std::uint64_t records, std::uint64_t bytes) noexcept
    {
        if (FSpent)
            return false;
        if (records > FBudget.Records)
            FSpent = SpentRecords;
        else if (bytes > FBudget.Bytes)
            FSpent = SpentBytes;
        return FSpent == 0;
    }
    bool Spent() const noexcept { return FSpent != 0; }
    // For a new file under the same budget.
    void Restart() noexcept { FSpent = 0; }
    // The page's failure reason, naming the format ("EMF") and the limit passed.
    std::string Message(std::string_view format) const
    {
        const bool records = FSpent == SpentRecords;
        return "the page needs more than " +
               std::to_string(records ? FBudget.Records : FBudget.Bytes) +
               (records ? (format == "EPS" ? " lines" : " records") : std::string(" bytes")) +
               " of " + std::string(format) + " output (the vector output budget)";
    }

private:
    static constexpr int SpentRecords = 1;
    static constexpr int SpentBytes = 2;
    TPDFOutputBudget FBudget;
    int FSpent = 0;
};

} // namespace vintrel
