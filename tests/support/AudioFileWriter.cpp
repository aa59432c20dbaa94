/*
 * Provides test helpers that build float buffers (a sine, a signed index ramp, a constant) and
 * write them to audio files. Files are written either through the JUCE format chosen by the file's
 * extension, or byte by byte as PCM WAV or AIFF with a chosen header bit depth and container
 * width. Other helpers patch a WAV data chunk's declared size and measure buffers by zero-crossing
 * frequency and RMS. quantised gives exactly the level that writePcmFile stores, so a test can
 * compare decoded samples against it.
 */
#include "AudioFileWriter.h"

#include <cmath>
#include <cstring>

namespace testaudio
{
    bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& frames,
                         double sampleRate, int bitsPerSample)
    {
        // An unknown extension returns false before the file is touched.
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
        // JUCE's createOutputStream appends to an existing file, so the old file is removed first
        // to start from empty.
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
        // Ownership passes only once a writer exists; if createWriterFor fails, the unique_ptr
        // still frees the stream.
        stream.release(); // the writer owns it now

        // The writer's destruction on return flushes the stream and completes the header.
        return writer->writeFromAudioSampleBuffer (frames, 0, frames.getNumSamples());
    }

    juce::AudioBuffer<float> makeSine (int channels, int frames, double frequencyHz,
                                       double sampleRate, float amplitude)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int i = 0; i < frames; ++i)
        {
            // Every channel gets the same value amplitude·sin(2π·f·i/rate); for example, at 1000
            // Hz and 48000 Hz one cycle spans 48 frames.
            const auto value = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / sampleRate);
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, value);
        }
        return buffer;
    }

    juce::AudioBuffer<float> makeIndexRamp (int channels, int frames, float scale)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        // Channel 0 gets (i+1)·scale and every other channel its negation, so no sample is zero.
        // For example, with scale 0.001, frame 0 holds 0.001 and -0.001.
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
        // Chunks begin after the 12-byte RIFF header, so a shorter file has nothing to patch.
        if (! wavFile.loadFileAsData (bytes) || bytes.getSize() < 12)
            return false;

        auto* data = static_cast<char*> (bytes.getData());
        // Each chunk is an 8-byte id and little-endian size, with one pad byte after an odd size;
        // for example, a 17-byte chunk advances pos by 26. Finding no data chunk returns false and
        // leaves the file unchanged.
        for (size_t pos = 12; pos + 8 <= bytes.getSize();)
        {
            const auto size = juce::ByteOrder::littleEndianInt (data + pos + 4);
            if (std::memcmp (data + pos, "data", 4) == 0)
            {
                // The claimed size is stored little-endian whatever the host's byte order.
                const auto le = juce::ByteOrder::swapIfBigEndian (claimedBytes);
                std::memcpy (data + pos + 4, &le, 4);
                return wavFile.replaceWithData (bytes.getData(), bytes.getSize());
            }
            pos += 8 + size + (size & 1);
        }
        return false;
    }

    float quantised (float v, int bits)
    {
        if (bits < 1 || bits > 32)
            return 0.0f;
        // steps is 2^(bits-1). For example, with 16 bits steps is 32768, so 0.5 stays 0.5, while
        // 1.0 rounds to 32768, is held to 32767 and returns about 0.99997.
        const auto steps = (double) (juce::int64 (1) << (bits - 1));
        const auto level = juce::jlimit (-steps, steps - 1.0, std::round ((double) v * steps));
        return (float) (level / steps);
    }

    bool writePcmFile (const juce::File& file, const juce::AudioBuffer<float>& frames, double sampleRate,
                       const PcmLayout& layout)
    {
        const bool aiff = file.hasFileExtension (".aif;.aiff");
        const int channels = frames.getNumChannels();
        const int dataBytes = frames.getNumSamples() * channels * layout.containerBytes;

        juce::MemoryOutputStream sound;
        for (int i = 0; i < frames.getNumSamples(); ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                // The quantised sample is scaled to a 32-bit integer aligned to the top bits, so
                // every layout takes its bytes from the top.
                const auto value = (juce::uint32) (juce::int32) (juce::int64) ((double) quantised (frames.getSample (c, i), layout.bitsInHeader)
                                                                               * 2147483648.0);
                for (int b = 0; b < layout.containerBytes; ++b)
                {
                    // The most significant bytes of the left-aligned value, in the file's byte order.
                    const int shift = aiff ? 24 - 8 * b : 32 - 8 * (layout.containerBytes - b);
                    sound.writeByte (shift >= 0 ? (char) (juce::uint8) (value >> shift) : 0);
                }
            }
        }

        juce::MemoryOutputStream out;
        if (aiff)
        {
            juce::MemoryOutputStream chunks;
            chunks.write ("COMM", 4);
            // 18 bytes: channels (2), frames (4), bits (2) and the 10-byte rate.
            chunks.writeIntBigEndian (18);
            chunks.writeShortBigEndian ((short) channels);
            chunks.writeIntBigEndian (frames.getNumSamples());
            chunks.writeShortBigEndian ((short) layout.bitsInHeader);
            // The rate as an 80-bit extended float: exponent, then the integer in the top bits.
            const auto rate = (juce::uint32) sampleRate;
            // The integer rate is shifted until its top bit is set. For example, 44100 has its
            // highest bit at 15, so it takes 16 shifts, giving exponent 15 and a stored exponent
            // of 16398.
            int exponent = 31;
            auto mantissa = rate;
            while ((mantissa & 0x80000000u) == 0) { mantissa <<= 1; --exponent; }
            chunks.writeShortBigEndian ((short) (16383 + exponent));
            chunks.writeIntBigEndian ((int) mantissa);
            // The low half of the 64-bit mantissa is zero, since an integer rate fits in the top
            // 32 bits.
            chunks.writeIntBigEndian (0);
            // Without sound data, only the header chunks are written.
            if (layout.withSoundData)
            {
                chunks.write ("SSND", 4);
                // The 8 counts the offset and blockSize fields that precede the samples.
                chunks.writeIntBigEndian (8 + dataBytes);
                chunks.writeIntBigEndian (0);
                chunks.writeIntBigEndian (0);
                chunks << sound;
            }
            out.write ("FORM", 4);
            out.writeIntBigEndian ((int) (4 + chunks.getDataSize()));
            out.write ("AIFF", 4);
            out << chunks;
        }
        else
        {
            out.write ("RIFF", 4);
            // The 4 counts "WAVE" and the 24 counts the fmt chunk's 8-byte header plus its 16
            // bytes; the data chunk adds 8 plus its bytes.
            out.writeInt (4 + 24 + (layout.withSoundData ? 8 + dataBytes : 0));
            out.write ("WAVEfmt ", 8);
            out.writeInt (16);
            out.writeShort (1);
            out.writeShort ((short) channels);
            out.writeInt ((int) sampleRate);
            // The byte rate and block align follow the container width, while the bit depth in the
            // header is written separately, so the container may be wider than the bits it
            // declares.
            out.writeInt ((int) sampleRate * channels * layout.containerBytes);
            out.writeShort ((short) (channels * layout.containerBytes));
            out.writeShort ((short) layout.bitsInHeader);
            if (layout.withSoundData)
            {
                out.write ("data", 4);
                out.writeInt (dataBytes);
                out << sound;
            }
        }

        file.getParentDirectory().createDirectory();
        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    double estimateFrequency (const float* samples, int numSamples, double sampleRate)
    {
        int first = -1, last = -1, crossings = 0;
        for (int i = 1; i < numSamples; ++i)
        {
            // Only upward crossings count. The first marks the start and each later one closes a
            // cycle. For example, at 48000 Hz with crossings every 48 samples from 10 to 490, that
            // gives 10 cycles over 480 samples, or 1000 Hz. Fewer than two crossings give 0.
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
        // An empty or negative count returns 0 instead of dividing by zero.
        if (numSamples <= 0)
            return 0.0;
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += (double) samples[i] * samples[i];
        return std::sqrt (sum / numSamples);
    }
}
