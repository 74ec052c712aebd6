/*
 * Builds the frameless look shared by the program's windows. It finds the skin folder, loads the
 * nine frame pictures, and provides the drawn title strip and the dialog base that paints them.
 * TSkinDialog loads a TSkin once at construction and places a TTitleBar above a body layout. It
 * clips itself to a rounded region on each resize and paints the nine pictures stretched over a
 * three-by-three grid, using flat colours where a picture is missing. ApplyStyle's style sheet
 * selects on the object names given to the title strip's labels and buttons, so renaming one drops
 * its styling.
 */
#include "SkinWindow.h"

#include "pagelight/core/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace pagelight {

namespace {

// Height of the title strip, which is also the height of the top row of the painted grid.
constexpr int TitleHeight = 38;
// Radius of both the rounded window mask and the outline.
constexpr int Corner = 8;
// Width of the left and right frame columns, and height of the bottom row.
constexpr int Edge = 8;

// The order matches the cell order in paintEvent: row by row, left to right.
const char* const SkinNames[9] = {
    "img_top_left.jpg",    "img_top_mid.jpg",    "img_top_right.jpg",
    "img_body_left.jpg",   "img_body_mid.jpg",   "img_body_right.jpg",
    "img_bottom_left.jpg", "img_bottom_mid.jpg", "img_bottom_right.jpg"};

// The shared object name TitleButton selects the hover rule in ApplyStyle. A missing picture
// leaves the button with no icon.
QToolButton* WindowButton(const QString& picture, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName("TitleButton");
    button->setIcon(QIcon(SkinPicture(picture)));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFixedSize(30, 26);
    return button;
}

} // namespace

QString SkinFolder()
{
    // Computed on the first call and reused afterwards. The first candidate that holds
    // img_top_mid.jpg wins, so a skin beside the program takes precedence over an installed one.
    static const QString folder = [] {
        const QString beside = QString::fromStdString((ProgramFolder() / "skin").string());
        // An installed tree moved to another prefix keeps bin/ and share/ side by side.
        const QString relative =
            QString::fromStdString((ProgramFolder() / "../share/pagelight/skin").string());
        for (const QString& candidate :
             {beside, relative, QStringLiteral(PAGELIGHT_SHARE_DIR "/skin"),
              QStringLiteral(PAGELIGHT_SOURCE_SKIN_DIR)})
            if (QDir(candidate).exists("img_top_mid.jpg"))
                return candidate;
        // No candidate matched. The pictures then load as null, and windows paint plain colours
        // instead.
        return beside;
    }();
    return folder;
}

QPixmap SkinPicture(const QString& name)
{
    // A missing or unreadable file gives a null pixmap rather than an error.
    return QPixmap(SkinFolder() + "/" + name);
}

TSkin LoadSkin()
{
    TSkin skin;
    for (int i = 0; i < 9; ++i)
        skin.Parts[static_cast<size_t>(i)] = SkinPicture(SkinNames[i]);
    skin.Icon = SkinPicture("app.ico");
    return skin;
}

TTitleBar::TTitleBar(const QString& title, bool windowButtons, QWidget* parent) : QWidget(parent)
{
    setObjectName("TitleBar");
    setFixedHeight(TitleHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setObjectName("ImgIco");
    icon->setPixmap(
        SkinPicture("app.ico").scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(icon);
    FTitle = new QLabel(title, this);
    FTitle->setObjectName("TitleLabel");
    row->addWidget(FTitle);
    FVersion = new QLabel(this);
    FVersion->setObjectName("VersionLabel");
    row->addWidget(FVersion);
    row->addStretch(1);
    if (windowButtons) {
        FMinimize = WindowButton("title_min.png", tr("Minimize"), this);
        FMaximize = WindowButton("title_max.png", tr("Maximize"), this);
        FRestore = WindowButton("title_restore.png", tr("Restore"), this);
        // Only Maximize is visible at first. mouseDoubleClickEvent picks its action by checking
        // which of the pair is visible.
        FRestore->hide();
        row->addWidget(FMinimize);
        row->addWidget(FMaximize);
        row->addWidget(FRestore);
    }
    FClose = WindowButton("title_close.png", tr("Close"), this);
    // Renamed after WindowButton so the close button gets its own red hover rule in the style
    // sheet.
    FClose->setObjectName("TitleClose");
    row->addWidget(FClose);
    // Only Close is wired here. TSkinDialog connects CloseClicked to reject, and the other buttons
    // are reached through the accessors.
    connect(FClose, &QToolButton::clicked, this, &TTitleBar::CloseClicked);
}

void TTitleBar::mousePressEvent(QMouseEvent* event)
{
    QWidget* top = window();
    // windowHandle() is null before the native window exists. In that case, and for a minimised or
    // maximised window, the press only reaches the base handler.
    if (event->button() == Qt::LeftButton && top->windowHandle() &&
        !(top->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        top->windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void TTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Both pointers are set only when window buttons were requested. A double-click then presses
    // whichever of Maximize and Restore is showing, exactly as a click on it would.
    if (FMaximize && FRestore)
        (FMaximize->isVisible() ? FMaximize : FRestore)->click();
    QWidget::mouseDoubleClickEvent(event);
}

TSkinDialog::TSkinDialog(const QString& title, QSize clientSize, QWidget* parent,
                         bool windowButtons)
    : QDialog(parent), FSkin(LoadSkin())
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle(title);
    setAttribute(Qt::WA_TranslucentBackground, false);
    auto* outer = new QVBoxLayout(this);
    // One pixel at the sides and bottom keeps the children off the outline that paintEvent draws
    // along the edge. The title strip covers the top.
    outer->setContentsMargins(1, 0, 1, 1);
    outer->setSpacing(0);
    FTitleBar = new TTitleBar(title, windowButtons, this);
    outer->addWidget(FTitleBar);
    auto* body = new QWidget(this);
    body->setObjectName("WindowBody");
    FBody = new QVBoxLayout(body);
    FBody->setContentsMargins(16, 12, 16, 14);
    FBody->setSpacing(10);
    outer->addWidget(body, 1);
    // Close on the title strip rejects the dialog, the same way Escape would.
    connect(FTitleBar, &TTitleBar::CloseClicked, this, &QDialog::reject);
    resize(clientSize);
}

void TSkinDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The region is redone on every resize so maximised and restored windows stay rounded.
    QPainterPath path;
    // The path extends one pixel past the right and bottom edges before it becomes a polygon and
    // then a region. Only the four corners are cut away.
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), Corner, Corner);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TSkinDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width(), h = height();
    // Corner cells are Edge wide, the top row is TitleHeight high and the bottom row is Edge high;
    // the middle cells take the rest. For a 420 by 300 window, the top middle is 404 by 38 at x 8,
    // and the body middle is 404 by 254 at y 38.
    const QRect cells[9] = {{0, 0, Edge, TitleHeight},
                            {Edge, 0, w - 2 * Edge, TitleHeight},
                            {w - Edge, 0, Edge, TitleHeight},
                            {0, TitleHeight, Edge, h - TitleHeight - Edge},
                            {Edge, TitleHeight, w - 2 * Edge, h - TitleHeight - Edge},
                            {w - Edge, TitleHeight, Edge, h - TitleHeight - Edge},
                            {0, h - Edge, Edge, Edge},
                            {Edge, h - Edge, w - 2 * Edge, Edge},
                            {w - Edge, h - Edge, Edge, Edge}};
    // Each cell has its own fallback colour: the title colour for the top row, and for the rest
    // the window colour that ApplyStyle also sets in the palette.
    const QColor fallback[9] = {"#23324d", "#23324d", "#23324d", "#f5f7fb", "#f5f7fb",
                                "#f5f7fb", "#f5f7fb", "#f5f7fb", "#f5f7fb"};
    for (int i = 0; i < 9; ++i) {
        const QPixmap& part = FSkin.Parts[static_cast<size_t>(i)];
        if (part.isNull())
            painter.fillRect(cells[i], fallback[i]);
        else
            painter.drawPixmap(cells[i], part);
    }
    painter.setPen(QColor("#9aa4b8"));
    // The half-pixel offset places the one-pixel outline on whole pixels inside the masked area.
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), Corner, Corner);
}

void ApplyStyle()
{
    // The palette colours below feed the Fusion style. The window colour matches the body fallback
    // used in paintEvent.
    qApp->setStyle("Fusion");
    QPalette palette = qApp->palette();
    palette.setColor(QPalette::Window, QColor("#f5f7fb"));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor("#3b6fd8"));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Button, QColor("#ffffff"));
    qApp->setPalette(palette);
    // The rules select on object names: TitleLabel, VersionLabel, TitleButton and TitleClose from
    // the title strip, and Accent on emphasised push buttons. A widget without a name gets only
    // the rules for its type.
    qApp->setStyleSheet(R"(
        #TitleLabel { color: white; font-weight: 600; font-size: 10.5pt; }
        #VersionLabel { color: #b9c6e4; font-size: 9pt; }
        QToolButton#TitleButton, QToolButton#TitleClose { border: none; border-radius: 4px; }
        QToolButton#TitleButton:hover { background: rgba(255,255,255,0.16); }
        QToolButton#TitleClose:hover { background: #d9434b; }
        QToolButton#ToolbarButton { border: 1px solid transparent; border-radius: 8px;
            padding: 4px 8px; color: #23324d; }
        QToolButton#ToolbarButton:hover { background: #e6ecf8; border-color: #c9d5ee; }
        QToolButton#ToolbarButton:disabled { color: #a3abbb; }
        QPushButton { border: 1px solid #c3cbdc; border-radius: 6px; padding: 5px 16px;
            background: white; min-width: 64px; }
        QPushButton:hover { border-color: #3b6fd8; }
        QPushButton:default, QPushButton#Accent { background: #3b6fd8; color: white;
            border-color: #3264c8; }
        QPushButton#Accent:disabled { background: #a9bce6; border-color: #a9bce6; }
        QPushButton#Accent { font-weight: 600; padding: 8px 22px; }
        QTableWidget, QListWidget, QLineEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox,
        QComboBox { border: 1px solid #cfd6e4; border-radius: 6px; background: white; }
        QTableWidget { gridline-color: #e3e8f1; selection-background-color: #dbe6fb;
            selection-color: #1b2434; }
        QComboBox QAbstractItemView { background: white; selection-background-color: #dbe6fb;
            selection-color: #1b2434; outline: 0; }
        QHeaderView::section { background: #eef2f9; border: none;
            border-right: 1px solid #dde3ee; padding: 4px 6px; color: #3a4660; }
        QProgressBar { border: 1px solid #cfd6e4; border-radius: 6px; background: white;
            text-align: center; height: 16px; }
        QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,
            stop:0 #3b6fd8, stop:1 #34b3c6); border-radius: 5px; }
        QGroupBox { border: 1px solid #d6dceb; border-radius: 8px; margin-top: 10px;
            padding-top: 6px; }
        QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px;
            color: #3a4660; }
        #ThumbLabel { color: #5a6782; }
    )");
}

} // namespace pagelight
