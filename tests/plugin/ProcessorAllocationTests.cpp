// Counts heap allocations made by the calling thread while processBlock runs.

#include "ProcessorTestSupport.h"
#include "common/SettingsFileWriter.h"
#include "TestInstrument.h"
#include "plugin/ParameterIds.h"
#include "support/AllocationCounter.h"
#include "support/TempAppData.h"

class ProcessorAllocation : public TempAppDataTest
{
protected:
    void SetUp() override
    {
        // The replacement really counts this thread's allocations.
        {
            const allocationcount::ThisThread counting;
            auto probe = std::make_unique<int> (1);
            // The pointer escapes, so the compiler cannot leave the allocation out.
            int* volatile escaped = probe.get();
            (void) escaped;
        }
        ASSERT_EQ (allocationcount::count(), 1);
        allocationcount::reset();
    }
};

TEST_F (ProcessorAllocation, ProcessBlockAllocatesNothing)
{
    BrindleAudioProcessor processor;
    auto& engine = processor.getEngine();

    juce::String error;
    const auto instrument = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
    ASSERT_TRUE (engine.loadSoundFont (instrument, 64, nullptr, error)) << error;

    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // Warm-up: the first block may settle the engine's buffers.
    processor.processBlock (buffer, midi);

    int blocksWithSound = 0;
    const float volumes[] = { 0.5f, 1.2f, 0.9f };
    const float cutoffs[] = { 400.0f, 2000.0f, 20000.0f };

    for (int block = 0; block < 60; ++block)
    {
        // The host's part, outside the count: events and parameter changes between blocks.
        midi.clear();
        if (block % 6 == 0)
            for (int key = 60; key < 64; ++key)
                midi.addEvent (juce::MidiMessage::noteOn (1 + key % 3, key, (juce::uint8) 100), key % blockSize);
        if (block % 6 == 3)
            for (int key = 60; key < 64; ++key)
                midi.addEvent (juce::MidiMessage::noteOff (1 + key % 3, key), 17);
        if (block % 10 == 5)
        {
            processortest::setParameter (processor, paramid::masterVolume, volumes[block % 3]);
            processortest::setParameter (processor, paramid::filterCutoffHz, cutoffs[block % 3]);
            processortest::setParameter (processor, paramid::filterType, (float) (block % 5));
            processortest::setParameter (processor, paramid::ampReleaseSeconds, 0.01f * (float) (block % 4));
            processortest::setParameter (processor, paramid::transpose, (float) (block % 7));
            processortest::setParameter (processor, paramid::glideMode, (float) (block % 5));
            processortest::setParameter (processor, paramid::glissandoTimeMs, 30.0f);
        }

        {
            const allocationcount::ThisThread counting;
            processor.processBlock (buffer, midi);
        }

        if (processortest::peakOf (buffer) > 0.01f)
            ++blocksWithSound;
    }

    EXPECT_EQ (allocationcount::count(), 0);
    EXPECT_GT (blocksWithSound, 10);   // the run really played notes
}

TEST_F (ProcessorAllocation, FirstBlockAfterBypassAllocatesNothing)
{
    BrindleAudioProcessor processor;
    juce::String error;
    const auto instrument = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
    ASSERT_TRUE (processor.getEngine().loadSoundFont (instrument, 64, nullptr, error)) << error;
    processor.prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    processor.processBlockBypassed (buffer, midi);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 9);

    {
        const allocationcount::ThisThread counting;
        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (allocationcount::count(), 0);
}

// library_state.xml gets its line ends through this conversion on every save: a copy of the
// text per line made a large library's save take seconds, so the count must not grow with
// the number of lines.
TEST_F (ProcessorAllocation, SettingsTextGetsItsLineEndsWithoutACopyPerLine)
{
    const auto lines = juce::String::repeatedString ("  <Preset presetName=\"Piano\"/>\n", 20000);
    juce::String converted;
    {
        const allocationcount::ThisThread counting;
        converted = withCrLfLineEnds (lines);
    }
    EXPECT_LT (allocationcount::count(), 10);
    EXPECT_EQ (converted.length(), lines.length() + 20000);
    EXPECT_TRUE (converted.endsWith ("/>\r\n"));

    const std::pair<const char*, const char*> cases[] = {
        { "", "" }, { "a\nb", "a\r\nb" }, { "a\r\nb\n", "a\r\nb\r\n" }, { "a\rb", "a\rb" },
        { "\r\r\n\n", "\r\r\n\r\n" }, { "\xc3\xa9\n", "\xc3\xa9\r\n" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (withCrLfLineEnds (juce::String::fromUTF8 (text)), juce::String::fromUTF8 (expected)) << text;
}
