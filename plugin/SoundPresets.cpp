#include "plugin/SoundPresets.h"

#include "common/AppFolders.h"
#include "common/SettingsFileWriter.h"

#include <cmath>

namespace soundpresets
{
    const char* const soundParameterIds[numSoundParameters] = {
        "filterType", "filterCutoffHz", "filterResonance", "filterEnvelopeAmount",
        "ampAttackSeconds", "ampDecaySeconds", "ampSustain", "ampReleaseSeconds",
        "filterAttackSeconds", "filterDecaySeconds", "filterSustain", "filterReleaseSeconds"
    };

    namespace
    {
        const juce::Identifier soundPresetsType ("SoundPresets");
        const juce::Identifier soundPresetType ("SoundPreset");
        const juce::Identifier idProperty ("id");
        const juce::Identifier pathProperty ("path");
        const juce::Identifier bankProperty ("bank");
        const juce::Identifier programProperty ("program");

        float legalDefault (const juce::RangedAudioParameter& parameter)
        {
            const auto& range = parameter.getNormalisableRange();
            return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
        }
    }

    bool matchesKey (const Key& key, const juce::ValueTree& entry)
    {
        const auto entryId = entry.getProperty (idProperty).toString();

        if (key.id.isNotEmpty())
            return entryId == key.id;

        return entryId.isEmpty()
            && entry.getProperty (pathProperty).toString() == key.path
            && static_cast<int> (entry.getProperty (bankProperty)) == key.bank
            && static_cast<int> (entry.getProperty (programProperty)) == key.program;
    }

    juce::ValueTree findLastMatching (const juce::ValueTree& presets, const Key& key)
    {
        for (int i = presets.getNumChildren(); --i >= 0;)
        {
            const auto child = presets.getChild (i);
            if (matchesKey (key, child))
                return child;
        }

        return {};
    }

    void removeMatching (juce::ValueTree& presets, const Key& key)
    {
        for (int i = presets.getNumChildren(); --i >= 0;)
            if (matchesKey (key, presets.getChild (i)))
                presets.removeChild (i, nullptr);
    }

    juce::ValueTree makePerPatchEntry (const juce::String& path, int bank, int program)
    {
        juce::ValueTree entry (soundPresetType);
        entry.setProperty (pathProperty, path, nullptr);
        entry.setProperty (bankProperty, bank, nullptr);
        entry.setProperty (programProperty, program, nullptr);
        return entry;
    }

    void storeParameterValues (juce::ValueTree& entry, juce::AudioProcessorValueTreeState& parameters)
    {
        for (const auto* id : soundParameterIds)
            if (const auto* value = parameters.getRawParameterValue (id))
                entry.setProperty (id, static_cast<double> (value->load()), nullptr);
    }

    double readFiniteNumber (const juce::var& value)
    {
        const auto number = static_cast<double> (value);
        return std::isfinite (number) ? number : 0.0;
    }

    float valueFor (const juce::ValueTree& entryOrInvalid, const juce::String& parameterId,
                    const juce::RangedAudioParameter& parameter)
    {
        if (! entryOrInvalid.isValid())
            return legalDefault (parameter);

        const juce::Identifier property (parameterId);
        const auto& range = parameter.getNormalisableRange();

        if (! entryOrInvalid.hasProperty (property))
            return parameterId == soundParameterIds[0] ? range.snapToLegalValue (0.0f) : legalDefault (parameter);

        const auto number = readFiniteNumber (entryOrInvalid.getProperty (property));
        return range.snapToLegalValue (static_cast<float> (number));
    }

    void applyToParameters (const juce::ValueTree& entryOrInvalid, juce::AudioProcessorValueTreeState& parameters)
    {
        for (const auto* id : soundParameterIds)
        {
            if (auto* parameter = parameters.getParameter (id))
            {
                const auto value = valueFor (entryOrInvalid, id, *parameter);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            }
        }
    }

    void resetParametersToDefaults (juce::AudioProcessorValueTreeState& parameters)
    {
        applyToParameters ({}, parameters);
    }

    //==============================================================================
    juce::File getSoundPresetsFile()
    {
        return getRoamingMakerFile ("sound_presets.xml");
    }

    juce::ValueTree readFile (const juce::File& file)
    {
        if (file == juce::File() || ! file.existsAsFile())
            return {};

        const auto xml = juce::parseXML (file);
        if (xml == nullptr || ! xml->hasTagName (soundPresetsType.toString()))
            return {};

        return juce::ValueTree::fromXml (*xml);
    }

    bool writeFile (const juce::File& file, const juce::ValueTree& presets)
    {
        if (file == juce::File())
            return false;

        const auto xml = presets.createXml();
        if (xml == nullptr)
            return false;

        return writeSettingsText (file, xml->toString());
    }

    juce::CriticalSection& getFileLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    bool mergeEntryIntoFile (const juce::File& file, const Key& key, const juce::ValueTree& entryCopy)
    {
        auto onDisk = readFile (file);
        if (! onDisk.isValid())
            onDisk = juce::ValueTree (soundPresetsType);

        removeMatching (onDisk, key);

        if (entryCopy.isValid())
            onDisk.appendChild (entryCopy.createCopy(), nullptr);

        return writeFile (file, onDisk);
    }
}
