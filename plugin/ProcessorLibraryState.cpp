#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedLibraries.h"
#include "plugin/LibraryXml.h"

#include "common/AppFolders.h"
#include "common/DebugLog.h"
#include "common/SettingsFileWriter.h"

#include <algorithm>
#include <mutex>

std::atomic<int> sharedEditorTheme { 0 };

namespace
{
    // Builds and writes library_state.xml as one step across every instance and thread,
    // so an older snapshot can never replace a newer one.
    std::mutex& libraryStateFileMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    const juce::Identifier editorThemeId ("editorTheme");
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
    auto list = libraryxml::readFavoriteInstruments (root, [] (juce::String& identifier, int& program)
    {
        return includedlibraries::migrateLegacyIncludedIdentifier (identifier, program,
                                                                    includedlibraries::getIncludedSoundFontFolders());
    });
    if (! list.has_value())
        return;

    const juce::ScopedLock sl (libraryLock);
    favorites = std::move (*list);
}

//==============================================================================
void BrindleAudioProcessor::saveGlobalLibraryState()
{
    const std::lock_guard<std::mutex> fileGuard (libraryStateFileMutex());

    juce::ValueTree state ("BrindleState");
    state.setProperty (editorThemeId, sharedEditorTheme.load(), nullptr);
    writeImportedLibraries (state);
    writeFavoriteInstruments (state);

    const auto target = getLibraryStateFile();
    if (target == juce::File())
        return;

    const auto xml = state.createXml();
    if (xml == nullptr)
        return;

    // The writer replaces the file only with a completely written one; a failed save
    // keeps the previous file and, like every save here, reports nothing.
    writeSettingsText (target, xml->toString());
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
