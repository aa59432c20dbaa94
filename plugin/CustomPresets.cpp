/*
 * Pure helpers over a tree of "SoundPreset" children that treat a child as a custom preset only
 * when its "id" property is non-empty. makeCustomPresetsCopy keeps just those children. findFirst
 * and findLastIndex look a preset up by id from opposite ends, and findActiveName reads a name
 * through findFirst. None of them takes a lock or keeps state, so the caller orders and guards
 * every call.
 */
#include "plugin/CustomPresets.h"

#include "plugin/SoundPresets.h"

namespace custompresets
{
    namespace
    {
        const juce::Identifier idProperty ("id");
        const juce::Identifier nameProperty ("name");
        const juce::Identifier favoriteProperty ("favorite");
    }

    juce::String makeStoredName (const juce::String& typed)
    {
        // Trimming comes before cutting, so leading spaces never use up the limit; a 130-character
        // name becomes its first 100 characters, while a shorter one is only trimmed.
        return typed.trim().substring (0, maxNameLength);
    }

    juce::ValueTree makeCustomPresetsCopy (const juce::ValueTree& soundPresets)
    {
        juce::ValueTree copy ("CustomPresets");
        for (const auto& child : soundPresets)
            if (child[idProperty].toString().isNotEmpty())
                copy.appendChild (child.createCopy(), nullptr);
        return copy;
    }

    juce::ValueTree findFirst (const juce::ValueTree& tree, const juce::String& id)
    {
        // Without this guard an empty id would match the first child that has no "id" property,
        // because a missing property reads as empty text.
        if (id.isEmpty())
            return {};

        for (const auto& child : tree)
            if (child[idProperty].toString() == id)
                return child;

        return {};
    }

    int findLastIndex (const juce::ValueTree& tree, const juce::String& id)
    {
        if (id.isEmpty())
            return -1;

        // The pre-decrement makes the first index tested the last child: with 3 children it tests
        // 2, 1, then 0; with none the loop never runs and -1 is returned.
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i)[idProperty].toString() == id)
                return i;

        return -1;
    }

    juce::ValueTree makeCustomPreset (const juce::String& id, const juce::String& storedName,
                                      const juce::String& path, int bank, int program,
                                      juce::AudioProcessorValueTreeState& parameters)
    {
        juce::ValueTree preset ("SoundPreset");
        preset.setProperty (idProperty, id, nullptr);
        preset.setProperty (nameProperty, storedName, nullptr);
        preset.setProperty ("path", path, nullptr);
        preset.setProperty ("bank", bank, nullptr);
        preset.setProperty ("program", program, nullptr);
        // The five properties are set before the sound values are stored, which gives the order of
        // properties the header describes.
        soundpresets::storeParameterValues (preset, parameters);
        return preset;
    }

    juce::String findActiveName (const juce::ValueTree& copy, const juce::String& activeId)
    {
        const auto preset = findFirst (copy, activeId);
        return preset.isValid() ? preset[nameProperty].toString() : juce::String();
    }

    bool isFavorite (const juce::ValueTree& preset)
    {
        // A missing property is a void var, which converts to false.
        return static_cast<bool> (preset[favoriteProperty]);
    }
}
