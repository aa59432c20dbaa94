#include "AudioFileWriter.h"

#include <cmath>
#include <cstring>

namespace testaudio
{
    bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& frames,
                         double sampleRate, int bitsPerSample)
    {
        std::unique_ptr<juce::AudioFormat> format;
        if (file.hasFileExtension (".wav"))
            format = std::make_unique<juce::WavAudioFormat>();
        else if (file.hasFileExtension (".aif;.aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else if (file.hasFileExtension (".flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else if (file.hasFileExtension (".ogg"))
            format = std::make_unique<juce::OggVorbisAudioFormat>();
        else
            return false;

        file.getParentDirectory().createDirectory();
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;

        // Ogg Vorbis takes a quality index instead of a bit depth.
        const int quality = file.hasFileExtension (".ogg") ? 8 : 0;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, (unsigned int) frames.getNumChannels(),
                                     bitsPerSample, {}, quality));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        return writer->writeFromAudioSampleBuffer (frames, 0, frames.getNumSamples());
    }

    juce::AudioBuffer<float> makeSine (int channels, int frames, double frequencyHz,
                                       double sampleRate, float amplitude)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto value = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / sampleRate);
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, value);
        }
        return buffer;
    }

    juce::AudioBuffer<float> makeIndexRamp (int channels, int frames, float scale)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, (c == 0 ? 1.0f : -1.0f) * (float) (i + 1) * scale);
        return buffer;
    }

    juce::AudioBuffer<float> makeConstant (int channels, int frames, float value)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, frames);
        return buffer;
    }

    bool setWavDataChunkSize (const juce::File& wavFile, juce::uint32 claimedBytes)
    {
        juce::MemoryBlock bytes;
        if (! wavFile.loadFileAsData (bytes) || bytes.getSize() < 12)
            return false;

        auto* data = static_cast<char*> (bytes.getData());
        for (size_t pos = 12; pos + 8 <= bytes.getSize();)
        {
            const auto size = juce::ByteOrder::littleEndianInt (data + pos + 4);
            if (std::memcmp (data + pos, "data", 4) == 0)
            {
                const auto le = juce::ByteOrder::swapIfBigEndian (claimedBytes);
                std::memcpy (data + pos + 4, &le, 4);
                return wavFile.replaceWithData (bytes.getData(), bytes.getSize());
            }
            pos += 8 + size + (size & 1);
        }
        return false;
    }

    double estimateFrequency (const float* samples, int numSamples, double sampleRate)
    {
        int first = -1, last = -1, crossings = 0;
        for (int i = 1; i < numSamples; ++i)
        {
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            {
                if (first < 0)
                    first = i;
                else
                    ++crossings;
                last = i;
            }
        }
        if (crossings == 0)
            return 0.0;
        return crossings * sampleRate / (last - first);
    }

    double rms (const float* samples, int numSamples)
    {
        if (numSamples <= 0)
            return 0.0;
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += (double) samples[i] * samples[i];
        return std::sqrt (sum / numSamples);
    }
}
