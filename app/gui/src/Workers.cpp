/*
 * Runs each worker body on its own self-deleting QThread and keeps a registry of guarded pointers
 * to the started threads, which only the interface thread touches. StartWorker marks the shared
 * state running and registers the thread before starting it, and run clears Running however the
 * body ends. StopAndWaitForWorkers raises the stop flag through the registry, then polls
 * RunningWorkerCount while serving events. Prune drops entries whose thread object is already
 * deleted.
 */
#include "Workers.h"

#include "pagelight/core/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <exception>
#include <string>
#include <vector>

namespace pagelight {

namespace {

// Touched on the interface thread only.
std::vector<QPointer<TWorkerThread>>& Started()
{
    static std::vector<QPointer<TWorkerThread>> threads;
    return threads;
}

void Prune()
{
    auto& threads = Started();
    std::erase_if(threads, [](const QPointer<TWorkerThread>& t) { return t.isNull(); });
}

} // namespace

TWorkerThread::TWorkerThread(TWorkerStatePtr state, std::function<void(TWorkerState&)> body,
                             const char* name)
    : FState(std::move(state)), FBody(std::move(body)), FName(name)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TWorkerThread::run()
{
    try {
        FBody(*FState);
    } catch (const std::exception& error) {
        LogError(std::string(FName) + " worker stopped: " + error.what());
    } catch (...) {
        LogError(std::string(FName) + " worker stopped by an unknown error");
    }
    // Reached after either catch too, so a body that throws still counts as ended.
    FState->Running = false;
}

TWorkerStatePtr StartWorker(std::function<void(TWorkerState&)> body, const char* name,
                            TWorkerStatePtr state)
{
    if (!state)
        state = std::make_shared<TWorkerState>();
    // Set before start, so a count taken right after this call already includes the worker.
    state->Running = true;
    auto* thread = new TWorkerThread(state, std::move(body), name);
    Prune();
    Started().emplace_back(thread);
    thread->start();
    return state;
}

bool StopAndWaitForWorkers(int milliseconds)
{
    Prune();
    for (const auto& thread : Started())
        if (thread)
            thread->State()->Stop = true;
    QElapsedTimer clock;
    clock.start();
    while (RunningWorkerCount() > 0 && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return RunningWorkerCount() == 0;
}

int RunningWorkerCount()
{
    Prune();
    int count = 0;
    for (const auto& thread : Started())
        if (thread && thread->State()->Running)
            ++count;
    return count;
}

} // namespace pagelight
