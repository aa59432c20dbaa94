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

    /** How writePcmFile lays out its file. */
    struct PcmLayout
    {
        int bitsInHeader = 16;   // the depth the header states
        int containerBytes = 2;  // bytes per sample in the sound data
        bool withSoundData = true; // false: no "data" / "SSND" chunk at all
    };

    /** Writes frames as integer PCM in a WAV or AIFF file (by extension), by hand so that
        any depth can be stated: each value is quantised to bitsInHeader bits and stored
        left-aligned in containerBytes bytes, as recorders store such depths. The block
        alignment is channels x containerBytes. */
    bool writePcmFile (const juce::File& file, const juce::AudioBuffer<float>& frames, double sampleRate,
                       const PcmLayout& layout);

    /** The value writePcmFile stores for v at bits bits, as a reader gives it back. */
    float quantised (float v, int bits);

    /** Frequency from the rising zero crossings of samples (good for sines); 0 when there
        are fewer than two. */
    double estimateFrequency (const float* samples, int numSamples, double sampleRate);

    /** Root mean square of samples. */
    double rms (const float* samples, int numSamples);
}
