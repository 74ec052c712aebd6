// What the front ends ask of a PDF file outside a conversion: whether it opens, its page count
// and first page size, a page drawn as a thumbnail. Each call reads the file anew in a facade
// of its own, so any thread may ask; the desktop program asks on its workers only.
#pragma once

#include <atomic>
#include <string>

namespace pagelight {

// 0 when the file's facts read with the password; otherwise the facade's failure: 401 missing
// or unreadable, 404 password not accepted, 409 damaged.
int ProbeFile(const std::string& file, const std::string& password);

struct TFileOutline
{
    int Pages = 0;
    // Media size of page 1 in points.
    double FirstWidth = 0;
    double FirstHeight = 0;
};

// The page count and page 1's media size of a file, from one open with the password; all 0 when
// it does not open or its password is not accepted.
TFileOutline ReadFileOutline(const std::string& file, const std::string& password);

// Page count of a file whose facts read (ProbeFile) and that opens with the password, else 0.
int GetPageCount(const std::string& file, const std::string& password);

// Page `page` as a conversion shows it (its crop box turned by /Rotate) as a 72-dpi JPEG of the
// engine's default quality; a render equal to the blank page of its size is made once more
// (logged once), unless `stop` was set meanwhile. Setting `stop` also ends a render in
// progress. Empty when the file does not open or no image came out.
std::string RenderThumbnailPage(int page, const std::string& file, const std::string& password,
                                const std::atomic<bool>& stop);

} // namespace pagelight
