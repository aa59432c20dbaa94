// The Main page's Sound view: the filter and envelope knobs, the three graphs and the
// Save, Save As... and Reset buttons.

#include "editor/BrindleAudioProcessorEditor.h"
#include "engine/voice/VoiceFilter.h"

#include "editor/EditorText.h"
#include "editor/EnvelopeControl.h"
#include "editor/FilterControl.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

#include <cmath>

namespace
{
    // Knobs 0 to 2 are the filter's sliders, 3 to 6 the filter envelope and 7 to 10 the volume
    // envelope, in the order of knobSpecs.
    constexpr int firstFilterEnvelopeKnob = 3;
    constexpr int firstVolumeEnvelopeKnob = 7;

    // Picks the pair of format and parse functions a knob's text box uses.
    enum class ValueText { frequency, resonance, octaves, time, percent };

    struct KnobSpec
    {
        const char* parameterId;
        const char* caption;
        // Tells apart the two knobs of the same caption, e.g. "Filter Attack" and "Volume Attack".
        const char* namePrefix;   // before the caption in the component name
        ValueText text;
    };

    // Entry i configures knobs[i] and knobLabels[i], so the order must match the index constants
    // and the knob numbers used in the envelope controls.
    const KnobSpec knobSpecs[BrindleAudioProcessorEditor::knobCount] = {
        { paramid::filterCutoffHz, "Cutoff", "", ValueText::frequency },
        { paramid::filterResonance, "Resonance", "", ValueText::resonance },
        { paramid::filterEnvelopeAmount, "Envelope amount", "", ValueText::octaves },
        { paramid::filterAttackSeconds, "Attack", "Filter ", ValueText::time },
        { paramid::filterDecaySeconds, "Decay", "Filter ", ValueText::time },
        { paramid::filterSustain, "Sustain", "Filter ", ValueText::percent },
        { paramid::filterReleaseSeconds, "Release", "Filter ", ValueText::time },
        { paramid::ampAttackSeconds, "Attack", "Volume ", ValueText::time },
        { paramid::ampDecaySeconds, "Decay", "Volume ", ValueText::time },
        { paramid::ampSustain, "Sustain", "Volume ", ValueText::percent },
        { paramid::ampReleaseSeconds, "Release", "Volume ", ValueText::time },
    };

    void setValueTexts (juce::Slider& knob, ValueText kind)
    {
        using namespace editortext;
        switch (kind)
        {
            case ValueText::frequency:
                knob.textFromValueFunction = [] (double v) { return formatFrequency (v); };
                knob.valueFromTextFunction = [] (const juce::String& t) { return parseFrequency (t); };
                break;
            case ValueText::resonance:
                knob.textFromValueFunction = [] (double v) { return formatResonance (v); };
                knob.valueFromTextFunction = [] (const juce::String& t) { return parseResonance (t); };
                break;
            case ValueText::octaves:
                knob.textFromValueFunction = [] (double v) { return formatOctaves (v); };
                knob.valueFromTextFunction = [] (const juce::String& t) { return parseOctaves (t); };
                break;
            case ValueText::time:
                knob.textFromValueFunction = [] (double v) { return formatTimeOrPercent (false, v); };
                // The time parser also gets the knob's current value; the lambda holds a reference
                // to the knob, a member of the editor.
                knob.valueFromTextFunction = [&knob] (const juce::String& t) { return parseTime (t, knob.getValue()); };
                break;
            case ValueText::percent:
                knob.textFromValueFunction = [] (double v) { return formatTimeOrPercent (true, v); };
                knob.valueFromTextFunction = [] (const juce::String& t) { return parsePercent (t); };
                break;
        }
        // Redraws the text box at once in the new format.
        knob.updateText();
    }

    /** Draws text on one line in the top rows of a column: a title row of titleHeight, then
        a line of at most 22 pixels below it. */
    void drawHeading (juce::Graphics& g, juce::Rectangle<float> card, float titleHeight,
                      const juce::String& title, const juce::String& line, float lineFontHeight)
    {
        using Editor = BrindleAudioProcessorEditor;
        const float available = juce::jmax (card.getHeight() - 20.0f, 0.0f);
        const float titleRow = juce::jmin (available, titleHeight);
        const juce::Rectangle<float> titleArea (card.getX() + 16.0f, card.getY() + 10.0f,
                                                juce::jmax (card.getWidth() - 32.0f, 0.0f), titleRow);
        g.setFont (Editor::bodyFont (15.0f, true));
        g.setColour (Editor::accentColour());
        g.drawText (title, titleArea, juce::Justification::centredLeft, true);

        const juce::Rectangle<float> lineArea (titleArea.getX(), titleArea.getBottom(), titleArea.getWidth(),
                                               juce::jmin (available - titleRow, 22.0f));
        g.setFont (Editor::bodyFont (lineFontHeight, false));
        g.setColour (Editor::secondaryTextColour());
        g.drawText (line, lineArea, juce::Justification::centredLeft, true);
    }
}

void BrindleAudioProcessorEditor::setUpSoundPage()
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& spec = knobSpecs[i];
        auto& label = knobLabels[i];
        auto& knob = knobs[i];
        // The first three knobs are horizontal sliders with the value box at the right; the rest
        // are rotary with the box below.
        const bool horizontal = i < firstFilterEnvelopeKnob;

        label.setText (spec.caption, juce::dontSendNotification);
        label.setFont (bodyFont (15.0f, true));
        label.setColour (juce::Label::textColourId, textColour().withAlpha (0.8f));

        knob.setName (juce::String (spec.namePrefix) + spec.caption);
        if (horizontal)
        {
            knob.setSliderStyle (juce::Slider::LinearHorizontal);
            knob.setTextBoxStyle (juce::Slider::TextBoxRight, false, 76, 28);
        }
        else
        {
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            // The rotary arc runs from 1.25π to 2.75π, a sweep of 1.5π, and stops at both ends.
            knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 23);
        }
        knob.setColour (juce::Slider::trackColourId, accentColour().withAlpha (0.45f));
        knob.setColour (juce::Slider::thumbColourId, accentColour());
        knob.setColour (juce::Slider::textBoxOutlineColourId, primaryButtonColour());
        knob.setColour (juce::Slider::textBoxBackgroundColourId, panelColour());
        knob.setColour (juce::Slider::textBoxTextColourId, accentColour());

        // The attachment installs the parameter's own text functions: ours come after it.
        knobAttachments[i] = std::make_unique<SliderAttachment> (brindleProcessor.getValueTreeState(), spec.parameterId, knob);
        setValueTexts (knob, spec.text);
    }

    // The attachment needs the items first, and calls onChange as soon as it is installed.
    filterTypeComboBox.addItemList (parameterchoices::filterTypes(), 1);
    // Items get ids from 1, so the selected index equals the choice's position.
    filterTypeComboBox.setName ("Filter type");
    // Set before the attachment so its first call already sets the first caption and the enabled
    // state for the stored type.
    filterTypeComboBox.onChange = [this] { onFilterTypeChanged(); };
    filterTypeAttachment = std::make_unique<ComboBoxAttachment> (brindleProcessor.getValueTreeState(), paramid::filterType,
                                                                 filterTypeComboBox);

    // Both need the knobs and the type box already set up and attached.
    createFilterControl();
    createEnvelopeControls();
}

void BrindleAudioProcessorEditor::createFilterControl()
{
    filterControl = std::make_unique<FilterControl> (brindleProcessor.getValueTreeState(), knobs[0], knobs[1], knobs[2],
                                                     filterTypeComboBox);
    filterControl->setComponentID ("filterControl");
}

void BrindleAudioProcessorEditor::createEnvelopeControls()
{
    // Each reading is one atomic load of the engine's live word, unpacked by the engine's helpers.
    volumeEnvelopeControl = std::make_unique<EnvelopeControl> (
        std::array<juce::Slider*, 4> { &knobs[7], &knobs[8], &knobs[9], &knobs[10] },
        [this] { return packedenvelope::unpackAmplitude (brindleProcessor.getEngine().getLiveEnvelopeState()); },
        nullptr, nullptr);
    volumeEnvelopeControl->setName ("Volume envelope graph");
    volumeEnvelopeControl->setComponentID ("volumeEnvelopeControl");

    filterEnvelopeControl = std::make_unique<EnvelopeControl> (
        std::array<juce::Slider*, 4> { &knobs[3], &knobs[4], &knobs[5], &knobs[6] },
        [this] { return packedenvelope::unpackFilter (brindleProcessor.getEngine().getLiveEnvelopeState()); },
        &knobs[2], &filterTypeComboBox);
    filterEnvelopeControl->setName ("Filter envelope graph");
    filterEnvelopeControl->setComponentID ("filterEnvelopeControl");
}

void BrindleAudioProcessorEditor::onFilterTypeChanged()
{
    // Also runs while the attachment is installed, before the graphs exist: touch none here.
    const int type = filterTypeComboBox.getSelectedItemIndex();
    // Band pass and notch name knob 0 "Frequency"; every other type names it "Cutoff".
    knobLabels[0].setText (type == filterTypeBandPass || type == filterTypeNotch ? "Frequency" : "Cutoff", juce::dontSendNotification);
    // Knobs 0 to 6 (filter and filter envelope) are disabled while the filter is off; the volume
    // knobs stay enabled.
    for (int i = 0; i < firstVolumeEnvelopeKnob; ++i)
        knobs[static_cast<size_t> (i)].setEnabled (type != filterTypeOff);
    // The filter card's hint line depends on the type, so the page is painted again.
    repaint();
}

void BrindleAudioProcessorEditor::onSaveSound()
{
    brindleProcessor.saveSoundSettings();
}

void BrindleAudioProcessorEditor::onSaveAs()
{
    // An empty id opens the dialog as "Save preset as".
    showPresetNameDialog ({});
}

void BrindleAudioProcessorEditor::onResetSound()
{
    brindleProcessor.resetSoundSettings();
}

//==============================================================================
void BrindleAudioProcessorEditor::layoutSoundPage (juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // The left column takes 47% of the width. Example w 1000: left 470, gap 12, the right sections
    // start 494 in and are 494 wide, 12 inside the cards paintSoundPageSections draws.
    const int leftWidth = juce::jmin (w, juce::roundToInt (w * 0.47));
    const int columnGap = juce::jmin (w - leftWidth, 12);
    const int rightX = x + leftWidth + columnGap + 12;
    const int rightWidth = juce::jmax (w - leftWidth - columnGap - 24, 0);
    // Example h 600: top 294, gap 12, the volume section 274 high at y 10 and the filter section
    // 274 high at y 316.
    const int topHeight = juce::jmin (h, (h - 12) / 2);
    const int rowGap = juce::jmin (h - topHeight, 12);
    const juce::Rectangle<int> volumeSection (rightX, y + 10, rightWidth, juce::jmax (topHeight - 20, 0));
    const juce::Rectangle<int> filterSection (rightX, y + topHeight + rowGap + 10, rightWidth,
                                              juce::jmax (h - topHeight - rowGap - 20, 0));

    const int x0 = x + 16, y0 = y + 10;
    const int columnWidth = juce::jmax (leftWidth - 32, 0);
    const int columnHeight = juce::jmax (h - 20, 0);

    const int typeWidth = juce::jmin (columnWidth, 170);
    // The type box sits at the right of the filter column's title row.
    filterTypeComboBox.setBounds (x0 + columnWidth - typeWidth, y0, typeWidth, 28);

    const int titleRow = juce::jmin (columnHeight, 30);
    const int hintRow = juce::jmin (columnHeight - titleRow, 28);
    const int padTop = y0 + titleRow + hintRow;
    const int belowHeadings = columnHeight - titleRow - hintRow;
    // Below 380 pixels the pad leaves 150 for the three slider rows (3 × 46 plus the 8 gap); above
    // it the pad is capped at 230. Example: h 600 gives 522 below the headings and a 230 pad; h
    // 400 gives 322 and a 172 pad.
    const int padHeight = belowHeadings < 380 ? juce::jmax (belowHeadings - 150, 0) : juce::jmin (belowHeadings, 230);
    if (filterControl != nullptr)
        filterControl->setBounds (x0, padTop, columnWidth, padHeight);

    int remaining = belowHeadings - padHeight;
    const int padGap = juce::jmin (remaining, 8);
    remaining -= padGap;
    int rowY = padTop + padHeight + padGap;
    const int captionWidth = juce::jmin (columnWidth, 112);
    for (size_t i = 0; i < firstFilterEnvelopeKnob; ++i)
    {
        // Each slider row is at most 46 high and shrinks to what is left.
        const int rowHeight = juce::jmin (remaining, 46);
        knobLabels[i].setJustificationType (juce::Justification::centredLeft);
        knobLabels[i].setBounds (x0, rowY, captionWidth, rowHeight);
        knobs[i].setBounds (x0 + captionWidth, rowY, columnWidth - captionWidth, rowHeight);
        rowY += rowHeight;
        remaining -= rowHeight;
    }

    // Volume envelope at the top right, filter envelope below it.
    layoutEnvelopeSection (volumeSection, firstVolumeEnvelopeKnob);
    layoutEnvelopeSection (filterSection, firstFilterEnvelopeKnob);
}

void BrindleAudioProcessorEditor::layoutEnvelopeSection (juce::Rectangle<int> section, int firstKnobIndex)
{
    const int titleRow = juce::jmin (section.getHeight(), 24);
    // Example for a 274-high section: title 24, graph 56, gap 4, captions 16 and 174 for the
    // knobs.
    const int graphHeight = juce::jmin (section.getHeight() - titleRow, 56);
    // The graph is chosen by the first knob index, so only the two index constants are valid here.
    auto* graph = firstKnobIndex == firstVolumeEnvelopeKnob ? volumeEnvelopeControl.get() : filterEnvelopeControl.get();
    if (graph != nullptr)
        graph->setBounds (section.getX(), section.getY() + titleRow, section.getWidth(), graphHeight);

    int rest = section.getHeight() - titleRow - graphHeight;
    const int gap = juce::jmin (rest, 4);
    rest -= gap;
    const int captionHeight = juce::jmin (rest, 16);
    rest -= captionHeight;
    // A section too short for the rows above gives zero-high knobs rather than negative ones.
    const int knobHeight = rest < 1 ? 0 : rest;

    const int captionY = section.getY() + titleRow + gap + graphHeight;
    int columnX = section.getX();
    int remainingWidth = section.getWidth();
    for (int i = firstKnobIndex; i < firstKnobIndex + 4; ++i)
    {
        // Each column is a quarter of the width, rounded down: 494 gives four of 123 and leaves 2
        // pixels at the right.
        const int columnWidth = juce::jmin (remainingWidth, section.getWidth() / 4);
        auto& label = knobLabels[static_cast<size_t> (i)];
        label.setJustificationType (juce::Justification::centred);
        label.setBounds (columnX, captionY, columnWidth, captionHeight);
        // Knobs sit 3 pixels inside their column on each side.
        knobs[static_cast<size_t> (i)].setBounds (columnX + 3, captionY + captionHeight, juce::jmax (columnWidth - 6, 0), knobHeight);
        columnX += columnWidth;
        remainingWidth -= columnWidth;
    }
}

//==============================================================================
void BrindleAudioProcessorEditor::paintSoundPageSections (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Repeats layoutSoundPage's split in floating point without its insets; a change to one needs
    // the same change to the other.
    const float leftWidth = juce::jmin (w, 0.47f * w);
    const float columnGap = juce::jmin (w - leftWidth, 12.0f);
    const float rightX = x + leftWidth + columnGap;
    const float rightWidth = w - leftWidth - columnGap;
    const float topHeight = juce::jmin (h, (h - 12.0f) * 0.5f);
    const float rowGap = juce::jmin (h - topHeight, 12.0f);

    const juce::Rectangle<float> filterCard (x, y, leftWidth, h);
    const juce::Rectangle<float> volumeCard (rightX, y, rightWidth, topHeight);
    const juce::Rectangle<float> filterEnvelopeCard (rightX, y + topHeight + rowGap, rightWidth, h - topHeight - rowGap);
    for (const auto& card : { filterCard, volumeCard, filterEnvelopeCard })
        paintCard (g, card, 12.0f, darkCardColour(), outlineColour(), false);

    // Clamps the index so -1 (no selection) reads as 0 and nothing beyond filterTypeOff reaches
    // the hint.
    const int type = juce::jlimit (0, (int) filterTypeOff, juce::jmax (filterTypeComboBox.getSelectedItemIndex(), 0));
    // The 30-pixel title row matches the row that layoutSoundPage keeps above the pad.
    drawHeading (g, filterCard, 30.0f, "FILTER", editortext::filterTypeHint (type), 11.5f);
    drawSectionHeading (g, volumeCard, "VOLUME ENVELOPE", {});
    drawSectionHeading (g, filterEnvelopeCard, "FILTER ENVELOPE", {});
}

void BrindleAudioProcessorEditor::drawSectionHeading (juce::Graphics& g, juce::Rectangle<float> card,
                                                      const juce::String& title, const juce::String& subtitle)
{
    // Section headings use a 22-pixel title row and a 12-pixel second line.
    drawHeading (g, card, 22.0f, title, subtitle, 12.0f);
}
