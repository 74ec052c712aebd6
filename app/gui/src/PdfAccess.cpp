#include "PdfAccess.h"

#include "pagelight/core/Log.h"

#include "vintrel/facade/Vintrel.h"

#include <QByteArray>

namespace pagelight {

namespace {

std::string Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

int ProbeFile(const QString& fileName, const QString& password)
{
    vintrel::TVintrel facade;
    const vintrel::TFileFacts* facts = facade.ReadFileFacts(Utf8(fileName), Utf8(password));
    if (facts) {
        facade.ReleaseFileFacts(facts);
        return 0;
    }
    const int failure = facade.LastFailure();
    return failure != 0 ? failure : 409;
}

void GetFirstPageSize(const QString& fileName, const QString& password, double& width,
                      double& height)
{
    width = height = 0;
    vintrel::TVintrel facade;
    facade.UsePassword(Utf8(password));
    if (facade.OpenFile(Utf8(fileName)) == 1 && facade.GoToPage(1)) {
        width = facade.MediaWidth();
        height = facade.MediaHeight();
    }
}

int GetPageCountAndSize(const QString& fileName, const QString& password, double& firstWidth,
                        double& firstHeight)
{
    firstWidth = firstHeight = 0;
    if (ProbeFile(fileName, password) != 0)
        return 0;
    vintrel::TVintrel facade;
    facade.UsePassword(Utf8(password));
    if (facade.OpenFile(Utf8(fileName)) != 1)
        return 0;
    const int pages = facade.CountPages();
    if (pages > 0)
        GetFirstPageSize(fileName, password, firstWidth, firstHeight);
    return pages;
}

std::string RenderThumbnailPage(int page, const QString& fileName, const QString& password,
                                const std::atomic<bool>& stop)
{
    vintrel::TVintrel facade;
    facade.UsePassword(Utf8(password));
    facade.OpenFile(Utf8(fileName));
    facade.StripEncryption();
    facade.GoToPage(page);
    // As the conversion writes it: the crop box turned by /Rotate, which flattening makes the
    // whole page (a window of the unturned media size cut a turned page's sides).
    facade.FlattenPageGeometry(0);
    const double w = facade.MediaWidth();
    const double h = facade.MediaHeight();

    std::string stream;
    facade.AppendBlankPage();
    facade.ResizePage(w, h);
    facade.WritePageImage(72, facade.CurrentPage(), stream, 1);
    const std::string blank = stream;
    facade.GoToPage(page);
    stream.clear();
    facade.WritePageImage(72, page, stream, 1);
    // A render equal to the blank page is tried once more (as a conversion does); the renderer
    // is deterministic, so further attempts could only repeat it.
    if (!stop && !stream.empty() && stream == blank) {
        LogInfo("page " + std::to_string(page) + " is blank image");
        std::string again;
        facade.WritePageImage(72, page, again, 1);
        if (!again.empty())
            stream.swap(again);
    }
    return stream;
}

} // namespace pagelight
