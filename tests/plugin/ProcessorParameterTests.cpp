/*
 * Checks that a freshly constructed BrindleAudioProcessor exposes its 19 automatable parameters in
 * a fixed order, with the expected IDs, names, ranges, defaults and parameter classes. It also
 * checks the processor's fixed answers to the host (name, MIDI, programs, buses) and which output
 * layouts it accepts. Each test builds its own processor inside the TempAppDataTest fixture. The
 * parameter test matches a table by index against both getParameters() and
 * paramid::allParameterIds, so the table's row order must follow the layout order.
 */
#include "ProcessorTestSupport.h"
#include "plugin/ParameterIds.h"
#include "support/TempAppData.h"

using Processor = TempAppDataTest;

namespace
{
    // Kind picks which concrete JUCE parameter class the switch below expects for a row.
    enum class Kind { floating, integer, choice };

    // Each Row is one expected parameter; choices is only compared for Kind::choice rows.
    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        // These fields mirror NormalisableRange; for choice rows they are index units, e.g.
        // glideMode runs 0..4 over its 5 choices.
        float start, end, interval, skew, defaultValue;
        juce::StringArray choices;
    };
}

TEST_F (Processor, ParameterTableInLayoutOrder)
{
    // Adding a parameter means inserting a row at the same index and raising every 19 in this
    // test.
    const Row rows[] = {
        { "masterVolume", "Master Volume", Kind::floating, 0.0f, 1.5f, 0.01f, 1.0f, 0.85f, {} },
        { "polyphony", "Polyphony", Kind::integer, 8.0f, 256.0f, 1.0f, 1.0f, 64.0f, {} },
        { "transpose", "Transpose", Kind::floating, -24.0f, 24.0f, 1.0f, 1.0f, 0.0f, {} },
        { "pitchBendRange", "Pitch Bend Range", Kind::floating, 0.0f, 24.0f, 1.0f, 1.0f, 2.0f, {} },
        { "glissandoTimeMs", "Glissando", Kind::floating, 0.0f, 2000.0f, 10.0f, 1.0f, 0.0f, {} },
        { "glideMode", "Glide Mode", Kind::choice, 0.0f, 4.0f, 1.0f, 1.0f, 0.0f, { "Sweep", "Slide", "Legato", "Always", "Stepped" } },
        { "sweepOffsetSemitones", "Sweep Offset", Kind::floating, -24.0f, 24.0f, 1.0f, 1.0f, -2.0f, {} },
        { "filterCutoffHz", "Filter Cutoff", Kind::floating, 20.0f, 20000.0f, 0.0f, 0.25f, 20000.0f, {} },
        { "filterResonance", "Filter Resonance", Kind::floating, 0.5f, 10.0f, 0.01f, 1.0f, 0.707f, {} },
        { "filterEnvelopeAmount", "Filter Envelope Octaves", Kind::floating, -8.0f, 8.0f, 0.01f, 1.0f, 0.0f, {} },
        { "ampAttackSeconds", "Amp Attack", Kind::floating, 0.0f, 10.0f, 0.001f, 0.4f, 0.0f, {} },
        { "ampDecaySeconds", "Amp Decay", Kind::floating, 0.0f, 10.0f, 0.001f, 0.4f, 0.0f, {} },
        { "ampReleaseSeconds", "Amp Release", Kind::floating, 0.0f, 10.0f, 0.001f, 0.4f, 0.0f, {} },
        { "filterAttackSeconds", "Filter Attack", Kind::floating, 0.0f, 10.0f, 0.001f, 0.4f, 0.0f, {} },
        { "filterDecaySeconds", "Filter Decay", Kind::floating, 0.0f, 10.0f, 0.001f, 0.4f, 0.0f, {} },
        { "filterReleaseSeconds", "Filter Release", Kind::floating, 0.0f, 10.0f, 0.001f, 0.4f, 0.0f, {} },
        { "ampSustain", "Amp Sustain", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, {} },
        { "filterSustain", "Filter Sustain", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, {} },
        { "filterType", "Filter Type", Kind::choice, 0.0f, 4.0f, 1.0f, 1.0f, 4.0f, { "Low Pass", "High Pass", "Band Pass", "Notch", "Off" } },
    };

    BrindleAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Both size checks guard the fixed loop bound, so indexing never runs past either array.
    ASSERT_EQ (parameters.size(), 19);
    ASSERT_EQ (std::size (rows), 19u);

    for (int i = 0; i < 19; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);

        // Using dynamic_cast lets ASSERT_NE fail cleanly instead of crashing if a parameter is not
        // ranged.
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), row.id);
        EXPECT_EQ (withId->getVersionHint(), 0);
        // 100 is the length limit passed to getName, so a name up to 100 characters is compared in
        // full.
        EXPECT_EQ (withId->getName (100), row.name);
        EXPECT_EQ (withId->getLabel(), "");
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
        // Keeps the exported ID list in step with the processor's parameter order.
        EXPECT_STREQ (paramid::allParameterIds[i], row.id);

        const auto& range = withId->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The framework snaps a default to the step (0.707 becomes 0.71).
        const float tolerance = juce::jmax (1e-4f, range.interval / 2.0f);
        // getDefaultValue is normalised, so it is converted back to range units; the next line
        // checks the value tree's raw value.
        EXPECT_NEAR (range.convertFrom0to1 (withId->getDefaultValue()), row.defaultValue, tolerance);
        EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue (row.id)->load(), row.defaultValue, tolerance);

        switch (row.kind)
        {
            case Kind::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (withId), nullptr); break;
            case Kind::integer:  EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (withId), nullptr); break;
            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (withId);
                ASSERT_NE (choice, nullptr);
                // The whole array is compared, so order matters; filterType's default index 4 is
                // "Off", which FreshInstanceStartsEmpty checks as text.
                EXPECT_EQ (choice->choices, row.choices);
                break;
            }
        }
    }
}

TEST_F (Processor, PolyphonyCannotLeaveItsRange)
{
    BrindleAudioProcessor processor;
    auto* polyphony = processor.getValueTreeState().getParameter (paramid::polyphony);

    // Normalised 0 and 1 must land exactly on the range ends, 8 and 256.
    polyphony->setValueNotifyingHost (0.0f);
    EXPECT_EQ (processor.getValueTreeState().getRawParameterValue (paramid::polyphony)->load(), 8.0f);
    polyphony->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.getValueTreeState().getRawParameterValue (paramid::polyphony)->load(), 256.0f);
}

TEST_F (Processor, FreshInstanceStartsEmpty)
{
    BrindleAudioProcessor processor;

    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_EQ (snapshot.statusMessage, "Import an SF2 or SFZ to get started.");
    EXPECT_EQ (snapshot.selectedLibraryIndex, -1);
    EXPECT_FALSE (snapshot.hasInstrument);
    EXPECT_TRUE (snapshot.libraries.empty());
    // Exactly one matching log line is expected, so constructing a processor must log the message
    // once.
    EXPECT_EQ (processortest::countLogLines (appData.makerFolder(), "Constructing plugin processor"), 1);
    EXPECT_EQ (processor.getValueTreeState().state.getType().toString(), "BrindleState");
    EXPECT_EQ (processor.getValueTreeState().getParameter (paramid::filterType)->getCurrentValueAsText(), "Off");
}

TEST_F (Processor, FixedAnswers)
{
    BrindleAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Tavrin");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());

    // Both calls are expected to have no effect: there is one program, at index 0, and any index,
    // even 5, gives an empty name.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (5), "");

    // There is no input bus and one stereo output named "Output".
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST_F (Processor, AcceptsMonoAndStereoOutputOnly)
{
    BrindleAudioProcessor processor;

    // Each pair is an output layout and whether the processor should accept it.
    const std::pair<juce::AudioChannelSet, bool> cases[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& [set, accepted] : cases)
    {
        // Only an output bus is added, matching a processor with no input buses.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        // The set's description is printed on failure to tell the cases apart.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), accepted) << set.getDescription();
    }
}
