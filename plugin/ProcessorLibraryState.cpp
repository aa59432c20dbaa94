#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedLibraries.h"
#include "plugin/LibraryStateFile.h"
#include "plugin/LibraryXml.h"

#include "common/AppFolders.h"
#include "common/DebugLog.h"
#include "common/InterProcessFileLock.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

std::atomic<int> sharedEditorTheme { 0 };

namespace
{
    const juce::String libraryStateRootTag ("BrindleState");

    bool migrateFavoriteIdentifier (juce::String& identifier, int& program)
    {
        return includedlibraries::migrateLegacyIncludedIdentifier (identifier, program,
                                                                    includedlibraries::getIncludedSoundFontFolders());
    }

    bool isIncludedPath (const juce::String& path)
    {
        return BrindleAudioProcessor::isIncludedContentPath (path);
    }

    // library_state.xml files found damaged and still in place (they could not be moved
    // aside): this process never writes them.
    std::mutex refusedFilesMutex;
    std::set<juce::String> refusedFiles;

    void refuseWritesTo (const juce::File& file)
    {
        const std::lock_guard<std::mutex> guard (refusedFilesMutex);
        refusedFiles.insert (file.getFullPathName());
    }

    bool writesRefused (const juce::File& file)
    {
        const std::lock_guard<std::mutex> guard (refusedFilesMutex);
        return refusedFiles.count (file.getFullPathName()) > 0;
    }

    // What library_state.xml held when this process last read or wrote it, shared by every
    // instance: a click or a change on a file no one has changed since parses nothing.
    // Used under the file's lock only.
    struct LibraryStateCache
    {
        std::mutex mutex;
        SettingsFileStamp stamp;
        std::shared_ptr<const librarystate::Content> content;
    };

    LibraryStateCache& libraryStateCache()
    {
        static LibraryStateCache cache;
        return cache;
    }

    std::shared_ptr<const librarystate::Content> cachedLibraryState (const juce::File& file)
    {
        auto& cache = libraryStateCache();
        const std::lock_guard<std::mutex> guard (cache.mutex);
        return cache.stamp.stillHolds (file) ? cache.content : nullptr;
    }

    void rememberLibraryState (const SettingsFileStamp& stamp, std::shared_ptr<const librarystate::Content> content)
    {
        auto& cache = libraryStateCache();
        const std::lock_guard<std::mutex> guard (cache.mutex);
        cache.stamp = stamp;
        cache.content = std::move (content);
    }
}

bool BrindleAudioProcessor::isValidLibraryIndex (int index) const
{
    const juce::ScopedLock sl (libraryLock);
    return index >= 0 && index < static_cast<int> (libraries.size());
}

int BrindleAudioProcessor::findLibraryIndexByStoredPath (const juce::String& path) const
{
    for (size_t i = 0; i < libraries.size(); ++i)
        if (libraries[i].storedFilePath == path)
            return static_cast<int> (i);

    return -1;
}

void BrindleAudioProcessor::pruneFavoritesOfMissingLibraries()
{
    const auto isMissing = [this] (const FavoriteInstrument& favorite)
    {
        return std::none_of (libraries.begin(), libraries.end(), [&favorite] (const ImportedLibrary& library)
        {
            return library.identifier == favorite.libraryIdentifier;
        });
    };

    favorites.erase (std::remove_if (favorites.begin(), favorites.end(), isMissing), favorites.end());
}

juce::File BrindleAudioProcessor::getLibraryStateFile()
{
    return getRoamingMakerFile ("library_state.xml");
}

//==============================================================================
void BrindleAudioProcessor::writeImportedLibraries (juce::ValueTree& root) const
{
    const juce::ScopedLock sl (libraryLock);
    libraryxml::writeImportedLibraries (root, libraries);
}

void BrindleAudioProcessor::writePresetList (juce::ValueTree& libraryNode, const std::vector<PresetInfo>& presets)
{
    libraryxml::writePresetList (libraryNode, presets);
}

void BrindleAudioProcessor::writeFavoriteInstruments (juce::ValueTree& root) const
{
    const juce::ScopedLock sl (libraryLock);
    libraryxml::writeFavoriteInstruments (root, favorites);
}

void BrindleAudioProcessor::readImportedLibraries (const juce::ValueTree& root)
{
    auto list = libraryxml::readImportedLibraries (root, isIncludedPath);
    if (! list.has_value())
        return;

    const juce::ScopedLock sl (libraryLock);
    libraries = std::move (*list);
    pruneFavoritesOfMissingLibraries();
    selectedLibraryIndex = libraryxml::readSelectedLibraryIndex (root, static_cast<int> (libraries.size()));
}

std::vector<PresetInfo> BrindleAudioProcessor::readPresetList (const juce::ValueTree& libraryNode)
{
    return libraryxml::readPresetList (libraryNode);
}

void BrindleAudioProcessor::readFavoriteInstruments (const juce::ValueTree& root)
{
    auto list = libraryxml::readFavoriteInstruments (root, migrateFavoriteIdentifier);
    if (! list.has_value())
        return;

    const juce::ScopedLock sl (libraryLock);
    favorites = std::move (*list);
}

//==============================================================================
bool BrindleAudioProcessor::saveGlobalLibraryState()
{
    return saveLibraryStateChange (librarystate::setEditorTheme (sharedEditorTheme.load()));
}

bool BrindleAudioProcessor::saveLibraryStateChange (const librarystate::Change& change)
{
    // Why a save failed, for the caller's status: another's lock, or this device.
    const auto failed = [this] (bool lockHeldElsewhere)
    {
        const juce::ScopedLock sl (libraryLock);
        librarySaveFoundLockHeld = lockHeldElsewhere;
        return false;
    };

    const auto target = getLibraryStateFile();
    if (target == juce::File())
        return failed (false);

    // Outermost: no in-process lock is held while another process's save is waited for.
    const InterProcessFileLock fileLock (InterProcessFileLock::lockFileFor (target), InterProcessFileLock::settingsTimeoutForThisThreadMs());
    if (! fileLock.isHeld())
    {
        debugLog ("Could not lock " + target.getFullPathName());
        return failed (! fileLock.couldNotOpen());
    }

    auto cached = cachedLibraryState (target);
    if (cached != nullptr && change == nullptr)
    {
        // Nothing changed since this process last read or wrote the file: only an instance
        // that has not adopted that content yet has anything to follow.
        {
            const juce::ScopedLock sl (libraryLock);
            if (adoptedLibraryState == cached)
                return true;
        }
        adoptLibraryState (cached);
        return true;
    }

    SettingsXmlRead read;
    SettingsFileStamp stamp;
    librarystate::Content content;
    if (cached != nullptr)
    {
        content = *cached;
    }
    else
    {
        read = readSettingsXml (target, libraryStateRootTag, true, librarystate::maxFileBytes, &stamp);
        if (read.damaged)
        {
            const auto notice = reportDamagedLibraryState (target, read);
            const juce::ScopedLock sl (libraryLock);
            libraryStateFileNotice = notice;
            if (read.keptAs == juce::File())
                return failed (false);

            // The damaged file is kept aside; this instance's view is what can still be read.
            content.libraries = libraries;
            content.favorites = favorites;
        }
        else
        {
            content = librarystate::fromXml (read.xml.get(), isIncludedPath, migrateFavoriteIdentifier);
        }
    }

    // A damaged file was set aside: the view is written in its place even when there is no
    // change, or the next change would start from an empty file.
    if (change != nullptr || read.damaged)
    {
        if (writesRefused (target))
            return failed (false);

        if (change != nullptr)
            change (content);

        content.editorTheme = content.editorTheme.value_or (sharedEditorTheme.load());
        if (! writeSettingsBytes (target, librarystate::toXmlText (content, *content.editorTheme), &stamp))
        {
            // The file stays as it was, and so does the view: the caller undoes its own change.
            debugLog ("Could not save " + target.getFullPathName());
            return failed (false);
        }
    }

    // Still under the file lock, so that an older content is never adopted after a newer one.
    auto adopted = std::make_shared<const librarystate::Content> (std::move (content));
    if (read.xml != nullptr || change != nullptr || read.damaged)
        rememberLibraryState (stamp, adopted);
    adoptLibraryState (adopted);
    return true;
}

bool BrindleAudioProcessor::followLibraryStateFile()
{
    return saveLibraryStateChange (nullptr);
}

void BrindleAudioProcessor::adoptLibraryState (const std::shared_ptr<const librarystate::Content>& adoptedContent)
{
    const auto& content = *adoptedContent;
    const juce::ScopedLock sl (libraryLock);
    adoptedLibraryState = adoptedContent;

    const auto selected = selectedLibraryIndex >= 0 && selectedLibraryIndex < static_cast<int> (libraries.size())
                              ? libraries[static_cast<size_t> (selectedLibraryIndex)].identifier
                              : juce::String();

    std::unordered_map<juce::String, const ImportedLibrary*, librarystate::IdentifierHash> inFile;
    inFile.reserve (content.libraries.size());
    for (const auto& entry : content.libraries)
        if (! entry.isIncludedContent)
            inFile.emplace (entry.identifier, &entry);

    // The view keeps its order, so indices move as little as possible: included entries
    // stay this instance's own (rebuilt from the included folders and the hidden list);
    // imported ones take the file's form, or go when the file no longer holds them. An
    // entry the file never held is this instance's own and not saved yet (an import whose
    // save is still to come or failed, or one restored from a project) and stays. Entries
    // other instances added follow at the end.
    std::vector<ImportedLibrary> adopted;
    adopted.reserve (libraries.size() + inFile.size());
    std::unordered_set<juce::String, librarystate::IdentifierHash> kept;
    kept.reserve (libraries.size() + inFile.size());
    for (const auto& own : libraries)
    {
        const auto found = inFile.find (own.identifier);
        if (own.isIncludedContent || (found == inFile.end() && librariesSeenInFile.count (own.identifier) == 0))
        {
            adopted.push_back (own);
        }
        else if (found != inFile.end() && kept.insert (own.identifier).second)
        {
            adopted.push_back (*found->second);
            if (adopted.back().presets.empty())
                adopted.back().presets = own.presets;   // scanned here, not saved yet
        }
    }

    for (const auto& entry : content.libraries)
        if (! entry.isIncludedContent && kept.insert (entry.identifier).second)
            adopted.push_back (entry);

    for (const auto& item : inFile)
        librariesSeenInFile.insert (item.first);

    libraries = std::move (adopted);
    favorites = content.favorites;
    pruneFavoritesOfMissingLibraries();

    selectedLibraryIndex = -1;
    for (size_t i = 0; selected.isNotEmpty() && i < libraries.size(); ++i)
    {
        if (libraries[i].identifier == selected)
        {
            selectedLibraryIndex = static_cast<int> (i);
            break;
        }
    }
}

juce::String BrindleAudioProcessor::reportDamagedLibraryState (const juce::File& file, const SettingsXmlRead& read)
{
    if (read.keptAs == juce::File())
        refuseWritesTo (file);

    const auto message = unreadSettingsMessage (file, read);
    showSettingsNotice (message);
    return message;
}

bool BrindleAudioProcessor::loadGlobalLibraryState()
{
    ScopedTimer timer ("loadGlobalLibraryState");

    auto file = getLibraryStateFile();
    if (! file.existsAsFile())
    {
        for (const auto& folder : getAppDataCandidateFolders (makerFolderName))
        {
            const auto candidate = folder.getChildFile ("library_state.xml");
            if (candidate.existsAsFile())
            {
                file = candidate;
                break;
            }
        }
    }

    if (! file.existsAsFile())
        return true;

    // Every writer replaces the file whole, so it is read without the lock: a process that
    // holds it (a frozen host) or a lock file that cannot be made never hides the library.
    // Only a damaged file is read again under the lock, to be set aside: a file another
    // process has just rewritten must never be taken for it.
    auto read = readSettingsXml (file, libraryStateRootTag, false, librarystate::maxFileBytes);
    if (read.damaged)
    {
        const InterProcessFileLock fileLock (InterProcessFileLock::lockFileFor (file),
                                             InterProcessFileLock::settingsTimeoutForThisThreadMs());
        if (fileLock.isHeld())
            read = readSettingsXml (file, libraryStateRootTag, true, librarystate::maxFileBytes);
        else
            debugLog ("Could not lock " + file.getFullPathName());
    }

    if (read.damaged)
    {
        reportDamagedLibraryState (file, read);
        return false;
    }

    if (read.xml == nullptr)
        return false;

    const auto tree = juce::ValueTree::fromXml (*read.xml);
    if (tree.hasProperty ("editorTheme"))
        sharedEditorTheme = static_cast<int> (tree.getProperty ("editorTheme"));

    readImportedLibraries (tree);
    readFavoriteInstruments (tree);

    const juce::ScopedLock sl (libraryLock);
    selectedLibraryIndex = -1;
    for (const auto& entry : libraries)
        librariesSeenInFile.insert (entry.identifier);
    return true;
}
