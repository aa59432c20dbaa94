/*
 * Each member of the slot takes its lock, so the waiting request and the running flag always
 * change together.
 */
#include "plugin/RestoreRequest.h"

std::optional<RestoreRequest> RestoreRequestSlot::takeNextOrFinish()
{
    const juce::ScopedLock sl (lock);
    // Clearing the flag in the same section as this check means a concurrent offer either queues
    // before the check or starts a new thread after it.
    if (! waiting.has_value())
    {
        running = false;
        return std::nullopt;
    }

    auto next = std::move (waiting);
    waiting.reset();
    return next;
}

std::optional<RestoreRequest> RestoreRequestSlot::abandonStart()
{
    const juce::ScopedLock sl (lock);
    auto dropped = std::move (waiting);
    waiting.reset();
    running = false;
    return dropped;
}

bool RestoreRequestSlot::hasWaitingRequest() const
{
    const juce::ScopedLock sl (lock);
    return waiting.has_value();
}

bool RestoreRequestSlot::waitingSupersedes (const RestoreRequest& running) const
{
    const juce::ScopedLock sl (lock);
    // A waiting selectIfLoaded load of the running path, such as choosing another patch of that
    // file, does not supersede it.
    return waiting.has_value() && ! (! waiting->unload && waiting->selectIfLoaded && waiting->path == running.path);
}

bool RestoreRequestSlot::dropWaitingLoadOf (const juce::String& path)
{
    const juce::ScopedLock sl (lock);
    if (! waiting.has_value() || waiting->unload || waiting->path != path)
        return false;

    waiting.reset();
    return true;
}
