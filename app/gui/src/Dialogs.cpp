/*
 * Builds the small modal dialogs on top of TSkinDialog, each placing its controls in Body(), with
 * a shared helper making the OK/Cancel row. The page-range dialog turns a range text into one of
 * four radios and back. The password dialog masks what is typed. The progress window takes start,
 * progress, finished and cancelled messages and emits Running once it has first been shown. The
 * about window closes on a left click.
 */
#include "Dialogs.h"

#include "Prompt.h"
#include "pagelight/core/Log.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

namespace pagelight {

namespace {

// Creates both buttons as children of `parent` and hands them back through the references, and the
// caller adds the returned layout. The stretch pushes the buttons to the right, and OK is the
// default so Enter presses it.
QHBoxLayout* OkCancelRow(QPushButton*& ok, QPushButton*& cancel, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    ok = new QPushButton(QObject::tr("OK"), parent);
    ok->setObjectName("Accent");
    ok->setDefault(true);
    cancel = new QPushButton(QObject::tr("Cancel"), parent);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace

TfrmMethod::TfrmMethod(const QString& pageRange, QWidget* parent)
    : TSkinDialog(tr("Method"), QSize(330, 180), parent)
{
    auto* grid = new QGridLayout;
    rbAll = new QRadioButton(tr("All"), this);
    rbOdd = new QRadioButton(tr("Odd"), this);
    rbEvent = new QRadioButton(tr("Event"), this);
    rbPart = new QRadioButton(tr("Part e.g.[1,3,5-7]"), this);
    edtPart = new QLineEdit(this);
    grid->addWidget(rbAll, 0, 0);
    grid->addWidget(rbOdd, 0, 1);
    grid->addWidget(rbEvent, 0, 2);
    grid->addWidget(rbPart, 1, 0, 1, 2);
    grid->addWidget(edtPart, 2, 0, 1, 3);
    Body()->addLayout(grid);
    Body()->addStretch(1);
    Body()->addLayout(OkCancelRow(btnOK, btnCancel, this));

    // Only an exact "All", "Odd" or "Event" selects those radios. Any other text, the empty string
    // included, selects Part and goes into the edit box, so an empty range opens with Part checked
    // and an empty box.
    if (pageRange == "All")
        rbAll->setChecked(true);
    else if (pageRange == "Odd")
        rbOdd->setChecked(true);
    else if (pageRange == "Event")
        rbEvent->setChecked(true);
    else {
        rbPart->setChecked(true);
        edtPart->setText(pageRange);
    }
    // Set once here because the toggled handler below runs only on later changes.
    edtPart->setEnabled(rbPart->isChecked());
    connect(rbPart, &QRadioButton::toggled, this, [this](bool on) {
        edtPart->setEnabled(on);
        if (on)
            edtPart->setFocus();
    });
    connect(btnOK, &QPushButton::clicked, this, &TfrmMethod::AcceptIfValid);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmMethod::AcceptIfValid()
{
    // Only Part needs text; with Part chosen and nothing typed, the dialog stays open after the
    // warning.
    if (rbPart->isChecked() && edtPart->text().isEmpty()) {
        Prompt().Warn(this, tr("Page Range can not be empty"));
        return;
    }
    accept();
}

QString TfrmMethod::PageRange() const
{
    // Part takes precedence over the other radios, and "All" is the fallback, which also covers
    // the All radio itself.
    if (rbPart->isChecked())
        return edtPart->text().trimmed();
    if (rbOdd->isChecked())
        return "Odd";
    if (rbEvent->isChecked())
        return "Event";
    return "All";
}

TfrmDialog::TfrmDialog(QWidget* parent) : TSkinDialog(tr("PDF Security"), QSize(319, 144), parent)
{
    lb_file = new QLabel(this);
    lb_file->setObjectName("lb_file");
    RzEdit1 = new QLineEdit(this);
    RzEdit1->setObjectName("RzEdit1");
    RzEdit1->setEchoMode(QLineEdit::Password);
    Body()->addWidget(lb_file);
    Body()->addWidget(RzEdit1);
    Body()->addStretch(1);
    Body()->addLayout(OkCancelRow(btnOK, btnCancel, this));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    RzEdit1->setFocus();
}

TfrmProgress::TfrmProgress(QWidget* parent)
    : TSkinDialog(tr("Progressing"), QSize(345, 102), parent)
{
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    btnStop = new QPushButton(tr("STOP"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(ProgressBar, 1);
    row->addWidget(btnStop);
    Body()->addLayout(row);
    // With the close button hidden, the window can end before the job finishes only through STOP,
    // whose handler logs and rejects.
    TitleBar()->CloseButton()->hide();
    connect(btnStop, &QPushButton::clicked, this, [this] {
        LogInfo("Cancel");
        reject();
    });
}

void TfrmProgress::showEvent(QShowEvent* event)
{
    TSkinDialog::showEvent(event);
    // FAnnounced limits Running to a single emission, even if the window is hidden and shown
    // again.
    if (!FAnnounced) {
        FAnnounced = true;
        // Queued, so it runs inside exec()'s loop: a worker started then can always reach us.
        QTimer::singleShot(0, this, &TfrmProgress::Running);
    }
}

void TfrmProgress::OnStart(bool add, const QString& fileText)
{
    ProgressBar->setValue(0);
    LogInfo(add ? std::string("Begin to add files") : fileText.toStdString());
}

void TfrmProgress::OnProgress(int percent)
{
    // Only the low 16 bits reach the bar, e.g. 65537 becomes 1; a value left outside 0..100 does
    // not change a QProgressBar.
    ProgressBar->setValue(percent & 0xFFFF);
}

void TfrmProgress::OnFinished(bool add)
{
    // The bar is set to 100 before accept closes the window, so the caller's exec() returns
    // Accepted after a finished run.
    ProgressBar->setValue(100);
    LogInfo(add ? "Add files finished!" : "Convert finished!");
    accept();
}

void TfrmProgress::OnCancelled(bool add)
{
    // Only logs; it neither moves the bar nor closes the window.
    LogInfo(add ? "Add files cancelled!" : "Convert cancelled!");
}

TfrmAbout::TfrmAbout(const QString& version, QWidget* parent)
    : TSkinDialog(tr("About"), QSize(420, 210), parent)
{
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(SkinPicture("about.png"));
    row->addWidget(picture);
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel("Pagelight", this);
    name->setStyleSheet("font-size: 18pt; font-weight: 600; color: #23324d;");
    lbVersion = new QLabel(tr("Version: ") + version, this);
    auto* notice = new QLabel(tr("Turns the pages of PDF files into images.\n"
                                 "Copyright \u00a9 2026 Zelvano. All rights reserved."),
                              this);
    notice->setStyleSheet("color: #5a6782;");
    texts->addWidget(name);
    texts->addWidget(lbVersion);
    texts->addStretch(1);
    texts->addWidget(notice);
    row->addLayout(texts, 1);
    Body()->addLayout(row);
}

void TfrmAbout::mousePressEvent(QMouseEvent* event)
{
    // Any left click on an enabled window closes it as accepted, and the base handler still
    // receives the press.
    if (isEnabled() && event->button() == Qt::LeftButton)
        accept();
    TSkinDialog::mousePressEvent(event);
}

} // namespace pagelight
