#include "engine/sfz/AudioSampleLoader.h"

#include "common/DebugLog.h"

#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

namespace
{
    // Frames per file byte beyond which a compressed file's stated length cannot be real.
    // FLAC's constant subframes reach a few thousand frames per byte at most.
    constexpr juce::int64 maxCompressedFramesPerByte = 8192;

    // A voice plays the first two channels; files with up to this many are read for them.
    // The framework's WAV and AIFF readers step through a fixed buffer a whole frame at a
    // time, so a header declaring thousands of channels would make them read nothing per
    // step, for ever: such a file is refused before any frame is read.
    constexpr unsigned int maxSampleChannels = 64;

    // Whether any "fmt " chunk a WAV file could hold declares more than maxSampleChannels.
    // The framework's WAV reader builds a speaker layout from that count while it opens the
    // file, casting each channel index to its channel-type enumeration (undefined past the
    // enumeration's range), so a hostile count must be refused before it gets there. The
    // whole file is searched, as the reader follows chunks wherever they stand.
    bool wavDeclaresTooManyChannels (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;

        // "fmt ", the chunk size, the format tag, then the channel count (little-endian).
        constexpr int countEnd = 12;
        std::vector<char> bytes (65536 + countEnd);
        int carried = 0;

        for (;;)
        {
            const int got = in.read (bytes.data() + carried, (int) bytes.size() - carried);
            if (got <= 0)
                return false;

            const auto available = (std::size_t) (carried + got);
            const std::string_view view (bytes.data(), available);

            for (auto at = view.find ("fmt "); at != std::string_view::npos && at + countEnd <= available;
                 at = view.find ("fmt ", at + 1))
            {
                const auto channels = (unsigned int) (juce::uint8) bytes[at + 10]
                                    | ((unsigned int) (juce::uint8) bytes[at + 11] << 8);
                if (channels > maxSampleChannels)
                    return true;
            }

            // A tag too near the end to hold its count is looked at again with the next bytes.
            carried = (int) juce::jmin (available, (std::size_t) countEnd - 1);
            std::memmove (bytes.data(), bytes.data() + available - (std::size_t) carried, (size_t) carried);
        }
    }

    std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats,
                                                           const juce::File& file,
                                                           juce::AudioFormat*& formatUsed)
    {
        for (auto* format : formats)
        {
            if (! format->canHandleFile (file))
                continue;

            auto stream = file.createInputStream();
            if (stream == nullptr)
                continue;

            if (auto* reader = format->createReaderFor (stream.release(), true))
            {
                formatUsed = format;
                return std::unique_ptr<juce::AudioFormatReader> (reader);
            }
        }
        return nullptr;
    }

    // The framework's MP3 reader estimates its length from the frame count and the file
    // size, so its last frames may not decode: it then zero-fills and reports a failure.
    // It is read frame by frame and ends at the frame the decoder could not complete
    // (kept, zero-padded); any other format must deliver every stated frame.
    bool readFrames (juce::AudioFormatReader& reader, juce::AudioFormat& format, juce::AudioBuffer<float>& buffer)
    {
        const int frames = buffer.getNumSamples();
        const bool useRight = buffer.getNumChannels() == 2;
        if (format.getFormatName() != "MP3 file")
            return reader.read (&buffer, 0, frames, 0, true, useRight);

        constexpr int mp3FrameLength = 1152;
        for (int done = 0; done < frames;)
        {
            const int count = juce::jmin (mp3FrameLength, frames - done);
            if (! reader.read (&buffer, done, count, done, true, useRight))
            {
                if (done == 0)
                    return false;
                buffer.setSize (buffer.getNumChannels(), done + count, true);
                return true;
            }
            done += count;
        }
        return true;
    }

    // Whether the stated length fits in the bytes the file really has.
    bool lengthIsPlausible (const juce::AudioFormatReader& reader, juce::AudioFormat& format, juce::int64 fileBytes)
    {
        const auto frames = reader.lengthInSamples;
        if (format.isCompressed())
            return frames / maxCompressedFramesPerByte <= fileBytes;

        const auto bytesPerFrame = juce::jmax<juce::int64> (1, (juce::int64) reader.numChannels
                                                                   * juce::jmax<juce::int64> (1, reader.bitsPerSample / 8));
        return frames <= fileBytes / bytesPerFrame;
    }
}

bool loadAudioSample (juce::AudioFormatManager& formats, const juce::File& file, SampleData& out, juce::String& error)
{
    ScopedTimer timer ("loadAudioSample " + file.getFullPathName());

    const auto name = file.getFullPathName().fromLastOccurrenceOf ("\\", false, false)
                          .fromLastOccurrenceOf ("/", false, false);

    if (file.hasFileExtension (".wav;.bwf") && wavDeclaresTooManyChannels (file))
    {
        error = "The sample could not be read: " + name;
        return false;
    }

    juce::AudioFormat* format = nullptr;
    const auto reader = createReader (formats, file, format);
    if (reader == nullptr)
    {
        error = "The sample format is unsupported: " + name;
        return false;
    }

    const auto frames = reader->lengthInSamples;
    if (frames < 1 || frames > std::numeric_limits<int>::max() || ! lengthIsPlausible (*reader, *format, file.getSize()))
    {
        error = "The sample could not be loaded: " + name;
        return false;
    }

    if (reader->numChannels > maxSampleChannels)
    {
        error = "The sample could not be read: " + name;
        return false;
    }

    const int channels = juce::jlimit (1, 2, (int) reader->numChannels);

    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    try
    {
        buffer = std::make_shared<juce::AudioBuffer<float>> (channels, (int) frames);
    }
    catch (const std::bad_alloc&)
    {
        error = "The sample could not be loaded: " + name;
        return false;
    }

    if (! readFrames (*reader, *format, *buffer))
    {
        error = "The sample could not be read: " + name;
        return false;
    }

    out.buffer = std::move (buffer);
    out.sampleRate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;
    return true;
}
