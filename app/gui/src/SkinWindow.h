// Frameless windows with rounded corners, a drawn title strip and the skin pictures.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <array>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace pagelight {

// The folder "skin": beside the program, else the installed share folder, else the source tree
// (a build that was not installed).
QString SkinFolder();
// A picture of the skin folder; a null pixmap when missing.
QPixmap SkinPicture(const QString& name);

// The nine frame pictures "img_top_left.jpg" ... "img_bottom_right.jpg" and "app.ico".
struct TSkin
{
    // Top left, top middle, top right, body left ... bottom right (ImgTL ... ImgBR).
    std::array<QPixmap, 9> Parts;
    QPixmap Icon;
};
// Loads the skin pictures; a missing picture stays null and the window paints a plain colour
// in its place.
TSkin LoadSkin();

// The drawn title strip: icon, title, optional window buttons. Pressing on it hands the window
// to the window manager's move (no system frame to drag by).
class TTitleBar : public QWidget
{
    Q_OBJECT
public:
    TTitleBar(const QString& title, bool windowButtons, QWidget* parent);
    QLabel* TitleLabel() const { return FTitle; }
    QLabel* VersionLabel() const { return FVersion; }
    QToolButton* CloseButton() const { return FClose; }
    QToolButton* MaximizeButton() const { return FMaximize; }
    QToolButton* RestoreButton() const { return FRestore; }
    QToolButton* MinimizeButton() const { return FMinimize; }

signals:
    void CloseClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QLabel* FTitle;
    QLabel* FVersion;
    QToolButton* FClose;
    QToolButton* FMaximize = nullptr;
    QToolButton* FRestore = nullptr;
    QToolButton* FMinimize = nullptr;
};

// Base of every window: frameless, rounded corners redone on every resize, painted with the
// skin, a title strip on top and a body layout below it.
class TSkinDialog : public QDialog
{
    Q_OBJECT
public:
    TSkinDialog(const QString& title, QSize clientSize, QWidget* parent,
                bool windowButtons = false);
    TTitleBar* TitleBar() const { return FTitleBar; }
    QVBoxLayout* Body() const { return FBody; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TSkin FSkin;
    TTitleBar* FTitleBar;
    QVBoxLayout* FBody;
};

// Applies the program's look to the application (palette and style sheet).
void ApplyStyle();

} // namespace pagelight
