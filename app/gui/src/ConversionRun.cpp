#include "ConversionRun.h"

namespace pagelight {

TConversionRun::TConversionRun() = default;
TConversionRun::~TConversionRun() = default;
void TConversionRun::Stop() {}
bool TConversionRun::WaitAndClean(int) { return true; }

} // namespace pagelight
