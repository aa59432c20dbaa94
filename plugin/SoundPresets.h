#pragma once

#include "common/InterProcessFileLock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// The sound presets tree ("SoundPresets" with "SoundPreset" children) and its file,
// sound_presets.xml, shared by every instance in every host.
//
// An entry is either per patch (path, bank, program, then the twelve sound values) or a
// custom preset (id, name, path, bank, program, the twelve values, favorite). In memory
// values are doubles; after a file or a host state was read they are text, so readers
// always convert. A value that is not a finite number reads as 0 and is then snapped
// into the parameter's range, so a "nan" in a file never reaches the audio.
namespace soundpresets
{
    inline constexpr int numSoundParameters = 12;

    /** The twelve sound parameters, in the order entries hold them. */
    extern const char* const soundParameterIds[numSoundParameters];

    /** Identifies an entry: a custom preset by its non-empty id, a per-patch entry by
        (path, bank, program) with an empty or absent id. Texts compare exactly.
    */
    struct Key
    {
        juce::String id;
        juce::String path;
        int bank = 0;
        int program = 0;
    };

    bool matchesKey (const Key& key, const juce::ValueTree& entry);

    /** The last child matching key (the child itself, not a copy), or an invalid tree. */
    juce::ValueTree findLastMatching (const juce::ValueTree& presets, const Key& key);

    /** Removes every child matching key, last to first. */
    void removeMatching (juce::ValueTree& presets, const Key& key);

    /** A per-patch entry with path, bank and program set, in that order. */
    juce::ValueTree makePerPatchEntry (const juce::String& path, int bank, int program);

    /** Sets the twelve sound properties of entry to the parameters' current values (as
        doubles, in table order). Parameters the tree lacks are skipped.
    */
    void storeParameterValues (juce::ValueTree& entry, juce::AudioProcessorValueTreeState& parameters);

    /** The value, in the parameter's own unit, that an entry (or no entry: an invalid tree)
        gives one sound parameter, snapped to a legal value. A missing property gives 0
        for filterType ("Low Pass", the filter that entries older than the filter type
        played through) and the default for the others; without an entry every parameter
        takes its default (filterType "Off").
    */
    float valueFor (const juce::ValueTree& entryOrInvalid, const juce::String& parameterId,
                    const juce::RangedAudioParameter& parameter);

    /** Message thread: sets the twelve parameters from valueFor, notifying the host. */
    void applyToParameters (const juce::ValueTree& entryOrInvalid, juce::AudioProcessorValueTreeState& parameters);

    /** Message thread: sets the twelve parameters to their defaults, notifying the host. */
    void resetParametersToDefaults (juce::AudioProcessorValueTreeState& parameters);

    /** The number a stored value stands for: text through the framework's conversion,
        and 0 for anything that is not a finite number.
    */
    double readFiniteNumber (const juce::var& value);

    //==============================================================================
    /** The roaming maker's folder's "sound_presets.xml" (an empty File when unknown). */
    juce::File getSoundPresetsFile();

    /** The tree in file, or an invalid tree when the file is absent or damaged (see
        readFileUnderLock); reads only, so a damaged file stays where it is.
    */
    juce::ValueTree readFile (const juce::File& file);

    /** Writes the tree in the framework's XML text form (declaration, attributes wrapped
        at 60 columns, CRLF) through the settings-file writer; false when nothing was
        written (an empty File included), and then the old file stays. Call it holding the
        file's ScopedFileLocks: the written tree is kept as what the file holds (so it must not
        be changed afterwards), and readFileUnderLock gives a copy of it while no one has
        changed the file since.
    */
    bool writeFile (const juce::File& file, const juce::ValueTree& presets);

    /** The one lock, for every instance in the process, around each read-merge-write of
        the file. Taken inside the file's inter-process lock and before any instance's own
        sound presets lock, never the other way round.
    */
    juce::CriticalSection& getFileLock();

    /** Both file locks, outermost first: the lock every process shares (an OS lock on a
        file beside sound_presets.xml), then getFileLock(). Not re-entrant.
    */
    class ScopedFileLocks
    {
    public:
        explicit ScopedFileLocks (const juce::File& file);
        bool isHeld() const noexcept { return interProcess.isHeld(); }

        /** Not held because another instance or program kept the lock all through the wait,
            not because the lock file could not be made or opened (or the file is unknown).
        */
        bool isHeldElsewhere() const noexcept { return heldElsewhere; }

    private:
        InterProcessFileLock interProcess;
        bool heldElsewhere = false;
        std::optional<juce::ScopedLock> inProcess;   // only with the inter-process lock held
    };

    /** What the file holds, read holding its ScopedFileLocks. A file that exists but is
        damaged (empty, not XML, nested too deep, another root) is moved aside and reads
        as empty; when it could not be moved, or a folder stands in its place, writable
        is false and it must stay as it is. A file this process read or wrote last and that
        no one has changed since is not read again.
    */
    struct FileContent
    {
        juce::ValueTree presets { "SoundPresets" };
        bool writable = true;
        juce::String damageNotice;   // the status text naming the damaged file, else empty
    };

    FileContent readFileUnderLock (const juce::File& file);

    /** The key that identifies entry (its id, or its path, bank and program). */
    Key keyOf (const juce::ValueTree& entry);
    bool sameKey (const Key& a, const Key& b);

    /** Replaces the file tree's entries for key by entryCopy (removed when invalid),
        appended as the last child.
    */
    void replaceEntry (juce::ValueTree& onDisk, const Key& key, const juce::ValueTree& entryCopy);

    /** Sets properties of changed on the last entry of onDisk matching key, where it stands
        (so lists keep their order); other instances' changes to its other properties stay.
        False when the file holds no such entry (nothing changes then).
    */
    bool updateEntryProperties (juce::ValueTree& onDisk, const Key& key, const juce::ValueTree& changed,
                                const juce::StringArray& properties);

    /** The tree an instance holds after writing the file: the file's entries, then those
        entries of mine whose key is one of projectOnlyKeys (they came with a host state and
        were never in the file) and that the file lacks. Keys the file holds leave
        projectOnlyKeys: from then on the file decides about them.
    */
    juce::ValueTree adoptFileContent (const juce::ValueTree& onDisk, const juce::ValueTree& mine,
                                      std::vector<Key>& projectOnlyKeys);

    /** The keys of presets' entries that the file does not hold. */
    std::vector<Key> keysMissingFrom (const juce::ValueTree& presets, const juce::ValueTree& onDisk);

    bool containsKey (const std::vector<Key>& keys, const Key& key);
}
