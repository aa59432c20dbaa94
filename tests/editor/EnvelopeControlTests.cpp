#include "editor/EnvelopeControl.h"

#include "editor/BrindleAudioProcessorEditor.h"
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/ParameterIds.h"

#include "support/TempAppData.h"

#include "EditorTestFixture.h"
#include "PageTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using Editor = BrindleAudioProcessorEditor;
    using pagetest::mouseAt;
    using pagetest::near;

    /** Four envelope knobs with the ranges of the parameters. */
    struct Knobs
    {
        Knobs (float a, float d, float s, float r)
        {
            for (auto* k : { &attack, &decay, &release })
                k->setRange (0.0, 10.0);
            sustain.setRange (0.0, 1.0);
            attack.setValue (a);
            decay.setValue (d);
            sustain.setValue (s);
            release.setValue (r);
        }

        std::array<juce::Slider*, 4> pointers() { return { &attack, &decay, &sustain, &release }; }

        juce::Slider attack, decay, sustain, release;
    };

    constexpr auto period = EnvelopeControl::timerPeriodMs;
}

// The shape's corners: the hold lasts half of attack + decay + release, at least 0.25 s.
TEST (EnvelopeGraph, ShapeGeometry)
{
    const auto plot = EnvelopeControl::plotArea (437, 56);
    EXPECT_EQ (plot, juce::Rectangle<int> (10, 16, 417, 25));
    EXPECT_EQ (EnvelopeControl::plotArea (5, 10), juce::Rectangle<int> (10, 16, 0, 0));

    struct Case { float a, d, r; std::array<float, 5> b; };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f } },   // hold 0.25 of 0.25
        { 1.0f, 1.0f, 2.0f, { 0.0f, 1.0f / 6.0f, 2.0f / 6.0f, 4.0f / 6.0f, 1.0f } },
        { 0.1f, 0.0f, 0.1f, { 0.0f, 0.1f / 0.45f, 0.1f / 0.45f, 0.35f / 0.45f, 1.0f } },   // hold at least 0.25 s
    };
    for (const auto& c : cases)
    {
        const auto b = EnvelopeControl::stageBoundaries (c.a, c.d, c.r);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR (b[i], c.b[i], 1.0e-6f) << c.a << " " << c.d << " " << c.r << " boundary " << i;
    }

    const auto p = EnvelopeControl::shapePoints (plot, 1.0f, 1.0f, 0.5f, 2.0f);
    EXPECT_EQ (p[0], juce::Point<float> (10.0f, 41.0f));
    EXPECT_NEAR (p[1].x, 10.0f + 417.0f / 6.0f, 1.0e-3f);
    EXPECT_EQ (p[1].y, 16.0f);
    EXPECT_NEAR (p[2].x, 10.0f + 417.0f * 2.0f / 6.0f, 1.0e-3f);
    EXPECT_EQ (p[2].y, 28.5f);
    EXPECT_NEAR (p[3].x, 10.0f + 417.0f * 4.0f / 6.0f, 1.0e-3f);
    EXPECT_EQ (p[3].y, 28.5f);
    EXPECT_EQ (p[4], juce::Point<float> (427.0f, 41.0f));
}

TEST (EnvelopeGraph, Captions)
{
    struct Case { bool active; int stage; float level; float sustain; const char* text; };
    const Case cases[] = {
        { false, 2, 0.75f, 0.5f, "Envelope inactive: filter or amount is off" },
        { true, 0, 0.0f, 0.5f, "Decay ends at 50%" },
        { true, 1, 0.333f, 0.5f, "Attack  33%" },
        { true, 2, 0.75f, 0.5f, "Decay  75%  to 50%" },
        { true, 3, 0.5f, 0.5f, "Sustain  50%" },
        { true, 4, 0.125f, 0.5f, "Release  12%" },     // 12.5 rounds to even
        { true, 5, 0.8f, 0.5f, "Original envelope  80%" },
        { true, 9, 0.8f, 0.5f, "Original envelope  80%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EnvelopeControl::captionText (c.active, { c.level, 0.0f, c.stage }, c.sustain), juce::String (c.text));
}

// The marker moves through the stage by its progress; the instrument's own envelope sits in
// the middle of the sustain segment.
TEST (EnvelopeGraph, MarkerPosition)
{
    const auto plot = EnvelopeControl::plotArea (437, 56);
    const auto b = EnvelopeControl::stageBoundaries (1.0f, 1.0f, 2.0f);
    struct Case { int stage; float progress, level, fraction; };
    const Case cases[] = {
        { 1, 0.5f, 0.5f, 1.0f / 12.0f }, { 2, 0.0f, 1.0f, 1.0f / 6.0f }, { 3, 0.5f, 0.5f, 0.5f },
        { 4, 1.0f, 0.0f, 1.0f }, { 5, 0.5f, 0.3f, 0.5f }, { 12, 0.0f, 0.3f, 0.5f },
    };
    for (const auto& c : cases)
    {
        const auto m = EnvelopeControl::markerPosition (plot, b, { c.level, c.progress, c.stage });
        EXPECT_NEAR (m.x, 10.0f + 417.0f * c.fraction, 1.0e-3f) << c.stage;
        EXPECT_NEAR (m.y, 41.0f - 25.0f * c.level, 1.0e-3f) << c.stage;
    }
}

// The timer reads the live word only while the graph is on screen.
TEST (EnvelopeGraph, ReadsOnlyWhileShown)
{
    Knobs knobs (0.1f, 0.1f, 0.5f, 0.1f);
    int reads = 0;
    EnvelopeControl graph (knobs.pointers(), [&] { ++reads; return EnvelopeReadout { 0.5f, 0.25f, 2 }; }, nullptr, nullptr);
    graph.setBounds (100, 100, 437, 56);

    EditorTest::pumpTimerTicks (period, 6);
    EXPECT_EQ (reads, 0) << "never on screen";

    graph.addToDesktop (0);
    graph.setVisible (true);
    EditorTest::eventually ([&]
    {
        EXPECT_GE (reads, 3);
        EXPECT_EQ (graph.getCurrentReadout().stage, 2);
    });

    graph.setVisible (false);
    const int readsWhileShown = reads;
    EditorTest::pumpTimerTicks (period, 6);
    EXPECT_EQ (reads, readsWhileShown) << "hidden";
    graph.removeFromDesktop();
}

namespace
{
    /** A graph that counts its paints. */
    class CountingGraph : public EnvelopeControl
    {
    public:
        using EnvelopeControl::EnvelopeControl;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            EnvelopeControl::paint (g);
        }
        int paints = 0;
    };
}

// An unchanged word costs no paint at all; a new word or a switched-off filter envelope
// repaints once.
TEST (EnvelopeGraph, RepaintsOnlyWhenTheReadingOrTheLookChanges)
{
    Knobs knobs (0.1f, 0.1f, 0.5f, 0.1f);
    juce::Slider amount;
    amount.setRange (-8.0, 8.0);
    amount.setValue (1.0);
    EnvelopeReadout reading { 0.5f, 0.25f, envelopeStageSustain };
    CountingGraph graph (knobs.pointers(), [&] { return reading; }, &amount, nullptr);
    graph.setBounds (100, 100, 437, 56);
    graph.addToDesktop (0);
    graph.setVisible (true);
    // The paints over this many ticks of a timer of the graph's period, the repaint they
    // asked for included.
    const auto paintsOver = [&] (int ticks)
    {
        const int before = graph.paints;
        EditorTest::pumpTimerTicks (period, ticks);
        graph.getPeer()->performAnyPendingRepaintsNow();
        return graph.paints - before;
    };

    // Shown, the first reading painted, and the window's first exposure (which the X server
    // sends when it gets to it) behind.
    ASSERT_TRUE (EditorTest::pumpUntil ([&] { return graph.getCurrentReadout().level == reading.level; }));
    ASSERT_TRUE (EditorTest::pumpUntil ([&] { return paintsOver (3) == 0 && graph.paints > 0; }))
        << "the graph went on repainting with the same word";
    EXPECT_EQ (paintsOver (10), 0) << "nine ticks with the same word";

    reading.level = 0.4f;
    EXPECT_GE (paintsOver (2), 1) << "a new level";
    EXPECT_EQ (paintsOver (5), 0);

    amount.setValue (0.0);   // nothing listens to the amount knob: the next tick notices
    EXPECT_GE (paintsOver (2), 1) << "the filter envelope switched off";
    EXPECT_EQ (paintsOver (5), 0);
    graph.removeFromDesktop();
}

namespace
{
    /** A processor playing the looped sine with its own envelopes: amplitude attack 0.1 s,
        decay 0.1 s, sustain 0.5, release 0.4 s; the filter envelope follows the same times
        with a low pass and an amount of two octaves. Blocks of 441 samples (10 ms).
    */
    class EnvelopeGraphPlaying : public TempAppDataTest
    {
    protected:
        void SetUp() override
        {
            processor.prepareToPlay (44100.0, 441);
            const auto file = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
            processor.startBackgroundRestore (file.getFullPathName(), 0, 0);
            ASSERT_TRUE (loadingtest::waitForRestore (processor));
            ASSERT_TRUE (processor.getEditorSnapshot().hasInstrument);

            for (const auto& [id, v] : { std::pair { paramid::ampAttackSeconds, 0.1f }, { paramid::ampDecaySeconds, 0.1f },
                                         { paramid::ampSustain, 0.5f }, { paramid::ampReleaseSeconds, 0.4f },
                                         { paramid::filterAttackSeconds, 0.1f }, { paramid::filterDecaySeconds, 0.1f },
                                         { paramid::filterSustain, 0.5f }, { paramid::filterReleaseSeconds, 0.4f },
                                         { paramid::filterEnvelopeAmount, 2.0f }, { paramid::filterType, 0.0f } })
                loadingtest::set (processor, id, v);
        }

        void render (int blocks, const juce::MidiMessage& first = {})
        {
            juce::AudioBuffer<float> buffer (2, 441);
            for (int i = 0; i < blocks; ++i)
            {
                juce::MidiBuffer midi;
                if (i == 0 && first.getRawDataSize() > 0 && ! first.isSysEx())
                    midi.addEvent (first, 0);
                processor.processBlock (buffer, midi);
            }
        }

        BrindleAudioProcessor processor;
    };
}

// Driven by a note rendered in the engine, both graphs show its stage, and the marker
// moves through attack, sustain and release.
TEST_F (EnvelopeGraphPlaying, StageAndMarkerFollowARenderedNote)
{
    Knobs ampKnobs (0.1f, 0.1f, 0.5f, 0.4f), filterKnobs (0.1f, 0.1f, 0.5f, 0.4f);
    juce::Slider amount;
    amount.setRange (-8.0, 8.0);
    amount.setValue (2.0);
    auto& engine = processor.getEngine();
    EnvelopeControl volume (ampKnobs.pointers(), [&] { return packedenvelope::unpackAmplitude (engine.getLiveEnvelopeState()); },
                            nullptr, nullptr);
    EnvelopeControl filter (filterKnobs.pointers(), [&] { return packedenvelope::unpackFilter (engine.getLiveEnvelopeState()); },
                            &amount, nullptr);
    for (auto* graph : { &volume, &filter })
    {
        graph->setBounds (0, 0, 437, 56);
        graph->addToDesktop (0);
        graph->setVisible (true);
    }
    const auto plot = EnvelopeControl::plotArea (437, 56);
    const auto b = EnvelopeControl::stageBoundaries (0.1f, 0.1f, 0.4f);

    struct Step { const char* name; juce::MidiMessage event; int blocks; int stage; float minFraction, maxFraction; };
    const Step steps[] = {
        { "attack", juce::MidiMessage::noteOn (1, 60, 1.0f), 5, envelopeStageAttack, b[0], b[1] },
        { "sustain", {}, 30, envelopeStageSustain, b[2], b[3] },
        { "release", juce::MidiMessage::noteOff (1, 60), 10, envelopeStageRelease, b[3], b[4] },
    };
    for (const auto& step : steps)
    {
        render (step.blocks, step.event);
        for (auto* graph : { &volume, &filter })
        {
            graph->timerCallback();
            const auto reading = graph->getCurrentReadout();
            EXPECT_EQ (reading.stage, step.stage) << step.name;
            const auto marker = EnvelopeControl::markerPosition (plot, b, reading);
            EXPECT_GT (marker.x, 10.0f + 417.0f * step.minFraction) << step.name;
            EXPECT_LT (marker.x, 10.0f + 417.0f * step.maxFraction) << step.name;
            if (step.stage == envelopeStageSustain)
            {
                EXPECT_NEAR (reading.level, 0.5f, 0.01f);
            }
        }
    }

    render (50);
    volume.timerCallback();
    EXPECT_EQ (volume.getCurrentReadout().stage, envelopeStageIdle) << "the voice has ended";
}

// Pixels at computed points in both themes: the current stage's segment in the full curve
// colour, the others dimmed; an inactive filter graph in the secondary text colour.
TEST (EnvelopeGraph, PixelsInBothThemes)
{
    Knobs knobs (1.0f, 1.0f, 0.5f, 2.0f);
    juce::Slider amount;
    amount.setRange (-8.0, 8.0);
    amount.setValue (1.0);
    juce::ComboBox filterType;
    filterType.addItemList ({ "Low Pass", "High Pass", "Band Pass", "Notch", "Off" }, 1);
    filterType.setSelectedItemIndex (0);
    EnvelopeReadout reading { 0.5f, 0.5f, envelopeStageSustain };
    EnvelopeControl graph (knobs.pointers(), [&] { return reading; }, &amount, &filterType);
    graph.setBounds (0, 0, 437, 56);
    graph.addToDesktop (0);
    graph.setVisible (true);

    // The sustain segment runs at y 28.5 from 2/6 to 4/6 of the width: row 28 lies
    // wholly inside both line widths.
    const int sustainX = 10 + juce::roundToInt (417.0f * 0.45f);
    const int sustainRow = 28;
    const int markerX = 10 + juce::roundToInt (417.0f * 0.5f);

    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        const auto panel = Editor::panelColour();
        const auto accent = Editor::accentColour();

        reading.stage = envelopeStageSustain;
        amount.setValue (1.0);
        graph.timerCallback();
        auto image = graph.createComponentSnapshot (graph.getLocalBounds());
        EXPECT_TRUE (near (image.getPixelAt (sustainX, sustainRow), accent)) << theme;
        EXPECT_TRUE (near (image.getPixelAt (markerX, sustainRow), accent)) << "marker, " << theme;
        EXPECT_TRUE (near (image.getPixelAt (sustainX, 23), panel)) << "above the shape, " << theme;

        reading.stage = envelopeStageDecay;
        graph.timerCallback();
        image = graph.createComponentSnapshot (graph.getLocalBounds());
        const auto dimmed = image.getPixelAt (sustainX, sustainRow);
        EXPECT_FALSE (near (dimmed, accent, 8)) << theme;
        EXPECT_TRUE (near (dimmed, panel.overlaidWith (accent.withAlpha ((juce::uint8) 0x8c)), 12)) << theme;

        amount.setValue (0.0);   // repaints through nothing: the graph follows at its next tick
        reading.stage = envelopeStageSustain;
        graph.timerCallback();
        image = graph.createComponentSnapshot (graph.getLocalBounds());
        EXPECT_TRUE (near (image.getPixelAt (sustainX, sustainRow),
                           panel.overlaidWith (Editor::secondaryTextColour().withAlpha ((juce::uint8) 0x8c)), 12)) << theme;
        EXPECT_FALSE (near (image.getPixelAt (markerX, sustainRow), Editor::secondaryTextColour(), 8)) << "no marker, " << theme;
    }
    sharedEditorTheme = 0;
    graph.removeFromDesktop();
}
