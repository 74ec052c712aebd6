// One conversion started from the main window: the job of app/core on its own thread, its
// messages mapped to the progress window through the controller.
#pragma once

#include "GuiTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace pagelight {

class TJobController;

class TConversionRun
{
public:
    TConversionRun();
    ~TConversionRun();
    void Stop();
    // Waits up to `milliseconds` for the job, serving the interface thread meanwhile.
    bool WaitAndClean(int milliseconds);
};

} // namespace pagelight
