/*
 * Builds the options dialog, loads the main window's settings into it and hands edited settings
 * back through Settings() after a checked OK. The size boxes are only a view: FWidth and FHeight
 * hold the stored size (box value times PointsPerUnit), while FFactor holds the percent scale.
 * ReadUnitValues turns the boxes into these fields and ShowUnitValues turns the fields back into
 * the boxes in the chosen unit. Both unit lists always share one unit, with FSyncing stopping
 * their change signals from feeding back into each other.
 */
#include "OptionForm.h"

#include "Prompt.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>

namespace pagelight {

namespace {

// The order must match the unit codes compared against currentIndex; every unit from Millimeter on
// gets two decimals, so the length units must stay after Pixel.
const char* const UnitNames[5] = {"Percent", "Pixel", "Millimeter", "Centimeter", "Inch"};
// Boxes reach well past the custom-size bound so CheckCustomSize, not the box, refuses a value.
constexpr double BoxMaximum = 10000000.0;
static_assert(BoxMaximum > MaxCustomSide);
// The dialog offers resolutions up to this, fewer than a job accepts.
constexpr int DialogMaxResolution = 1000;
static_assert(IsValidResolution(DialogMaxResolution));

// Whole numbers by default, no arrows, and no upper bound a user can meet before CheckCustomSize
// does.
QDoubleSpinBox* NumberBox(QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0, BoxMaximum);
    box->setDecimals(0);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setMinimumWidth(90);
    return box;
}

QComboBox* UnitList(QWidget* parent)
{
    auto* list = new QComboBox(parent);
    for (const char* name : UnitNames)
        list->addItem(name);
    return list;
}

} // namespace

TfrmOption::TfrmOption(const TConvertSettings& settings, std::function<QSizeF()> firstPageSize,
                       QWidget* parent)
    : TSkinDialog(tr("Options"), QSize(330, 264), parent)
{
    auto* grid = new QGridLayout;
    rcb_style = new QComboBox(this);
    // The item's position is the format's code.
    for (TOutputFormat format : OutputFormats)
        rcb_style->addItem(QString::fromUtf8(OutputFormatName(format)));
    rsd_dpi = new QSpinBox(this);
    rsd_dpi->setRange(MinResolution, DialogMaxResolution);
    rsd_quality = new QSpinBox(this);
    rsd_quality->setRange(1, 100);
    lbQuality = new QLabel(tr("JPEG Quality"), this);
    grid->addWidget(new QLabel(tr("Image Type"), this), 0, 0);
    grid->addWidget(rcb_style, 0, 1);
    grid->addWidget(new QLabel(tr("Resolution"), this), 1, 0);
    grid->addWidget(rsd_dpi, 1, 1);
    grid->addWidget(lbQuality, 2, 0);
    grid->addWidget(rsd_quality, 2, 1);
    Body()->addLayout(grid);

    auto* group = new QGroupBox(tr("Image Size"), this);
    auto* sizes = new QGridLayout(group);
    rbDefault = new QRadioButton(tr("Default Size"), group);
    rbCustom = new QRadioButton(tr("Custom Size"), group);
    lbWidth = new QLabel(tr("Width"), group);
    lbHeight = new QLabel(tr("Height"), group);
    edtWidth = NumberBox(group);
    edtHeight = NumberBox(group);
    cbWidthUnit = UnitList(group);
    cbHeightUnit = UnitList(group);
    sizes->addWidget(rbDefault, 0, 0, 1, 2);
    sizes->addWidget(rbCustom, 0, 2, 1, 2);
    sizes->addWidget(lbWidth, 1, 0);
    sizes->addWidget(edtWidth, 1, 1);
    sizes->addWidget(cbWidthUnit, 1, 2);
    sizes->addWidget(lbHeight, 2, 0);
    sizes->addWidget(edtHeight, 2, 1);
    sizes->addWidget(cbHeightUnit, 2, 2);
    Body()->addWidget(group);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName("Accent");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    Body()->addLayout(row);
    resize(360, 330);

    // Take the main window's settings.
    rcb_style->setCurrentIndex(static_cast<int>(settings.Format));
    rsd_dpi->setValue(settings.Resolution);
    rsd_quality->setValue(settings.Quality);
    (settings.CustomSize ? rbCustom : rbDefault)->setChecked(true);
    FWidth = settings.Width;
    FHeight = settings.Height;
    FFactor = settings.Factor;
    FSyncing = true;
    cbWidthUnit->setCurrentIndex(settings.Unit);
    cbHeightUnit->setCurrentIndex(settings.Unit);
    // Length units show two decimals; Percent and Pixel show whole numbers.
    const int decimals = (settings.Unit >= unit::Millimeter) ? 2 : 0;
    edtWidth->setDecimals(decimals);
    edtHeight->setDecimals(decimals);
    FSyncing = false;
    // Showing and then reading back rounds the stored values to what the boxes show: a factor of
    // 0.456 displays as 46 and is read back as 0.46.
    ShowUnitValues();
    ReadUnitValues();
    // An empty size falls back to page 1 of the first listed file in whole units: 595.3 by 841.9
    // becomes 595 by 842.
    if ((edtWidth->value() == 0 || edtHeight->value() == 0) && firstPageSize) {
        const QSizeF size = firstPageSize();
        FSyncing = true;
        cbWidthUnit->setCurrentIndex(unit::Pixel);
        cbHeightUnit->setCurrentIndex(unit::Pixel);
        edtWidth->setDecimals(0);
        edtHeight->setDecimals(0);
        FSyncing = false;
        FWidth = static_cast<int>(std::lround(size.width()));
        FHeight = static_cast<int>(std::lround(size.height()));
        edtWidth->setValue(FWidth);
        edtHeight->setValue(FHeight);
    }
    // The initial enabling is set before the signals are connected, so it reflects the loaded
    // settings.
    UpdateEnabling();

    connect(rcb_style, &QComboBox::currentIndexChanged, this, &TfrmOption::UpdateEnabling);
    connect(rbCustom, &QRadioButton::toggled, this, &TfrmOption::UpdateEnabling);
    // Values are read on editingFinished rather than on every keystroke.
    connect(edtWidth, &QDoubleSpinBox::editingFinished, this, &TfrmOption::ReadUnitValues);
    connect(edtHeight, &QDoubleSpinBox::editingFinished, this, &TfrmOption::ReadUnitValues);
    connect(cbWidthUnit, &QComboBox::currentIndexChanged, this, &TfrmOption::UnitChanged);
    connect(cbHeightUnit, &QComboBox::currentIndexChanged, this, &TfrmOption::UnitChanged);
    connect(btnOK, &QPushButton::clicked, this, &TfrmOption::AcceptIfValid);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOption::UpdateEnabling()
{
    // Quality applies only to JPEG; the size widgets only to Custom Size.
    const bool jpeg = rcb_style->currentIndex() == static_cast<int>(TOutputFormat::JPEG);
    rsd_quality->setEnabled(jpeg);
    lbQuality->setEnabled(jpeg);
    const bool custom = rbCustom->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{edtWidth, edtHeight, lbWidth, lbHeight,
                                                      cbWidthUnit, cbHeightUnit})
        w->setEnabled(custom);
}

void TfrmOption::ReadUnitValues()
{
    // Reset first, so any length unit leaves a factor of 1.
    FFactor = 1.0;
    const int current = cbWidthUnit->currentIndex();
    // In percent only the width box counts, and the stored size is left as it was: 150 gives a
    // factor of 1.5.
    if (current == unit::Percent) {
        FFactor = edtWidth->value() / 100.0;
        return;
    }
    const double perUnit = PointsPerUnit(current);
    // Box value times the unit's factor, rounded to a whole number.
    FWidth = static_cast<int>(std::lround(edtWidth->value() * perUnit));
    FHeight = static_cast<int>(std::lround(edtHeight->value() * perUnit));
}

void TfrmOption::ShowUnitValues()
{
    const int current = cbWidthUnit->currentIndex();
    if (current == unit::Percent) {
        const double percent = std::round(FFactor * 100.0);
        edtWidth->setValue(percent);
        edtHeight->setValue(percent);
        return;
    }
    if (current == unit::Pixel) {
        edtWidth->setValue(FWidth);
        edtHeight->setValue(FHeight);
        return;
    }
    const double perUnit = PointsPerUnit(current);
    // Divided back into the unit and kept to two decimals, matching those units' box precision.
    edtWidth->setValue(std::round(FWidth / perUnit * 100.0) / 100.0);
    edtHeight->setValue(std::round(FHeight / perUnit * 100.0) / 100.0);
}

void TfrmOption::UnitChanged(int chosen)
{
    // Setting the other list below fires this slot again; the guard makes that nested call return
    // at once.
    if (FSyncing)
        return;
    FSyncing = true;
    cbWidthUnit->setCurrentIndex(chosen);
    cbHeightUnit->setCurrentIndex(chosen);
    FSyncing = false;
    // Decimals are set before values so a two-decimal value is not rounded to the old precision.
    const int decimals = chosen >= unit::Millimeter ? 2 : 0;
    edtWidth->setDecimals(decimals);
    edtHeight->setDecimals(decimals);
    // Switching to percent starts at 100, a factor of 1, rather than converting the size.
    if (chosen == unit::Percent) {
        edtWidth->setValue(100);
        edtHeight->setValue(100);
    } else
        ShowUnitValues();
    ReadUnitValues();
}

bool TfrmOption::CheckCustomSize()
{
    // A percent scale is not range-checked; only the stored width and height are.
    if (cbWidthUnit->currentIndex() == unit::Percent)
        return true;
    // Each side must be from 1 to MaxCustomSide; the width is checked first, so only one warning
    // shows.
    if (FWidth < 1 || FWidth > MaxCustomSide) {
        Prompt().Warn(this, tr("Image Width can not be set to this value,please check it!"));
        return false;
    }
    if (FHeight < 1 || FHeight > MaxCustomSide) {
        Prompt().Warn(this, tr("Image Height can not be set to this value,please check it!"));
        return false;
    }
    return true;
}

void TfrmOption::AcceptIfValid()
{
    // The boxes are read again, so a value still being typed when OK is pressed is counted.
    ReadUnitValues();
    if (rbCustom->isChecked() && !CheckCustomSize())
        return;
    accept();
}

TConvertSettings TfrmOption::Settings() const
{
    TConvertSettings s;
    // An index with no format code falls back to JPEG.
    s.Format = OutputFormatFromCode(rcb_style->currentIndex()).value_or(TOutputFormat::JPEG);
    s.Resolution = rsd_dpi->value();
    s.Quality = rsd_quality->value();
    s.CustomSize = rbCustom->isChecked();
    s.Width = FWidth;
    s.Height = FHeight;
    s.Factor = FFactor;
    // The width list's unit stands for both, since UnitChanged keeps the two lists equal.
    s.Unit = cbWidthUnit->currentIndex();
    return s;
}

} // namespace pagelight
