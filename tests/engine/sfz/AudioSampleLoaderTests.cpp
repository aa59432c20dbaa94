#include "engine/sfz/AudioSampleLoader.h"

#include "support/AudioFileWriter.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
    // extensible: the WAVE_FORMAT_EXTENSIBLE header, with no speaker mask.
    void writeWavDeclaringChannels (const juce::File& file, int channels, bool extensible)
    {
        const int frameBytes = channels * 3;
        const int formatBytes = extensible ? 40 : 16;
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (4 + 8 + formatBytes + 8 + 2 * frameBytes);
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

// The framework's WAV reader steps through a fixed buffer one whole frame at a time: with
// thousands of channels a frame does not fit, so it would read nothing per step for ever.
// An extensible header's count reaches its speaker layout while the file is opened.
TEST_F (AudioSampleLoaderTest, FileDeclaringMoreChannelsThanReadableIsRefused)
{
    struct Case { int channels; bool extensible; bool loads; };
    for (const auto& c : { Case { 5000, false, false }, Case { 65, false, false }, Case { 64, false, true },
                           Case { 300, true, false }, Case { 64, true, true } })
    {
        const auto name = juce::String (c.channels) + (c.extensible ? "extensible.wav" : "channels.wav");
        writeWavDeclaringChannels (file (name), c.channels, c.extensible);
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
