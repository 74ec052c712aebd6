// The machine-readable record of a conversion: JSON Lines, one object per page, one per file and
// one for the run, each line written and flushed as the job goes so that the record stays
// valid when the run is stopped.
#pragma once

#include "pagelight/core/ConversionJob.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace pagelight {

class TRunReport : public TConversionObserver
{
public:
    // `stream` stays open and owned by the caller; with `imageToStdout` the page's output is
    // reported as "-" rather than the temporary file it went through.
    TRunReport(std::FILE* stream, const std::vector<TConversionInput>& files, bool imageToStdout);

    void OnPageDone(const TPageReport& page) override;
    void OnFileDone(const TFileReport& file) override;
    void OnFinished(const TConversionSummary& summary) override;

    // False once a line could not be written.
    bool Good() const { return FGood; }

private:
    void WriteLine(const std::string& line);

    std::FILE* FStream;
    const std::vector<TConversionInput>& FFiles;
    bool FImageToStdout;
    bool FGood = true;
    std::chrono::steady_clock::time_point FStart;
};

// The status a conversion ends with: 0 every page written, 1 a failure, 130 stopped.
int ConvertExitStatus(const TConversionSummary& summary);

} // namespace pagelight
