#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Sample files for tests, written through the framework's own writers so that the
    readers under test see real WAV, AIFF, FLAC and Ogg Vorbis files. */
namespace testaudio
{
    /** Writes frames as the format the file's extension names (.wav, .aif/.aiff, .flac,
        .ogg). bitsPerSample 32 in a WAV gives float data, which keeps values exact.
        Returns false when the format cannot write those settings. */
    bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& frames,
                         double sampleRate, int bitsPerSample = 16);

    /** A sine on every channel, starting at phase 0. */
    juce::AudioBuffer<float> makeSine (int channels, int frames, double frequencyHz,
                                       double sampleRate, float amplitude = 0.5f);

    /** Frame i holds (i + 1) x scale on channel 0 and -(i + 1) x scale on channel 1, so
        a rendered value tells which frame was played. */
    juce::AudioBuffer<float> makeIndexRamp (int channels, int frames, float scale = 1.0f / 4096.0f);

    /** Every frame holds value on every channel. */
    juce::AudioBuffer<float> makeConstant (int channels, int frames, float value);

    /** Overwrites the size field of a WAV file's "data" chunk, making its header claim
        more (or fewer) bytes than the file holds. */
    bool setWavDataChunkSize (const juce::File& wavFile, juce::uint32 claimedBytes);

    /** Frequency from the rising zero crossings of samples (good for sines); 0 when there
        are fewer than two. */
    double estimateFrequency (const float* samples, int numSamples, double sampleRate);

    /** Root mean square of samples. */
    double rms (const float* samples, int numSamples);
}
