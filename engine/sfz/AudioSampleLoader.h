#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** One decoded sample file, shared by every region that plays it. */
struct SampleData
{
    std::shared_ptr<juce::AudioBuffer<float>> buffer; // 1 channel (mono file) or 2
    double sampleRate = 44100.0;                      // the file's own rate
};

/** Decodes a whole sample file into float frames with the first reader that claims it.

    On success out is replaced and error left alone; on failure out is unchanged and error
    holds "The sample format is unsupported: ", "The sample could not be loaded: " or
    "The sample could not be read: " followed by the file name. A header that claims more
    frames than the file can hold, or more than 64 channels, is refused before anything
    is allocated or decoded (the latter as "could not be read"), and a failed
    allocation is reported, not thrown. Loop points stored in the file are not read.
    Slow: call on a loading thread, never under the engine's lock.
*/
bool loadAudioSample (juce::AudioFormatManager& formats, const juce::File& file, SampleData& out, juce::String& error);
