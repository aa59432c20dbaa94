#pragma once

#include "engine/voice/PackedEnvelopeState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** One ADSR graph of the Sound view with the live stage of the most recent voice. The
    editor owns it and the widgets it points to. Message thread only.
*/
class EnvelopeControl : public juce::Component
{
public:
    EnvelopeControl (std::array<juce::Slider*, 4> adsrSliders, std::function<EnvelopeReadout()> readout,
                     juce::Slider* envelopeAmountSlider, juce::ComboBox* filterTypeBox);
};
