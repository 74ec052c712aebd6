// Options dialog: image type, resolution, JPEG quality and the custom image size.
#pragma once

#include "GuiTypes.h"
#include "SkinWindow.h"

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace pagelight {

class TfrmOption : public TSkinDialog
{
    Q_OBJECT
public:
    // `firstPageSize` gives the media size of page 1 of the first listed file (read when it was
    // added); it is asked only when the width or height box would show 0.
    TfrmOption(const TConvertSettings& settings, std::function<QSizeF()> firstPageSize,
               QWidget* parent);
    // The settings after OK.
    TConvertSettings Settings() const;

    void ReadUnitValues();
    void ShowUnitValues();
    bool CheckCustomSize();

    QComboBox* rcb_style;
    QSpinBox* rsd_dpi;
    QSpinBox* rsd_quality;
    QLabel* lbQuality;
    QRadioButton* rbDefault;
    QRadioButton* rbCustom;
    QDoubleSpinBox* edtWidth;
    QDoubleSpinBox* edtHeight;
    QComboBox* cbWidthUnit;
    QComboBox* cbHeightUnit;
    QLabel* lbWidth;
    QLabel* lbHeight;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    int WidthPoints() const { return FWidth; }
    int HeightPoints() const { return FHeight; }
    double Factor() const { return FFactor; }

private:
    void UnitChanged(int unit);
    void UpdateEnabling();
    void AcceptIfValid();

    int FWidth = 0;
    int FHeight = 0;
    double FFactor = 1.0;
    bool FSyncing = false;
};

} // namespace pagelight
