// The Main page's Sound view: the filter and envelope knobs, the three graphs and the
// Save, Save As... and Reset buttons.

#include "editor/BrindleAudioProcessorEditor.h"

#include "editor/EnvelopeControl.h"
#include "editor/FilterControl.h"

void BrindleAudioProcessorEditor::setUpSoundPage()
{
    createFilterControl();
    createEnvelopeControls();
}

void BrindleAudioProcessorEditor::createFilterControl()
{
    filterControl = std::make_unique<FilterControl> (brindleProcessor.getValueTreeState(), knobs[0], knobs[1], knobs[2],
                                                     filterTypeComboBox);
}

void BrindleAudioProcessorEditor::createEnvelopeControls()
{
    volumeEnvelopeControl = std::make_unique<EnvelopeControl> (
        std::array<juce::Slider*, 4> { &knobs[7], &knobs[8], &knobs[9], &knobs[10] },
        [] { return EnvelopeReadout {}; }, nullptr, nullptr);
    filterEnvelopeControl = std::make_unique<EnvelopeControl> (
        std::array<juce::Slider*, 4> { &knobs[3], &knobs[4], &knobs[5], &knobs[6] },
        [] { return EnvelopeReadout {}; }, &knobs[2], &filterTypeComboBox);
}

void BrindleAudioProcessorEditor::onFilterTypeChanged() {}
void BrindleAudioProcessorEditor::onSaveSound() {}
void BrindleAudioProcessorEditor::onSaveAs() {}
void BrindleAudioProcessorEditor::onResetSound() {}
void BrindleAudioProcessorEditor::layoutSoundPage (juce::Rectangle<int>) {}
void BrindleAudioProcessorEditor::layoutEnvelopeSection (juce::Rectangle<int>, int) {}
void BrindleAudioProcessorEditor::paintSoundPageSections (juce::Graphics&, juce::Rectangle<float>) {}
void BrindleAudioProcessorEditor::drawSectionHeading (juce::Graphics&, juce::Rectangle<float>,
                                                      const juce::String&, const juce::String&) {}
