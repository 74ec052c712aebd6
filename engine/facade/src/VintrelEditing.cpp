// Page preparation on the facade: boxes, page size, blank pages, page removal, content merging
// and packing, and flattening a page's rotation and crop offset into its content.
#include "VintrelImpl.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vintrel {

namespace {

constexpr const char* BoxNames[5] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// At most four decimals, no trailing zeros: 12.5, 10, -20.
void AppendDecimal(std::string& out, double value)
{
    // Non-finite values are written as 0; to_chars gives four fixed decimals, so 12.5 becomes
    // 12.5000 before trimming, and a conversion error leaves the view empty, which ends as 0.
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string_view text(buffer, r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buffer)
                                                      : 0);
    // Trailing zeros are cut only after a decimal point, so 10.0000 becomes 10 while the zeros of
    // the integer part stay.
    if (text.find('.') != std::string_view::npos) {
        while (!text.empty() && text.back() == '0')
            text.remove_suffix(1);
        if (!text.empty() && text.back() == '.')
            text.remove_suffix(1);
    }
    // A tiny negative such as -0.00001 prints as -0.0000, trims to -0 and is written as 0.
    if (text.empty() || text == "-0")
        text = "0";
    out += text;
}

// Writes each number followed by a space and ends with the cm operator: {1, 0, 0, 1, -36, -72}
// gives "1 0 0 1 -36 -72 cm".
std::string MatrixText(std::initializer_list<double> numbers)
{
    std::string out;
    for (double number : numbers) {
        AppendDecimal(out, number);
        out += ' ';
    }
    out += "cm";
    return out;
}

// The page's /Rotate reduced to 0, 90, 180 or 270 as the renderer reads it (whole quarter
// turns toward zero, negative angles counted from 360).
int QuarterTurns(int angle)
{
    // Integer division truncates toward zero: 100 gives 90, 450 gives 90, -90 gives quarters -1
    // and so 270, and -180 gives 180.
    const int quarters = (angle / 90) % 4;
    return ((quarters + 4) % 4) * 90;
}

} // namespace

// Only mode 0 is handled, and render caches are dropped even when the mode is refused. The crop
// box, clipped to the media box, becomes the whole page: /Rotate is set to 0, all five boxes are
// reset to start at the origin, the content is wrapped in a matrix that shifts and turns it, and
// annotation rectangles and /MK /R values are moved to match.
bool TVintrel::FlattenPageGeometry(int mode)
{
    FImpl->ForgetRenderCaches();
    if (mode != 0)
        return false;
    return FacadeBoundary(false, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        TPDFDocument& document = FImpl->Document();
        TPDFDictionary* page = pages.CurrentPageDictionary;
        if (page == nullptr)
            return false;
        // User-space values, whatever the coordinate origin: the matrices work in user space.
        double left = pages.BoxMeasure("CropBox", 0);
        double width = pages.BoxMeasure("CropBox", 2);
        double height = pages.BoxMeasure("CropBox", 3);
        double bottom = pages.BoxMeasure("CropBox", 5);
        {
            // A crop box reaching past the media box is cut to it (ISO 32000-1 14.11.2), as
            // the page is shown; one that misses it entirely is kept as it is.
            const double mediaLeft = pages.BoxMeasure("MediaBox", 0);
            const double mediaBottom = pages.BoxMeasure("MediaBox", 5);
            const double x0 = std::max(left, mediaLeft);
            const double y0 = std::max(bottom, mediaBottom);
            const double x1 = std::min(left + width, mediaLeft + pages.BoxMeasure("MediaBox", 2));
            const double y1 =
                std::min(bottom + height, mediaBottom + pages.BoxMeasure("MediaBox", 3));
            // With media 0 0 612 792 and a crop at left -10, bottom -10, sized 100 by 100, the
            // overlap gives left 0, bottom 0, width 90, height 90.
            if (x1 > x0 && y1 > y0) {
                left = x0;
                bottom = y0;
                width = x1 - x0;
                height = y1 - y0;
            }
        }
        const int angle = QuarterTurns(pages.CurrentPageRotation());
        const bool turned = angle == 90 || angle == 270;
        // A quarter or three-quarter turn swaps the sides: a 612 by 792 crop on a page turned 90
        // degrees becomes 792 wide and 612 high.
        const double newWidth = turned ? height : width;
        const double newHeight = turned ? width : height;
        page->SetValue("Rotate", document.Store.NewNumber(0));
        for (const char* box : BoxNames)
            pages.SetBox(box, 0, newHeight, newWidth, newHeight);

        const std::string shift = MatrixText({1, 0, 0, 1, -left, -bottom});
        std::string prefix;
        // The turn matrix is written before the shift, so in cm order the shift applies to points
        // first and the turn second; for 90 degrees a shifted point x, y becomes y, width - x, as
        // the map lambda below repeats.
        switch (angle) {
        case 90:
            prefix = MatrixText({0, -1, 1, 0, 0, width}) + " " + shift;
            break;
        case 180:
            prefix = MatrixText({-1, 0, 0, -1, width, height}) + " " + shift;
            break;
        case 270:
            prefix = MatrixText({0, 1, -1, 0, height, 0}) + " " + shift;
            break;
        default:
            prefix = shift;
        }
        // The content is merged before it is read so the prefix and the q/Q pair wrap all of it.
        MergePageContent();
        const std::string content = pages.DrawingStreamText();
        std::string flattened;
        flattened.reserve(content.size() + prefix.size() + 8);
        // The q ... Q pair confines the added matrix to the old content, so anything appended to
        // the page later is drawn in plain page space.
        flattened += "q ";
        flattened += prefix;
        flattened += ' ';
        flattened += content;
        flattened += " Q ";
        ReplacePageContent(flattened);

        // Applies to one point the same shift and turn as the content prefix, so annotations stay
        // over what they cover; on a 90-degree page of width 612, the point 612, 0 maps to 0, 0.
        auto map = [&](double x, double y, double& outX, double& outY) {
            x -= left;
            y -= bottom;
            switch (angle) {
            case 90:
                outX = y;
                outY = width - x;
                break;
            case 180:
                outX = width - x;
                outY = height - y;
                break;
            case 270:
                outX = height - y;
                outY = x;
                break;
            default:
                outX = x;
                outY = y;
            }
        };
        TPDFArray* annots = page->GetArray("Annots");
        for (int i = 0; annots != nullptr && i < annots->Count(); ++i) {
            TPDFObject* item = annots->ItemResolved(i);
            TPDFDictionary* annot = item != nullptr ? item->AsDictionary() : nullptr;
            if (annot == nullptr)
                continue;
            TPDFArray* rect = annot->GetArray("Rect");
            // Rectangles that are not four numbers are left as they are; each corner is mapped on
            // its own and the results are not reordered.
            if (rect != nullptr && rect->Count() == 4) {
                bool numeric = true;
                double v[4];
                for (int k = 0; k < 4; ++k) {
                    TPDFObject* n = rect->ItemResolved(k);
                    numeric = numeric && n != nullptr && n->AsNumeric() != nullptr;
                    v[k] = numeric ? n->AsNumeric()->Value : 0;
                }
                if (numeric) {
                    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                    map(v[0], v[1], x1, y1);
                    map(v[2], v[3], x2, y2);
                    annot->SetValue("Rect", document.Store.NewRealArray({x1, y1, x2, y2}));
                }
            }
        }
        // A second pass lowers each widget's /MK /R by the page's turn, so a field marked 90 on a
        // 90-degree page reads 0 afterwards.
        for (int i = 0; annots != nullptr && i < annots->Count(); ++i) {
            TPDFObject* item = annots->ItemResolved(i);
            TPDFDictionary* annot = item != nullptr ? item->AsDictionary() : nullptr;
            TPDFDictionary* mk = annot != nullptr ? annot->GetDictionary("MK") : nullptr;
            TPDFObject* r = mk != nullptr ? mk->GetValue("R", true) : nullptr;
            if (r != nullptr && r->AsNumeric() != nullptr)
                r->AsNumeric()->Value -= angle;
        }
        return true;
    });
}

// The top-left corner goes through ToUserX and ToUserY and the size is divided by UnitFactor,
// turning facade units back into user space.
int TVintrel::SetCropRect(double left, double top, double width, double height)
{
    FImpl->ForgetRenderCaches();
    return FacadeBoundary(0, [&] {
        const double unit = FImpl->CurrentSlot().UnitFactor;
        FImpl->Pages().SetCropBox(FImpl->ToUserX(left), FImpl->ToUserY(top), width / unit,
                                  height / unit);
        return 1;
    });
}

int TVintrel::AssignPageBox(int boxIndex, double left, double top, double width, double height)
{
    FImpl->ForgetRenderCaches();
    if (boxIndex < BoxMedia || boxIndex > BoxArt)
        return 0;
    return FacadeBoundary(0, [&] {
        const double unit = FImpl->CurrentSlot().UnitFactor;
        FImpl->Pages().SetBox(BoxNames[boxIndex - 1], FImpl->ToUserX(left), FImpl->ToUserY(top),
                              width / unit, height / unit);
        return 1;
    });
}

int TVintrel::AppendBlankPage()
{
    FImpl->ForgetRenderCaches();
    return FacadeBoundary(0, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        const int before = pages.GetPageTotal();
        // The new page copies the current page's media size; the result is the new page count, or
        // 0 if the count did not grow by exactly one.
        pages.InsertBlankPages(before + 1, 1, pages.MediaBoxWidth(), pages.MediaBoxHeight());
        const int after = pages.GetPageTotal();
        return after == before + 1 ? after : 0;
    });
}

int TVintrel::ResizePage(double width, double height)
{
    FImpl->ForgetRenderCaches();
    return FacadeBoundary(0, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        if (pages.CurrentPageDictionary == nullptr)
            return 0;
        const double unit = FImpl->CurrentSlot().UnitFactor;
        width /= unit;
        height /= unit;
        const double oldWidth = pages.MediaBoxWidth();
        const double oldHeight = pages.MediaBoxHeight();
        pages.SetMediaWidth(width);
        pages.SetMediaHeight(height);
        // Success needs an exact read-back of both sizes, otherwise the old sizes are put back and
        // 0 is returned; with UnitFactor 2, asking for 1224 by 1584 stores 612 by 792.
        if (pages.MediaBoxWidth() == width && pages.MediaBoxHeight() == height)
            return 1;
        pages.SetMediaWidth(oldWidth);
        pages.SetMediaHeight(oldHeight);
        return 0;
    });
}

int TVintrel::InsertBlankPages(int position, int count)
{
    FImpl->ForgetRenderCaches();
    // A bound on what one call may add: nobody inserts ten thousand blank pages by hand.
    if (count < 1 || count > 9999)
        return 0;
    return FacadeBoundary(0, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        const int before = pages.GetPageTotal();
        pages.InsertBlankPages(position, count, pages.MediaBoxWidth(), pages.MediaBoxHeight());
        const int after = pages.GetPageTotal();
        return after == before + count ? after : 0;
    });
}

int TVintrel::RemovePages(int firstPage, int count)
{
    FImpl->ForgetRenderCaches();
    return FacadeBoundary(0, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        const int total = pages.GetPageTotal();
        if (count <= 0 || firstPage < 1 || firstPage > total)
            return 0;
        // The run is clipped to the pages that exist and one page always stays: with 10 pages,
        // first 8 and count 5 removes 3, and first 1 with count 10 removes 9.
        count = std::min(count, total - firstPage + 1);
        if (count >= total)
            count = total - 1; // the document keeps its last page
        pages.CutPageRun(firstPage, count);
        pages.ClearPageCache();
        // Page 1 is selected afterwards because the page that was current may have been cut.
        pages.MakeCurrentPage(1);
        const int remaining = pages.GetPageTotal();
        return total - remaining == count ? remaining : 0;
    });
}

bool TVintrel::MergePageContent()
{
    FImpl->ForgetRenderCaches();
    return FacadeBoundary(false, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        const bool merged = pages.MergeContent();
        // The current page is selected again so later calls see the merged content.
        pages.MakeCurrentPage(pages.CurrentPageNumber);
        return merged;
    });
}

int TVintrel::PackAllContent()
{
    FImpl->ForgetRenderCaches();
    TPDFPageTree& pages = FImpl->Pages();
    // The selected page number is saved before packing and restored in a separate FacadeBoundary
    // call; the function returns 1 whatever either step does.
    const int selected = pages.CurrentPageNumber;
    FacadeBoundary(0, [&] {
        FImpl->Document().PackContent();
        return 1;
    });
    FacadeBoundary(0, [&] {
        pages.MakeCurrentPage(selected);
        return 1;
    });
    return 1;
}

std::string TVintrel::ReadPageContent()
{
    return FacadeBoundary(std::string(), [&] { return FImpl->Pages().DrawingStreamText(); });
}

int TVintrel::ReplacePageContent(std::string_view text)
{
    FImpl->ForgetRenderCaches();
    return FacadeBoundary(0, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        pages.SetDrawingStreamText(text);
        // The painter is loaded with the same text so its buffer matches the stored stream.
        pages.Painter.Load(text);
        return 1;
    });
}

} // namespace vintrel
