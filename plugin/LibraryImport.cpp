/*
 * Copies an .sf2 or .sfz file and every file it needs into a fresh, uniquely named import folder.
 * It then scans the copy for presets and describes it as a new library entry; completeImport
 * finishes the job by loading, saving and reporting. stageImport takes its file collection and
 * preset scan as callbacks, so the steps can run without the engine. Once the import folder
 * exists, any failure removes it through librarydeletion. The duplicate checks compare a candidate
 * with stored entries by path, or, for .sf2 files, by name, size and SHA-256 content.
 */
#include "plugin/LibraryImport.h"

#include "plugin/LibraryDeletion.h"

#include "common/AppFolders.h"
#include "common/Platform.h"
#include "common/StoredPath.h"

#include <juce_cryptography/juce_cryptography.h>

namespace libraryimport
{
    juce::File getDefaultImportFolder()
    {
        const auto maker = getRoamingMakerFolder();
        // With no roaming maker folder, the result is an empty File; stageImport then refuses the
        // import.
        return maker != juce::File() ? maker.getChildFile ("ImportedSoundFonts") : juce::File();
    }

    juce::File getLegacyImportFolder()
    {
        // Only the first candidate is used: the loop returns on its first pass, and it gives an
        // empty File when there are no candidates.
        for (const auto& folder : getAppDataCandidateFolders ("Brindle"))
            return folder.getChildFile ("ImportedSoundFonts");

        return {};
    }

    juce::File resolveImportStorageFolder (const juce::String& customStoragePath)
    {
        // A custom path of only whitespace counts as unset. A non-blank one is converted as given,
        // untrimmed.
        if (customStoragePath.trim().isNotEmpty())
            return storedpath::toFile (customStoragePath);

        return getDefaultImportFolder();
    }

    juce::String normaliseRelativePath (juce::String path)
    {
        // Turns a path relative to the base into the forward-slash form that stagingDestination
        // tests, for example "./Samples\\a.wav" becomes "Samples/a.wav".
        path = path.replaceCharacter ('\\', '/');
        while (path.startsWith ("./"))
            path = path.substring (2);
        return path;
    }

    juce::String makeImportFolderStem (const juce::String& sourcePath)
    {
        const auto name = storedpath::fileName (sourcePath);
        const auto lastDot = name.lastIndexOfChar ('.');
        auto stem = lastDot >= 0 ? name.substring (0, lastDot) : name;

        // Each of the nine characters not allowed in a file name maps to the dash in the same
        // position. The line after then drops anything outside the plain ASCII set, such as
        // accented letters.
        stem = stem.replaceCharacters ("\\/?:*\"<>|", "---------");
        stem = stem.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_ .");
        stem = stem.substring (0, maxImportFolderStemLength);

        // A name made only of dropped characters, or a stem that is empty because the name starts
        // with its only dot, falls back to a fixed name.
        return stem.isEmpty() ? juce::String ("ImportedInstrument") : stem;
    }

    juce::File makeUniqueImportFolder (const juce::File& storageFolder, const juce::File& source)
    {
        // The UUID prefix and underscore give the name form that
        // librarydeletion::isImportFolderName accepts, which is what lets removeImportFolder
        // delete this folder again.
        return storageFolder.getChildFile (juce::Uuid().toString() + "_" + makeImportFolderStem (source.getFullPathName()));
    }

    juce::File findCommonBaseFolder (const std::vector<juce::File>& files)
    {
        if (files.empty())
            return {};

        // The base starts as the first file's folder and is only ever widened. For "/a/b/x.sfz"
        // and "/a/c/s.wav" it moves from "/a/b" to "/a", so the relative layout survives the copy.
        auto base = files.front().getParentDirectory();
        for (const auto& file : files)
        {
            while (file.getParentDirectory() != base && ! file.isAChildOf (base))
            {
                const auto parent = base.getParentDirectory();
                // At the filesystem root the base cannot widen further; it is returned as it
                // stands.
                if (parent == base)
                    return base;
                base = parent;
            }
        }

        return base;
    }

    juce::File stagingDestination (const juce::File& requiredFile, const juce::File& base, const juce::File& importFolder)
    {
        const auto relative = normaliseRelativePath (requiredFile.getRelativePathFrom (base));

        // A relative path that is still absolute (one the framework could not express relative to
        // the base) leaves the file where it is. stageImport then copies nothing for it, because
        // destination equals file.
        if (platform::isAbsolutePath (relative))
            return requiredFile;

        if (relative.isNotEmpty() && ! relative.startsWith ("../"))
        {
            // Joined as text: the framework would take a leading "~" as the home folder.
            // A path with ".." inside it must still not lead out of the import folder.
            const juce::File destination (importFolder.getFullPathName() + juce::File::getSeparatorString() + relative);
            // The containment test catches text such as "a/../../x" that starts inside but
            // resolves outside the import folder.
            if (destination.isAChildOf (importFolder))
                return destination;
        }

        // Anything else that cannot be placed under its relative path goes flat into the import
        // folder under its own name.
        return importFolder.getChildFile (requiredFile.getFileName());
    }

    bool isImportableFile (const juce::File& file)
    {
        return file != juce::File()
            && file.existsAsFile()
            && (file.hasFileExtension ("sf2") || file.hasFileExtension ("sfz"));
    }

    namespace
    {
        StagedImport failure (StagedImport staged, const juce::String& status)
        {
            staged.succeeded = false;
            staged.status = status;
            return staged;
        }

        void removeImportFolder (const juce::File& importFolder, const juce::File& storageFolder)
        {
            // The single root is marked as needing the import folder name form, so only a folder
            // made by makeUniqueImportFolder directly inside the storage folder is deleted.
            librarydeletion::deleteStoredLibraryFiles (importFolder, { { storageFolder, true } });
        }
    }

    StagedImport stageImport (const juce::File& source, const juce::File& storageFolder,
                              const RequiredFilesCollector& collectRequiredFiles,
                              const PresetScanner& scanPresets)
    {
        StagedImport staged;

        if (! isImportableFile (source))
            return failure (staged, "Only .sf2 and .sfz files can be imported.");

        // These failures come before the import folder exists, so there is nothing to clean up.
        if (storageFolder == juce::File()
            || (! storageFolder.isDirectory() && ! storageFolder.createDirectory().wasOk()))
            return failure (staged, "Could not create the local instrument library folder.");

        std::vector<juce::String> requiredPaths;
        juce::String error;
        if (! collectRequiredFiles (source, requiredPaths, error))
            return failure (staged, error);

        // From here on, staged.importFolder is set even on a failed result.
        staged.importFolder = makeUniqueImportFolder (storageFolder, source);
        if (! staged.importFolder.isDirectory() && ! staged.importFolder.createDirectory().wasOk())
            return failure (staged, "Could not create a local folder for the imported instrument.");

        // Captures staged by reference, so each failure after this point deletes the folder and
        // returns the partly filled staging with its status.
        const auto cleanUpAndFail = [&staged, &storageFolder] (const juce::String& status)
        {
            removeImportFolder (staged.importFolder, storageFolder);
            return failure (staged, status);
        };

        std::vector<juce::File> requiredFiles;
        for (const auto& path : requiredPaths)
        {
            // A required path that does not convert to a File aborts the whole import rather than
            // leaving out one file.
            const auto file = storedpath::toFile (path);
            if (file == juce::File())
                return cleanUpAndFail ("Could not copy the imported instrument files into the local library.");
            requiredFiles.push_back (file);
        }

        const auto base = findCommonBaseFolder (requiredFiles);
        juce::File stagedFile;

        for (const auto& file : requiredFiles)
        {
            const auto destination = stagingDestination (file, base, staged.importFolder);

            const auto folder = destination.getParentDirectory();
            if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
                return cleanUpAndFail ("Could not create the imported instrument folder structure.");

            // A file that stays in place (destination equal to file) is not copied. The first
            // failed copy stops the import and removes what was copied so far.
            if (destination != file && ! file.copyFileTo (destination))
                return cleanUpAndFail ("Could not copy the imported instrument files into the local library.");

            // The source is recognised by a path comparison that ignores case; its destination
            // becomes the file the entry stores.
            if (file.getFullPathName().equalsIgnoreCase (source.getFullPathName()))
                stagedFile = destination;
        }

        if (stagedFile == juce::File() || ! stagedFile.existsAsFile())
            return cleanUpAndFail ("The imported instrument could not be staged into the local library.");

        // The entry gets its own UUID, separate from the folder's, and the source's name without
        // extension as display name.
        staged.entry.identifier = juce::Uuid().toString();
        staged.entry.displayName = source.getFileNameWithoutExtension();
        staged.entry.storedFilePath = stagedFile.getFullPathName();
        staged.entry.isIncludedContent = false;

        // The presets are scanned from the copy, not the source. A failed scan removes the folder
        // and reports the scanner's error.
        if (! scanPresets (stagedFile, staged.entry.presets, error))
            return cleanUpAndFail (error);

        staged.succeeded = true;
        return staged;
    }

    bool completeImport (int libraryIndex, const juce::String& displayName, bool loadAfterImport,
                         const ImportCompletion& steps)
    {
        const juce::String saveFailed (" The library list could not be saved on this device.");

        if (loadAfterImport)
        {
            // When loading fails, the list is still saved and listeners are notified, but no
            // import status is set here; false tells the caller the load failed.
            if (! steps.loadLibrary (libraryIndex))
            {
                steps.saveLibraryState();
                steps.notifyStateChanged();
                return false;
            }

            // On a successful load the status goes through setStatusWhileLoading and no
            // notification is sent from here. An unsaved list only adds the warning sentence to an
            // otherwise successful status.
            const bool saved = steps.saveLibraryState();
            steps.setStatusWhileLoading ("Imported and loaded " + displayName + "." + (saved ? juce::String() : saveFailed));
            return true;
        }

        const bool saved = steps.saveLibraryState();
        steps.setStatus ("Imported " + displayName + " into the local library." + (saved ? juce::String() : saveFailed));
        steps.notifyStateChanged();
        return true;
    }

    bool isSameInstrumentFile (const juce::File& stored, const juce::File& candidate)
    {
        if (stored.getFullPathName().equalsIgnoreCase (candidate.getFullPathName()))
            return true;

        // Beyond the exact path match, only .sf2 candidates get a content comparison. An .sfz at
        // another path never counts as the same file.
        if (! candidate.hasFileExtension ("sf2"))
            return false;

        if (! stored.getFileName().equalsIgnoreCase (candidate.getFileName()))
            return false;

        // File::getSize is 0 for a file it cannot read, which is what the comparison wants.
        if (stored.getSize() != candidate.getSize())
            return false;

        // The hash only runs once name and size already match, which keeps the full read for
        // likely duplicates.
        return juce::SHA256 (stored) == juce::SHA256 (candidate);
    }

    bool isDuplicateSoundFile (const std::vector<ImportedLibrary>& entries, const juce::File& candidate)
    {
        for (const auto& entry : entries)
        {
            const auto stored = storedpath::toFile (entry.storedFilePath);
            // Entries whose stored path does not convert are skipped. Included entries are
            // compared too, because every entry in the list is checked.
            if (stored != juce::File() && isSameInstrumentFile (stored, candidate))
                return true;
        }

        return false;
    }
}
