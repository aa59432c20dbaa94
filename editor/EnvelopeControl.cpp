#include "editor/EnvelopeControl.h"

EnvelopeControl::EnvelopeControl (std::array<juce::Slider*, 4>, std::function<EnvelopeReadout()>, juce::Slider*, juce::ComboBox*) {}
