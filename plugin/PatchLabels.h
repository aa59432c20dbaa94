#pragma once

#include "engine/sf2/PresetInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

// How banks and patches are named for the editor and for status messages. Plain
// computations on their arguments: any thread, no shared state.
namespace patchlabels
{
    /** The General MIDI name of program 0-127 as this plug-in writes it; empty outside that range. */
    juce::String generalMidiName (int program);

    /** Lower case, then only a-z and 0-9 kept. */
    juce::String normalisePresetName (const juce::String& name);

    /** "Bank 128 (Drums)" for bank 128, else "Bank " + the number. */
    juce::String bankLabel (int bank);

    /** The General MIDI name when the preset sits in bank 0 and its own name, normalised,
        is a non-empty prefix of that name normalised; otherwise the preset's own name.
    */
    juce::String displayName (const PresetInfo& preset);

    /** "[bank:program] " + the display name of the first preset of the list with that bank
        and program, or just "[bank:program]" when the list has none.
    */
    juce::String presetLabel (const std::vector<PresetInfo>& presets, int bank, int program);

    /** The presets of one bank, in list order. */
    std::vector<PresetInfo> presetsInBank (const std::vector<PresetInfo>& presets, int bank);
}
