#include "engine/SfzBridge.h"

// Stands in for the SFZ instrument until it is linked: no state can ever be made, so
// the other functions are never reached.

class SfzState
{
};

void SfzStateDeleter::operator() (SfzState* state) const noexcept
{
    delete state;
}

SfzStatePtr sfzCreateAndLoad (const juce::File&, double, int, const SfzSettings&, juce::String& error)
{
    error = "SFZ instruments cannot be played by this build.";
    return {};
}

void sfzApplySettings (SfzState&, const SfzSettings&) noexcept {}
void sfzSetSampleRateAndVoiceCount (SfzState&, double, int) {}
void sfzResetVoicesAndChannels (SfzState&) noexcept {}
bool sfzHasRegions (const SfzState&) noexcept { return false; }
void sfzRender (SfzState&, juce::AudioBuffer<float>&, int, int) noexcept {}
void sfzHandleMidiEvent (SfzState&, const juce::MidiMessage&) noexcept {}
std::uint64_t sfzGetLiveEnvelopeState (const SfzState&) noexcept { return 0; }
