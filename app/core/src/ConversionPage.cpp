// The steps of one conversion over the facade: the selection's temporary PDF, one page into one
// image file; and a page as a thumbnail, drawn the same way.
#include "BlankReferences.h"
#include "pagelight/core/ConversionJob.h"
#include "pagelight/core/Log.h"
#include "pagelight/core/PageChoice.h"
#include "pagelight/core/PdfFiles.h"

#include "vintrel/facade/Vintrel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagelight {

namespace fs = std::filesystem;

namespace {

using vintrel::TVintrel;

// The facade's JPEG quality until a job sets its own; the custom-size road renders with it.
constexpr int FacadeQuality = TVintrel::DefaultOutputQuality;

// Empty when a w x h point page fits a raster at dpi, else why not.
std::string CheckRaster(double w, double h, double dpi, std::int64_t maxArea)
{
    const std::int64_t limit = maxArea > 0 ? maxArea : TVintrel::DefaultMaxRasterArea;
    const TVintrel::TRasterSize size = TVintrel::RasterSize(w, h, dpi);
    const std::int64_t pw = size.Width;
    const std::int64_t ph = size.Height;
    // Each side is at most 2^40 here, so the product is only formed once both are small.
    if (pw > TVintrel::MaxRasterSide || ph > TVintrel::MaxRasterSide || pw * ph > limit)
        return "the image would be " + std::to_string(pw) + " x " + std::to_string(ph) +
               " pixels, more than the raster limit";
    return {};
}

std::string RenderFailure(const vintrel::TVintrel& facade)
{
    return facade.LastRenderMessage().empty() ? "no image produced" : facade.LastRenderMessage();
}

// The image of an empty w x h page, rendered in a facade of its own.
std::string MakeBlank(const TBlankKey& key)
{
    vintrel::TVintrel facade;
    facade.SetMaxRasterArea(key.MaxRasterArea);
    facade.SetResolutionFactor(key.Factor);
    facade.SetOutputQuality(key.Quality);
    std::string bytes;
    if (facade.ResizePage(key.Width, key.Height) == 1)
        facade.WritePageImage(key.Resolution, 1, bytes, key.Format);
    return bytes;
}

// Renders the page with the blank-image retry. A rendering equal to the blank reference is
// rendered once more (logged once by the caller); since an attempt equal to the previous one
// ends the retry and a deterministic renderer repeats itself, a page takes at most two renders.
// False with the reason when no image came out.
bool RenderWithRetry(vintrel::TVintrel& facade, int page, int resolution, TOutputFormat format,
                     const std::string& blank, std::string& bytes, TPageResult& result)
{
    bytes.clear();
    facade.WritePageImage(resolution, page, bytes, format);
    if (bytes.empty()) {
        result.Reason = RenderFailure(facade);
        return false;
    }
    if (bytes != blank)
        return true;
    result.Blank = true;
    std::string previous;
    previous.swap(bytes);
    facade.WritePageImage(resolution, page, bytes, format);
    if (bytes.empty()) {
        // The second attempt failed where the first drew: keep the first.
        bytes.swap(previous);
    }
    return true;
}

// Writes the bytes as `target` without ever replacing a file: into a new temporary file of the
// same folder, then renamed only when no file of the target's name exists.
std::string WriteImageFile(const fs::path& target, const std::string& bytes)
{
    fs::path part = target;
    part.replace_filename("." + target.filename().string() + ".part");
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::string("cannot create ") + part.string() + ": " + std::strerror(errno);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 &&
        ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without the flag: a hard link fails the same way on an existing name.
            error = ::link(part.c_str(), target.c_str()) == 0 ? 0 : errno;
            if (error == 0)
                ::unlink(part.c_str());
        }
    }
    if (error != 0) {
        ::unlink(part.c_str());
        if (error == EEXIST)
            return target.string() + " exists already and was not replaced";
        return std::string("cannot write ") + target.string() + ": " + std::strerror(error);
    }
    return {};
}

// Opens `file` on the facade with the password; false with the reason.
bool OpenSource(vintrel::TVintrel& facade, const fs::path& file, const std::string& password,
                std::string& reason)
{
    facade.UsePassword(password);
    const int opened = facade.OpenFile(file.string());
    if (opened == 1 && facade.LastFailure() == vintrel::FailurePasswordRejected) {
        // Opened without its key: every page would come out blank.
        reason = "the password was not accepted";
        return false;
    }
    if (opened == 1)
        return true;
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        reason = "the file does not exist or cannot be read";
    else if (opened == 2)
        reason = password.empty() ? "the file needs a password or its page tree is missing"
                                  : "the password was not accepted or the page tree is missing";
    else
        reason = "the file is damaged and cannot be read";
    return false;
}

// How far ShowPage got.
enum class TShown { Yes, NotOpened, NoPage, Stopped };

// Opens `file` with the password (decrypted) and makes page `page` the whole page as viewers
// show it: its crop box, turned by /Rotate, which flattening makes the whole page. A window of
// the media size centred on it instead would show what lies outside the crop box, shifted, and
// cut the sides of a page turned a quarter. The stop flag (may be none) is the facade's from
// here on.
TShown ShowPage(vintrel::TVintrel& facade, const fs::path& file, const std::string& password,
                int page, const std::atomic<bool>* stop)
{
    facade.UsePassword(password);
    if (facade.OpenFile(file.string()) != 1)
        return TShown::NotOpened;
    facade.StripEncryption();
    facade.SetStopFlag(stop);
    if (!facade.GoToPage(page))
        return TShown::NoPage;
    facade.FlattenPageGeometry(0);
    // Flattening a page of long content takes a while: a stop asked meanwhile ends here.
    if (stop != nullptr && *stop)
        return TShown::Stopped;
    return TShown::Yes;
}

} // namespace

double PointsPerUnit(int unit)
{
    switch (unit) {
    case UnitMillimeter:
        return 2.83;
    case UnitCentimeter:
        return 28.3;
    case UnitInch:
        return 72.0;
    default:
        return 1.0;
    }
}

TCustomSize CustomSizeFromUnits(int unit, double width, double height)
{
    TCustomSize size;
    size.Enabled = true;
    size.Unit = unit >= UnitPercent && unit <= UnitInch ? unit : UnitPixel;
    if (size.Unit == UnitPercent) {
        size.Factor = width / 100.0;
        return size;
    }
    const double factor = PointsPerUnit(size.Unit);
    auto points = [&](double value) {
        const double p = std::nearbyint(value * factor);
        // Beyond any page the dialog accepts; kept finite so later arithmetic stays defined.
        if (!std::isfinite(p) || p > 1e15 || p < -1e15)
            return std::int64_t{-1};
        return static_cast<std::int64_t>(p);
    };
    size.Width = points(width);
    size.Height = points(height);
    return size;
}

TCustomSize CustomSizeScaledTo(TScaleSide side, std::int64_t pixels)
{
    TCustomSize size;
    size.Enabled = true;
    size.Unit = UnitPercent;
    size.ScaleSide = side;
    size.ScalePixels = pixels;
    return size;
}

double ScaledFactor(const TCustomSize& size, double w, double h, int resolution)
{
    if (size.ScaleSide == ScaleNone || size.ScalePixels < 1 || resolution < 1)
        return size.Factor;
    const double width = w == 0 ? 1.0 : std::fabs(w);
    const double height = h == 0 ? 1.0 : std::fabs(h);
    const bool byWidth = size.ScaleSide == ScaleWidth ||
                         (size.ScaleSide == ScaleLongest && width >= height);
    const double extent = byWidth ? width : height;
    const auto target = size.ScalePixels;
    const double other = (byWidth ? height : width) * static_cast<double>(target) / extent;
    // The other side as the page's proportions give it, rounded up as the renderer does.
    const auto otherTarget = static_cast<std::int64_t>(std::ceil(other - 1e-9));
    double factor = static_cast<double>(target) * 72.0 / (extent * resolution);
    // The renderer rounds a side up once it is above a whole pixel: a factor a rounding error
    // too large would give one pixel more, so it is brought down to the first that does not.
    for (int i = 0; i < 64; ++i) {
        const TVintrel::TRasterSize raster = TVintrel::RasterSize(w, h, resolution * factor);
        const std::int64_t fixed = byWidth ? raster.Width : raster.Height;
        const std::int64_t follows = byWidth ? raster.Height : raster.Width;
        if (fixed <= target && follows <= std::max<std::int64_t>(otherTarget, 1))
            break;
        factor = std::nextafter(factor, 0.0);
    }
    return factor;
}

TPreparedSelection PrepareSelection(const fs::path& file, const fs::path& applicationFolder,
                                    const fs::path& outputFolder, const std::string& pageRange,
                                    const std::string& password, const fs::path& tempFile)
{
    (void)applicationFolder; // the temporary PDF is written without drawing anything
    TPreparedSelection result;
    vintrel::TVintrel facade;
    if (!OpenSource(facade, file, password, result.Reason))
        return result;
    const int count = facade.CountPages();
    if (pageRange != "All") {
        // A text that names no page keeps the whole document (the source stays current).
        const std::string choice = ExpandPageChoice(pageRange, count);
        facade.KeepPageSelection(choice);
        result.Pages = TVintrel::PageRangePages(choice, count);
    }
    if (result.Pages.empty()) {
        for (int page = 1; page <= count; ++page)
            result.Pages.push_back(page);
    }
    // Opening with the password decrypted the document; the copy is written in the clear, for
    // its owner only, into the job's private folder.
    facade.StripEncryption();
    facade.StripUsageRights();
    fs::path folder;
    try {
        folder = MakeUniqueFolder(FolderForFile(outputFolder / file.filename()));
    } catch (const fs::filesystem_error& e) {
        result.Reason = std::string("cannot create the output folder: ") + e.what();
        return result;
    }
    if (!facade.StoreFile(tempFile.string())) {
        result.Reason = "cannot write the temporary file " + tempFile.string();
        std::error_code error;
        fs::remove(tempFile, error);
        fs::remove(folder, error); // only when empty: it is the folder made just now
        return result;
    }
    // The folder it was written in is private; the file is too, wherever it is put.
    ::chmod(tempFile.c_str(), 0600);
    result.Folder = folder;
    result.TempFile = tempFile;
    result.Ok = true;
    return result;
}

TPageResult ConvertPage(int page, const fs::path& tempFile, const fs::path& outputFile,
                        const TConversionSettings& settings, TBlankReferences* blanks)
{
    TPageResult result;
    if (!IsValidResolution(settings.Resolution)) {
        result.Reason =
            "the resolution " + std::to_string(settings.Resolution) + " dpi is not valid";
        return result;
    }
    TBlankReferences own;
    TBlankReferences& references = blanks != nullptr ? *blanks : own;
    vintrel::TVintrel facade;
    switch (ShowPage(facade, tempFile, "", page, settings.Stop)) {
    case TShown::Yes:
        break;
    case TShown::NotOpened:
        result.Reason = "the temporary file no longer opens";
        return result;
    case TShown::NoPage:
        result.Reason = "the page is not in the temporary file";
        return result;
    case TShown::Stopped:
        result.Reason = "stopped";
        return result;
    }
    double w = facade.MediaWidth();
    double h = facade.MediaHeight();
    facade.SetMaxRasterArea(settings.MaxRasterArea);

    auto blankFor = [&](double bw, double bh, TOutputFormat format, int resolution, int quality,
                        double factor) {
        const TBlankKey key{bw, bh, format, resolution, quality, factor, settings.MaxRasterArea};
        return references.Get(key, [&] { return MakeBlank(key); });
    };

    std::string bytes;
    const TCustomSize& size = settings.CustomSize;
    if (size.Enabled && size.Unit != UnitPercent) {
        if (size.Width < 1 || size.Height < 1 || size.Width > MaxCustomSide ||
            size.Height > MaxCustomSide) {
            result.Reason = "the custom size " + std::to_string(size.Width) + " x " +
                            std::to_string(size.Height) + " points is not valid";
            return result;
        }
        const auto W = static_cast<double>(size.Width);
        const auto H = static_cast<double>(size.Height);
        // Both rasters are checked before the first render: the page at 72 dpi and the image.
        result.Reason = CheckRaster(w, h, 72, settings.MaxRasterArea);
        if (result.Reason.empty())
            result.Reason = CheckRaster(W, H, settings.Resolution, settings.MaxRasterArea);
        if (!result.Reason.empty())
            return result;
        // The page as a 72-dpi JPEG, drawn over a new page of the custom size in its place.
        const auto blank = blankFor(w, h, TOutputFormat::JPEG, 72, FacadeQuality, 1.0);
        if (!RenderWithRetry(facade, page, 72, TOutputFormat::JPEG, *blank, bytes, result))
            return result;
        facade.GoToPage(page);
        if (facade.ImportImage(bytes) == nullptr || facade.InsertBlankPages(page, 1) == 0 ||
            facade.RemovePages(page + 1, 1) == 0 || !facade.GoToPage(page) ||
            facade.ResizePage(W, H) == 0) {
            result.Reason = "the page could not be redrawn at the custom size";
            return result;
        }
        facade.SetCoordinateOrigin(vintrel::TVintrel::OriginTopLeft);
        facade.PaintImage(0, 0, W, H);
        w = W;
        h = H;
    }
    // The content is rendered straight from memory and never stored, so it is not merged or
    // compressed first (that would compress every page of the file for each page).
    const double factor =
        size.Enabled && size.Unit == UnitPercent ? ScaledFactor(size, w, h, settings.Resolution)
                                                 : 1.0;
    facade.SetResolutionFactor(factor);
    const int quality = settings.Format == TOutputFormat::JPEG ? settings.Quality : FacadeQuality;
    facade.SetOutputQuality(quality);
    const TVintrel::TRasterSize raster = TVintrel::RasterSize(w, h, settings.Resolution * factor);
    result.Width = raster.Width;
    result.Height = raster.Height;
    result.Reason = CheckRaster(w, h, settings.Resolution * factor, settings.MaxRasterArea);
    if (!result.Reason.empty())
        return result;
    const auto blank =
        blankFor(w, h, settings.Format, settings.Resolution, std::clamp(quality, 1, 100), factor);
    if (!RenderWithRetry(facade, page, settings.Resolution, settings.Format, *blank, bytes, result))
        return result;
    result.Note = facade.LastRenderMessage();
    result.Reason = WriteImageFile(outputFile, bytes);
    result.Written = result.Reason.empty();
    if (result.Written)
        result.Bytes = static_cast<std::int64_t>(bytes.size());
    return result;
}

std::string RenderThumbnailPage(int page, const std::string& file, const std::string& password,
                                const std::atomic<bool>& stop)
{
    vintrel::TVintrel facade;
    if (ShowPage(facade, file, password, page, &stop) != TShown::Yes)
        return {};
    TBlankKey key;
    key.Width = facade.MediaWidth();
    key.Height = facade.MediaHeight();
    key.Format = TOutputFormat::JPEG;
    key.Resolution = 72;
    key.Quality = FacadeQuality;
    const std::string blank = MakeBlank(key);
    std::string bytes;
    TPageResult result;
    if (!RenderWithRetry(facade, page, 72, TOutputFormat::JPEG, blank, bytes, result))
        return {};
    if (result.Blank)
        LogInfo("page " + std::to_string(page) + " is blank image");
    return bytes;
}

} // namespace pagelight
