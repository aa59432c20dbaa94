// The decoded samples of one instrument share a memory budget that a file's stated length
// is checked against before it is decoded: a small file of silent FLAC frames can state
// gigabytes of sound, and no ratio of frames to bytes tells it from a real recording.
#include "engine/sfz/AudioSampleLoader.h"
#include "engine/sfz/SampleMemoryBudget.h"
#include "engine/sfz/SfzState.h"

#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
    constexpr juce::int64 megabyte = 1 << 20;

    class SampleMemoryBudgetTest : public TempAppDataTest
    {
    protected:
        SampleMemoryBudgetTest() { formats.registerBasicFormats(); }

        juce::File file (const juce::String& name) const { return appData.root().getChildFile ("budget").getChildFile (name); }

        juce::AudioFormatManager formats;
    };

    // Clears the total frame count of a FLAC file's stream info, as an encoder writing to a
    // pipe leaves it.
    void clearFlacTotalFrames (const juce::File& flac)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (flac.loadFileAsData (bytes));
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        ASSERT_EQ (std::memcmp (data, "fLaC", 4), 0);
        data[21] &= 0xf0;
        data[22] = data[23] = data[24] = data[25] = 0;
        ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));
    }
}

TEST (SampleMemoryBudget, TakesWhatIsLeftAndSaturatesHugeSizes)
{
    SampleMemoryBudget budget (1000);
    EXPECT_TRUE (budget.take (600));
    EXPECT_FALSE (budget.take (401));
    EXPECT_EQ (budget.remaining(), 400);
    EXPECT_TRUE (budget.take (400));
    EXPECT_EQ (budget.remaining(), 0);

    EXPECT_EQ (SampleMemoryBudget::bytesForFrames (1000, 2), 8000);
    EXPECT_EQ (SampleMemoryBudget::bytesForFrames (std::numeric_limits<juce::int64>::max() / 2, 2),
               std::numeric_limits<juce::int64>::max());
    EXPECT_FALSE (SampleMemoryBudget (std::numeric_limits<juce::int64>::max() - 1)
                      .take (SampleMemoryBudget::bytesForFrames (std::numeric_limits<juce::int64>::max(), 2)));

    // Every machine the plug-in runs on has some memory to give an instrument.
    EXPECT_GT (SampleMemoryBudget::forOneInstrument(), 256 * megabyte);
}

// Two million silent stereo frames decode to 16 MB from a FLAC file of a few kilobytes,
// whether the stream states its length or not; a WAV file states its own exactly.
TEST_F (SampleMemoryBudgetTest, ASampleLargerThanTheBudgetIsRefusedAsTooLarge)
{
    constexpr int frames = 2'000'000;
    const auto decoded = SampleMemoryBudget::bytesForFrames (frames, 2);
    ASSERT_TRUE (testaudio::writeAudioFile (file ("silence.flac"), testaudio::makeConstant (2, frames, 0.0f), 44100.0, 16));
    ASSERT_TRUE (file ("silence.flac").copyFileTo (file ("unstated.flac")));
    clearFlacTotalFrames (file ("unstated.flac"));
    ASSERT_TRUE (testaudio::writeAudioFile (file ("tone.wav"), testaudio::makeSine (1, 100'000, 440.0, 44100.0), 44100.0, 16));
    ASSERT_LT (file ("silence.flac").getSize(), 64 * 1024);

    struct Case { const char* name; juce::int64 decodedBytes; };
    const Case cases[] = {
        { "silence.flac", decoded },
        { "unstated.flac", decoded },
        { "tone.wav", SampleMemoryBudget::bytesForFrames (100'000, 1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleData out;
        juce::String error;

        SampleMemoryBudget tight (c.decodedBytes - 1);
        EXPECT_FALSE (loadAudioSample (formats, file (c.name), out, error, &tight));
        EXPECT_EQ (error, "The instrument is too large to load: " + juce::String (c.name));
        EXPECT_EQ (out.buffer, nullptr);

        SampleMemoryBudget enough (c.decodedBytes);
        error.clear();
        ASSERT_TRUE (loadAudioSample (formats, file (c.name), out, error, &enough)) << error;
        EXPECT_EQ (error, "");
        EXPECT_EQ ((juce::int64) out.buffer->getNumSamples() * out.buffer->getNumChannels() * (juce::int64) sizeof (float),
                   c.decodedBytes);
        EXPECT_EQ (enough.remaining(), 0);
    }
}

// 2^31 - 1 stereo frames would take 17 GB: the stated length is refused before the
// decoder runs, not after it has filled memory with the frames it finds.
TEST_F (SampleMemoryBudgetTest, AStatedLengthBeyondTheBudgetIsRefusedBeforeDecoding)
{
    // Enough real frames that the file's size admits the stated length.
    juce::Random random (3);
    juce::AudioBuffer<float> noise (2, 160'000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);
    ASSERT_TRUE (testaudio::writeAudioFile (file ("bomb.flac"), noise, 44100.0, 16));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("bomb.flac").loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    data[21] &= 0xf0;
    data[22] = 0x7f;
    data[23] = data[24] = data[25] = 0xff;
    ASSERT_TRUE (file ("bomb.flac").replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_GT (file ("bomb.flac").getSize() * 8192, (juce::int64) std::numeric_limits<int>::max());

    SampleMemoryBudget budget (4 * 1024 * megabyte);
    SampleData out;
    juce::String error;
    EXPECT_FALSE (loadAudioSample (formats, file ("bomb.flac"), out, error, &budget));
    EXPECT_EQ (error, "The instrument is too large to load: bomb.flac");
    EXPECT_EQ (budget.remaining(), 4 * 1024 * megabyte);
}

// The budget holds for all samples of the instrument together; a sample shared by several
// regions is decoded, and counted, once.
TEST_F (SampleMemoryBudgetTest, AnInstrumentsSamplesShareOneBudget)
{
    constexpr int frames = 100'000;
    const auto oneSample = SampleMemoryBudget::bytesForFrames (frames, 1);
    for (const auto* name : { "a.wav", "b.wav" })
        ASSERT_TRUE (testaudio::writeAudioFile (file (name), testaudio::makeSine (1, frames, 440.0, 44100.0), 44100.0, 16));

    const auto twoSamples = SfzTextBuilder().region ("sample=a.wav key=60").region ("sample=b.wav key=62")
                                .writeTo (file ("two.sfz"));
    const auto sharedSample = SfzTextBuilder().region ("sample=a.wav key=60").region ("sample=a.wav key=62")
                                  .writeTo (file ("shared.sfz"));

    struct Case { juce::File sfz; juce::int64 limit; const char* error; };
    const Case cases[] = {
        { twoSamples, 2 * oneSample - 1, "The instrument is too large to load: b.wav" },
        { twoSamples, 2 * oneSample, "" },
        { sharedSample, oneSample, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sfz.getFileName() + " within " + juce::String (c.limit));
        SfzState state;
        state.sampleMemoryLimit = c.limit;
        juce::String error;
        EXPECT_EQ (state.loadFromFile (c.sfz, 8, 1.0f, 0.0f, error), juce::String (c.error).isEmpty());
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (state.regions.size(), juce::String (c.error).isEmpty() ? 2u : 0u);
    }
}
