#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The memory that the decoded samples of one instrument may take together.

    A compressed file can state far more frames than it holds sound for (a FLAC frame of
    silence costs a few bytes for thousands of frames), and no ratio of frames to bytes
    tells a real recording from such a file. So every sample's decoded size is taken from
    the instrument's budget before it is decoded (an MP3's, whose stated length may be far
    above what it holds, as its frames are decoded), and an instrument that would pass it
    is refused instead of driving the machine into swap or the host out of memory.

    One budget belongs to one load; the threads decoding that load's samples may take from
    it at once. A budget made over another (one per sample) takes from that one and keeps
    account of what this sample took and what it was refused, so that the load can tell
    what the same samples would have met one after another.
*/
class SampleMemoryBudget
{
public:
    explicit SampleMemoryBudget (juce::int64 bytes) noexcept : left (juce::jmax<juce::int64> (0, bytes)) {}

    /** A budget for one sample, drawing on source (which must outlive it). */
    explicit SampleMemoryBudget (SampleMemoryBudget& source) noexcept : left (0), drawsOn (&source) {}

    SampleMemoryBudget (const SampleMemoryBudget&) = delete;
    SampleMemoryBudget& operator= (const SampleMemoryBudget&) = delete;

    /** What one instrument may take: half of the machine's physical memory. */
    static juce::int64 forOneInstrument();

    /** The size of frames x channels 32-bit float values; saturates instead of overflowing. */
    static juce::int64 bytesForFrames (juce::int64 frames, int channels) noexcept;

    /** Takes bytes from what is left; false, taking nothing, when fewer are left. Any thread. */
    bool take (juce::int64 bytes) noexcept;

    juce::int64 remaining() const noexcept { return drawsOn != nullptr ? drawsOn->remaining() : left.load(); }

    /** For a budget over another: the bytes this one took, and the request refused (-1: none). */
    juce::int64 taken() const noexcept { return takenBytes; }
    juce::int64 refused() const noexcept { return refusedBytes; }

private:
    std::atomic<juce::int64> left;
    SampleMemoryBudget* const drawsOn = nullptr;
    juce::int64 takenBytes = 0;
    juce::int64 refusedBytes = -1;
};
