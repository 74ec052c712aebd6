/*
 * Per-thread state that page drawing code uses to report memory exhaustion and a page failure
 * reason, and to see a stop request, without passing them through every call. The Note functions
 * set a state and the Take functions return it and reset it. TScopedStopFlag installs a stop flag
 * for one scope and puts back the previous one on exit, so scopes can nest.
 */
#include "vintrel/reader/PageSignals.h"

#include <new>

namespace vintrel {

namespace {

thread_local bool MemoryExhausted = false;
thread_local const std::atomic<bool>* StopFlag = nullptr;
thread_local std::string PageFailure;

} // namespace

void NoteMemoryExhausted() noexcept
{
    MemoryExhausted = true;
}

void NoteIfMemoryExhausted(const std::exception& error) noexcept
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        MemoryExhausted = true;
}

bool TakeMemoryExhausted() noexcept
{
    const bool seen = MemoryExhausted;
    MemoryExhausted = false;
    return seen;
}

void NotePageFailure(std::string_view reason)
{
    // Only the first reason is kept until it is taken. An empty reason is stored as a default
    // text.
    if (PageFailure.empty())
        PageFailure = reason.empty() ? std::string_view("the page cannot be drawn") : reason;
}

std::string TakePageFailure()
{
    std::string reason;
    reason.swap(PageFailure);
    return reason;
}

TScopedStopFlag::TScopedStopFlag(const std::atomic<bool>* flag) noexcept : FSaved(StopFlag)
{
    StopFlag = flag;
}

TScopedStopFlag::~TScopedStopFlag()
{
    StopFlag = FSaved;
}

bool StopRequested() noexcept
{
    return StopFlag != nullptr && StopFlag->load(std::memory_order_relaxed);
}

} // namespace vintrel
