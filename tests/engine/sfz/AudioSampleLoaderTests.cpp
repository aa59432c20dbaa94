#include "engine/sfz/AudioSampleLoader.h"
#include "engine/sfz/SampleMemoryBudget.h"

#include "support/AudioFileWriter.h"
#include "support/OggPages.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#define OV_EXCLUDE_STATIC_CALLBACKS 1
#include <vorbis/vorbisfile.h>

#if defined (__SANITIZE_ADDRESS__)
 #define TAVRIN_LEAK_CHECK 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define TAVRIN_LEAK_CHECK 1
 #endif
#endif
#if TAVRIN_LEAK_CHECK
 #include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace
{
    using testogg::joinPages;
    using testogg::OggPage;
    using testogg::oggPages;
    using testogg::withSerialNumber;

    class AudioSampleLoaderTest : public TempAppDataTest
    {
    protected:
        AudioSampleLoaderTest() { formats.registerBasicFormats(); }

        juce::File file (const juce::String& name) const { return appData.root().getChildFile ("samples").getChildFile (name); }

        juce::AudioFormatManager formats;
    };

    // A 24-bit PCM WAV whose header declares this many channels, with two silent frames;
    // extensible: the WAVE_FORMAT_EXTENSIBLE header, with no speaker mask; replacedBy > 0:
    // a second, plain "fmt " chunk with that many channels follows the first.
    void writeWavDeclaringChannels (const juce::File& file, int channels, bool extensible, int replacedBy = 0)
    {
        const int frameBytes = channels * 3;
        const int formatBytes = extensible ? 40 : 16;
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (4 + 8 + formatBytes + (replacedBy > 0 ? 24 : 0) + 8 + 2 * frameBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (formatBytes);
        out.writeShort ((short) (extensible ? 0xfffe : 1));
        out.writeShort ((short) channels);
        out.writeInt (44100);
        out.writeInt (44100 * frameBytes);
        out.writeShort ((short) frameBytes);
        out.writeShort (24);

        if (extensible)
        {
            const juce::uint8 pcm[16] { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            out.writeShort (22);
            out.writeShort (24);
            out.writeInt (0);
            out.write (pcm, sizeof (pcm));
        }

        if (replacedBy > 0)
        {
            out.write ("fmt ", 4);
            out.writeInt (16);
            out.writeShort (1);
            out.writeShort ((short) replacedBy);
            out.writeInt (44100);
            out.writeInt (44100 * replacedBy * 3);
            out.writeShort ((short) (replacedBy * 3));
            out.writeShort (24);
        }

        out.write ("data", 4);
        out.writeInt (2 * frameBytes);
        out.writeRepeatedByte (0, (size_t) (2 * frameBytes));
        file.getParentDirectory().createDirectory();
        file.replaceWithData (out.getData(), out.getDataSize());
    }

    float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
    {
        float worst = 0.0f;
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));
        return worst;
    }
}

TEST_F (AudioSampleLoaderTest, DecodesEveryFormatWithItsChannelsAndRate)
{
    struct Case { const char* name; int channels; double rate; int bits; float tolerance; };
    const Case cases[] = {
        { "mono16.wav", 1, 44100.0, 16, 1.0f / 16000.0f },
        { "stereo24.wav", 2, 48000.0, 24, 1.0f / 4000000.0f },
        { "stereo32.wav", 2, 22050.0, 32, 0.0f },
        { "mono16.aiff", 1, 96000.0, 16, 1.0f / 16000.0f },
        { "stereo24.flac", 2, 48000.0, 24, 1.0f / 4000000.0f },
        { "mono16.flac", 1, 32000.0, 16, 1.0f / 16000.0f },
        { "stereo.ogg", 2, 44100.0, 16, 0.05f },
    };

    for (const auto& c : cases)
    {
        auto frames = testaudio::makeSine (c.channels, 4000, 440.0, c.rate, 0.5f);
        if (c.channels == 2) // make the sides different
            frames.applyGain (1, 0, frames.getNumSamples(), -0.5f);
        ASSERT_TRUE (testaudio::writeAudioFile (file (c.name), frames, c.rate, c.bits)) << c.name;

        SampleData out;
        juce::String error = "untouched";
        ASSERT_TRUE (loadAudioSample (formats, file (c.name), out, error)) << c.name << ": " << error;
        EXPECT_EQ (error, "untouched");
        ASSERT_NE (out.buffer, nullptr);
        EXPECT_EQ (out.buffer->getNumChannels(), c.channels) << c.name;
        EXPECT_EQ (out.sampleRate, c.rate) << c.name;
        EXPECT_GE (out.buffer->getNumSamples(), 4000) << c.name;
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_LE (maxDifference (*out.buffer, ch, frames, ch), c.tolerance) << c.name << " channel " << ch;
    }
}

TEST_F (AudioSampleLoaderTest, SixChannelFileGivesItsFirstTwo)
{
    juce::AudioBuffer<float> frames (6, 100);
    for (int ch = 0; ch < 6; ++ch)
        juce::FloatVectorOperations::fill (frames.getWritePointer (ch), 0.1f * (float) (ch + 1), 100);
    ASSERT_TRUE (testaudio::writeAudioFile (file ("six.wav"), frames, 44100.0, 32));

    SampleData out;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, file ("six.wav"), out, error)) << error;
    ASSERT_EQ (out.buffer->getNumChannels(), 2);
    EXPECT_FLOAT_EQ (out.buffer->getSample (0, 50), 0.1f);
    EXPECT_FLOAT_EQ (out.buffer->getSample (1, 50), 0.2f);
}

TEST_F (AudioSampleLoaderTest, CheckedInMp3Decodes)
{
    const char* dataFolder = std::getenv ("TAVRIN_TEST_DATA");
    ASSERT_NE (dataFolder, nullptr);
    const auto mp3 = juce::File (dataFolder).getChildFile ("sfz/sine441.mp3");
    ASSERT_TRUE (mp3.existsAsFile());

    SampleData out;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, mp3, out, error)) << error;
    EXPECT_EQ (out.buffer->getNumChannels(), 1);
    EXPECT_EQ (out.sampleRate, 44100.0);
    const auto* samples = out.buffer->getReadPointer (0);
    const int n = out.buffer->getNumSamples();
    ASSERT_GT (n, 3000);
    EXPECT_NEAR (testaudio::estimateFrequency (samples + 1200, n - 2400, 44100.0), 441.0, 5.0);
    EXPECT_NEAR (testaudio::rms (samples + 1200, n - 2400), 0.5 / std::sqrt (2.0), 0.05);
}

TEST_F (AudioSampleLoaderTest, FailuresNameTheFileAndLeaveTheOutputAlone)
{
    SampleData out;
    out.buffer = std::make_shared<juce::AudioBuffer<float>> (1, 7);
    out.sampleRate = 1234.0;
    const auto before = out.buffer;
    juce::String error;

    ASSERT_TRUE (testaudio::writeAudioFile (file ("empty.wav"), juce::AudioBuffer<float> (1, 0), 44100.0));
    EXPECT_FALSE (loadAudioSample (formats, file ("empty.wav"), out, error));
    EXPECT_EQ (error, "The sample could not be loaded: empty.wav");

    file ("text.wav").replaceWithText ("this is not a wave file at all");
    EXPECT_FALSE (loadAudioSample (formats, file ("text.wav"), out, error));
    EXPECT_EQ (error, "The sample format is unsupported: text.wav");

    EXPECT_FALSE (loadAudioSample (formats, file ("absent.flac"), out, error));
    EXPECT_EQ (error, "The sample format is unsupported: absent.flac");

    EXPECT_EQ (out.buffer, before);
    EXPECT_EQ (out.sampleRate, 1234.0);
}

// Under AddressSanitizer a 16 GB allocation would abort the test: the claim must be
// refused before anything is allocated.
TEST_F (AudioSampleLoaderTest, HeaderClaimingMoreFramesThanTheFileHoldsIsRefused)
{
    ASSERT_TRUE (testaudio::writeAudioFile (file ("liar.wav"), testaudio::makeSine (2, 1000, 440.0, 44100.0), 44100.0, 16));
    ASSERT_TRUE (testaudio::setWavDataChunkSize (file ("liar.wav"), 0x7ffffff0u));

    SampleData out;
    juce::String error;
    EXPECT_FALSE (loadAudioSample (formats, file ("liar.wav"), out, error));
    EXPECT_EQ (error, "The sample could not be loaded: liar.wav");
    EXPECT_EQ (out.buffer, nullptr);

    // FLAC: the total frame count in STREAMINFO (36 bits ending at byte 25) says 2^31 - 1.
    ASSERT_TRUE (testaudio::writeAudioFile (file ("liar.flac"), testaudio::makeSine (2, 1000, 440.0, 44100.0), 44100.0, 16));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("liar.flac").loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    ASSERT_EQ (std::memcmp (data, "fLaC", 4), 0);
    data[21] &= 0xf0;
    data[22] = 0x7f;
    data[23] = data[24] = data[25] = 0xff;
    ASSERT_TRUE (file ("liar.flac").replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_FALSE (loadAudioSample (formats, file ("liar.flac"), out, error));
    EXPECT_EQ (error, "The sample could not be loaded: liar.flac");

    // A header that claims fewer frames than the file holds is fine: the claim wins.
    ASSERT_TRUE (testaudio::writeAudioFile (file ("short.wav"), testaudio::makeSine (1, 1000, 440.0, 44100.0), 44100.0, 16));
    ASSERT_TRUE (testaudio::setWavDataChunkSize (file ("short.wav"), 200));
    ASSERT_TRUE (loadAudioSample (formats, file ("short.wav"), out, error)) << error;
    EXPECT_EQ (out.buffer->getNumSamples(), 100);
}

// The framework's WAV reader builds a speaker layout from each "fmt " chunk's channel count
// while it opens the file, casting every channel index to its channel-type enumeration
// (undefined past its range), even for a chunk that a later one replaces: then the reader
// opens with the later, harmless count, so only a check before it opens the file refuses.
// Files whose last count is too high are refused as well (the reader would read nothing
// per step, for ever).
TEST_F (AudioSampleLoaderTest, FileDeclaringMoreChannelsThanReadableIsRefused)
{
    struct Case { int channels; bool extensible; int replacedBy; bool loads; };
    for (const auto& c : { Case { 5000, false, 0, false }, Case { 65, false, 0, false }, Case { 64, false, 0, true },
                           Case { 300, true, 0, false }, Case { 64, true, 0, true },
                           Case { 300, true, 2, false }, Case { 5000, false, 2, false }, Case { 64, true, 2, true } })
    {
        const auto name = juce::String (c.channels) + (c.extensible ? "extensible" : "channels")
                        + (c.replacedBy > 0 ? "-replaced.wav" : ".wav");
        writeWavDeclaringChannels (file (name), c.channels, c.extensible, c.replacedBy);
        SampleData out;
        juce::String error;
        EXPECT_EQ (loadAudioSample (formats, file (name), out, error), c.loads) << name;

        if (c.loads)
            EXPECT_EQ (out.buffer->getNumChannels(), 2);
        else
            EXPECT_EQ (error, "The sample could not be read: " + name);
    }
}

// Every "fmt " chunk the framework's reader reaches counts, also one far behind the first,
// past the sound data.
TEST_F (AudioSampleLoaderTest, LaterFormatChunkDeclaringTooManyChannelsIsRefused)
{
    for (const int junk : { 0, 2, 65536, 5 * 65536 })
    {
        const auto name = "later" + juce::String (junk) + ".wav";
        writeWavDeclaringChannels (file (name), 2, false);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file (name).loadFileAsData (bytes));

        juce::MemoryOutputStream out;
        out.write (bytes.getData(), bytes.getSize());
        out.write ("junk", 4);
        out.writeInt (junk);
        out.writeRepeatedByte (0, (size_t) junk);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (300);
        out.writeRepeatedByte (0, 12);
        // The form's size takes in the added chunks: the reader walks no further.
        auto whole = out.getMemoryBlock();
        const auto formSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) whole.getSize() - 8);
        whole.copyFrom (&formSize, 4, 4);
        ASSERT_TRUE (file (name).replaceWithData (whole.getData(), whole.getSize()));

        SampleData loaded;
        juce::String error;
        EXPECT_FALSE (loadAudioSample (formats, file (name), loaded, error)) << junk;
        EXPECT_EQ (error, "The sample could not be read: " + name);
    }
}

namespace
{
    // A reader that writes only the frames before writtenUpTo and reports success.
    class PartlyWritingFormat final : public juce::AudioFormat
    {
    public:
        explicit PartlyWritingFormat (int framesWritten) : juce::AudioFormat ("Partly written", ".raw"), written (framesWritten) {}

        using juce::AudioFormat::createWriterFor;

        juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
        juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
        bool canDoStereo() override { return false; }
        bool canDoMono() override { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
        {
            struct Reader final : juce::AudioFormatReader
            {
                Reader (juce::InputStream* in, int framesWritten) : juce::AudioFormatReader (in, "Partly written"), written (framesWritten)
                {
                    sampleRate = 44100.0;
                    bitsPerSample = 16;
                    lengthInSamples = 1000;
                    numChannels = 1;
                }

                bool readSamples (int* const* dest, int, int offset, juce::int64 start, int count) override
                {
                    for (int i = 0; i < count; ++i)
                        if (start + i < written)
                            dest[0][offset + i] = 1 << 30;
                    return true;
                }

                int written;
            };
            return new Reader (stream, written);
        }

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override { return nullptr; }

    private:
        int written;
    };

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    }

    // Sets the total frame count of a FLAC file's STREAMINFO (36 bits ending at byte 25).
    void setFlacTotalFrames (const juce::File& flac, juce::uint64 frames)
    {
        auto bytes = bytesOf (flac);
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        ASSERT_EQ (std::memcmp (data, "fLaC", 4), 0);
        data[21] = (juce::uint8) ((data[21] & 0xf0) | ((frames >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            data[22 + i] = (juce::uint8) (frames >> (24 - 8 * i));
        ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    juce::AudioBuffer<float> makeNoise (int channels, int frames)
    {
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        return buffer;
    }
}

// Recorders store 12, 18 and 20-bit samples left-aligned in whole bytes; the framework's
// readers convert only whole-byte depths and would leave every frame of these unwritten.
TEST_F (AudioSampleLoaderTest, DepthsBetweenWholeBytesReadAsTheirContainer)
{
    struct Case { const char* name; int channels; int bits; int container; };
    const Case cases[] = {
        { "mono20.wav", 1, 20, 3 }, { "stereo20.wav", 2, 20, 3 }, { "mono12.wav", 1, 12, 2 },
        { "mono18.wav", 1, 18, 3 }, { "mono24.wav", 1, 24, 3 },   { "mono20.aiff", 1, 20, 3 },
        { "stereo12.aif", 2, 12, 2 },
    };

    for (const auto& c : cases)
    {
        auto frames = testaudio::makeSine (c.channels, 1000, 440.0, 44100.0, 0.5f);
        if (c.channels == 2)
            frames.applyGain (1, 0, 1000, -0.25f);
        ASSERT_TRUE (testaudio::writePcmFile (file (c.name), frames, 44100.0, { c.bits, c.container, true }));

        SampleData out;
        juce::String error;
        ASSERT_TRUE (loadAudioSample (formats, file (c.name), out, error)) << c.name << ": " << error;
        ASSERT_EQ (out.buffer->getNumChannels(), c.channels) << c.name;
        ASSERT_EQ (out.buffer->getNumSamples(), 1000) << c.name;

        float worst = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 1000; ++i)
                worst = juce::jmax (worst, std::abs (out.buffer->getSample (ch, i) - testaudio::quantised (frames.getSample (ch, i), c.bits)));
        EXPECT_LT (worst, 1.0e-6f) << c.name;
    }
}

TEST_F (AudioSampleLoaderTest, DepthsNoReaderConvertsAndFilesWithoutSoundDataAreRefused)
{
    struct Case { const char* name; testaudio::PcmLayout layout; const char* message; };
    const Case cases[] = {
        { "container-mismatch.wav", { 12, 3, true }, "The sample could not be read: " },
        { "depth40.aiff", { 40, 5, true }, "The sample could not be read: " },
        { "depth0.aiff", { 0, 2, true }, "The sample could not be loaded: " },
        { "no-sound-data.aiff", { 16, 2, false }, "The sample could not be read: " },
        { "no-sound-data.wav", { 16, 2, false }, "The sample could not be loaded: " },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (testaudio::writePcmFile (file (c.name), testaudio::makeSine (1, 1000, 440.0, 44100.0), 44100.0, c.layout));
        SampleData out;
        juce::String error;
        EXPECT_FALSE (loadAudioSample (formats, file (c.name), out, error)) << c.name;
        EXPECT_EQ (error, c.message + juce::String (c.name));
        EXPECT_EQ (out.buffer, nullptr);
    }
}

// Whatever the format, a frame its reader did not write never reaches the voices.
TEST_F (AudioSampleLoaderTest, FramesNoReaderWroteAreRefused)
{
    file ("x.raw").getParentDirectory().createDirectory();
    ASSERT_TRUE (file ("x.raw").replaceWithText ("any bytes"));

    for (const int written : { 1000, 600, 0 })
    {
        juce::AudioFormatManager partial;
        partial.registerFormat (new PartlyWritingFormat (written), true);
        SampleData out;
        juce::String error;
        const bool loaded = loadAudioSample (partial, file ("x.raw"), out, error);

        EXPECT_EQ (loaded, written == 1000) << written;
        if (loaded)
            EXPECT_FLOAT_EQ (out.buffer->getSample (0, 999), 0.5f);
        else
            EXPECT_EQ (error, "The sample could not be read: x.raw");
    }
}

// The framework's FLAC reader fills what it cannot decode with silence and reports success.
TEST_F (AudioSampleLoaderTest, DamagedFlacIsRefused)
{
    ASSERT_TRUE (testaudio::writeAudioFile (file ("good.flac"), makeNoise (2, 20000), 44100.0, 16));
    const auto good = bytesOf (file ("good.flac"));
    const auto size = good.getSize();

    SampleData out;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, file ("good.flac"), out, error)) << error;

    struct Damage { const char* name; size_t keep; size_t overwriteAt; };
    const Damage damages[] = {
        { "half.flac", size / 2, 0 },
        { "last-byte.flac", size - 1, 0 },
        { "overwritten.flac", size, size * 3 / 5 },
        { "overwritten-end.flac", size, size - 40 },
    };

    for (const auto& d : damages)
    {
        juce::MemoryBlock bytes (good.getData(), d.keep);
        if (d.overwriteAt > 0)
            for (size_t i = d.overwriteAt; i < d.overwriteAt + 16; ++i)
                static_cast<char*> (bytes.getData())[i] ^= 0x55;
        ASSERT_TRUE (file (d.name).replaceWithData (bytes.getData(), bytes.getSize()));

        // Damage the library finds while it opens the file, or in the frame count it
        // states, refuses the file with another of the messages.
        SampleData damaged;
        EXPECT_FALSE (loadAudioSample (formats, file (d.name), damaged, error)) << d.name;
        EXPECT_TRUE (error.startsWith ("The sample ") && error.endsWith (": " + juce::String (d.name))) << error;
    }
}

// The framework cuts FLAC's 36-bit frame count to 32 bits: 2^32 + n frames would pass as n.
// A count the file cannot hold is refused, having held no more memory than its frames.
TEST_F (AudioSampleLoaderTest, FlacFrameCountIsReadInFullAndCheckedAgainstTheFrames)
{
    struct Case { const char* name; juce::uint64 frames; const char* message; };
    const Case cases[] = {
        { "wrapped.flac", (juce::uint64 (1) << 32) + 20000, "The sample could not be loaded: " },
        { "overstated.flac", 100000000, "The sample could not be read: " },
        { "understated.flac", 19000, "The sample could not be read: " },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (testaudio::writeAudioFile (file (c.name), makeNoise (1, 20000), 44100.0, 16));
        setFlacTotalFrames (file (c.name), c.frames);
        SampleData out;
        juce::String error;
        EXPECT_FALSE (loadAudioSample (formats, file (c.name), out, error)) << c.name;
        EXPECT_EQ (error, c.message + juce::String (c.name));
    }

    // A stream piped from an encoder states no count: every frame it holds is taken.
    ASSERT_TRUE (testaudio::writeAudioFile (file ("unstated.flac"), makeNoise (1, 20000), 44100.0, 16));
    setFlacTotalFrames (file ("unstated.flac"), 0);
    SampleData out;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, file ("unstated.flac"), out, error)) << error;
    EXPECT_EQ (out.buffer->getNumSamples(), 20000);
}

// One NaN in a sample poisons a voice's filter for the rest of the note.
TEST_F (AudioSampleLoaderTest, NonFiniteAndAbsurdValuesAreMadePlayable)
{
    const float values[] = { 0.25f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 3.0e38f, -1.0e38f, 1.5f, -3.5f };
    const float expected[] = { 0.25f, 0.0f, 0.0f, 0.0f, 4.0f, -4.0f, 1.5f, -3.5f };

    juce::AudioBuffer<float> frames (1, 8);
    for (int i = 0; i < 8; ++i)
        frames.setSample (0, i, values[i]);
    ASSERT_TRUE (testaudio::writeAudioFile (file ("bad.wav"), frames, 44100.0, 32));

    SampleData out;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, file ("bad.wav"), out, error)) << error;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (out.buffer->getSample (0, i), expected[i]) << i;
}
// A long file is read in many steps: every frame of both channels arrives in its place,
// converted and made playable wherever it falls (at a step's edges too).
TEST_F (AudioSampleLoaderTest, LongFilesArriveWholeWithEveryFrameInPlace)
{
    constexpr int length = 5 * 16384 + 77;
    const int damaged[] = { 0, 16383, 16384, 65535, 65536, length - 1 };

    struct Case { const char* name; int bits; float tolerance; };
    const Case cases[] = {
        { "long16.wav", 16, 2.0f / 32768.0f },
        { "long24.wav", 24, 2.0f / 8388608.0f },
        { "long32.wav", 32, 0.0f }, // float: kept exactly, damage made playable
    };

    for (const auto& c : cases)
    {
        auto frames = makeNoise (2, length);
        frames.applyGain (1, 0, length, 1.5f);
        if (c.bits == 32)
            for (const int at : damaged)
            {
                frames.setSample (0, at, std::numeric_limits<float>::quiet_NaN());
                frames.setSample (1, at, -9.0f);
            }
        ASSERT_TRUE (testaudio::writeAudioFile (file (c.name), frames, 44100.0, c.bits)) << c.name;

        SampleData out;
        juce::String error;
        ASSERT_TRUE (loadAudioSample (formats, file (c.name), out, error)) << error;
        ASSERT_EQ (out.buffer->getNumChannels(), 2) << c.name;
        ASSERT_EQ (out.buffer->getNumSamples(), length) << c.name;

        int wrong = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                auto expected = frames.getSample (ch, i);
                if (c.bits == 32 && std::find (std::begin (damaged), std::end (damaged), i) != std::end (damaged))
                    expected = ch == 0 ? 0.0f : -4.0f;
                if (! (std::abs (out.buffer->getSample (ch, i) - expected) <= c.tolerance) && ++wrong <= 3)
                    ADD_FAILURE() << c.name << " channel " << ch << " frame " << i << ": " << out.buffer->getSample (ch, i)
                                  << " instead of " << expected;
            }
        EXPECT_EQ (wrong, 0) << c.name;
    }
}

// The framework's MP3 reader takes the length from the file's frame count and, once the
// file runs out, delivers silence as success: a cut file must end with its last frame.
TEST_F (AudioSampleLoaderTest, Mp3CutShortEndsAfterItsLastFrameWithALogLine)
{
    const char* dataFolder = std::getenv ("TAVRIN_TEST_DATA");
    ASSERT_NE (dataFolder, nullptr);
    const auto whole = bytesOf (juce::File (dataFolder).getChildFile ("sfz/sine441.mp3"));
    ASSERT_TRUE (file ("cut.mp3").getParentDirectory().createDirectory());
    ASSERT_TRUE (file ("cut.mp3").replaceWithData (whole.getData(), whole.getSize() * 3 / 4));

    SampleData out;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, file ("cut.mp3"), out, error)) << error;
    const int frames = out.buffer->getNumSamples();
    EXPECT_LT (frames, 5760);
    ASSERT_GT (frames, 1152);
    EXPECT_GT (testaudio::rms (out.buffer->getReadPointer (0, frames - 1152), 1152), 0.1);
    EXPECT_TRUE (appData.makerFolder().getChildFile ("debug.log").loadFileAsString().contains ("cut.mp3: the file ends after"));
}

// A stated frame count far above what follows (an "Info" frame saying 1,000,000 frames
// over five) used to be refused by the check of the stated length against the file's size.
// The frames really there are kept, and only they are taken from the budget.
TEST_F (AudioSampleLoaderTest, Mp3StatingFarMoreFramesThanItHoldsKeepsWhatItHolds)
{
    const char* dataFolder = std::getenv ("TAVRIN_TEST_DATA");
    ASSERT_NE (dataFolder, nullptr);
    const auto original = juce::File (dataFolder).getChildFile ("sfz/sine441.mp3");
    auto bytes = bytesOf (original);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    ASSERT_EQ (std::memcmp (data + 0x15, "Info", 4), 0);
    ASSERT_EQ (juce::ByteOrder::bigEndianInt (data + 0x1d), 5u); // frames, as the flags (0x0f) say
    constexpr juce::uint32 statedFrames = 1000000;
    for (int i = 0; i < 4; ++i)
        data[0x1d + i] = (juce::uint8) (statedFrames >> (24 - 8 * i));
    ASSERT_TRUE (file ("overstated.mp3").getParentDirectory().createDirectory());
    ASSERT_TRUE (file ("overstated.mp3").replaceWithData (bytes.getData(), bytes.getSize()));

    SampleData real, overstated;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, original, real, error)) << error;

    constexpr juce::int64 budgetBytes = 5LL << 30; // the stated 1,152,000,000 mono frames take 4.6 GB
    SampleMemoryBudget budget (budgetBytes);
    ASSERT_TRUE (loadAudioSample (formats, file ("overstated.mp3"), overstated, error, &budget)) << error;
    const int frames = real.buffer->getNumSamples();
    ASSERT_EQ (overstated.buffer->getNumSamples(), frames);
    ASSERT_EQ (overstated.buffer->getNumChannels(), 1);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ (overstated.buffer->getSample (0, i), real.buffer->getSample (0, i)) << i;
    EXPECT_EQ (budget.remaining(), budgetBytes - SampleMemoryBudget::bytesForFrames (frames, 1));

    // A budget short of the real size by a byte refuses it; the real size is enough.
    SampleMemoryBudget small (SampleMemoryBudget::bytesForFrames (frames, 1) - 1);
    SampleData refused;
    EXPECT_FALSE (loadAudioSample (formats, file ("overstated.mp3"), refused, error, &small));
    EXPECT_EQ (error, "The instrument is too large to load: overstated.mp3");
    EXPECT_EQ (refused.buffer, nullptr);

    SampleMemoryBudget exact (SampleMemoryBudget::bytesForFrames (frames, 1));
    SampleData fits;
    EXPECT_TRUE (loadAudioSample (formats, file ("overstated.mp3"), fits, error, &exact)) << error;
    EXPECT_EQ (exact.remaining(), 0);
}

namespace
{
    // The fields of a WAV format chunk.
    struct WavFields
    {
        int channels = 1;
        juce::uint32 rate = 44100;
        juce::uint32 byteRate = 88200;
        int blockAlign = 2;
        int bits = 16;
    };

    juce::MemoryBlock riffChunk (const char* id, const juce::MemoryBlock& body)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        out.writeInt ((int) body.getSize());
        out << body;
        if ((body.getSize() & 1) != 0)
            out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock formatChunk (const WavFields& f)
    {
        juce::MemoryOutputStream body;
        body.writeShort (1);
        body.writeShort ((short) f.channels);
        body.writeInt ((int) f.rate);
        body.writeInt ((int) f.byteRate);
        body.writeShort ((short) f.blockAlign);
        body.writeShort ((short) f.bits);
        return riffChunk ("fmt ", body.getMemoryBlock());
    }

    // A PCM WAV file: its format chunk, other chunks (whole), then the sound data.
    void writeWav (const juce::File& file, const WavFields& fields, const juce::MemoryBlock& soundData,
                   const juce::MemoryBlock& otherChunks = {})
    {
        juce::MemoryOutputStream form;
        form.write ("WAVE", 4);
        form << formatChunk (fields) << otherChunks << riffChunk ("data", soundData);

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) form.getDataSize());
        out << form.getMemoryBlock();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    }

    // 16-bit frames of a sine as little-endian bytes.
    juce::MemoryBlock sine16 (int frames)
    {
        juce::MemoryOutputStream out;
        const auto sine = testaudio::makeSine (1, frames, 440.0, 44100.0, 0.5f);
        for (int i = 0; i < frames; ++i)
            out.writeShort ((short) std::lround (sine.getSample (0, i) * 32767.0f));
        return out.getMemoryBlock();
    }

    // Whether the one channel of out holds the 16-bit frames of soundData.
    void expectFrames16 (const SampleData& out, const juce::MemoryBlock& soundData, const juce::String& name)
    {
        ASSERT_NE (out.buffer, nullptr) << name;
        ASSERT_EQ (out.buffer->getNumChannels(), 1) << name;
        ASSERT_EQ (out.buffer->getNumSamples(), (int) soundData.getSize() / 2) << name;
        const auto* bytes = static_cast<const char*> (soundData.getData());
        for (int i = 0; i < out.buffer->getNumSamples(); ++i)
            ASSERT_EQ (out.buffer->getSample (0, i), (float) (short) juce::ByteOrder::littleEndianShort (bytes + 2 * i) / 32768.0f)
                << name << " frame " << i;
    }

    juce::MemoryBlock textBlock (const char* text)
    {
        return juce::MemoryBlock (text, std::strlen (text) + 1);
    }
}

// The framework's WAV reader trusts the format chunk: a rate of 2^32 - 1 with a depth over
// 64 bits makes it divide INT_MIN by -1 (a trap that kills the host). Fields no real file
// has are refused before it opens the file; fields it copes with still read.
TEST_F (AudioSampleLoaderTest, ImpossibleFormatFieldsAreRefusedBeforeTheReaderOpensTheFile)
{
    struct Case { const char* name; WavFields fields; bool loads; };
    const Case cases[] = {
        { "rate-minus-one.wav", { 1, 0xffffffffu, 0x80000000u, 2, 65 }, false },
        { "rate-zero.wav", { 1, 0, 0, 2, 16 }, false },
        { "rate-past-int.wav", { 1, 0x80000000u, 88200, 2, 16 }, false },
        { "no-channels.wav", { 0, 44100, 0, 0, 16 }, false },
        { "highest-rate.wav", { 1, 0x7fffffffu, 0, 2, 16 }, true },
        { "wrong-byte-rate-and-alignment.wav", { 1, 44100, 0, 0, 16 }, true },
        { "depth-from-the-byte-rate.wav", { 1, 44100, 88200, 2, 65 }, true },
    };

    const auto soundData = sine16 (1000);
    for (const auto& c : cases)
    {
        writeWav (file (c.name), c.fields, soundData);
        SampleData out;
        juce::String error;
        EXPECT_EQ (loadAudioSample (formats, file (c.name), out, error), c.loads) << c.name;

        if (c.loads)
            expectFrames16 (out, soundData, c.name);
        else
            EXPECT_EQ (error, "The sample could not be read: " + juce::String (c.name));
    }
}

// A chunk the reader allocates whole, stating far more bytes than the file holds (a loop
// chunk of 33 MB declaring 33 million loops in a 700-byte file took the framework's reader
// minutes), is refused before the reader sees it.
TEST_F (AudioSampleLoaderTest, AChunkStatingMoreThanTheFileHoldsIsRefused)
{
    juce::MemoryBlock loops (120, false);
    loops.fillWith (2);
    juce::MemoryOutputStream overstated;
    overstated.write ("smpl", 4);
    overstated.writeInt (0x0200003c);
    overstated << loops;

    juce::MemoryOutputStream form;
    form.write ("WAVE", 4);
    form << formatChunk ({}) << riffChunk ("data", sine16 (1000)) << overstated.getMemoryBlock();
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) form.getDataSize());
    out << form.getMemoryBlock();
    file ("overstated-loops.wav").getParentDirectory().createDirectory();
    ASSERT_TRUE (file ("overstated-loops.wav").replaceWithData (out.getData(), out.getDataSize()));

    SampleData loaded;
    juce::String error;
    EXPECT_FALSE (loadAudioSample (formats, file ("overstated-loops.wav"), loaded, error));
    EXPECT_EQ (error, "The sample could not be read: overstated-loops.wav");
}

// Chunks are found by their sizes, as the reader finds them: the letters "fmt " in a
// comment or among the frames are no format chunk, whatever bytes follow them.
TEST_F (AudioSampleLoaderTest, FormatTagsInsideOtherChunksAreNoFormatChunks)
{
    juce::MemoryOutputStream hostileFields;
    hostileFields.write ("fmt ", 4);
    hostileFields << formatChunk ({ 5000, 0xffffffffu, 0x80000000u, 2, 65 });

    juce::MemoryOutputStream info;
    info.write ("INFO", 4);
    info << riffChunk ("ICMT", textBlock ("made by the fmt tool"));

    auto framesWithTag = sine16 (1000);
    framesWithTag.copyFrom (hostileFields.getData(), 600, hostileFields.getDataSize());

    struct Case { const char* name; juce::MemoryBlock soundData; juce::MemoryBlock otherChunks; };
    const Case cases[] = {
        { "comment.wav", sine16 (1000), riffChunk ("LIST", info.getMemoryBlock()) },
        { "fields-in-a-chunk.wav", sine16 (1000), riffChunk ("junk", hostileFields.getMemoryBlock()) },
        { "tag-among-the-frames.wav", framesWithTag, {} },
    };

    for (const auto& c : cases)
    {
        writeWav (file (c.name), {}, c.soundData, c.otherChunks);
        SampleData out;
        juce::String error;
        ASSERT_TRUE (loadAudioSample (formats, file (c.name), out, error)) << c.name << ": " << error;
        expectFrames16 (out, c.soundData, c.name);
    }
}

namespace
{
    // An Ogg Vorbis file of one link: a sine of the given level on every channel.
    juce::MemoryBlock oggLink (const juce::File& scratch, int channels, double rate, int frames, float level)
    {
        EXPECT_TRUE (testaudio::writeAudioFile (scratch, testaudio::makeSine (channels, frames, 440.0, rate, level), rate));
        return bytesOf (scratch);
    }
}

// The framework's Ogg reader copies as many channels from each link as the first link has:
// a later link with fewer makes it read past that link's buffer. A sample has one channel
// count and one rate, so a chained file is read only when all its links share them.
TEST_F (AudioSampleLoaderTest, ChainedOggIsReadOnlyWhenEveryLinkHasTheFirstLinksLayout)
{
    struct Link { int channels; double rate; };
    std::vector<Link> alternating;
    for (int i = 0; i < 200; ++i)
        alternating.push_back ({ i % 2 == 0 ? 2 : 1, 44100.0 });
    std::map<std::pair<int, double>, juce::MemoryBlock> written;

    struct Case { const char* name; std::vector<Link> links; };
    const Case cases[] = {
        { "stereo-then-mono.ogg", { { 2, 44100.0 }, { 1, 44100.0 } } },
        { "mono-then-stereo.ogg", { { 1, 44100.0 }, { 2, 44100.0 } } },
        { "rate-changes.ogg", { { 2, 44100.0 }, { 2, 48000.0 } } },
        { "200-links.ogg", alternating },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream chained;
        juce::uint32 serial = 1;
        for (const auto& link : c.links)
        {
            auto& bytes = written[{ link.channels, link.rate }];
            if (bytes.isEmpty())
                bytes = oggLink (file ("link.ogg"), link.channels, link.rate, 500, 0.5f);
            chained << withSerialNumber (bytes, serial++);
        }
        ASSERT_TRUE (file (c.name).replaceWithData (chained.getData(), chained.getDataSize()));

        SampleData out;
        juce::String error;
        EXPECT_FALSE (loadAudioSample (formats, file (c.name), out, error)) << c.name;
        EXPECT_EQ (error, "The sample could not be read: " + juce::String (c.name));
        EXPECT_EQ (out.buffer, nullptr);
    }

    // Links alike are read one after another.
    juce::MemoryOutputStream alike;
    const auto loud = oggLink (file ("link.ogg"), 2, 48000.0, 4000, 0.5f);
    const auto quiet = oggLink (file ("link.ogg"), 2, 48000.0, 4000, 0.125f);
    alike << loud << quiet;
    ASSERT_TRUE (file ("alike.ogg").replaceWithData (alike.getData(), alike.getDataSize()));

    SampleData out;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, file ("alike.ogg"), out, error)) << error;
    ASSERT_EQ (out.buffer->getNumChannels(), 2);
    ASSERT_EQ (out.buffer->getNumSamples(), 8000);
    EXPECT_EQ (out.sampleRate, 48000.0);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (testaudio::rms (out.buffer->getReadPointer (c, 500), 3000), 0.5 / std::sqrt (2.0), 0.02) << c;
        EXPECT_NEAR (testaudio::rms (out.buffer->getReadPointer (c, 4500), 3000), 0.125 / std::sqrt (2.0), 0.01) << c;
    }
}

namespace
{
    // An Ogg Vorbis link written with one comment ("COMMENT=" the given text).
    juce::MemoryBlock oggLinkWithComment (int channels, double rate, int frames, float level, const juce::String& comment)
    {
        juce::MemoryBlock bytes;
        juce::StringPairArray metadata;
        metadata.set (juce::OggVorbisAudioFormat::id3comment, comment);
        juce::OggVorbisAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned int) channels, 16, metadata, 8));
        if (writer == nullptr)
        {
            ADD_FAILURE() << "no Ogg Vorbis writer";
            return {};
        }
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (testaudio::makeSine (channels, frames, 440.0, rate, level), 0, frames));
        writer.reset(); // writes the last page
        return bytes;
    }

    // Whether LeakSanitizer (in the address-sanitizer build) finds memory that nothing
    // points to any more; elsewhere nothing can be found.
    bool leakFound()
    {
       #if TAVRIN_LEAK_CHECK
        return __lsan_do_recoverable_leak_check() != 0;
       #else
        return false;
       #endif
    }
}

// The codec library leaks memory when a later link of a chained file has damaged headers
// (a damaged first link it refuses cleanly), so the pages and headers of every link are
// checked before it opens the file. LeakSanitizer must find nothing here.
TEST_F (AudioSampleLoaderTest, ChainedOggWithADamagedSecondLinkIsRefused)
{
    ASSERT_TRUE (file ("whole.ogg").getParentDirectory().createDirectory());
    const auto first = withSerialNumber (oggLinkWithComment (2, 48000.0, 4000, 0.5f, "first link"), 1);
    const auto second = oggPages (withSerialNumber (oggLinkWithComment (2, 48000.0, 4000, 0.125f, "second link"), 2));

    // The identification packet alone on the first page, the comment and setup packets on
    // the second; the comment holds the vendor text and one comment.
    ASSERT_GE (second.size(), 3u);
    ASSERT_EQ (second[0].packetSizes(), std::vector<size_t> { 30 });
    ASSERT_EQ (second[1].packetSizes().size(), 2u);
    const size_t countAt = 11 + second[1].littleEndian32 (7);
    ASSERT_EQ (second[1].littleEndian32 (countAt), 1u);

    using Damage = std::function<void (std::vector<OggPage>&)>;
    struct Case { const char* name; Damage damage; };
    const Case cases[] = {
        { "capture-pattern.ogg", [] (auto& pages) { pages[0].header[3] = 's'; } },
        { "checksum.ogg", [] (auto& pages) { pages[1].body[11] ^= 0x20; pages[1].staleChecksum = true; } }, // a vendor letter's case
        { "stream-structure-version.ogg", [] (auto& pages) { pages[1].header[4] = 1; } },
        { "identification-cut-short.ogg", [] (auto& pages) { pages[0].body.resize (20); pages[0].setPacketSizes ({ 20 }); } },
        { "no-channels.ogg", [] (auto& pages) { pages[0].body[11] = 0; } },
        { "rate-zero.ogg", [] (auto& pages) { pages[0].setLittleEndian32 (12, 0); } },
        { "no-framing-bit.ogg", [] (auto& pages) { pages[0].body[29] = 0; } },
        { "vendor-length-overstated.ogg", [] (auto& pages) { pages[1].setLittleEndian32 (7, 0x10000); } },
        { "comment-count-overstated.ogg", [=] (auto& pages) { pages[1].setLittleEndian32 (countAt, 0x01000000); } },
        { "comment-length-overstated.ogg", [=] (auto& pages) { pages[1].setLittleEndian32 (countAt + 4, 0x10000); } },
        { "no-setup.ogg", [] (auto& pages)
            {
                const auto comment = pages[1].packetSizes()[0];
                pages[1].body.resize (comment);
                pages[1].setPacketSizes ({ comment });
            } },
        { "setup-without-codebooks.ogg", [] (auto& pages)
            {
                const auto comment = pages[1].packetSizes()[0];
                pages[1].body.resize (comment + 8);
                pages[1].body[comment + 7] = 0xff;
                pages[1].setPacketSizes ({ comment, 8 });
            } },
        { "page-missing.ogg", [] (auto& pages) { pages.erase (pages.begin() + 1); } },
        { "cut-inside-the-setup.ogg", [] (auto& pages)
            {
                pages.resize (2);
                pages[1].body.resize (pages[1].body.size() - 100);
            } },
    };

    for (const auto& c : cases)
    {
        auto damaged = second;
        c.damage (damaged);
        juce::MemoryOutputStream chained;
        chained << first << joinPages (damaged);
        ASSERT_TRUE (file (c.name).replaceWithData (chained.getData(), chained.getDataSize()));

        SampleData out;
        juce::String error;
        EXPECT_FALSE (loadAudioSample (formats, file (c.name), out, error)) << c.name;
        EXPECT_EQ (error, "The sample format is unsupported: " + juce::String (c.name));
        EXPECT_EQ (out.buffer, nullptr);
        EXPECT_FALSE (leakFound()) << c.name;
    }

    // Undamaged, the chain loads, and so does one whose comment packet spans several pages.
    // One cut short inside its last page still plays the pages that are whole.
    const juce::String picture = juce::String::repeatedString ("0123456789abcdef", 20000);
    const auto withPicture = withSerialNumber (oggLinkWithComment (2, 48000.0, 4000, 0.125f, picture), 2);
    ASSERT_GT (oggPages (withPicture)[2].header[5] & 1, 0) << "the comment packet continues on a third page";
    auto cut = second;
    cut.back().body.resize (cut.back().body.size() / 2);

    struct Whole { const char* name; juce::MemoryBlock link; bool cutShort; };
    const Whole wholeCases[] = {
        { "undamaged.ogg", joinPages (second), false },
        { "long-comment.ogg", withPicture, false },
        { "cut-inside-its-last-page.ogg", joinPages (cut), true },
    };

    for (const auto& c : wholeCases)
    {
        juce::MemoryOutputStream chained;
        chained << first << c.link;
        ASSERT_TRUE (file (c.name).replaceWithData (chained.getData(), chained.getDataSize()));

        SampleData out;
        juce::String error;
        ASSERT_TRUE (loadAudioSample (formats, file (c.name), out, error)) << c.name << ": " << error;
        if (c.cutShort)
        {
            EXPECT_GE (out.buffer->getNumSamples(), 4000) << c.name;
            EXPECT_LT (out.buffer->getNumSamples(), 8000) << c.name;
            continue;
        }
        ASSERT_EQ (out.buffer->getNumSamples(), 8000) << c.name;
        EXPECT_NEAR (testaudio::rms (out.buffer->getReadPointer (0, 4500), 3000), 0.125 / std::sqrt (2.0), 0.01) << c.name;
    }

    // Bytes before the first page (a tag some taggers write there) are passed over, as the
    // library passes over them.
    juce::MemoryOutputStream tagged;
    tagged << juce::String::repeatedString ("ID3 tag ", 1000) << first << joinPages (second);
    ASSERT_TRUE (file ("tagged.ogg").replaceWithData (tagged.getData(), tagged.getDataSize()));
    SampleData out;
    juce::String error;
    ASSERT_TRUE (loadAudioSample (formats, file ("tagged.ogg"), out, error)) << error;
    EXPECT_EQ (out.buffer->getNumSamples(), 8000);
}

namespace
{
    // The first channel of what the codec library decodes from the file; nothing when it
    // cannot open the file, reports an error while decoding, or decodes another frame
    // count than it states. Only for files it does not leak on.
    std::vector<float> framesTheLibraryPlays (const juce::File& file)
    {
        OggVorbis_File vorbis;
        if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbis) != 0)
            return {};

        std::vector<float> frames;
        const auto stated = ov_pcm_total (&vorbis, -1);
        long got = 0;
        do
        {
            float** pcm = nullptr;
            int link = 0;
            got = ov_read_float (&vorbis, &pcm, 4096, &link);
            if (got > 0)
                frames.insert (frames.end(), pcm[0], pcm[0] + got);
        }
        while (got > 0);
        ov_clear (&vorbis);
        return got == 0 && (ogg_int64_t) frames.size() == stated ? frames : std::vector<float> {};
    }

    juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryOutputStream out;
        for (const auto& part : parts)
            out << part;
        return out.getMemoryBlock();
    }

    // What taggers and tools leave before or after the pages.
    juce::MemoryBlock id3v1Tag() // 128 bytes at the end: "TAG" and fixed fields
    {
        juce::MemoryBlock tag (128, true);
        auto* bytes = static_cast<char*> (tag.getData());
        std::memcpy (bytes, "TAGSine at 441 Hz", 17);
        std::memcpy (bytes + 93, "2026", 4);
        bytes[127] = 12; // the genre "Other"
        return tag;
    }

    juce::MemoryBlock apeFooter() // an APE version 2 tag of no items: its 32-byte footer
    {
        juce::MemoryOutputStream out;
        out.write ("APETAGEX", 8);
        out.writeInt (2000); // version
        out.writeInt (32);   // the tag's size, the footer's included
        out.writeInt (0);    // items
        out.writeInt (0);    // flags: a footer, no header
        out.writeInt64 (0);  // reserved
        return out.getMemoryBlock();
    }

    juce::MemoryBlock id3v2Tag() // at the start: a version 2.4 tag with a title frame
    {
        const juce::String title ("Sine at 441 Hz");
        juce::MemoryOutputStream frame;
        frame.write ("TIT2", 4);
        frame.writeIntBigEndian (1 + (int) title.length()); // below 128: the same as a sync-safe size
        frame.writeShort (0);
        frame.writeByte (3); // UTF-8
        frame << title;

        juce::MemoryOutputStream tag;
        tag.write ("ID3\x04\x00\x00", 6);
        tag.writeIntBigEndian ((int) frame.getDataSize());
        tag << frame.getMemoryBlock();
        return tag.getMemoryBlock();
    }

    juce::MemoryBlock checkedInOgg (const char* name)
    {
        const char* dataFolder = std::getenv ("TAVRIN_TEST_DATA");
        EXPECT_NE (dataFolder, nullptr);
        juce::MemoryBlock bytes;
        EXPECT_TRUE (juce::File (dataFolder != nullptr ? dataFolder : "").getChildFile ("ogg").getChildFile (name).loadFileAsData (bytes))
            << name;
        return bytes;
    }
}

// Real encoders' files with what taggers, downloads and recovery tools leave in them, a
// cover picture of megabytes in the comment packet, chained links and a second stream
// beside the Vorbis one: every file that the codec library plays loads, with the frames
// it decodes.
TEST_F (AudioSampleLoaderTest, OggFilesThatTheCodecLibraryPlaysLoad)
{
    ASSERT_TRUE (file ("any").getParentDirectory().createDirectory());
    const char* const encoders[] = { "oggenc.ogg", "ffmpeg.ogg", "sox.ogg", "ffmpeg-theora.ogg", "ffmpeg-flac.ogg" };
    const auto picture = testogg::commentWithPicture (13 << 20);
    ASSERT_GT (picture.getSize(), (size_t) 17 << 20);

    struct Case { juce::String name; juce::MemoryBlock bytes; };
    std::vector<Case> cases;
    for (const juce::String encoder : encoders)
    {
        const auto bytes = checkedInOgg (encoder.toRawUTF8());
        const auto name = encoder.upToLastOccurrenceOf (".", false, false);
        cases.push_back ({ encoder, bytes });
        cases.push_back ({ name + "-id3v1.ogg", joined ({ bytes, id3v1Tag() }) });
        cases.push_back ({ name + "-zeros.ogg", joined ({ bytes, juce::MemoryBlock (4096, true) }) });
        cases.push_back ({ name + "-ape.ogg", joined ({ bytes, apeFooter() }) });
        cases.push_back ({ "id3v2-" + encoder, joined ({ id3v2Tag(), bytes }) });
    }

    // Repaginated as a tagger does, which leaves the headers' pages alike for any encoder.
    cases.push_back ({ "oggenc-picture.ogg", testogg::withCommentPacket (checkedInOgg ("oggenc.ogg"), picture) });

    const auto chain = joined ({ checkedInOgg ("oggenc.ogg"), checkedInOgg ("ffmpeg.ogg"), checkedInOgg ("sox.ogg") });
    cases.push_back ({ "chained.ogg", chain });
    cases.push_back ({ "chained-id3v1.ogg", joined ({ chain, id3v1Tag() }) });

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto played = framesTheLibraryPlays (file (c.name));
        ASSERT_FALSE (played.empty()) << c.name << ": the codec library does not play it";

        SampleData out;
        juce::String error;
        ASSERT_TRUE (loadAudioSample (formats, file (c.name), out, error)) << c.name << ": " << error;
        ASSERT_EQ (out.buffer->getNumSamples(), (int) played.size()) << c.name;
        EXPECT_EQ (out.sampleRate, 44100.0) << c.name;
        EXPECT_TRUE (std::equal (played.begin(), played.end(), out.buffer->getReadPointer (0))) << c.name;
    }

    // The header packets are held while the file is open: they are bounded by what the
    // load may still take, and past it the instrument is too large.
    SampleMemoryBudget small (16 << 20), enough (32 << 20);
    SampleData out;
    juce::String error;
    EXPECT_FALSE (loadAudioSample (formats, file ("oggenc-picture.ogg"), out, error, &small));
    EXPECT_EQ (error, "The instrument is too large to load: oggenc-picture.ogg");
    EXPECT_TRUE (loadAudioSample (formats, file ("oggenc-picture.ogg"), out, error, &enough)) << error;
}

// The codec library finds pages wherever a capture pattern and a checksum that matches
// stand: after bytes that are no page, and, as it seeks through a chained file, inside
// other pages. A link it finds there with damaged headers makes it leak, so the walk
// refuses any page it could not reach, whatever the library would play of such a file.
TEST_F (AudioSampleLoaderTest, OggPagesThatTheWalkCannotReachAreRefused)
{
    ASSERT_TRUE (file ("any").getParentDirectory().createDirectory());
    const auto oggenc = checkedInOgg ("oggenc.ogg"), ffmpeg = checkedInOgg ("ffmpeg.ogg");

    // The first page of a link alone: a link whose headers are damaged.
    const auto cutLink = withSerialNumber (joinPages ({ oggPages (checkedInOgg ("sox.ogg"))[0] }), 99);

    // A chained file whose first link is long enough for the library to seek through it.
    const auto longLink = oggLink (file ("long.ogg"), 2, 44100.0, 44100 * 30, 0.5f);
    const auto longPages = oggPages (longLink);
    ASSERT_GT (longLink.getSize(), 65536u);

    struct Case { juce::String name; juce::MemoryBlock bytes; };
    std::vector<Case> cases {
        { "link-after-a-tag.ogg", joined ({ oggenc, ffmpeg, id3v1Tag(), cutLink }) },
        // Bytes between links, which the library would pass over: the walk cannot tell
        // what follows them without following the library there.
        { "link-after-zeros.ogg", joined ({ oggenc, juce::MemoryBlock (4096, true), ffmpeg }) },
    };

    // Hidden at the end of each audio page, with the page's checksum left as it was (the
    // library passes over the page and finds the one inside) or made anew.
    for (size_t i = 1; i + 1 < longPages.size(); ++i)
    {
        const auto& granule = longPages[i].header;
        if (std::all_of (granule.begin() + 6, granule.begin() + 14, [] (auto b) { return b == 0; }))
            continue; // a page of headers
        for (const bool stale : { true, false })
        {
            auto pages = longPages;
            auto& body = pages[i].body;
            if (body.size() < cutLink.getSize() + 1)
                continue;
            std::memcpy (body.data() + body.size() - cutLink.getSize() - 1, cutLink.getData(), cutLink.getSize());
            pages[i].staleChecksum = stale;
            cases.push_back ({ "hidden-in-page-" + juce::String (i) + (stale ? "-stale.ogg" : ".ogg"),
                               joined ({ joinPages (pages), withSerialNumber (longLink, 2) }) });
        }
    }
    ASSERT_GT (cases.size(), 20u);

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        SampleData out;
        juce::String error;
        EXPECT_FALSE (loadAudioSample (formats, file (c.name), out, error)) << c.name;
        EXPECT_EQ (error, "The sample format is unsupported: " + c.name);
        EXPECT_FALSE (leakFound()) << c.name;
    }
}

// The framework's WAV reader steps through the sound data by channels x the depth's bytes
// and ignores the block alignment: a 24-bit file with four bytes per frame played as noise,
// a 16-bit one with four bytes per frame an octave low at twice the length. A block
// alignment that is not that frame size is refused; an alignment of 0 states nothing.
TEST_F (AudioSampleLoaderTest, BlockAlignmentOtherThanTheFrameSizeIsRefused)
{
    // Frames of a 440 Hz sine, each value in the top bytes of a frame of frameBytes.
    const auto padded = [] (int channels, int bits, int frameBytes)
    {
        const auto sine = testaudio::makeSine (1, 22050, 440.0, 44100.0, 0.5f);
        juce::MemoryOutputStream out;
        const int sampleBytes = frameBytes / channels;
        for (int i = 0; i < sine.getNumSamples(); ++i)
        {
            const auto value = (juce::int64) std::lround (sine.getSample (0, i) * (float) ((1 << (bits - 1)) - 1))
                             * ((juce::int64) 1 << (8 * sampleBytes - bits));
            for (int c = 0; c < channels; ++c)
                for (int b = 0; b < sampleBytes; ++b)
                    out.writeByte ((char) (value >> (8 * b)));
        }
        return out.getMemoryBlock();
    };

    struct Case { const char* name; int channels; int bits; int frameBytes; int blockAlign; bool loads; };
    const Case cases[] = {
        { "24-in-4.wav", 1, 24, 4, 4, false },
        { "16-in-4.wav", 1, 16, 4, 4, false },
        { "stereo-16-in-3.wav", 2, 16, 6, 6, false },
        { "stereo-16-aligned-as-mono.wav", 2, 16, 4, 2, false },
        { "24.wav", 1, 24, 3, 3, true },
        { "stereo-16.wav", 2, 16, 4, 4, true },
        { "24-unaligned.wav", 1, 24, 3, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto soundData = padded (c.channels, c.bits, c.frameBytes);
        writeWav (file (c.name), { c.channels, 44100, (juce::uint32) (44100 * c.frameBytes), c.blockAlign, c.bits }, soundData);

        SampleData out;
        juce::String error;
        ASSERT_EQ (loadAudioSample (formats, file (c.name), out, error), c.loads) << error;
        if (! c.loads)
        {
            EXPECT_EQ (error, "The sample could not be read: " + juce::String (c.name));
            continue;
        }

        ASSERT_EQ (out.buffer->getNumSamples(), 22050);
        EXPECT_NEAR (testaudio::estimateFrequency (out.buffer->getReadPointer (0), 22050, 44100.0), 440.0, 1.0);
        EXPECT_NEAR (testaudio::rms (out.buffer->getReadPointer (0), 22050), 0.5 / std::sqrt (2.0), 0.01);
    }
}

namespace
{
    // An AIFF file of a short sine with these chunks after its own.
    juce::File writeAiffWith (const juce::File& file, const juce::MemoryBlock& chunks)
    {
        EXPECT_TRUE (testaudio::writeAudioFile (file, testaudio::makeSine (1, 1000, 440.0, 44100.0), 44100.0));
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        bytes.append (chunks.getData(), chunks.getSize());
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto formSize = (juce::uint32) bytes.getSize() - 8;
        for (int i = 0; i < 4; ++i)
            data[4 + i] = (juce::uint8) (formSize >> (24 - 8 * i));
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // A chunk whose body is a big-endian entry count followed by the entries.
    juce::MemoryBlock countedChunk (const char* id, int count, const juce::MemoryBlock& entries)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        out.writeIntBigEndian ((int) entries.getSize() + 2);
        out.writeShortBigEndian ((short) count);
        out << entries;
        return out.getMemoryBlock();
    }
}

// The framework's AIFF reader walks every marker or comment a chunk states, reading on
// past its end: a 10-byte marker chunk stating 65,535 markers took a second and 87 MB.
// Such counts are refused before the reader sees the file; true ones, and counts only a
// little too high, still read. A category chunk, which it reads past, is hidden from it.
TEST_F (AudioSampleLoaderTest, AiffMetadataChunksTheFrameworkMisreadsAreCheckedFirst)
{
    juce::MemoryOutputStream twoMarkers;
    for (const int position : { 100, 900 })
    {
        twoMarkers.writeShortBigEndian ((short) (position / 100));
        twoMarkers.writeIntBigEndian (position);
        twoMarkers.writeByte (1);
        twoMarkers.writeByte ('m');
    }

    juce::MemoryOutputStream oneComment;
    oneComment.writeIntBigEndian (0);
    oneComment.writeShortBigEndian (0);
    oneComment.writeShortBigEndian (4);
    oneComment.write ("note", 4);

    // An Apple Loops category chunk whose one tag starts on its last byte: the framework's
    // reader of these reads past the chunk's copy in memory (seen under AddressSanitizer).
    juce::MemoryOutputStream category;
    category.write ("cate", 4);
    category.writeIntBigEndian (5);
    category.write ("\0\0\0\0A", 5);
    category.writeByte (0);

    struct Case { const char* name; juce::MemoryBlock chunks; bool loads; };
    const Case cases[] = {
        { "category-tag-at-the-end.aiff", category.getMemoryBlock(), true },
        { "markers.aiff", countedChunk ("MARK", 2, twoMarkers.getMemoryBlock()), true },
        { "comment.aiff", countedChunk ("COMT", 1, oneComment.getMemoryBlock()), true },
        { "no-markers.aiff", countedChunk ("MARK", 0, {}), true },
        { "markers-overstated.aiff", countedChunk ("MARK", 65535, juce::MemoryBlock (8, true)), false },
        { "a-few-more-markers-than-held.aiff", countedChunk ("MARK", 300, twoMarkers.getMemoryBlock()), true },
        { "thousand-markers-in-two.aiff", countedChunk ("MARK", 1000, twoMarkers.getMemoryBlock()), false },
        { "comments-overstated.aiff", countedChunk ("COMT", 65535, juce::MemoryBlock (8, true)), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeAiffWith (file (c.name), c.chunks);
        SampleData out;
        juce::String error;
        ASSERT_EQ (loadAudioSample (formats, file (c.name), out, error), c.loads) << error;
        if (c.loads)
            EXPECT_EQ (out.buffer->getNumSamples(), 1000);
        else
            EXPECT_EQ (error, "The sample could not be read: " + juce::String (c.name));
    }
}
