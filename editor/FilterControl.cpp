#include "editor/FilterControl.h"

FilterControl::FilterControl (juce::AudioProcessorValueTreeState&, juce::Slider&, juce::Slider&, juce::Slider&, juce::ComboBox&) {}
