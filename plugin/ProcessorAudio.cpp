/*
 * Runs the audio side of the processor: preparing and resetting the engine, rendering each block
 * and pushing the host's parameter values into the engine at the start of every block. A bypassed
 * block only sets bypassedLastBlock and outputs silence. The next normal block consumes that flag
 * by prepending releaseAllNotes to its MIDI, so notes held across the bypass are released.
 */
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/ParameterLayout.h"

#include "common/DebugLog.h"

namespace
{
    // Indices into the raw parameter table; the table follows paramid::allParameterIds.
    enum ParameterIndex
    {
        // The order must match allParameterIds entry for entry. The static_assert below catches
        // only a wrong count, not two swapped entries.
        masterVolumeIndex, polyphonyIndex, transposeIndex, pitchBendRangeIndex, glissandoTimeIndex,
        glideModeIndex, sweepOffsetIndex, filterCutoffIndex, filterResonanceIndex, filterEnvelopeAmountIndex,
        ampAttackIndex, ampDecayIndex, ampReleaseIndex, filterAttackIndex, filterDecayIndex, filterReleaseIndex,
        ampSustainIndex, filterSustainIndex, filterTypeIndex
    };

    static_assert (filterTypeIndex + 1 == paramid::numParameters);
}

void BrindleAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    debugLog ("prepareToPlay sampleRate=" + juce::String (sampleRate, 2, false)
              + " blockSize=" + juce::String (samplesPerBlock));
    engine.prepare (sampleRate, samplesPerBlock);
    // Parameters are pushed right after prepare, so the engine has current settings before the
    // first block is rendered.
    syncParametersToEngine();
}

void BrindleAudioProcessor::releaseResources()
{
    engine.reset();
}

void BrindleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // Denormals are flushed to zero for the duration of this block.
    juce::ScopedNoDenormals noDenormals;

    // Runs once per block, so a parameter change takes effect at the next block boundary.
    syncParametersToEngine();

    if (! bypassedLastBlock)
    {
        engine.renderBlock (buffer, midiMessages);
        return;
    }

    // Note-offs sent while bypassed never reached the engine: release everything first,
    // ahead of this block's own events. Both buffers keep their capacity, so this only
    // allocates when the block brings more MIDI than was reserved.
    bypassedLastBlock = false;
    unbypassMidi.clear();
    // Start 0 and length -1 copy every event; offset 0 keeps each event at its own sample
    // position.
    unbypassMidi.addEvents (releaseAllNotes, 0, -1, 0);
    unbypassMidi.addEvents (midiMessages, 0, -1, 0);
    midiMessages.clear();
    engine.renderBlock (buffer, unbypassMidi);
}

void BrindleAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // Only the flag is recorded here; processBlock sends the release when bypass ends. MIDI
    // arriving in a bypassed block is discarded, not passed through.
    bypassedLastBlock = true;
    buffer.clear();
    midiMessages.clear();
}

void BrindleAudioProcessor::syncParametersToEngine()
{
    // The parameters in layout order, the order of the raw table.
    const auto& list = getParameters();
    const auto value = [this, &list] (int index)
    {
        // Relaxed loads read each value on its own, so a block may combine older and newer values
        // of parameters the host is changing. Every value passes through finiteParameterValue
        // before use.
        return finiteParameterValue (*list.getUnchecked (index), raw.values[index]->load (std::memory_order_relaxed));
    };

    const float amp[4] = { value (ampAttackIndex), value (ampDecayIndex), value (ampSustainIndex), value (ampReleaseIndex) };
    const float filter[4] = { value (filterAttackIndex), value (filterDecayIndex), value (filterSustainIndex), value (filterReleaseIndex) };
    // Choice and int values arrive as floats; roundToInt turns, for example, 4.0 into index 4,
    // which is "Off".
    const int filterType = juce::roundToInt (value (filterTypeIndex));
    const float envelopeAmount = value (filterEnvelopeAmountIndex);
    const float resonance = value (filterResonanceIndex);
    const float cutoff = value (filterCutoffIndex);
    engine.setFilterAndEnvelopes (cutoff, resonance, envelopeAmount, amp, filter, filterType);

    engine.setMasterVolume (value (masterVolumeIndex));
    engine.setPolyphony (juce::roundToInt (value (polyphonyIndex)));
    engine.setTranspose (value (transposeIndex));
    engine.setPitchBendRange (value (pitchBendRangeIndex));
    engine.setGlissandoTime (value (glissandoTimeIndex));
    engine.setSweepOffset (value (sweepOffsetIndex));
    engine.setGlideMode (juce::roundToInt (value (glideModeIndex)));
}
