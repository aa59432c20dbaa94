/*
 * Keeps the sound presets tree and its XML file in step with the plugin's parameters and with
 * other instances. Entries are matched by Key through matchesKey, which findLastMatching,
 * removeMatching, replaceEntry, updateEntryProperties, adoptFileContent and keysMissingFrom all
 * build on. storeParameterValues and applyToParameters move the twelve values between an entry and
 * the parameter state. File access runs ScopedFileLocks, then readFileUnderLock, a merge, then
 * writeFile. writeFile and readFileUnderLock share a process-wide cache of the last tree read or
 * written together with its file stamp, so a file no one has changed is not parsed again.
 */
#include "plugin/SoundPresets.h"

#include "common/AppFolders.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"
#include "common/XmlTextWriter.h"

#include <algorithm>
#include <mutex>

#include <cmath>

namespace soundpresets
{
    // The order here is the order values are stored and applied in; valueFor treats index 0 as the
    // filter type, so that parameter has to stay first.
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

        // Turns the normalised default into the parameter's own unit and snaps it to a legal
        // value; the default is clamped to 0..1 first, so even a default outside that interval
        // maps into the range.
        float legalDefault (const juce::RangedAudioParameter& parameter)
        {
            const auto& range = parameter.getNormalisableRange();
            return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
        }
    }

    bool matchesKey (const Key& key, const juce::ValueTree& entry)
    {
        const auto entryId = entry.getProperty (idProperty).toString();

        // A non-empty id in the key matches on id alone, whatever the entry's path, bank and
        // program. Otherwise only an entry without an id whose path text, bank and program all
        // match does; an absent bank or program reads as 0. Example: key {"", "a.sf2", 0, 3}
        // matches an entry with path a.sf2, bank 0, program 3 and no id, but not the same entry
        // with an id added.
        if (key.id.isNotEmpty())
            return entryId == key.id;

        return entryId.isEmpty()
            && entry.getProperty (pathProperty).toString() == key.path
            && static_cast<int> (entry.getProperty (bankProperty)) == key.bank
            && static_cast<int> (entry.getProperty (programProperty)) == key.program;
    }

    juce::ValueTree findLastMatching (const juce::ValueTree& presets, const Key& key)
    {
        // Walks from the last child down, so with duplicates the latest entry wins; replaceEntry
        // appends, which makes the last match the current one.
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
        // Backwards, so removing a child does not shift the indices still to be visited.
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
        // getRawParameterValue gives null for an id the state lacks, and that id is skipped;
        // values go in as doubles, so an entry written here holds numbers rather than text.
        for (const auto* id : soundParameterIds)
            if (const auto* value = parameters.getRawParameterValue (id))
                entry.setProperty (id, static_cast<double> (value->load()), nullptr);
    }

    double readFiniteNumber (const juce::var& value)
    {
        const auto number = static_cast<double> (value);
        // NaN and the infinities become 0, which valueFor then snaps into the parameter's range;
        // text goes through var's own numeric conversion.
        return std::isfinite (number) ? number : 0.0;
    }

    float valueFor (const juce::ValueTree& entryOrInvalid, const juce::String& parameterId,
                    const juce::RangedAudioParameter& parameter)
    {
        if (! entryOrInvalid.isValid())
            return legalDefault (parameter);

        const juce::Identifier property (parameterId);
        const auto& range = parameter.getNormalisableRange();

        // The filter type, the first table id, is the only property whose absence means 0 rather
        // than the default; with no entry at all it takes its default like the rest.
        if (! entryOrInvalid.hasProperty (property))
            return parameterId == soundParameterIds[0] ? range.snapToLegalValue (0.0f) : legalDefault (parameter);

        // Example: a stored "nan" reads as 0 and is snapped to the nearest legal value; a cutoff
        // stored far above the range snaps to the range's end.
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
                // setValueNotifyingHost takes a normalised value, hence the conversion back from
                // the parameter's unit; ids the state does not hold are skipped.
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            }
        }
    }

    void resetParametersToDefaults (juce::AudioProcessorValueTreeState& parameters)
    {
        // The invalid tree sends every parameter through valueFor's no-entry path, so each one
        // takes its legal default.
        applyToParameters ({}, parameters);
    }

    //==============================================================================
    juce::File getSoundPresetsFile()
    {
        return getRoamingMakerFile ("sound_presets.xml");
    }

    juce::ValueTree readFile (const juce::File& file)
    {
        // An empty File or a path with no file reads as an invalid tree, as does every failure
        // below.
        if (file == juce::File() || ! file.existsAsFile())
            return {};

        const auto bytes = readSettingsBytes (file);
        // Nesting depth is checked on the raw bytes before the parser sees them; a root other than
        // SoundPresets is refused after parsing.
        if (! bytes.has_value()
            || ! xmlNestingWithin (static_cast<const char*> (bytes->getData()), bytes->getSize(), maxSettingsXmlDepth))
            return {};

        const auto xml = juce::parseXML (bytes->toString());
        if (xml == nullptr || ! xml->hasTagName (soundPresetsType.toString()))
            return {};

        return juce::ValueTree::fromXml (*xml);
    }

    namespace
    {
        // What the file held when this process last read or wrote it under its locks: a
        // change to a file no one has changed since parses nothing. Never changed in place;
        // readers get copies.
        struct Cache
        {
            // Guards stamp and presets together, so a reader never pairs one write's stamp with
            // another's tree.
            std::mutex mutex;
            SettingsFileStamp stamp;
            juce::ValueTree presets;
        };

        Cache& cache()
        {
            // Function-local static: built on first use and shared by every instance in the
            // process.
            static Cache c;
            return c;
        }

        void remember (const SettingsFileStamp& stamp, const juce::ValueTree& presets)
        {
            // Both fields change under one lock, so the stillHolds check and copy in
            // readFileUnderLock see a matching pair.
            const std::lock_guard<std::mutex> guard (cache().mutex);
            cache().stamp = stamp;
            cache().presets = presets;
        }
    }

    bool writeFile (const juce::File& file, const juce::ValueTree& presets)
    {
        // An empty File is refused before anything is written, and the cache stays as it was.
        if (file == juce::File())
            return false;

        // Straight to text, as the framework would write it: a large file costs no element
        // tree. Values only the framework knows how to write go its own way.
        SettingsFileStamp stamp;
        XmlTextWriter text;
        // When the text writer cannot write some value, the framework's createXml path writes the
        // file instead; either way the writer fills stamp for the file it wrote.
        if (text.write (presets))
        {
            if (! writeSettingsBytes (file, text.finish(), &stamp))
                return false;
        }
        else
        {
            const auto xml = presets.createXml();
            if (xml == nullptr || ! writeSettingsText (file, xml->toString(), &stamp))
                return false;
        }

        // The caller drops its tree or only copies it from here on (see readFileUnderLock).
        remember (stamp, presets);
        return true;
    }

    juce::CriticalSection& getFileLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    // Waits for the inter-process lock up to this thread's settings timeout. heldElsewhere is set
    // only when that lock was not taken, the file is known and the lock file could be opened, so
    // it tells a busy lock from a broken one.
    ScopedFileLocks::ScopedFileLocks (const juce::File& file)
        : interProcess (InterProcessFileLock::lockFileFor (file), InterProcessFileLock::settingsTimeoutForThisThreadMs())
    {
        // Every holder of the in-process lock holds the inter-process one first, so with it
        // held this never waits; a wait that timed out takes nothing more.
        if (interProcess.isHeld())
            inProcess.emplace (getFileLock());
        else
            heldElsewhere = file != juce::File() && ! interProcess.couldNotOpen();
    }

    // Order of cases: an empty File gives the empty default content; a folder in the file's place
    // gives writable false; the cache is used while its stamp still holds; otherwise the file is
    // read and, if parsed, remembered.
    FileContent readFileUnderLock (const juce::File& file)
    {
        FileContent content;
        if (file == juce::File())
            return content;

        // Something else in the file's place (a folder) cannot be replaced: nothing to write.
        if (file.exists() && ! file.existsAsFile())
        {
            content.writable = false;
            return content;
        }

        {
            const std::lock_guard<std::mutex> guard (cache().mutex);
            if (cache().stamp.stillHolds (file))
            {
                // A copy, since the cached tree has to stay as the file holds it while the caller
                // changes what it gets.
                content.presets = cache().presets.createCopy();
                return content;
            }
        }

        SettingsFileStamp stamp;
        const auto read = readSettingsXml (file, soundPresetsType.toString(), true, maxSettingsFileBytes, &stamp);
        if (read.xml != nullptr)
        {
            content.presets = juce::ValueTree::fromXml (*read.xml);
            // The cache gets its own copy, separate from the tree handed to the caller.
            remember (stamp, content.presets.createCopy());
        }

        if (read.damaged)
        {
            // A damaged file stays writable only when it was kept aside under another name, so
            // writing does not overwrite the only copy of it.
            content.writable = read.keptAs != juce::File();
            content.damageNotice = unreadSettingsMessage (file, read);
        }

        return content;
    }

    Key keyOf (const juce::ValueTree& entry)
    {
        // An absent bank or program reads as 0, as in matchesKey.
        return { entry.getProperty (idProperty).toString(), entry.getProperty (pathProperty).toString(),
                 static_cast<int> (entry.getProperty (bankProperty)), static_cast<int> (entry.getProperty (programProperty)) };
    }

    bool sameKey (const Key& a, const Key& b)
    {
        // When either key has an id, both ids must be equal, so a custom preset never equals a
        // per-patch key, even with the same path, bank and program.
        if (a.id.isNotEmpty() || b.id.isNotEmpty())
            return a.id == b.id;

        return a.path == b.path && a.bank == b.bank && a.program == b.program;
    }

    bool containsKey (const std::vector<Key>& keys, const Key& key)
    {
        return std::any_of (keys.begin(), keys.end(), [&key] (const Key& k) { return sameKey (k, key); });
    }

    void replaceEntry (juce::ValueTree& onDisk, const Key& key, const juce::ValueTree& entryCopy)
    {
        // Every match goes before the append, so onDisk ends with one entry for key, placed last;
        // an invalid entryCopy only deletes.
        removeMatching (onDisk, key);

        // Appends a copy, so the caller's tree is not attached to onDisk.
        if (entryCopy.isValid())
            onDisk.appendChild (entryCopy.createCopy(), nullptr);
    }

    bool updateEntryProperties (juce::ValueTree& onDisk, const Key& key, const juce::ValueTree& changed,
                                const juce::StringArray& properties)
    {
        // findLastMatching returns the child itself, so the setProperty calls below edit onDisk in
        // place.
        auto entry = findLastMatching (onDisk, key);
        if (! entry.isValid())
            return false;

        for (const auto& name : properties)
        {
            const juce::Identifier property (name);
            // A listed property that changed lacks is left as the file has it, not removed.
            if (changed.hasProperty (property))
                entry.setProperty (property, changed.getProperty (property), nullptr);
        }

        return true;
    }

    juce::ValueTree adoptFileContent (const juce::ValueTree& onDisk, const juce::ValueTree& mine,
                                      std::vector<Key>& projectOnlyKeys)
    {
        auto adopted = onDisk.createCopy();

        // Entries of mine whose key is not project-only are not carried over: the file's version,
        // or its absence, stands for them.
        for (const auto& entry : mine)
        {
            const auto key = keyOf (entry);
            if (containsKey (projectOnlyKeys, key) && ! findLastMatching (onDisk, key).isValid())
                adopted.appendChild (entry.createCopy(), nullptr);
        }

        // Tested against onDisk, not adopted, so the project-only entries just appended do not
        // count as held by the file.
        projectOnlyKeys.erase (std::remove_if (projectOnlyKeys.begin(), projectOnlyKeys.end(), [&onDisk] (const Key& key)
                               {
                                   return findLastMatching (onDisk, key).isValid();
                               }),
                               projectOnlyKeys.end());
        return adopted;
    }

    std::vector<Key> keysMissingFrom (const juce::ValueTree& presets, const juce::ValueTree& onDisk)
    {
        std::vector<Key> missing;
        for (const auto& entry : presets)
        {
            const auto key = keyOf (entry);
            // containsKey keeps the result free of duplicates: two entries for path a.sf2, bank 0,
            // program 1 that onDisk lacks give one key.
            if (! findLastMatching (onDisk, key).isValid() && ! containsKey (missing, key))
                missing.push_back (key);
        }
        return missing;
    }
}
