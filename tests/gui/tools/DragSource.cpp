// A stand-in for a file manager in the desktop walk-through (docs/screenshots/walkthrough.sh):
// a small window that starts a real drag of the files it was given when the mouse is pressed
// on it and moved, so that the program under test receives them from the window system.
// Usage: pagelight-drag-source X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

class TDragSource : public QLabel
{
public:
    explicit TDragSource(QList<QUrl> urls) : FUrls(std::move(urls))
    {
        setText(QString("%1 PDF files\n(drag from here)").arg(FUrls.size()));
        setAlignment(Qt::AlignCenter);
        setStyleSheet("background: #fff7d6; border: 2px dashed #b08a00; font-size: 15px;");
        setWindowTitle("Files");
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { FPressed = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - FPressed).manhattanLength() <
                QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(FUrls);
        drag->setMimeData(mime);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("dropped: %s\n", done == Qt::CopyAction ? "accepted" : "refused");
        std::fflush(stdout);
        // The target reads the data after the drop; the source must live on to hand it over.
        QTimer::singleShot(10000, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> FUrls;
    QPoint FPressed;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: pagelight-drag-source X Y FILE...\n");
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 3; i < argc; ++i)
        urls << QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    TDragSource source(urls);
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 220, 110);
    source.show();
    return app.exec();
}
