#include "editor/FilterControl.h"

#include "editor/BrindleAudioProcessorEditor.h"
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/ParameterIds.h"

#include "support/TempAppData.h"

#include "EditorTestFixture.h"
#include "PageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Editor = BrindleAudioProcessorEditor;
    using pagetest::mouseAt;
    using pagetest::near;

    using GestureCounter = pagetest::GestureCounter;

    class FilterPad : public TempAppDataTest
    {
    protected:
        FilterPad()
        {
            filterType.addItemList ({ "Low Pass", "High Pass", "Band Pass", "Notch", "Off" }, 1);
            cutoffAttachment = std::make_unique<Attachment> (tree(), paramid::filterCutoffHz, cutoff);
            resonanceAttachment = std::make_unique<Attachment> (tree(), paramid::filterResonance, resonance);
            amountAttachment = std::make_unique<Attachment> (tree(), paramid::filterEnvelopeAmount, amount);
            typeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree(), paramid::filterType, filterType);
            pad = std::make_unique<FilterControl> (tree(), cutoff, resonance, amount, filterType);
            pad->setSize (387, 166);
            set (paramid::filterType, 0.0f);
        }

        ~FilterPad() override
        {
            pad.reset();
            sharedEditorTheme = 0;
        }

        juce::AudioProcessorValueTreeState& tree() { return processor.getValueTreeState(); }
        float value (const char* id) { return tree().getRawParameterValue (id)->load(); }
        int indexOf (const char* id) { return tree().getParameter (id)->getParameterIndex(); }

        void set (const char* id, float realValue)
        {
            auto* parameter = tree().getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
            EditorTest::deliverPosted();   // what the attachments post in turn
        }

        juce::Point<float> atFraction (float fx, float fy) const
        {
            const auto plot = FilterControl::plotArea (pad->getWidth(), pad->getHeight()).toFloat();
            return { plot.getX() + fx * plot.getWidth(), plot.getBottom() - fy * plot.getHeight() };
        }

        using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
        BrindleAudioProcessor processor;
        juce::Slider cutoff, resonance, amount;
        juce::ComboBox filterType;
        std::unique_ptr<Attachment> cutoffAttachment, resonanceAttachment, amountAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment;
        std::unique_ptr<FilterControl> pad;
    };
}

// A press, two moves and a release are one gesture per parameter, and every position sets
// both parameters through the mapping: 20 Hz..20 kHz left to right, 0.5..10 bottom to top.
TEST_F (FilterPad, DragIsOneGestureAndFollowsTheMapping)
{
    GestureCounter gestures (processor);
    struct Step { float fx, fy; float cutoffHz, resonance; };
    const Step steps[] = {
        { 0.0f, 0.0f, 20.0f, 0.5f },
        { 0.5f, 0.5f, 632.456f, 2.24f },   // 20 x 1000^0.5; 0.5 x 20^0.5 = 2.236, on the 0.01 grid
        { 1.0f, 1.0f, 20000.0f, 10.0f },
    };

    pad->mouseDown (mouseAt (*pad, atFraction (steps[0].fx, steps[0].fy)));
    EXPECT_NEAR (value (paramid::filterCutoffHz), steps[0].cutoffHz, 0.01f) << "the press applies at once";
    EXPECT_NEAR (value (paramid::filterResonance), steps[0].resonance, 0.001f);

    for (const auto& step : steps)
    {
        pad->mouseDrag (mouseAt (*pad, atFraction (step.fx, step.fy)));
        EXPECT_NEAR (value (paramid::filterCutoffHz), step.cutoffHz, step.cutoffHz * 1.0e-4f) << step.fx;
        EXPECT_NEAR (value (paramid::filterResonance), step.resonance, 0.001f) << step.fy;
    }
    pad->mouseUp (mouseAt (*pad, atFraction (1.0f, 1.0f)));

    for (const auto* id : { paramid::filterCutoffHz, paramid::filterResonance })
    {
        EXPECT_EQ (gestures.begins[indexOf (id)], 1) << id;
        EXPECT_EQ (gestures.ends[indexOf (id)], 1) << id;
    }
    EXPECT_EQ (gestures.begins.size(), 2u) << "no other parameter is touched";
    EXPECT_FALSE (pad->isDragging());

    // Positions beyond the plot are limited to its ends.
    pad->mouseDown (mouseAt (*pad, { -50.0f, 500.0f }));
    EXPECT_NEAR (value (paramid::filterCutoffHz), 20.0f, 0.01f);
    EXPECT_NEAR (value (paramid::filterResonance), 0.5f, 0.001f);
    pad->mouseDrag (mouseAt (*pad, { 900.0f, -40.0f }));
    EXPECT_NEAR (value (paramid::filterCutoffHz), 20000.0f, 0.5f);
    EXPECT_NEAR (value (paramid::filterResonance), 10.0f, 0.001f);
    pad->mouseUp (mouseAt (*pad, { 900.0f, -40.0f }));
    EXPECT_EQ (gestures.ends[indexOf (paramid::filterCutoffHz)], 2);
}

// Presses that must send nothing to the host: a double click, any press while the filter
// is off, and any press on a pad whose plot has no width or height.
TEST_F (FilterPad, PressesThatSendNothing)
{
    struct Case { const char* name; int width, height; float filterType; int clicks; };
    const Case cases[] = {
        { "double click", 387, 166, 0.0f, 2 },
        { "filter off", 387, 166, 4.0f, 1 },
        { "no width", 24, 166, 0.0f, 1 },
        { "no height", 387, 49, 0.0f, 1 },
        { "negative size", 0, 0, 0.0f, 1 },
    };
    for (const auto& c : cases)
    {
        GestureCounter gestures (processor);
        set (paramid::filterType, c.filterType);
        set (paramid::filterCutoffHz, 1000.0f);
        const float cutoffBefore = value (paramid::filterCutoffHz);
        pad->setSize (c.width, c.height);

        pad->mouseDown (mouseAt (*pad, { 5.0f, 5.0f }, c.clicks));
        pad->mouseDrag (mouseAt (*pad, { 7.0f, 9.0f }, c.clicks));
        pad->mouseUp (mouseAt (*pad, { 7.0f, 9.0f }, c.clicks));

        EXPECT_TRUE (gestures.begins.empty()) << c.name;
        EXPECT_TRUE (gestures.ends.empty()) << c.name;
        EXPECT_EQ (value (paramid::filterCutoffHz), cutoffBefore) << c.name;
        EXPECT_TRUE (std::isfinite (value (paramid::filterResonance))) << c.name;
    }
}

// Changing the filter type during a drag ends both gestures there; the rest of the drag
// and its release change nothing.
TEST_F (FilterPad, FilterTypeChangeEndsTheDrag)
{
    GestureCounter gestures (processor);
    pad->mouseDown (mouseAt (*pad, atFraction (0.5f, 0.5f)));
    set (paramid::filterType, 1.0f);
    EXPECT_FALSE (pad->isDragging());
    EXPECT_EQ (gestures.ends[indexOf (paramid::filterCutoffHz)], 1);
    EXPECT_EQ (gestures.ends[indexOf (paramid::filterResonance)], 1);

    const float cutoffAfterChange = value (paramid::filterCutoffHz);
    pad->mouseDrag (mouseAt (*pad, atFraction (0.9f, 0.9f)));
    pad->mouseUp (mouseAt (*pad, atFraction (0.9f, 0.9f)));
    EXPECT_EQ (value (paramid::filterCutoffHz), cutoffAfterChange);
    EXPECT_EQ (gestures.ends[indexOf (paramid::filterCutoffHz)], 1);

    // Destroying the pad in the middle of a drag ends its gestures once.
    pad->mouseDown (mouseAt (*pad, atFraction (0.2f, 0.2f)));
    pad.reset();
    EXPECT_EQ (gestures.begins[indexOf (paramid::filterResonance)], 2);
    EXPECT_EQ (gestures.ends[indexOf (paramid::filterResonance)], 2);
}

// The curve is flat exactly where the engine bypasses the filter: a low pass at 19999 Hz or
// more with an envelope amount of exactly 0.
TEST_F (FilterPad, FlatLineRuleAtTheTopOfTheRange)
{
    struct Case { int type; float cutoff, amount; int curve; };
    const Case cases[] = {
        { 0, 20000.0f, 0.0f, 4 }, { 0, 19999.0f, 0.0f, 4 }, { 0, 19998.9f, 0.0f, 0 },
        { 0, 20000.0f, 0.01f, 0 }, { 0, 20000.0f, -0.01f, 0 }, { 1, 20000.0f, 0.0f, 1 },
        { 2, 20000.0f, 0.0f, 2 }, { 3, 20000.0f, 0.0f, 3 }, { 4, 1000.0f, 1.0f, 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FilterControl::curveType (c.type, c.cutoff, c.amount), c.curve) << c.type << " " << c.cutoff << " " << c.amount;
}

// Levels at the cutoff and far from it for each type, by the response formulas.
TEST_F (FilterPad, ResponseOfEachType)
{
    struct Case { int type; float frequency, cutoff, resonance, db, tolerance; };
    const Case cases[] = {
        { 0, 1000.0f, 1000.0f, 0.707f, -3.0f, 0.02f },     // 10 log10 (0.5)
        { 0, 20.0f, 1000.0f, 0.707f, 0.0f, 0.01f },
        { 0, 20000.0f, 1000.0f, 0.707f, -42.0f, 0.0f },    // -52 dB, limited to the plot
        { 1, 1000.0f, 1000.0f, 0.707f, -3.0f, 0.02f },
        { 1, 20.0f, 1000.0f, 0.707f, -42.0f, 0.0f },
        { 2, 1000.0f, 1000.0f, 2.0f, 0.0f, 0.001f },
        { 3, 1000.0f, 1000.0f, 2.0f, -42.0f, 0.0f },       // the notch's zero, floored at 1e-7
        { 0, 1000.0f, 1000.0f, 10.0f, 18.0f, 0.0f },       // +20 dB peak, limited to +18
        { 4, 1000.0f, 1000.0f, 10.0f, 0.0f, 0.0f },
        { 0, 100.0f, 5.0f, 0.707f, FilterControl::responseLevelDb (0, 100.0f, 20.0f, 0.707f), 0.0f }, // cutoff below 20 reads as 20
    };
    for (const auto& c : cases)
        EXPECT_NEAR (FilterControl::responseLevelDb (c.type, c.frequency, c.cutoff, c.resonance), c.db, c.tolerance)
            << c.type << " at " << c.frequency;

    const auto plot = FilterControl::plotArea (387, 166);
    EXPECT_EQ (plot, juce::Rectangle<int> (12, 25, 363, 117));
    const auto curve = FilterControl::responseCurve (plot, 0, 1000.0f, 0.707f);
    EXPECT_EQ (curve.getBounds().getX(), 12.0f);
    EXPECT_EQ (curve.getBounds().getRight(), 375.0f);
    EXPECT_TRUE (FilterControl::responseCurve ({ 12, 25, 0, 117 }, 0, 1000.0f, 0.707f).isEmpty());
    EXPECT_TRUE (FilterControl::responseCurve ({ 12, 25, 363, 0 }, 0, 1000.0f, 0.707f).isEmpty());
}

// Pixels at computed points in both themes: the flat line of "Off" at 0 dB with the area
// below it filled, nothing above it and no marker; and the marker of a low pass.
TEST_F (FilterPad, PixelsInBothThemes)
{
    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        const auto panel = Editor::panelColour();
        const auto accent = Editor::accentColour();
        const auto plot = FilterControl::plotArea (pad->getWidth(), pad->getHeight());
        const int zeroDbY = plot.getY() + juce::roundToInt (18.0f / 60.0f * (float) plot.getHeight());
        const int x = plot.getX() + 40;   // clear of the grid lines

        set (paramid::filterType, 4.0f);
        auto image = pad->createComponentSnapshot (pad->getLocalBounds());
        EXPECT_TRUE (near (image.getPixelAt (x, zeroDbY), accent)) << theme;
        EXPECT_TRUE (near (image.getPixelAt (x, zeroDbY - 12), panel)) << theme;
        EXPECT_TRUE (near (image.getPixelAt (x, zeroDbY + 20), panel.overlaidWith (accent.withAlpha ((juce::uint8) 0x1f)))) << theme;

        set (paramid::filterCutoffHz, 1000.0f);
        set (paramid::filterResonance, 2.0f);
        const auto marker = FilterControl::markerPosition (plot, (float) cutoff.getValue(), (float) resonance.getValue()).toInt();
        image = pad->createComponentSnapshot (pad->getLocalBounds());
        EXPECT_FALSE (near (image.getPixelAt (marker.x, marker.y), accent)) << "no marker while off";

        set (paramid::filterType, 0.0f);
        image = pad->createComponentSnapshot (pad->getLocalBounds());
        EXPECT_TRUE (near (image.getPixelAt (marker.x, marker.y), accent)) << theme;
        // The marker lies under the curve (the peak of Q 2 is at +6 dB): halo over the fill.
        const auto halo = panel.overlaidWith (accent.withAlpha ((juce::uint8) 0x1f)).overlaidWith (accent.withAlpha ((juce::uint8) 0x33));
        EXPECT_TRUE (near (image.getPixelAt (marker.x + 8, marker.y - 1), halo)) << "the marker's halo, " << theme;

        // A low pass the engine bypasses draws the flat line, but keeps its marker.
        set (paramid::filterCutoffHz, 20000.0f);
        set (paramid::filterResonance, 0.5f);
        image = pad->createComponentSnapshot (pad->getLocalBounds());
        // At 15 kHz the low pass would lie near -4 dB, well below the 0 dB line.
        EXPECT_TRUE (near (image.getPixelAt (plot.getRight() - 15, zeroDbY), accent)) << "flat, " << theme;
        EXPECT_TRUE (near (image.getPixelAt (plot.getRight() - 2, plot.getBottom() - 2), accent)) << "marker, " << theme;
    }
}
