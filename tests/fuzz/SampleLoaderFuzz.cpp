// Feeds arbitrary bytes to the sample loader the way an imported SFZ's samples arrive: as
// a file with one of the accepted extensions, read with the formats an SFZ instrument
// registers. The first byte picks the extension; the rest is the file.
//
// Every registered format is wrapped so that each frame its reader is asked for is first
// set to a pattern: a read that reports success and leaves the pattern in place (checked
// again with a second pattern, so that no real value can pass for it) aborts. A loaded
// sample must hold only finite values within the loader's bound, no more frames than its
// bytes could encode, and no stored loop outside its frames. Run with -malloc_limit_mb so
// that an allocation its file cannot justify is a finding too.
#include "engine/sfz/AudioSampleLoader.h"
#include "support/FuzzFolder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
    constexpr int patterns[2] = { 0x6b3d2f19, 0x1c5e7a63 };

    class CheckedReader final : public juce::AudioFormatReader
    {
    public:
        explicit CheckedReader (std::unique_ptr<juce::AudioFormatReader> readerToCheck)
            : juce::AudioFormatReader (nullptr, readerToCheck->getFormatName()), inner (std::move (readerToCheck))
        {
            sampleRate = inner->sampleRate;
            bitsPerSample = inner->bitsPerSample;
            lengthInSamples = inner->lengthInSamples;
            numChannels = inner->numChannels;
            usesFloatingPointData = inner->usesFloatingPointData;
        }

        bool readSamples (int* const* dest, int channels, int offset, juce::int64 start, int count) override
        {
            bool patternLeft = true;
            for (int attempt = 0; attempt < 2 && patternLeft; ++attempt)
            {
                for (int c = 0; c < channels; ++c)
                    if (dest[c] != nullptr)
                        std::fill (dest[c] + offset, dest[c] + offset + count, patterns[attempt]);

                if (! inner->readSamples (dest, channels, offset, start, count))
                    return false;

                patternLeft = false;
                for (int c = 0; c < channels && ! patternLeft; ++c)
                    patternLeft = dest[c] != nullptr
                               && std::find (dest[c] + offset, dest[c] + offset + count, patterns[attempt]) != dest[c] + offset + count;
            }

            if (patternLeft)
                std::abort(); // the reader reported success without writing every frame
            return true;
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> inner;
    };

    // Shows the loader a format under its own name and extensions, with checked readers.
    class CheckedFormat final : public juce::AudioFormat
    {
    public:
        explicit CheckedFormat (juce::AudioFormat& formatToCheck)
            : juce::AudioFormat (formatToCheck.getFormatName(), formatToCheck.getFileExtensions()), inner (formatToCheck) {}

        using juce::AudioFormat::createWriterFor;

        juce::Array<int> getPossibleSampleRates() override { return inner.getPossibleSampleRates(); }
        juce::Array<int> getPossibleBitDepths() override { return inner.getPossibleBitDepths(); }
        bool canDoStereo() override { return inner.canDoStereo(); }
        bool canDoMono() override { return inner.canDoMono(); }
        bool isCompressed() override { return inner.isCompressed(); }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
        {
            std::unique_ptr<juce::AudioFormatReader> reader (inner.createReaderFor (stream, deleteStreamIfOpeningFails));
            return reader != nullptr ? new CheckedReader (std::move (reader)) : nullptr;
        }

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override { return nullptr; }

    private:
        juce::AudioFormat& inner;
    };

    struct Loading
    {
        FuzzFolder folder { "tavrin-sample-fuzz" };
        juce::AudioFormatManager basic, formats;

        Loading()
        {
            basic.registerBasicFormats();
            for (auto* format : basic)
                formats.registerFormat (new CheckedFormat (*format), false);
        }
    };

    Loading& loading()
    {
        static Loading instance;
        return instance;
    }

    // Far more frames per byte than any accepted format can encode.
    constexpr std::int64_t maxFramesPerByte = 8192;
    constexpr float maxMagnitude = 4.0f;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    static const char* const extensions[] = { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3" };
    auto& state = loading();
    const auto file = state.folder.root.getChildFile ("sample").withFileExtension (extensions[data[0] % 6]);
    file.replaceWithData (data + 1, size - 1);

    SampleData out;
    juce::String error;
    if (loadAudioSample (state.formats, file, out, error))
    {
        if (out.buffer == nullptr || out.buffer->getNumChannels() < 1 || out.buffer->getNumChannels() > 2
            || out.buffer->getNumSamples() < 1 || ! (out.sampleRate > 0.0) || error.isNotEmpty()
            || out.buffer->getNumSamples() > (std::int64_t) size * maxFramesPerByte)
            std::abort();

        // A stored loop is kept only inside the sample.
        const bool noLoop = out.loopStart == -1 && out.loopEnd == -1;
        if (! noLoop && (out.loopStart < 0 || out.loopStart >= out.loopEnd || out.loopEnd > out.buffer->getNumSamples()))
            std::abort();

        for (int c = 0; c < out.buffer->getNumChannels(); ++c)
            for (int i = 0; i < out.buffer->getNumSamples(); ++i)
                if (const auto v = out.buffer->getSample (c, i); ! std::isfinite (v) || std::abs (v) > maxMagnitude)
                    std::abort();
    }
    else if (error.isEmpty() || out.buffer != nullptr)
    {
        std::abort();
    }

    file.deleteFile();
    return 0;
}
