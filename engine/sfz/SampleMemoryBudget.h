#pragma once

#include <juce_core/juce_core.h>

/** The memory that the decoded samples of one instrument may take together.

    A compressed file can state far more frames than it holds sound for (a FLAC frame of
    silence costs a few bytes for thousands of frames), and no ratio of frames to bytes
    tells a real recording from such a file. So every sample's decoded size is taken from
    the instrument's budget before it is decoded, and an instrument that would pass it is
    refused instead of driving the machine into swap or the host out of memory.
    One budget belongs to one load on one thread.
*/
class SampleMemoryBudget
{
public:
    explicit SampleMemoryBudget (juce::int64 bytes) noexcept : left (juce::jmax<juce::int64> (0, bytes)) {}

    /** What one instrument may take: half of the machine's physical memory. */
    static juce::int64 forOneInstrument();

    /** The size of frames x channels 32-bit float values; saturates instead of overflowing. */
    static juce::int64 bytesForFrames (juce::int64 frames, int channels) noexcept;

    /** Takes bytes from what is left; false, taking nothing, when fewer are left. */
    bool take (juce::int64 bytes) noexcept;

    /** Returns bytes taken for frames that a file stated but did not hold. */
    void giveBack (juce::int64 bytes) noexcept;

    juce::int64 remaining() const noexcept { return left; }

private:
    juce::int64 left;
};
