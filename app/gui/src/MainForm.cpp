/*
 * Builds and drives the main window: a file table whose rows hold each PDF's name, page count,
 * page range and full path, a thumbnail view for the clicked file, the output-folder row, and the
 * toolbar and menus. The table's rows are the file list itself. Row and AppendRow convert between
 * a table row and a TFileRow, keeping the password and first-page size hidden in the ID cell. The
 * toolbar's enabled state comes from the row count and the selection, and the menus copy it when
 * they open. Closing or destroying the window sets the workers' stop flags, then waits a bounded
 * time.
 */
#include "MainForm.h"

#include "ConversionRun.h"
#include "Dialogs.h"
#include "MakerAddresses.h"
#include "OptionForm.h"
#include "Prompt.h"
#include "UpdateCheck.h"
#include "UpdateForm.h"

#include "pagelight/core/AppPaths.h"
#include "pagelight/core/Config.h"
#include "pagelight/core/Log.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace pagelight {

namespace {

// Gives every toolbar button the same look: the object name lets the skin style it, and the icon
// sits above the text.
QToolButton* ToolbarButton(const QString& text, const QString& picture, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName("ToolbarButton");
    button->setText(text);
    button->setIcon(QIcon(SkinPicture(picture)));
    button->setIconSize(QSize(26, 26));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumWidth(66);
    return button;
}

// Converts through std::string, which QString fills with UTF-8 bytes.
std::filesystem::path ToPath(const QString& text)
{
    return std::filesystem::path(text.toStdString());
}

} // namespace

// An empty `configFolder` falls back to the program's settings folder. The controller has this
// window as its Qt parent, so it is deleted with the window and outlives any progress window.
TMainForm::TMainForm(const QString& configFolder, QWidget* parent)
    : TSkinDialog("Pagelight", QSize(710, 550), parent, true),
      FConfigFolder(configFolder.isEmpty() ? QString::fromStdString(ConfigFolder().string())
                                           : configFolder),
      FController(new TJobController(this))
{
    // Qt::Window and setModal(false) make this dialog act as an ordinary top-level window.
    setWindowFlag(Qt::Window, true);
    setModal(false);
    // 710 by 550 is the smallest size the layout works at; it opens larger so thumbnails get two
    // columns.
    setMinimumSize(710, 550);
    resize(900, 600);
    BuildWindow();
    BuildMenus();

    // Default pickers; both return empty when the user cancels, which the callers treat as no
    // choice.
    PickFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, tr("Select Directory"), start);
    };
    PickFiles = [this](const QString& start) {
        return QFileDialog::getOpenFileNames(this, tr("Add PDF Files"), start,
                                             tr("PDF Files (*.pdf *.PDF)"));
    };

    // What showing the window sets up.
    LoadConfig(ToPath(FConfigFolder));
    // The text is set before textChanged is connected, so loading the saved path does not
    // immediately write it back to the config.
    EdtOutput->setText(QString::fromStdString(CurrentConfig().OutputPath));
    connect(EdtOutput, &QLineEdit::textChanged, this, &TMainForm::OutputChanged);
    // Each construction resets these: default conversion settings, the working folder as the
    // application folder, no thumbnail file, and enabling computed for an empty table.
    FSettings = TConvertSettings{};
    FApplicationFolder = QDir::currentPath() + "/";
    lb_display->clear();
    FThumbFile.clear();
    UpdateEnabling();
    SelectionChanged();
}

TMainForm::~TMainForm()
{
    // Stops and waits for the workers here as well, so destruction without a prior close still
    // ends them.
    StopWorkers();
}

void TMainForm::BuildWindow()
{
    TTitleBar* title = TitleBar();
    connect(title->MinimizeButton(), &QToolButton::clicked, this, &QWidget::showMinimized);
    // Maximize and restore swap which of the two title buttons is visible, so only the action that
    // applies is offered.
    connect(title->MaximizeButton(), &QToolButton::clicked, this, [this] {
        showMaximized();
        TitleBar()->MaximizeButton()->hide();
        TitleBar()->RestoreButton()->show();
    });
    connect(title->RestoreButton(), &QToolButton::clicked, this, [this] {
        showNormal();
        TitleBar()->RestoreButton()->hide();
        TitleBar()->MaximizeButton()->show();
    });

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(4);
    rbButtonAdd = ToolbarButton(tr("Add"), "btn_add.png", this);
    rbButtonRemove = ToolbarButton(tr("Remove"), "btn_remove.png", this);
    rbButtonMethod = ToolbarButton(tr("Method"), "btn_method.png", this);
    rbButtonOptions = ToolbarButton(tr("Options"), "btn_options.png", this);
    BtnHelp = ToolbarButton(tr("   Help"), "btn_help.png", this);
    BtnHelp->setText(tr("Help"));
    // InstantPopup opens HelpMenu on a plain click, since the button has no action of its own.
    BtnHelp->setPopupMode(QToolButton::InstantPopup);
    for (QToolButton* b : {rbButtonAdd, rbButtonRemove, rbButtonMethod, rbButtonOptions})
        toolbar->addWidget(b);
    toolbar->addStretch(1);
    toolbar->addWidget(BtnHelp);
    Body()->addLayout(toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    lvList = new QTableWidget(0, 6, this);
    lvList->setObjectName("lvList");
    lvList->setHorizontalHeaderLabels(
        {"ID", "FileName", "Pages", "Password", "Page Range", "Full File Name"});
    // The columns' starting widths, widened where this font's header text needs more.
    const int widths[6] = {30, 90, 45, 60, 75, 132};
    const QFontMetrics metrics(lvList->horizontalHeader()->font());
    // Each column takes the larger of its starting width and its header text plus 18 pixels, e.g.
    // a header 80 pixels wide gives column 1 a width of 98 instead of 90.
    for (int c = 0; c < 6; ++c)
        lvList->setColumnWidth(
            c, std::max(widths[c],
                        metrics.horizontalAdvance(lvList->horizontalHeaderItem(c)->text()) + 18));
    lvList->setWordWrap(false);
    lvList->setTextElideMode(Qt::ElideMiddle);
    lvList->verticalHeader()->setDefaultSectionSize(28);
    lvList->horizontalHeader()->setStretchLastSection(true);
    lvList->verticalHeader()->hide();
    lvList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvList->setShowGrid(true);
    lvList->setAlternatingRowColors(true);
    lvList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Drops land on the viewport, so the viewport must accept them, and its events pass through
    // this form's eventFilter. DropOnly keeps rows from being dragged out.
    lvList->setAcceptDrops(true);
    lvList->viewport()->setAcceptDrops(true);
    lvList->viewport()->installEventFilter(this);
    lvList->setDragDropMode(QAbstractItemView::DropOnly);
    splitter->addWidget(lvList);

    auto* right = new QWidget(this);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    mv_display = new QListWidget(right);
    mv_display->setObjectName("mv_display");
    mv_display->setViewMode(QListView::IconMode);
    mv_display->setIconSize(QSize(160, 120));
    mv_display->setResizeMode(QListView::Adjust);
    mv_display->setMovement(QListView::Static);
    mv_display->setSpacing(6);
    mv_display->setUniformItemSizes(true);
    mv_display->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mv_display->setContextMenuPolicy(Qt::CustomContextMenu);
    mv_display->setStyleSheet("QListWidget { background: white; }");
    lb_display = new QLabel(right);
    lb_display->setObjectName("ThumbLabel");
    rightColumn->addWidget(mv_display, 1);
    rightColumn->addWidget(lb_display);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    // Starting widths of 470 and 400 with equal stretch factors, so both halves share any later
    // growth.
    splitter->setSizes({470, 400});
    Body()->addWidget(splitter, 1);

    auto* output = new QGridLayout;
    rrb_source = new QRadioButton(tr("Save target file(s) in source folder"), this);
    rrb_custom = new QRadioButton(tr("Customize"), this);
    // Customize starts checked, so the output box and its buttons begin enabled; the toggled
    // handler below ties their enabled state to this radio.
    rrb_custom->setChecked(true);
    EdtOutput = new QLineEdit(this);
    // Read-only, so the path changes only through the folder picker, whose setText fires
    // OutputChanged.
    EdtOutput->setReadOnly(true);
    EdtOutputButton = new QToolButton(this);
    EdtOutputButton->setText(QStringLiteral("\u2026"));
    EdtOutputButton->setToolTip(tr("Select Directory"));
    BtnBrowse = ToolbarButton(tr("Open"), "btn_open.png", this);
    BtnBrowse->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtnBrowse->setIconSize(QSize(18, 18));
    btn_convert = new QPushButton(QIcon(SkinPicture("btn_convert.png")), tr("Convert"), this);
    btn_convert->setObjectName("Accent");
    btn_convert->setIconSize(QSize(20, 20));
    btn_convert->setMinimumHeight(40);
    auto* boxRow = new QHBoxLayout;
    boxRow->setSpacing(2);
    boxRow->addWidget(EdtOutput, 1);
    boxRow->addWidget(EdtOutputButton);
    output->addWidget(rrb_source, 0, 0, 1, 2);
    output->addWidget(rrb_custom, 1, 0);
    output->addLayout(boxRow, 1, 1);
    output->addWidget(BtnBrowse, 1, 2);
    output->addWidget(btn_convert, 0, 3, 2, 1);
    output->setColumnStretch(1, 1);
    Body()->addLayout(output);

    connect(rbButtonAdd, &QToolButton::clicked, this, &TMainForm::AddClicked);
    connect(rbButtonRemove, &QToolButton::clicked, this, &TMainForm::RemoveSelected);
    connect(rbButtonMethod, &QToolButton::clicked, this, &TMainForm::ShowMethodDialog);
    connect(rbButtonOptions, &QToolButton::clicked, this, &TMainForm::ShowOptionsDialog);
    connect(btn_convert, &QPushButton::clicked, this, &TMainForm::Convert);
    connect(BtnBrowse, &QToolButton::clicked, this, &TMainForm::OpenOutputFolder);
    connect(EdtOutputButton, &QToolButton::clicked, this, &TMainForm::BrowseOutput);
    connect(rrb_custom, &QRadioButton::toggled, this, [this](bool on) {
        EdtOutput->setEnabled(on);
        EdtOutputButton->setEnabled(on);
        BtnBrowse->setEnabled(on);
    });
    // WidgetShortcut makes Delete work only while the table has focus, and the handler checks the
    // Remove button so Delete follows the same selection rule.
    auto* removeKey = new QShortcut(QKeySequence::Delete, lvList);
    removeKey->setContext(Qt::WidgetShortcut);
    connect(removeKey, &QShortcut::activated, this, [this] {
        if (rbButtonRemove->isEnabled())
            RemoveSelected();
    });
    // Single clicks load thumbnails and double clicks open the page-range dialog, each only while
    // exactly one row is selected.
    connect(lvList, &QTableWidget::itemSelectionChanged, this, &TMainForm::SelectionChanged);
    connect(lvList, &QTableWidget::cellClicked, this, [this](int row, int) { RowClicked(row); });
    connect(lvList, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (rbButtonMethod->isEnabled())
            ShowMethodDialog();
    });
}

void TMainForm::BuildMenus()
{
    ListMenu = new QMenu(this);
    actOpen = ListMenu->addAction(tr("&Open"));
    actOpen->setShortcut(QKeySequence("Ctrl+O"));
    actMethod = ListMenu->addAction(tr("&Method"));
    actOption = ListMenu->addAction(tr("O&ption"));
    ListMenu->addSeparator();
    actClear = ListMenu->addAction(tr("&Clear"));
    // Also added to the window so Ctrl+O works while the menu is closed. Its enabled state is
    // refreshed only when the menu shows, so the triggered handler checks again.
    addAction(actOpen);
    // Each time the menu opens, copies the toolbar state into it: Option and Clear need rows,
    // Method needs exactly one selected row, and Open needs at least one.
    connect(ListMenu, &QMenu::aboutToShow, this, [this] {
        actOption->setEnabled(rbButtonOptions->isEnabled());
        actClear->setEnabled(rbButtonOptions->isEnabled());
        actMethod->setEnabled(rbButtonMethod->isEnabled());
        actOpen->setEnabled(rbButtonRemove->isEnabled());
    });
    connect(lvList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ListMenu->popup(lvList->viewport()->mapToGlobal(at)); });
    connect(actOpen, &QAction::triggered, this, [this] {
        const QList<QTableWidgetItem*> chosen = lvList->selectedItems();
        if (!rbButtonRemove->isEnabled() || chosen.isEmpty())
            return;
        // Opens the full path of the row holding the first item in the selection list, using the
        // system's handler for it.
        Shell().OpenUrl(QUrl::fromLocalFile(Row(chosen.first()->row()).FullName));
    });
    connect(actMethod, &QAction::triggered, this, &TMainForm::ShowMethodDialog);
    connect(actOption, &QAction::triggered, this, &TMainForm::ShowOptionsDialog);
    connect(actClear, &QAction::triggered, this, &TMainForm::ClearList);

    HelpMenu = new QMenu(this);
    actHelp = HelpMenu->addAction(tr("Help"));
    actRecommend = HelpMenu->addAction(tr("Recommend Software"));
    actUpdate = HelpMenu->addAction(tr("Check For Update"));
    HelpMenu->addSeparator();
    actAbout = HelpMenu->addAction(tr("About"));
    BtnHelp->setMenu(HelpMenu);
    connect(actHelp, &QAction::triggered, this, &TMainForm::OpenHelpPage);
    connect(actRecommend, &QAction::triggered, this,
            [this] { OpenWebPage(QString::fromUtf8(maker::RecommendPage)); });
    connect(actUpdate, &QAction::triggered, this, &TMainForm::ShowUpdateDialog);
    connect(actAbout, &QAction::triggered, this, &TMainForm::ShowAbout);

    ThumbMenu = new QMenu(this);
    actConvertToImage = ThumbMenu->addAction(tr("&Convert To Image"));
    // Convert To Image is enabled on each popup, and only when some thumbnail is selected.
    connect(mv_display, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        actConvertToImage->setEnabled(!mv_display->selectedItems().isEmpty());
        ThumbMenu->popup(mv_display->viewport()->mapToGlobal(at));
    });
    connect(actConvertToImage, &QAction::triggered, this, &TMainForm::ConvertToImage);
}

int TMainForm::RowCount() const
{
    return lvList->rowCount();
}

// An index outside the table gives a default TFileRow: empty names, 0 pages, range "All" and a 0
// by 0 size. The password and first-page size are read back from the ID cell's user roles, not
// from visible columns.
TFileRow TMainForm::Row(int index) const
{
    TFileRow row;
    if (index < 0 || index >= lvList->rowCount())
        return row;
    const QTableWidgetItem* id = lvList->item(index, 0);
    row.FileName = lvList->item(index, 1)->text();
    row.Pages = lvList->item(index, 2)->text().toInt();
    row.PageRange = lvList->item(index, 4)->text();
    row.FullName = lvList->item(index, 5)->text();
    row.Password = id->data(Qt::UserRole).toString();
    row.FirstWidth = id->data(Qt::UserRole + 1).toDouble();
    row.FirstHeight = id->data(Qt::UserRole + 2).toDouble();
    return row;
}

void TMainForm::AppendRow(const TFileRow& row)
{
    const int at = lvList->rowCount();
    lvList->insertRow(at);
    // The ID is the 1-based position, e.g. a row appended to a table of 3 shows 4; RemoveSelected
    // renumbers after removals so this stays true.
    auto* id = new QTableWidgetItem(QString::number(at + 1));
    id->setData(Qt::UserRole, row.Password);
    id->setData(Qt::UserRole + 1, row.FirstWidth);
    id->setData(Qt::UserRole + 2, row.FirstHeight);
    lvList->setItem(at, 0, id);
    lvList->setItem(at, 1, new QTableWidgetItem(row.FileName));
    lvList->setItem(at, 2, new QTableWidgetItem(QString::number(row.Pages)));
    // Column 3 only shows whether a password was given; the password itself is kept in the ID
    // cell.
    lvList->setItem(at, 3, new QTableWidgetItem(row.Password.isEmpty() ? "N/A" : "Need"));
    lvList->setItem(at, 4, new QTableWidgetItem(row.PageRange));
    lvList->setItem(at, 5, new QTableWidgetItem(row.FullName));
    UpdateEnabling();
}

void TMainForm::UpdateEnabling()
{
    // Options, Convert and the Option action depend only on the table having rows, not on the
    // selection.
    const bool rows = lvList->rowCount() > 0;
    rbButtonOptions->setEnabled(rows);
    btn_convert->setEnabled(rows);
    actOption->setEnabled(rows);
}

void TMainForm::SelectionChanged()
{
    // Remove works on any number of selected rows, but Method edits one row's range, so it needs
    // exactly one.
    const int selected = static_cast<int>(lvList->selectionModel()->selectedRows().size());
    rbButtonRemove->setEnabled(selected >= 1);
    rbButtonMethod->setEnabled(selected == 1);
}

void TMainForm::RowClicked(int row)
{
    // Method being enabled means a single row is selected, so thumbnails load only then, and
    // clicking the file already shown does not restart them.
    if (!rbButtonMethod->isEnabled() || row < 0 || row >= lvList->rowCount())
        return;
    if (Row(row).FullName == FThumbFile)
        return;
    StartThumbnails(row);
}

void TMainForm::RemoveSelected()
{
    QModelIndexList chosen = lvList->selectionModel()->selectedRows();
    if (chosen.isEmpty())
        return;
    std::vector<int> rows;
    for (const QModelIndex& index : chosen)
        rows.push_back(index.row());
    // Sorting puts the smallest row first and lets removal run from the bottom up, so the indexes
    // still to be removed stay valid.
    std::sort(rows.begin(), rows.end());
    // The first selected row's ID: the row after the removed ones takes its place.
    const int n = lvList->item(rows.front(), 0)->text().toInt();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        lvList->removeRow(*it);
    // IDs are renumbered 1..n so each again matches its position.
    for (int r = 0; r < lvList->rowCount(); ++r)
        lvList->item(r, 0)->setText(QString::number(r + 1));
    lvList->setFocus();
    if (lvList->rowCount() == 0) {
        StopThumbnails();
        ClearThumbnails();
    } else {
        // Selects the row that moved into the first removed position, or the last row when the
        // removed rows were at the end. For example, removing IDs 4 and 5 of 5 gives n = 4 and
        // next = min(3, 2) = 2, which is the new last row.
        const int next = std::min(n - 1, lvList->rowCount() - 1);
        lvList->clearSelection();
        lvList->selectRow(std::max(next, 0));
    }
    UpdateEnabling();
    SelectionChanged();
}

void TMainForm::ClearList()
{
    if (!Prompt().AskOkCancel(this, tr("Are you sure to clear all the files from the list?")))
        return;
    // A row count of 0 drops every row; the thumbnail worker is stopped before its view is
    // emptied.
    lvList->setRowCount(0);
    UpdateEnabling();
    SelectionChanged();
    StopThumbnails();
    ClearThumbnails();
}

void TMainForm::ClearThumbnails()
{
    mv_display->clear();
    lb_display->clear();
    FThumbFile.clear();
}

void TMainForm::ShowMethodDialog()
{
    const QModelIndexList chosen = lvList->selectionModel()->selectedRows();
    if (chosen.size() != 1)
        return;
    const int row = chosen.first().row();
    // The row's current range text sets the dialog's starting choice, and the cell changes only
    // when the dialog is accepted.
    TfrmMethod dialog(lvList->item(row, 4)->text(), this);
    if (dialog.exec() == QDialog::Accepted)
        lvList->item(row, 4)->setText(dialog.PageRange());
}

void TMainForm::ShowOptionsDialog()
{
    // Passes the options dialog the first row's page-1 size, or 0 by 0 when that size was not read
    // or the table is empty.
    auto firstPageSize = [this] {
        const TFileRow first = Row(0);
        return QSizeF(first.FirstWidth, first.FirstHeight);
    };
    TfrmOption dialog(FSettings, firstPageSize, this);
    if (dialog.exec() == QDialog::Accepted)
        FSettings = dialog.Settings();
}

void TMainForm::OutputChanged(const QString& text)
{
    // Every change to the box is saved at once under OutputPath in the config folder's file.
    SaveConfigValue(ToPath(FConfigFolder), "OutputPath", text.toStdString());
}

void TMainForm::BrowseOutput()
{
    const QString current = EdtOutput->text();
    // A folder that does not exist gives the picker no start folder. An unset PickFolder or a
    // cancelled pick leaves the box as it is.
    const QString start = QDir(current).exists() ? current : QString();
    const QString chosen = PickFolder ? PickFolder(start) : QString();
    if (!chosen.isEmpty())
        EdtOutput->setText(QDir::toNativeSeparators(chosen));
}

void TMainForm::OpenOutputFolder()
{
    const QString folder = EdtOutput->text();
    // mkpath creates any missing folders and also succeeds when the folder already exists; an
    // empty path or a failed create only shows a warning.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        Prompt().Warn(this, tr("Path created failure"));
        return;
    }
    OpenFolder(folder);
}

void TMainForm::ShowAbout()
{
    // The version shown is whatever the title bar's label holds.
    TfrmAbout about(TitleBar()->VersionLabel()->text(), this);
    about.exec();
}

bool TMainForm::OpenWebPage(const QString& address)
{
    // On failure the address is only logged and false is returned; the user is shown nothing.
    if (OpenWebAddress(address))
        return true;
    LogError("Not opened, not an http or https address: " + address.toStdString());
    return false;
}

void TMainForm::OpenHelpPage()
{
    // URL.cfg is looked for beside the program first, then in the parent of the skin folder.
    QString urlFile = QString::fromStdString((ProgramFolder() / "URL.cfg").string());
    if (!QFileInfo::exists(urlFile))
        urlFile = QFileInfo(SkinFolder() + "/../URL.cfg").absoluteFilePath();
    QString address = ReadIniValue(urlFile, "URL", "HelpPage", {});
    const QUrl url(address);
    // Only web addresses are taken from the file; anything else gives the maker's help page.
    if (address.isEmpty() || (url.scheme() != "http" && url.scheme() != "https"))
        address = QString::fromUtf8(maker::HelpPage);
    OpenWebPage(address);
}

void TMainForm::ShowUpdateDialog()
{
    TUpdateSettings settings;
    settings.CurrentVersion = TitleBar()->VersionLabel()->text();
    // Falls back to the built-in version text when the title's label is empty.
    if (settings.CurrentVersion.isEmpty())
        settings.CurrentVersion = QStringLiteral(PAGELIGHT_VERSION_TEXT);
    TfrmCheckupdate dialog(settings, this);
    dialog.exec();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    TSkinDialog::resizeEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing is always accepted, after the bounded waits in StopWorkers.
    StopWorkers();
    event->accept();
}

void TMainForm::StopWorkers()
{
    // All stop requests are set before any waiting, so the thumbnail worker, the add worker and
    // the conversion wind down together rather than one after another.
    if (FThumbState)
        FThumbState->Stop = true;
    if (FAddState)
        FAddState->Stop = true;
    if (FRun)
        FRun->Stop();
    // Bounded: a worker ends at its next check, after at most one page or one file.
    StopAndWaitForWorkers(10000);
    // The conversion gets its own bounded wait, which also stops it and removes its temporary PDFs
    // if it has not ended in time.
    if (FRun)
        FRun->WaitAndClean(10000);
}

} // namespace pagelight
