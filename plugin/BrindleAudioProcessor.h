#pragma once

#include "engine/SoundFontEngine.h"
#include "plugin/EditorSnapshot.h"
#include "plugin/LibraryModel.h"
#include "plugin/LibraryStateFile.h"
#include "plugin/ParameterIds.h"
#include "plugin/RestoreRequest.h"
#include "plugin/SoundPresets.h"

#include "common/SettingsXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

/** The editor's theme, shared by every instance in the process: 1 = "Modern (Flat)",
    anything else "Classic (Metallic)". Saved in library_state.xml.
*/
extern std::atomic<int> sharedEditorTheme;

/** The plug-in's audio processor: owns the engine, the 19 host parameters, this
    instance's view of the instrument library, the status message and the worker threads.

    Threads: construction, destruction, activation, host state and every library
    operation run on the message thread; processBlock on the host's audio thread;
    setStatusMessage and notifyStateChanged on any thread.

    Locks, outermost first:
    - the framework's callback lock, then the engine's lock (audio thread); suspending
      processing takes only the callback lock, which also guards the suspension count;
    - the settings files' locks shared by every process (InterProcessFileLock on
      library_state.xml, default_library.txt, sound_presets.xml and
      hidden_included_libraries.txt) come first of all: one of them is only taken with no
      other lock held, never two at once, and never by a thread that already holds it.
      A library-state save reads, changes and writes the file and then takes libraryLock
      inside it to follow the file, so no caller may hold libraryLock around a save;
    - the sound presets file lock, then soundPresetsLock, then libraryLock;
    - libraryLock before the engine's lock only while the host state is saved;
    - workerThreadGuard, then the restore request slot's lock or the storage clean-up
      queue's lock; the guard is taken on the message thread only, possibly inside
      libraryLock, and nothing but those two locks and the log's lock is taken while it
      is held;
    - the log's lock is always the innermost.
    Processing is never suspended while the engine's lock is held.
*/
class BrindleAudioProcessor : public juce::AudioProcessor,
                              public juce::ChangeBroadcaster,
                              public juce::AsyncUpdater
{
public:
    BrindleAudioProcessor();
    ~BrindleAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    /** Logs the settings, prepares the engine and pushes every parameter into it. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** Resets the engine's voices; the instrument stays loaded. */
    void releaseResources() override;

    /** Audio thread. Parameters to the engine, then the engine renders the block and
        empties the MIDI buffer. Never allocates, logs or opens a file.
    */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    /** The host's bypass: silence, and the next normal block first releases every note,
        since the notes' note-offs never reached the engine while bypassed.
    */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Mono or stereo main output; everything else, a missing output included, is refused. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }

    /** The engine; readers of its instrument fields hold its lock. */
    SoundFontEngine& getEngine() noexcept { return engine; }

    /** The 19 parameters in the order the host sees them. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    // Status and change notification.

    /** Any thread: logs "status: <message>", stores it and triggers the async update
        (also when the text did not change, so the editor refreshes).
    */
    void setStatusMessage (juce::String message);

    /** Any thread: triggers the async update, which ends in a change message. */
    void notifyStateChanged();

    /** Message thread: applies pending sound settings, then sends the change message. */
    void handleAsyncUpdate() override;

    /** Message thread: an independent copy of everything the editor shows. Never holds
        the engine's lock and libraryLock together.
    */
    EditorSnapshot getEditorSnapshot() const;

    /** Message thread: the editor has put the snapshot's notice on screen. From now on the
        next status set on the message thread (the user's next action, or the host's) ends
        the notice; until then every status, a start-up load's included, shows it too.
    */
    void noticeShown (const juce::String& notice);

    //==============================================================================
    // Library model and library_state.xml.

    /** Takes libraryLock for the test; the answer may be stale once it is released. */
    bool isValidLibraryIndex (int index) const;

    /** Caller holds libraryLock. First entry whose storedFilePath equals path exactly, else -1. */
    int findLibraryIndexByStoredPath (const juce::String& path) const;

    /** Caller holds libraryLock. Drops favourites whose library is gone, keeping the order. */
    void pruneFavoritesOfMissingLibraries();

    /** The roaming maker's folder's "library_state.xml" (an empty File when unknown). */
    static juce::File getLibraryStateFile();

    /** Any thread. Writes this process's editor theme into library_state.xml (the editor
        calls it after a theme change); see saveLibraryStateChange. Sets no status.
    */
    bool saveGlobalLibraryState();

    /** Any thread, holding no lock. Under library_state.xml's lock shared by every process:
        reads what the file holds now, applies this instance's one change to it, writes it,
        and makes this instance's view follow the file (its imported entries and favourites;
        the included entries stay those rebuilt from the included folders, and imported
        entries the file never held stay too; the selection keeps its identifier). A null
        change writes nothing and only follows the file. False when nothing could be
        written; the file and the view then stay as they were. A damaged file is moved
        aside and reported, never overwritten; the view is then written in its place.
    */
    bool saveLibraryStateChange (const librarystate::Change& change);

    /** Reads library_state.xml (theme, libraries, favourites); no library is selected
        afterwards. A damaged file is moved aside and the status names it. True when the
        file was read whole or there is none.
    */
    bool loadGlobalLibraryState();

    /** Whether a storage folder clean-up is waiting or running on its worker thread
        (lock-free; stale once read). */
    bool isCleaningStorage() const noexcept { return storageCleaningRunning.load(); }

    void writeImportedLibraries (juce::ValueTree& root) const;
    static void writePresetList (juce::ValueTree& libraryNode, const std::vector<PresetInfo>& presets);
    void writeFavoriteInstruments (juce::ValueTree& root) const;
    void readImportedLibraries (const juce::ValueTree& root);
    static std::vector<PresetInfo> readPresetList (const juce::ValueTree& libraryNode);
    void readFavoriteInstruments (const juce::ValueTree& root);

    /** Guards the library list, favourites, hidden list, current path, status and storage path. */
    juce::CriticalSection& getLibraryLock() const noexcept { return libraryLock; }

    //==============================================================================
    // Included starter sounds.

    /** Whether path lies inside one of the two included-sounds folders, at any depth. */
    static bool isIncludedContentPath (const juce::String& path);

    /** Rebuilds the included part of the library; true when the list changed. */
    bool refreshIncludedLibraries();

    //==============================================================================
    // Loading: every instrument load runs on the restore thread.

    /** Message thread: loads the library's first patch (see loadImportedPreset). False,
        the status unchanged, for an invalid index; false with the status set when the
        library's presets cannot be obtained.
    */
    bool loadImportedLibrary (int libraryIndex);

    /** Message thread: selects (bank, program) at once when the library's file is the
        instrument in the engine and no load runs; otherwise requests the load (or the
        selection behind the running load) from the restore thread and returns true with
        "Loading <name>...". False with a status when the file is missing or the patch was
        refused; false without one for an invalid index.
    */
    bool loadImportedPreset (int libraryIndex, int bank, int program);

    /** Message thread: loads path on the restore thread and selects (bank, program); while a
        load runs, the request waits instead, replacing any request that waited. An empty
        path is an unload request.
    */
    void startBackgroundRestore (juce::String path, int bank, int program);

    /** Message or restore thread: selects a patch of the loaded instrument with processing
        suspended, then applies the patch's sound settings and sets "Ready: <label>".
    */
    bool selectProgram (int bank, int program);

    /** Message thread: empties the engine with processing suspended; no library is
        selected afterwards. While a load runs or waits, the unload waits behind it (it
        replaces a waiting request) and happens on the restore thread.
    */
    void unloadInstrument();

    /** Whether the restore thread runs (lock-free; stale once read). */
    bool isRestoreInProgress() const noexcept { return restoreRequests.isRunning(); }

    //==============================================================================
    // Patches, labels and favourites.

    /** The loaded instrument's presets of one bank, in list order. */
    std::vector<PresetInfo> getPresetsInBank (int bank) const;

    static juce::String getBankLabel (int bank);
    static juce::String getPresetDisplayName (const PresetInfo& preset);

    /** "[bank:program] <display name>" from the loaded instrument, or "[bank:program]". */
    juce::String getPresetLabel (int bank, int program) const;

    /** Adds or removes the favourite; false (no status) for an invalid index, and false with
        the change undone when the library list could not be saved. */
    bool toggleFavorite (int libraryIndex, int bank, int program);
    bool isFavorite (int libraryIndex, int bank, int program) const;

    //==============================================================================
    // Library preset caches.

    /** Message thread: a copy of the library with a non-empty preset cache, scanning its
        file now (and storing and saving the cache) when the cache is empty; else false
        with a user-facing error.
    */
    bool ensureImportedLibraryPresetsLoaded (int libraryIndex, ImportedLibrary& copyOut, juce::String& error);

    //==============================================================================
    // Sound settings: per patch, and the file shared by every instance.

    void loadSoundPresets();

    /** Message thread: merges this instance's entry for the key (or its absence) into
        sound_presets.xml under the process-wide file lock; false when nothing was written
        (saveSoundPresetChange tells why).
    */
    bool saveSoundPresetEntry (const juce::String& path, int bank, int program, const juce::String& id);

    /** Caller holds soundPresetsLock. */
    static bool matchesSoundPresetKey (const soundpresets::Key& key, const juce::ValueTree& entry);

    /** Message thread: stores the twelve sound values for the loaded patch (or the active
        custom preset when it belongs to that patch) and writes them to the file.
    */
    bool saveSoundSettings();

    /** Message thread: defaults for the active custom preset, or forgets the patch's entry. */
    void resetSoundSettings();

    /** Message thread only: sets the twelve sound parameters from the loaded patch's entry. */
    void applySoundSettings();

    //==============================================================================
    // Importing and managing the library. Message thread; each reports its outcome
    // through the status message.

    /** Copies file and every file it needs into a new folder of the import storage,
        scans the copy and appends it as the selected library; with loadAfterImport also
        starts loading it. False on failure, and also when the entry was added and saved
        but its load could not start (the status then says why). An entry that could not be
        saved is taken out again with its folder.
    */
    bool importSoundFont (const juce::File& file, bool loadAfterImport);

    /** customStoragePath when its trimmed text is not empty, else the default import folder. */
    juce::File getImportStorageFolder() const;

    /** "ImportedSoundFonts" in the roaming maker's folder (an empty File when unknown). */
    static juce::File getDefaultImportFolder();

    /** The roots inside which removing a library may delete its import folder: the import
        storage folder, the default import folder and the legacy "Brindle" folder.
    */
    std::vector<juce::File> getManagedImportFolders() const;

    /** A new, not yet created import folder for source inside the import storage folder. */
    juce::File makeUniqueImportFolder (const juce::File& source) const;

    /** Whether any entry stores the same instrument as candidate (path, or for .sf2 name,
        size and SHA-256). Reads whole files: call without holding libraryLock.
    */
    static bool isDuplicateSoundFile (const std::vector<ImportedLibrary>& entries, const juce::File& candidate);

    /** Settings page: replaces customStoragePath (empty = the default folder). A chosen
        folder is then cleaned of what killed hosts left there, on a worker thread. */
    void setCustomStoragePath (const juce::String& path);

    /** Hides an included entry or erases an imported one and deletes its import folder,
        unless another settings folder imported it (its files then stay). An entry whose
        removal could not be saved comes back, its files kept, and false. */
    bool removeLibrary (int index);

    /** Renames an imported entry to the trimmed name; included entries keep their names. A
        name that could not be saved is undone, and false. */
    bool renameLibrary (int index, const juce::String& name);

    /** Selects a valid index or -1 (none); loads nothing. */
    bool selectLibrary (int index);

    /** Records the entry at index as the library new instances load; any other index clears it. */
    void setDefaultLibrary (int index);

    /** The trimmed content of default_library.txt; empty when there is none. */
    juce::String readDefaultLibraryIdentifier() const;

    /** The file names in hidden_included_libraries.txt; empty when missing or unreadable. */
    static juce::StringArray readHiddenIncludedLibraries();

    //==============================================================================
    // Custom presets. Message thread.

    /** "CustomPresets": deep copies of every custom preset, in tree order. */
    juce::ValueTree getCustomPresets();

    /** The id of the custom preset in effect, empty for none. */
    juce::String getActiveCustomSoundPreset();

    /** The name of the custom preset in effect, empty for none. */
    juce::String getActiveCustomPresetName();

    /** Stores the current sound values of the loaded patch under name and makes it active. */
    bool addCustomPreset (const juce::String& name);

    /** Selects the preset's library and loads its patch; its values follow with the patch. */
    bool loadCustomPreset (const juce::String& id);

    /** Renames (remove false) or deletes a custom preset; rolled back when the file cannot be written. */
    bool renameOrDeleteCustomPreset (const juce::String& id, const juce::String& newName, bool remove);

    /** Flips a custom preset's favourite flag; rolled back when the file cannot be written. */
    bool toggleCustomPresetFavorite (const juce::String& id);

private:
    static std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id, const juce::String& name,
                                                                          juce::NormalisableRange<float> range, float defaultValue);

    void syncParametersToEngine();

    void startBackgroundLibraryHydration();
    void hydrationThreadMain();
    void hydrateImportedLibrariesInBackground();
    void applyDefaultLibraryAtStartup();

    /** A copy of a valid library with its presets loaded; false otherwise (the status shows
        why when loading the presets failed). */
    bool copyLibraryWithPresets (int libraryIndex, ImportedLibrary& library);

    // A change of one sound_presets.xml entry: written, not written (the lock file could
    // not be made, the file was damaged in place or could not be replaced), not written
    // because another instance or program kept the file's lock, or dropped because another
    // instance removed the entry it changes.
    enum class SoundPresetSave { written, failed, lockHeldElsewhere, entryGone };

    /** Message thread. Applies this instance's change of the entry for key to what
        sound_presets.xml holds now, under both file locks: with changedProperties empty
        the file's entries for key become this instance's entry (or are removed when it has
        none); otherwise only those properties are set on the file's entry. Afterwards this
        instance's tree follows the file (see soundpresets::adoptFileContent).
    */
    SoundPresetSave saveSoundPresetChange (const soundpresets::Key& key, const juce::StringArray& changedProperties);

    /** status, followed by what the last sound-presets file access found damaged, if anything. */
    juce::String withSoundPresetsFileNotice (const juce::String& status);
    static const char* const customPresetGoneStatus;

    // A storage folder to clean, with what this instance knew of the library when it was asked.
    struct StorageCleaningJob
    {
        juce::File folder;
        juce::File libraryStateFile;
        juce::String settingsId;
        juce::StringArray listedPaths;   // this instance's imported entries
        bool listKnown = false;          // library_state.xml was read whole at start-up
        bool requireImportFolderName = true;   // false for the legacy folder, this product's alone
    };

    /** Message thread: queues folder for the storage clean-up thread (started when idle). */
    void cleanStorageFolderSoon (const juce::File& folder, bool requireImportFolderName = true);
    /** Message thread, at start-up: the default and legacy folders, and every storage folder
        that a listed import lies in. */
    void cleanStorageFoldersAtStartup();
    void storageCleaningThreadMain();
    void stopStorageCleaningThread();
    /** The clean-up thread's work on one folder; what the user must hear, if anything. */
    static juce::String cleanStorageFolder (const StorageCleaningJob& job, const std::function<bool()>& shouldStop);
    /** Any thread: adds notice to the standing notice that the editor shows until seen. */
    void addStandingNotice (const juce::String& notice);

    void startBackgroundRestore (const RestoreRequest& request);
    bool startRestoreThread (const RestoreRequest& request);
    void requestUnload (const juce::String& status);
    bool followLibraryStateFile();
    void adoptLibraryState (const std::shared_ptr<const librarystate::Content>& content);
    juce::String reportDamagedLibraryState (const juce::File& file, const SettingsXmlRead& read);

    /** A settings file's notice for the status line: gathered while the processor is made
        and shown together by showStartupNotices, afterwards shown at once. */
    void showSettingsNotice (const juce::String& notice);
    void showStartupNotices();
    void stopLoadingRemovedFile (const juce::String& storedFilePath, const juce::String& currentPath,
                                 const juce::String& removalStatus);
    bool refreshIncludedLibraries (bool& saved);
    bool replaceStatusWhileLoading (const juce::String& loadingStatus, juce::String status);

    /** status, followed by the failure when library_state.xml could not be written (the
        list in use by another instance or program, when its lock stayed held, or a device
        that did not save it) and by what the last save found damaged, if anything. */
    juce::String withLibrarySaveResult (const juce::String& status, bool saved);
    void unloadInstrumentNow (const juce::String& status);
    bool discardIfLibraryRemoved (const RestoreRequest& request, const juce::String& libraryIdentifier);
    void payOwedSoundSettings (const RestoreRequest& failedRequest);

    // Counted suspension: processing resumes only when the outermost of all scopes, on
    // any thread, has ended.
    void beginSuspension();
    void endSuspension();

    struct ScopedSuspension
    {
        explicit ScopedSuspension (BrindleAudioProcessor& p) : processor (p)   { processor.beginSuspension(); }
        ~ScopedSuspension()                                                   { processor.endSuspension(); }
        BrindleAudioProcessor& processor;
    };
    void restoreThreadMain (RestoreRequest request);
    void restoreSoundFontInBackground (RestoreRequest request);
    bool restoreSoundFontFromPath (const RestoreRequest& request, juce::String& message, RetiredInstrument& unfinished);
    bool selectProgramForRequest (int bank, int program, bool keepSoundSettings);
    void applySoundSettingsSoon();

    //==============================================================================
    bool defaultLibraryAppliedAtStartup = false;
    juce::AudioProcessorValueTreeState parameters;
    SoundFontEngine engine;

    juce::CriticalSection soundPresetsLock;
    juce::ValueTree soundPresets { "SoundPresets" };
    juce::String activeCustomSoundPreset;
    juce::String pendingCustomSoundPreset;
    std::atomic<bool> pendingSoundSettingsApply { false };
    std::vector<soundpresets::Key> projectOnlySoundPresetKeys;   // restored from a host state, never in the file
    juce::String soundPresetsFileNotice;                         // damage found by the last file access

    mutable juce::CriticalSection libraryLock;
    std::vector<ImportedLibrary> libraries;
    std::vector<FavoriteInstrument> favorites;
    juce::StringArray hiddenIncludedLibraries;
    juce::String currentSoundFontPath;
    juce::String statusMessage { "Import an SF2 or SFZ to get started." };
    juce::String customStoragePath;
    juce::String libraryStateFileNotice;   // a damaged library_state.xml found by a save, for its caller's status
    bool librarySaveFoundLockHeld = false; // the last save that failed found the list's lock held by another
    std::atomic<bool> collectingStartupNotices { true };   // until construction has read every file
    juce::StringArray startupNotices;                      // the constructing thread's, while collecting
    juce::String standingNotice;        // the start-up notices, shown beside every status until seen
    bool standingNoticeShown = false;   // an editor has shown standingNotice
    std::unordered_set<juce::String, librarystate::IdentifierHash> librariesSeenInFile;   // identifiers library_state.xml held when read
    std::shared_ptr<const librarystate::Content> adoptedLibraryState;   // the file content last adopted

    std::mutex workerThreadGuard;      // around starting and joining every worker thread
    std::thread hydrationThread;
    std::thread restoreThread;
    std::thread storageCleaningThread;

    std::mutex storageCleaningMutex;                 // the jobs and the running flag's changes
    std::vector<StorageCleaningJob> storageCleaningJobs;
    std::atomic<bool> storageCleaningRunning { false };
    std::atomic<bool> stopStorageCleaning { false };
    bool libraryListReadWhole = false;               // libraryLock; set once at start-up

    RestoreRequestSlot restoreRequests;   // the waiting request and whether the restore thread runs
    std::atomic<bool> closing { false };  // set as destruction starts: a load under way ends early
    int suspensionCount = 0;              // guarded by the callback lock

    // The patch whose load was requested last, until that load completes: saved in the
    // host state instead of the engine's patch (the file may be missing or still loading).
    std::optional<RestoreRequest> requestedPatch;   // libraryLock

    // A patch was selected on the restore thread while another request waited, so its
    // sound settings were held back for that request; paid when that request selects nothing.
    std::atomic<bool> soundSettingsOwed { false };
    std::atomic<bool> hydrationInProgress { false };
    int selectedLibraryIndex = -1;

    //==============================================================================
    // Audio thread only.

    struct RawParameters
    {
        std::atomic<float>* values[paramid::numParameters] {};
    };

    RawParameters raw;                 // the parameters' atomic values, in layout order
    bool bypassedLastBlock = false;
    juce::MidiBuffer releaseAllNotes;  // pedal up and all notes off on every channel
    juce::MidiBuffer unbypassMidi;     // releaseAllNotes followed by the block's own events

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrindleAudioProcessor)
};
