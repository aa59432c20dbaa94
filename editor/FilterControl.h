#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The Sound view's filter pad: the filter's response over 20 Hz to 20 kHz, dragged to
    set cutoff and resonance. The editor owns it and the widgets it refers to, and
    destroys it before them. Message thread only.
*/
class FilterControl : public juce::Component
{
public:
    FilterControl (juce::AudioProcessorValueTreeState& parameters, juce::Slider& cutoffSlider,
                   juce::Slider& resonanceSlider, juce::Slider& envelopeAmountSlider, juce::ComboBox& filterTypeBox);
};
