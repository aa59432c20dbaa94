#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Custom presets: named snapshots of the twelve sound values, kept as "SoundPreset"
    entries with a non-empty id in the sound presets tree (see plugin/SoundPresets.h).

    An id is 32 lower-case hex digits of a random Uuid, made once and never changed. Ids are
    unique in practice; where two entries share one, loading and the active name use the
    first, renaming, deleting and the favourite toggle the last.

    Pure functions on trees; the processor holds its sound presets lock around them.
*/
namespace custompresets
{
    /** Longest name kept; longer names are cut. */
    constexpr int maxNameLength = 100;

    /** The name stored for what the user typed: trimmed, cut to maxNameLength. */
    juce::String makeStoredName (const juce::String& typed);

    /** "CustomPresets" holding deep copies of every child with a non-empty id, in tree order. */
    juce::ValueTree makeCustomPresetsCopy (const juce::ValueTree& soundPresets);

    /** The first child whose id equals id (an empty id matches nothing), or an invalid tree. */
    juce::ValueTree findFirst (const juce::ValueTree& tree, const juce::String& id);

    /** Index of the last child whose id equals id (an empty id matches nothing), or -1. */
    int findLastIndex (const juce::ValueTree& tree, const juce::String& id);

    /** A new custom preset: id, name, path, bank, program and the parameters' current
        sound values, in that order. */
    juce::ValueTree makeCustomPreset (const juce::String& id, const juce::String& storedName,
                                      const juce::String& path, int bank, int program,
                                      juce::AudioProcessorValueTreeState& parameters);

    /** The name of the first preset of copy whose id is activeId; empty when none. */
    juce::String findActiveName (const juce::ValueTree& copy, const juce::String& activeId);

    /** The favourite flag ("1"/"0" in the file; false when absent). */
    bool isFavorite (const juce::ValueTree& preset);
}
