#include "engine/sfz/AudioSampleLoader.h"

#include "support/AudioFileWriter.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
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

// Every "fmt " chunk of the file counts, also one far behind the first and one whose tag
// and count straddle the loader's 64 KB reading steps.
TEST_F (AudioSampleLoaderTest, LaterFormatChunkDeclaringTooManyChannelsIsRefused)
{
    std::vector<int> offsets { 5 * 65536 + 7 };
    for (int tagAt = 65530; tagAt < 65560; ++tagAt)
        offsets.push_back (tagAt);

    for (const int tagAt : offsets)
    {
        const auto name = "later" + juce::String (tagAt) + ".wav";
        writeWavDeclaringChannels (file (name), 2, false);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file (name).loadFileAsData (bytes));

        juce::MemoryOutputStream out;
        out.write (bytes.getData(), bytes.getSize());
        const int junk = tagAt - (int) bytes.getSize() - 8;
        out.write ("junk", 4);
        out.writeInt (junk);
        out.writeRepeatedByte (0, (size_t) junk);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (300);
        out.writeRepeatedByte (0, 12);
        ASSERT_TRUE (file (name).replaceWithData (out.getData(), out.getDataSize()));

        SampleData loaded;
        juce::String error;
        EXPECT_FALSE (loadAudioSample (formats, file (name), loaded, error)) << tagAt;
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

        SampleData damaged;
        EXPECT_FALSE (loadAudioSample (formats, file (d.name), damaged, error)) << d.name;
        EXPECT_EQ (error, "The sample could not be read: " + juce::String (d.name));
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
