#include "MainForm.h"

namespace pagelight {

void TMainForm::Convert() {}
void TMainForm::ConvertToImage() {}

} // namespace pagelight
