/*
 * Stores, reads and applies the default library: a file holding one library identifier that new
 * instances load. The file is written, deleted or migrated only under an inter-process lock on it,
 * because several instances may share it; the library list is read under libraryLock.
 * setDefaultLibrary clears the file for an out-of-range index and writes the chosen identifier
 * otherwise. applyDefaultLibraryAtStartup selects and loads the library whose identifier matches
 * the file's.
 */
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/DefaultLibrary.h"
#include "plugin/IncludedLibraries.h"

#include "common/InterProcessFileLock.h"

void BrindleAudioProcessor::setDefaultLibrary (int index)
{
    juce::String identifier, displayName;
    {
        const juce::ScopedLock sl (libraryLock);
        // An out-of-range index, -1 included, leaves identifier empty, which asks for the default
        // to be cleared below.
        if (index >= 0 && index < static_cast<int> (libraries.size()))
        {
            identifier = libraries[static_cast<size_t> (index)].identifier;
            displayName = libraries[static_cast<size_t> (index)].displayName;
        }
    }

    const auto file = defaultlibrary::getDefaultLibraryFile();
    // The lock waits at most this thread's settings timeout. When the file location is
    // juce::File(), the held check below is skipped.
    const InterProcessFileLock fileLock (InterProcessFileLock::lockFileFor (file), InterProcessFileLock::settingsTimeoutForThisThreadMs());

    if (file != juce::File() && ! fileLock.isHeld())
    {
        // Picks "clear" or "save" by the request, so the message names what was asked for.
        const juce::String what (identifier.isEmpty() ? "clear" : "save");
        setStatusMessage (fileLock.couldNotOpen()
                              ? "Could not " + what + " the default library on this device."
                              : "Could not " + what + " the default library: it is in use by another instance or program; try again.");
    }
    else if (identifier.isEmpty())
    {
        // deleteFile is true when nothing is there; an unknown folder holds no default.
        const bool cleared = file == juce::File() || file.deleteFile();
        setStatusMessage (cleared ? "New instances start with no library loaded."
                                  : "Could not clear the default library on this device.");
    }
    else
    {
        setStatusMessage (defaultlibrary::writeIdentifier (file, identifier)
                              ? "New instances will load " + displayName + "."
                              : "Could not save the default library on this device.");
    }

    // Listeners are told in every branch, whether it succeeded or not.
    notifyStateChanged();
}

juce::String BrindleAudioProcessor::readDefaultLibraryIdentifier() const
{
    return defaultlibrary::readIdentifier (defaultlibrary::getDefaultLibraryFile());
}

void BrindleAudioProcessor::applyDefaultLibraryAtStartup()
{
    const auto file = defaultlibrary::getDefaultLibraryFile();
    // With no file there is no default, and startup leaves the selection unchanged.
    if (! file.existsAsFile())
        return;

    juce::String identifier;
    {
        // The legacy identifier is rewritten only if the file still holds it: another
        // instance may have chosen another default meanwhile.
        const InterProcessFileLock fileLock (InterProcessFileLock::lockFileFor (file), InterProcessFileLock::settingsTimeoutForThisThreadMs());
        // Read even when the lock was not obtained; only the rewrite needs the lock.
        identifier = defaultlibrary::readIdentifier (file);

        // Exists only to satisfy the migration's signature; a default names a library, not a
        // program.
        int unusedProgram = 0;
        if (fileLock.isHeld()
            && includedlibraries::migrateLegacyIncludedIdentifier (identifier, unusedProgram,
                                                                   includedlibraries::getIncludedSoundFontFolders()))
            defaultlibrary::writeIdentifier (file, identifier);
    }

    if (identifier.isEmpty())
        return;

    int index = -1;
    {
        const juce::ScopedLock sl (libraryLock);
        // The first library with an equal identifier wins.
        for (size_t i = 0; i < libraries.size(); ++i)
        {
            if (libraries[i].identifier == identifier)
            {
                index = static_cast<int> (i);
                break;
            }
        }

        if (index < 0)
            return;

        // Selection and flag are set under libraryLock; the load itself runs after the lock is
        // released.
        selectedLibraryIndex = index;
        defaultLibraryAppliedAtStartup = true;
    }

    loadImportedLibrary (index);
}
