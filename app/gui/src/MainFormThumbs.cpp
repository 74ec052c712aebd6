// Thumbnails of the clicked file, made by a worker and shown as each page is ready.
#include "MainForm.h"

#include "pagelight/core/PdfFiles.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QTableWidget>

namespace pagelight {

namespace {

constexpr int ThumbHeight = 120;
// A very wide page would make one thumbnail fill the view; it is scaled to fit this width.
constexpr int ThumbMaxWidth = 160;

// The page's picture scaled to the thumbnail height, on white (done on the worker).
QImage ThumbnailImage(const std::string& jpeg)
{
    QImage page;
    if (!jpeg.empty())
        page.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()),
                          static_cast<int>(jpeg.size()), "JPG");
    QImage scaled = page.isNull() ? QImage()
                                  : page.scaled(ThumbMaxWidth, ThumbHeight, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation);
    const int width = scaled.isNull() ? ThumbHeight * 3 / 4 : scaled.width();
    QImage thumb(width, ThumbHeight, QImage::Format_RGB32);
    thumb.fill(Qt::white);
    QPainter painter(&thumb);
    if (!scaled.isNull())
        painter.drawImage((width - scaled.width()) / 2, (ThumbHeight - scaled.height()) / 2,
                          scaled);
    painter.setPen(QColor("#c9d1e0"));
    painter.drawRect(0, 0, width - 1, ThumbHeight - 1);
    return thumb;
}

} // namespace

void TThumbHandlerThread::operator()(TWorkerState& st)
{
    for (int i = 0; i < PageCount; ++i) {
        if (st.Stop)
            return;
        const std::string jpeg =
            RenderThumbnailPage(i + 1, FileName.toStdString(), Password.toStdString(), st.Stop);
        if (st.Stop)
            return;
        const QImage thumb = ThumbnailImage(jpeg);
        // Not waited for: the display step checks the stop flag on the interface thread, so a
        // stopped worker's pages never reach the view, and the interface never waits on us.
        QPointer<TMainForm> owner = Owner;
        TWorkerStatePtr state = State;
        const int pages = PageCount;
        QMetaObject::invokeMethod(
            qApp,
            [owner, state, i, thumb, pages] {
                if (owner && !state->Stop)
                    owner->ShowThumbnail(i, thumb, pages);
            },
            Qt::QueuedConnection);
    }
}

void TMainForm::StartThumbnails(int row)
{
    StopThumbnails();
    mv_display->clear();
    const TFileRow file = Row(row);
    FThumbFile = file.FullName;
    lb_display->clear();
    TThumbHandlerThread worker;
    worker.FileName = file.FullName;
    worker.Password = file.Password;
    worker.PageCount = file.Pages;
    worker.Owner = this;
    worker.State = std::make_shared<TWorkerState>();
    FThumbState = worker.State;
    StartWorker(std::move(worker), "Thumbnail", FThumbState);
}

void TMainForm::StopThumbnails()
{
    if (FThumbState)
        FThumbState->Stop = true;
}

void TMainForm::ShowThumbnail(int index, const QImage& image, int pageCount)
{
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(image)),
                                     QStringLiteral("Page%1").arg(index + 1));
    item->setData(Qt::UserRole, index + 1);
    item->setSizeHint(QSize(ThumbMaxWidth + 8, ThumbHeight + 28));
    mv_display->addItem(item);
    lb_display->setText(
        QStringLiteral("Generating thumbnails %1/%2").arg(index + 1).arg(pageCount));
}

void TMainForm::ProgressShown()
{
    if (FThumbState && FThumbState->Running && !FThumbState->Stop) {
        StopThumbnails();
        lb_display->setText(tr("Generate Cancelled"));
        // A later click on the same row makes its thumbnails again.
        FThumbFile.clear();
    }
}

} // namespace pagelight
