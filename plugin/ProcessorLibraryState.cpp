#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedLibraries.h"
#include "plugin/LibraryXml.h"

#include "common/AppFolders.h"
#include "common/DebugLog.h"
#include "common/SettingsFileWriter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

std::atomic<int> sharedEditorTheme { 0 };

namespace
{
    // Merges and writes library_state.xml as one step across every instance and thread;
    // also guards the removal records below and each instance's last written snapshot.
    // Nothing but the log's lock is taken while it is held.
    std::mutex& libraryStateFileMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    // What any instance in this process removed, for the life of the process, per
    // library_state.xml: a save never brings such an entry back from the file or from
    // another instance's memory.
    struct LibraryRemovals
    {
        std::set<juce::String> libraries;    // identifiers
        std::set<juce::String> favorites;    // favoriteKey
    };

    LibraryRemovals& removals()
    {
        static std::map<juce::String, LibraryRemovals> perFile;
        return perFile[BrindleAudioProcessor::getLibraryStateFile().getFullPathName()];
    }

    juce::String favoriteKey (const FavoriteInstrument& f)
    {
        return f.libraryIdentifier + "|" + juce::String (f.bank) + "|" + juce::String (f.program);
    }

    bool migrateFavoriteIdentifier (juce::String& identifier, int& program)
    {
        return includedlibraries::migrateLegacyIncludedIdentifier (identifier, program,
                                                                    includedlibraries::getIncludedSoundFontFolders());
    }

    // This instance's lists, less what was removed, followed by what the file holds that
    // this instance neither holds nor removed: imports and favourites added by other
    // instances survive this save. Included entries come only from this instance: they are
    // rebuilt from the included folders and the hidden list. Caller holds the file mutex.
    void mergeWithFile (std::vector<ImportedLibrary>& libraries, std::vector<FavoriteInstrument>& favorites,
                        const juce::File& file)
    {
        const auto& removed = removals();

        libraries.erase (std::remove_if (libraries.begin(), libraries.end(), [&removed] (const ImportedLibrary& l)
                         {
                             return removed.libraries.count (l.identifier) > 0;
                         }),
                         libraries.end());

        std::set<juce::String> heldLibraries, heldFavorites;
        for (const auto& l : libraries)
            heldLibraries.insert (l.identifier);
        for (const auto& f : favorites)
            heldFavorites.insert (favoriteKey (f));

        if (file.existsAsFile())
        {
            if (const auto xml = juce::XmlDocument::parse (file))
            {
                const auto tree = juce::ValueTree::fromXml (*xml);

                const auto fileLibraries = libraryxml::readImportedLibraries (tree, [] (const juce::String& path)
                {
                    return BrindleAudioProcessor::isIncludedContentPath (path);
                });
                for (const auto& l : fileLibraries.value_or (std::vector<ImportedLibrary>()))
                {
                    if (! l.isIncludedContent && heldLibraries.count (l.identifier) == 0
                        && removed.libraries.count (l.identifier) == 0)
                    {
                        heldLibraries.insert (l.identifier);
                        libraries.push_back (l);
                    }
                }

                const auto fileFavorites = libraryxml::readFavoriteInstruments (tree, migrateFavoriteIdentifier);
                for (const auto& f : fileFavorites.value_or (std::vector<FavoriteInstrument>()))
                {
                    const auto key = favoriteKey (f);
                    if (heldFavorites.count (key) == 0 && removed.favorites.count (key) == 0)
                    {
                        heldFavorites.insert (key);
                        favorites.push_back (f);
                    }
                }
            }
        }

        favorites.erase (std::remove_if (favorites.begin(), favorites.end(), [&] (const FavoriteInstrument& f)
                         {
                             return removed.favorites.count (favoriteKey (f)) > 0
                                 || heldLibraries.count (f.libraryIdentifier) == 0;
                         }),
                         favorites.end());
    }

    const juce::Identifier editorThemeId ("editorTheme");
}

void BrindleAudioProcessor::recordLibraryRemoved (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> fileGuard (libraryStateFileMutex());
    removals().libraries.insert (identifier);
}

void BrindleAudioProcessor::recordFavoriteChanged (const FavoriteInstrument& favorite, bool added)
{
    const std::lock_guard<std::mutex> fileGuard (libraryStateFileMutex());
    if (added)
        removals().favorites.erase (favoriteKey (favorite));
    else
        removals().favorites.insert (favoriteKey (favorite));
}

std::mutex& BrindleAudioProcessor::getLibraryStateFileLock()
{
    return libraryStateFileMutex();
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
    auto list = libraryxml::readImportedLibraries (root, [] (const juce::String& path) { return isIncludedContentPath (path); });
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
    // The snapshot is taken under libraryLock alone and merged and written under the file
    // lock alone: the two are never nested here, so a caller that holds libraryLock
    // cannot deadlock against another thread's save (the hydration thread saves too).
    std::vector<ImportedLibrary> libraryList;
    std::vector<FavoriteInstrument> favoriteList;
    juce::uint64 snapshot = 0;
    {
        const juce::ScopedLock sl (libraryLock);
        libraryList = libraries;
        favoriteList = favorites;
        snapshot = ++libraryStateSnapshots;
    }

    const std::lock_guard<std::mutex> fileGuard (libraryStateFileMutex());

    // A newer snapshot of this instance was written already and holds everything this
    // one does: writing this one now would leave an older snapshot last.
    if (snapshot < lastWrittenLibraryStateSnapshot)
        return true;

    const auto target = getLibraryStateFile();
    if (target == juce::File())
        return false;

    mergeWithFile (libraryList, favoriteList, target);

    juce::ValueTree state ("BrindleState");
    state.setProperty (editorThemeId, sharedEditorTheme.load(), nullptr);
    libraryxml::writeImportedLibraries (state, libraryList);
    libraryxml::writeFavoriteInstruments (state, favoriteList);

    const auto xml = state.createXml();
    if (xml == nullptr)
        return false;

    // The writer replaces the file only with a completely written one; a failed save
    // keeps the previous file.
    if (writeSettingsText (target, xml->toString()))
    {
        lastWrittenLibraryStateSnapshot = snapshot;
        return true;
    }

    debugLog ("Could not save " + target.getFullPathName());
    return false;
}

void BrindleAudioProcessor::loadGlobalLibraryState()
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
        return;

    const auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    if (tree.hasProperty (editorThemeId))
        sharedEditorTheme = static_cast<int> (tree.getProperty (editorThemeId));

    readImportedLibraries (tree);
    readFavoriteInstruments (tree);

    const juce::ScopedLock sl (libraryLock);
    selectedLibraryIndex = -1;
}
