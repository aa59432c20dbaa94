#pragma once

#include "plugin/LibraryModel.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/** Staging an instrument file into the local library.

    An import copies the instrument file and every file it needs into a new folder of its
    own, keeping the files' layout relative to their common base folder, and scans the
    copy's presets. The library then refers only to the copy.

    The copy is built inside a hidden staging folder of the import storage folder and
    moved into place, directly inside the storage folder, only once every file is complete
    (each copy checked byte for byte against its source's size) and its presets were
    scanned: an import folder is never seen half-copied, and a failure leaves nothing. The
    staging folder holds a lock file for as long as its import runs, until its entry is in
    the saved list, so that the clean-up of staging folders a killed host left behind never
    takes one another process is still writing, and the clean-up of import folders never
    takes one whose import is still alive, however long its host was stopped.

    Everything here runs on the calling thread (the message thread for imports) and takes
    no lock of the processor; the processor adds the staged entry to its list afterwards.
*/
namespace libraryimport
{
    /** Gives the instrument file and every file it needs (the engine's required-file scan). */
    using RequiredFilesCollector = std::function<bool (const juce::File&, std::vector<juce::String>&, juce::String&)>;

    /** Lists an instrument file's presets (the engine's preset scan). */
    using PresetScanner = std::function<bool (const juce::File&, std::vector<PresetInfo>&, juce::String&)>;

    /** Longest stem kept in an import folder's name, so the name stays well below the file
        system's 255-byte limit whatever the source file was called. */
    constexpr int maxImportFolderStemLength = 100;

    /** Staging folders are named this prefix followed by 32 lower-case hexadecimal digits;
        nothing else is ever taken for one. */
    constexpr const char* stagingFolderPrefix = ".import-staging-";

    /** Whether name is a staging folder's: the prefix and 32 lower-case hexadecimal digits. */
    bool isStagingFolderName (const juce::String& name);

    /** The lock file inside a staging folder, held while its import runs. */
    constexpr const char* stagingLockFileName = ".staging.lock";

    /** Inside an import folder from its move into place until the library list was saved
        (or its save failed): a host killed in between leaves it behind. An import's marker
        names its staging folder, whose lock tells that the import is still alive. */
    constexpr const char* pendingImportMarkerName = ".import-pending";

    /** The status of an import that ran out of disk space. */
    constexpr const char* notEnoughSpaceStatus = "Not enough space to copy the imported instrument files into the local library.";

    /** "ImportedSoundFonts" in the roaming maker's folder; an empty File when unknown. */
    juce::File getDefaultImportFolder();

    /** The legacy "Brindle/ImportedSoundFonts" folder of the roaming folder; an empty File when unknown. */
    juce::File getLegacyImportFolder();

    /** The folder named by customStoragePath when its trimmed text is not empty (made from
        the untrimmed text; a path that is not absolute gives an empty File, which no import
        can create), otherwise the default import folder.
    */
    juce::File resolveImportStorageFolder (const juce::String& customStoragePath);

    /** Backslashes to slashes, then every leading "./" removed. */
    juce::String normaliseRelativePath (juce::String path);

    /** The stem part of an import folder's name: the file name without its extension, the
        characters a file system forbids replaced by "-", everything outside
        [A-Za-z0-9-_ .] dropped, cut to maxImportFolderStemLength; "ImportedInstrument"
        when nothing is left.
    */
    juce::String makeImportFolderStem (const juce::String& sourcePath);

    /** storageFolder / (32 hex digits of a new Uuid + "_" + stem); not created. */
    juce::File makeUniqueImportFolder (const juce::File& storageFolder, const juce::File& source);

    /** The deepest folder holding every file (empty File for no files). When the files
        share no folder at all, the search stops at the top it reached.
    */
    juce::File findCommonBaseFolder (const std::vector<juce::File>& files);

    /** Where a required file goes inside the import folder: its path relative to base, or
        its own name at the top when that path is empty, climbs out of base or would land
        outside the import folder. A file with no folder in common with base (another
        drive) is its own destination: it is not copied.
    */
    juce::File stagingDestination (const juce::File& requiredFile, const juce::File& base, const juce::File& importFolder);

    /** An existing regular file (not a folder, pipe or device) with the extension .sf2 or
        .sfz in any letter case. */
    bool isImportableFile (const juce::File& file);

    /** Why an importable file's content cannot be an instrument, read from its first bytes
        and chunk headers only, so that a huge file of anything else is refused before it is
        copied: an .sf2 must be a RIFF "sfbk" file whose top-level chunks fit in it and reach
        its preset data list, an .sfz must read as text (no zero bytes, unless it starts with
        a UTF-16 byte-order mark). Empty when the file may be imported.
    */
    juce::String checkSourceContent (const juce::File& source);

    /** Makes folder with its missing parents. A folder that exists afterwards counts as made,
        whoever made it: another process importing at the same moment may create it (or one
        of its parents) between the test and the creation.
    */
    bool makeFolder (const juce::File& folder);

    enum class CopyResult { copied, notEnoughSpace, failed };

    /** Copies a regular file to destination (replacing what is there), checking every write
        and the final size against the source: a write that fails or is cut short (a full
        disk, a quota) gives notEnoughSpace, a source that is not a regular file or cannot
        be read whole gives failed. The file's data is flushed to the device before it counts
        as copied. A failed copy may leave a partial destination: the caller removes it.
    */
    CopyResult copyFileChecked (const juce::File& source, const juce::File& destination);

    struct StagedImport
    {
        bool succeeded = false;
        juce::String status;            // the failure's status text; empty on success
        juce::String notice;            // what the user must hear besides (this settings folder
                                        // could not name itself in the storage folder)
        ImportedLibrary entry;          // the new library entry on success
        juce::File importFolder;        // the folder made for the copy (empty before it was chosen)
        // On success: holds the lock that tells the import is alive. Keep it until the list
        // holds the entry and the marker is gone (or the import was withdrawn).
        std::shared_ptr<void> aliveLock;
    };

    /** Copies source with its required files into a new import folder of storageFolder
        and scans the copy. On success the entry has a new identifier, the source's stem as
        display name and the copy as stored file, and the import folder holds the
        pending-import marker until the caller's save removes it (the caller keeps aliveLock
        until then), and, when ownerId is not empty, the owner file naming it
        (OwnerRecords.h); this settings folder is then named in the storage folder too
        (SettingsFolderNames.h). A failure leaves no import folder and no staging folder
        behind, at most the storage folder this call created. Stale staging folders are
        left to the storage clean-up.
    */
    StagedImport stageImport (const juce::File& source, const juce::File& storageFolder,
                              const RequiredFilesCollector& collectRequiredFiles,
                              const PresetScanner& scanPresets, const juce::String& ownerId = {});

    /** What finishing an import does with a staged entry that is already in the library. */
    struct ImportCompletion
    {
        std::function<bool (int libraryIndex)> loadLibrary;     // starts loading; false when it could not
        std::function<void (const juce::String&)> setStatus;
        // Sets the status only while the load that loadLibrary started has not reported
        // its outcome: a load that finished (or failed) first keeps its own status.
        std::function<void (const juce::String&)> setStatusWhileLoading;
        std::function<bool()> saveLibraryState;                 // false when the file was not written
        // After a failed save: takes the entry out of the library again, drops its load and
        // its files, and shows the status given followed by why the save failed.
        std::function<void (const juce::String&)> withdraw;
        std::function<void()> notifyStateChanged;
    };

    /** The last steps of an import once its entry was appended at libraryIndex: loads it
        when asked, sets the status and saves the library. A load that could not start
        keeps the entry and still saves it, so the library in memory and library_state.xml
        agree; the load's own status then stands and the result is false. The status last
        set is always the load's outcome once it has arrived. An entry whose save failed is
        withdrawn with a status that says so, and the result is false: nothing may look
        imported that the next start would not show.
    */
    bool completeImport (int libraryIndex, const juce::String& displayName, bool loadAfterImport,
                         const ImportCompletion& steps);

    /** Whether two files hold the same instrument: the same full path ignoring case, or, for
        an .sf2 candidate, the same file name ignoring case, the same size (unreadable counts
        as 0) and the same SHA-256 of the contents.
    */
    bool isSameInstrumentFile (const juce::File& stored, const juce::File& candidate);

    /** True when any entry's stored file is the same instrument as candidate. */
    bool isDuplicateSoundFile (const std::vector<ImportedLibrary>& entries, const juce::File& candidate);
}
