// The small modal windows: page range, password, progress and about.
#pragma once

#include "SkinWindow.h"

class QButtonGroup;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pagelight {

// Page-range dialog for one row.
class TfrmMethod : public TSkinDialog
{
    Q_OBJECT
public:
    // The row's page-range text chooses the radio ("All", "Odd", "Event", else the part text).
    TfrmMethod(const QString& pageRange, QWidget* parent);
    // After OK: "All", "Odd", "Event" or the part text trimmed.
    QString PageRange() const;

    QRadioButton* rbAll;
    QRadioButton* rbOdd;
    QRadioButton* rbEvent;
    QRadioButton* rbPart;
    QLineEdit* edtPart;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void AcceptIfValid();
};

// Password dialog; the edit box masks what is typed.
class TfrmDialog : public TSkinDialog
{
    Q_OBJECT
public:
    explicit TfrmDialog(QWidget* parent);
    QLabel* lb_file;
    QLineEdit* RzEdit1;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// Progress window of the add and conversion workers. Their messages reach it through the
// controller, which outlives it.
class TfrmProgress : public TSkinDialog
{
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget* parent);
    QProgressBar* ProgressBar;
    QPushButton* btnStop;

    // The message table: start (add worker or file i of a conversion), progress, finished,
    // cancelled. `fileText` is the log text of a conversion's file.
    void OnStart(bool add, const QString& fileText);
    void OnProgress(int percent);
    void OnFinished(bool add);
    void OnCancelled(bool add);

signals:
    // Emitted once the window's own event loop runs: the owner starts its worker then.
    void Running();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FAnnounced = false;
};

// About window; also the start-up splash. Clicking the picture closes it.
class TfrmAbout : public TSkinDialog
{
    Q_OBJECT
public:
    TfrmAbout(const QString& version, QWidget* parent);
    QLabel* lbVersion;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace pagelight
