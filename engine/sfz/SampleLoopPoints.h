#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A loop stored in a sample file, in frames at the file's own rate. */
struct SampleLoop
{
    juce::int64 start = 0; // first frame of the loop
    juce::int64 end = 0;   // first frame after it (the loop wraps there)
};

/** The sustain loop a sample file stores, recognised by the file's first bytes:
    - WAV (RIFF or RF64): the first loop of its "smpl" chunk;
    - FLAC: the same chunk inside an APPLICATION metadata block with the id "riff";
    - AIFF / AIFC: the INST chunk's sustain loop, between the positions of its two MARK markers.
    None for any other file, a file without such a loop, an AIFF sustain loop whose play mode
    is "no looping", or a loop whose start is after its end. Every size and count in the file
    is checked against the bytes really there, so damaged chunks are never read past. The
    caller checks the loop against the sample's length.
*/
std::optional<SampleLoop> readSampleLoop (juce::InputStream& in);
