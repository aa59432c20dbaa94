#include "engine/sfz/SampleMemoryBudget.h"

#include <limits>

juce::int64 SampleMemoryBudget::forOneInstrument()
{
    // The rest is left to the host, the other plug-ins and the system; a machine that does
    // not say its size is taken for a small one.
    const auto megabytes = juce::SystemStats::getMemorySizeInMegabytes();
    const auto physical = (juce::int64) (megabytes > 0 ? megabytes : 4096) * 1024 * 1024;
    return physical / 2;
}

juce::int64 SampleMemoryBudget::bytesForFrames (juce::int64 frames, int channels) noexcept
{
    const auto perFrame = (juce::int64) juce::jmax (1, channels) * (juce::int64) sizeof (float);
    if (frames <= 0)
        return 0;
    if (frames > std::numeric_limits<juce::int64>::max() / perFrame)
        return std::numeric_limits<juce::int64>::max();
    return frames * perFrame;
}

bool SampleMemoryBudget::take (juce::int64 bytes) noexcept
{
    if (drawsOn != nullptr)
    {
        if (! drawsOn->take (bytes))
        {
            refusedBytes = bytes;
            return false;
        }
        takenBytes += bytes; // at most the source's size: no overflow
        return true;
    }

    if (bytes < 0)
        return false;

    auto now = left.load();
    do
    {
        if (bytes > now)
            return false;
    }
    while (! left.compare_exchange_weak (now, now - bytes));
    return true;
}
