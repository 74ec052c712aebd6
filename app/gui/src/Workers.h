// Background workers of the desktop program: the add, thumbnail, conversion and update workers.
// Their stop flag and running state live in a shared object, so whoever stops a worker never
// holds a pointer into a thread that may already be gone.
#pragma once

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace pagelight {

struct TWorkerState
{
    std::atomic<bool> Stop{false};
    std::atomic<bool> Running{false};
};
using TWorkerStatePtr = std::shared_ptr<TWorkerState>;

// One worker body on its own thread. Exceptions stop at the body's edge and are logged; the
// thread object deletes itself once finished.
class TWorkerThread : public QThread
{
public:
    TWorkerThread(TWorkerStatePtr state, std::function<void(TWorkerState&)> body, const char* name);
    const TWorkerStatePtr& State() const { return FState; }

protected:
    void run() override;

private:
    TWorkerStatePtr FState;
    std::function<void(TWorkerState&)> FBody;
    const char* FName;
};

// Starts the worker and remembers it until it ends.
TWorkerStatePtr StartWorker(std::function<void(TWorkerState&)> body, const char* name,
                            TWorkerStatePtr state = nullptr);
// Sets the stop flag of every running worker and waits up to `milliseconds` for them to end,
// serving the interface thread's events meanwhile (a worker may wait for a step of ours).
// True when none runs any more.
bool StopAndWaitForWorkers(int milliseconds);
int RunningWorkerCount();

} // namespace pagelight
