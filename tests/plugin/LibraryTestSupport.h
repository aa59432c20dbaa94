#pragma once

#include "LoadingTestSupport.h"

#include "plugin/BrindleAudioProcessor.h"
#include "plugin/LibraryXml.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Helpers for the library tests: library entries, import folders and what library_state.xml
    holds. Seeding library_state.xml and waiting for the restore thread are in loadingtest. */
namespace librarytest
{
    inline const juce::String hexA = "0123456789abcdef0123456789abcdef";
    inline const juce::String hexB = "fedcba9876543210fedcba9876543210";
    inline const juce::String hexC = "00112233445566778899aabbccddeeff";

    inline juce::File makeFile (const juce::File& file, const juce::String& content = "data")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }

    inline ImportedLibrary importedEntry (const juce::String& identifier, const juce::File& stored,
                                          const juce::String& displayName = {})
    {
        ImportedLibrary entry;
        entry.identifier = identifier;
        entry.displayName = displayName.isNotEmpty() ? displayName : stored.getFileNameWithoutExtension();
        entry.storedFilePath = stored.getFullPathName();
        entry.isIncludedContent = false;
        entry.presets.push_back ({ 0, 0, 0, "Preset" });
        return entry;
    }

    /** The library list as library_state.xml holds it now. */
    inline std::vector<ImportedLibrary> savedLibraries()
    {
        const auto xml = juce::XmlDocument::parse (BrindleAudioProcessor::getLibraryStateFile());
        if (xml == nullptr)
            return {};
        auto list = libraryxml::readImportedLibraries (juce::ValueTree::fromXml (*xml), [] (const juce::String&) { return false; });
        return list.has_value() ? *list : std::vector<ImportedLibrary> {};
    }

    inline std::vector<FavoriteInstrument> savedFavorites()
    {
        const auto xml = juce::XmlDocument::parse (BrindleAudioProcessor::getLibraryStateFile());
        if (xml == nullptr)
            return {};
        auto list = libraryxml::readFavoriteInstruments (juce::ValueTree::fromXml (*xml), [] (juce::String&, int&) { return false; });
        return list.has_value() ? *list : std::vector<FavoriteInstrument> {};
    }

    inline juce::String identifiersOf (const std::vector<ImportedLibrary>& libraries)
    {
        juce::StringArray ids;
        for (const auto& l : libraries)
            ids.add (l.identifier);
        return ids.joinIntoString (",");
    }

    /** Makes sound_presets.xml impossible to replace (a folder stands in its place). */
    // The storage clean-up, and the deletions it finishes, run on a thread of their own.
    // A limit far above normal.
    inline bool waitForStorageCleaning (BrindleAudioProcessor& processor)
    {
        for (int i = 0; i < 6000 && processor.isCleaningStorage(); ++i)
            juce::Thread::sleep (10);
        return ! processor.isCleaningStorage();
    }

    inline void blockSoundPresetsFile (const juce::File& makerFolder)
    {
        const auto file = makerFolder.getChildFile ("sound_presets.xml");
        file.deleteFile();
        file.getChildFile ("blocker").createDirectory();
    }

    inline void unblockSoundPresetsFile (const juce::File& makerFolder)
    {
        makerFolder.getChildFile ("sound_presets.xml").deleteRecursively();
    }
}
