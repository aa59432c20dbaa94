#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/RemovalPolicy.h"
#include "plugin/storage/SettingsFolderId.h"
#include "plugin/storage/SettingsFolderNames.h"
#include "plugin/LibraryXml.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace removalpolicy;
using namespace settingsid;
using ownerrecords::recordOwner;

using RemovalPolicy = TempAppDataTest;

// The original learns of a copy of its settings folder only from the name the copy left in
// the storage folder: its removal keeps an import folder while the copy lists something in
// it, or may (its list cannot be read, too many names to read), and only then.
TEST_F (RemovalPolicy, ARemovalKeepsWhatACopyNamedInTheStorageFolderLists)
{
    const auto own = readSettingsFolderId (true);
    ASSERT_EQ (own.length(), 32);
    const auto storage = appData.root().getChildFile ("storage");
    const auto folder = storage.getChildFile (juce::String::repeatedString ("a", 32) + "_Piano");
    const auto stored = folder.getChildFile ("Piano.sf2");
    ASSERT_TRUE (folder.createDirectory().wasOk() && stored.create().wasOk() && recordOwner (folder, own));
    const auto roaming = appData.roaming(), copyRoaming = appData.root().getChildFile ("copy");
    const auto copy = copyRoaming.getChildFile (appData.makerFolder().getFileName());

    // What the copy writes as it starts.
    const auto nameCopy = [&] (const juce::String& id)
    {
        appData.redirect (copyRoaming, appData.common());
        const bool named = copy.createDirectory().wasOk() && getSettingsIdFile().replaceWithText (id) && settingsfoldernames::nameThisSettingsFolder (storage, id) == settingsfoldernames::Naming::named;
        appData.redirect (roaming, appData.common());
        return named;
    };
    const auto copyLists = [&] (const std::vector<ImportedLibrary>& entries)
    {
        juce::ValueTree root ("BrindleState");
        libraryxml::writeImportedLibraries (root, entries);
        return root.createXml()->writeTo (copy.getChildFile ("library_state.xml"));
    };
    ImportedLibrary entry;
    entry.identifier = juce::String::repeatedString ("b", 32);
    entry.displayName = "Piano";
    entry.storedFilePath = stored.getFullPathName();
    entry.presets.push_back ({ 0, 0, 0, "Preset" });

    struct Case { const char* what; std::function<bool()> prepare; bool mayGo; };
    const Case cases[] {
        { "no copy", [] { return true; }, true },
        { "a copy lists it", [&] { return nameCopy (own) && copyLists ({ entry }); }, false },
        { "the copy removed it", [&] { return copyLists ({}); }, true },
        { "the copy's list is damaged", [&] { return copy.getChildFile ("library_state.xml").replaceWithText ("<BrindleState"); }, false },
        { "the copy was moved away", [&] { return copyLists ({ entry }) && copy.getChildFile ("settings_id.txt").deleteFile(); }, true },
        { "another settings folder there now", [&] { return copy.getChildFile ("settings_id.txt").replaceWithText (juce::String::repeatedString ("7", 32)); }, true },
        { "too many names to read", [&] { return nameCopy (own) && copyLists ({})
                                                  && [&] { for (int i = 0; i < 1001; ++i)
                                                               if (! storage.getChildFile (".settings-folders/" + juce::String (i) + ".txt").replaceWithText (own + "\n/x" + juce::String (i)))
                                                                   return false;
                                                           return true; }(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.prepare());
        EXPECT_EQ (decideRemoval (folder, own, {}) == Verdict::remove, c.mayGo);
    }

   #if ! JUCE_WINDOWS
    // A link in the names' place is never written through.
    const auto names = storage.getChildFile (".settings-folders"), elsewhere = appData.root().getChildFile ("elsewhere");
    ASSERT_TRUE (names.deleteRecursively() && elsewhere.createDirectory().wasOk() && elsewhere.createSymbolicLink (names, true));
    EXPECT_EQ (settingsfoldernames::nameThisSettingsFolder (storage, own), settingsfoldernames::Naming::failed);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
   #endif
}
