// Signals between a page's render and the caller running it on the same thread: a stop request
// that the content loops poll, and memory exhaustion met by a part that goes on without what it
// could not hold (a picture, a stream). A page that ran out of memory must fail as a whole
// rather than come out with something missing.
#pragma once

#include <atomic>
#include <exception>
#include <string>
#include <string_view>

namespace vintrel {

// Records that memory ran out on this thread.
void NoteMemoryExhausted() noexcept;
// As NoteMemoryExhausted when `error` is std::bad_alloc.
void NoteIfMemoryExhausted(const std::exception& error) noexcept;
// Whether memory ran out on this thread since the last call; clears the record.
bool TakeMemoryExhausted() noexcept;

// Records that the page being drawn on this thread cannot be drawn whole (a picture it cannot
// hold): the page then fails with this reason instead of coming out without it. The first
// reason of a page is kept.
void NotePageFailure(std::string_view reason);
// The reason recorded since the last call (empty when none); clears it.
std::string TakePageFailure();

// While it lives, StopRequested() on this thread reads `flag` (none: never).
class TScopedStopFlag
{
public:
    explicit TScopedStopFlag(const std::atomic<bool>* flag) noexcept;
    ~TScopedStopFlag();
    TScopedStopFlag(const TScopedStopFlag&) = delete;
    TScopedStopFlag& operator=(const TScopedStopFlag&) = delete;

private:
    const std::atomic<bool>* FSaved;
};

bool StopRequested() noexcept;

} // namespace vintrel
