#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/RemovalPolicy.h"
#include "plugin/storage/SettingsFolderId.h"
#include "plugin/storage/SettingsFolderNames.h"
#include "plugin/LibraryXml.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace removalpolicy;
using namespace settingsid;
using ownerrecords::recordOwner;

using RemovalPolicy = TempAppDataTest;

// The original learns of a copy of its settings folder only from the name the copy left in
// the storage folder: its removal keeps an import folder while the copy lists something in
// it, or may (its list cannot be read, too many copies to read), and only then.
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

    const auto names = storage.getChildFile (".settings-folders");
    const auto writeNames = [&] (int count, const std::function<juce::File (int)>& placeOf)
    {
        if (! names.createDirectory().wasOk())
            return false;
        for (int i = 0; i < count; ++i)
            if (! names.getChildFile ("n" + juce::String (i) + ".txt").replaceWithText (own + "\n" + placeOf (i).getFullPathName()))
                return false;
        return true;
    };
    const auto makeCopyAt = [&] (const juce::String& path)
    {
        const auto place = appData.root().getChildFile (path);
        EXPECT_TRUE (place.createDirectory().wasOk() && place.getChildFile ("settings_id.txt").replaceWithText (own));
        return place;
    };

    struct Case { const char* what; std::function<bool()> prepare; bool mayGo; };
    const Case cases[] {
        { "no copy", [] { return true; }, true },
        { "a copy lists it", [&] { return nameCopy (own) && copyLists ({ entry }); }, false },
        { "the copy removed it", [&] { return copyLists ({}); }, true },
        { "the copy's list is damaged", [&] { return copy.getChildFile ("library_state.xml").replaceWithText ("<BrindleState"); }, false },
        { "the copy was moved away", [&] { return copyLists ({ entry }) && copy.getChildFile ("settings_id.txt").deleteFile(); }, true },
        { "another settings folder there now", [&] { return copy.getChildFile ("settings_id.txt").replaceWithText (juce::String::repeatedString ("7", 32)); }, true },
        // Names whose places hold no settings folder with this identifier are stale: they
        // go as they are met, and hold nothing for ever however many there are.
        { "stale names past the bound", [&] { return copyLists ({ entry }) && copy.getChildFile ("settings_id.txt").deleteFile()
                                                      && writeNames (1500, [&] (int i) { return appData.root().getChildFile ("gone/" + juce::String (i)); }); },
          true },
        // Live names past the bound are an attack, or more copies than can be read: kept.
        { "too many copies to read", [&] { return nameCopy (own) && copyLists ({})
                                                  && writeNames (1001, [&] (int i) { return makeCopyAt ("copies/" + juce::String (i)); }); },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.prepare());
        // Stale names past the time bound go at the next removal (slow file systems).
        const auto stale = juce::String (c.what) == "stale names past the bound";
        for (int i = 0; stale && i < 30 && decideRemoval (folder, own, {}) != Verdict::remove; ++i) {}
        EXPECT_EQ (decideRemoval (folder, own, {}) == Verdict::remove, c.mayGo);
        if (stale)
        {
            EXPECT_EQ (names.getNumberOfChildFiles (juce::File::findFiles), 0);
        }
    }
}

// What was found, and the verdict for a user's removal and for a storage clean-up: files go
// only when they are this settings folder's own (or a copy's of it, or unrecorded in a
// storage folder of its own that no one else uses) and no copy lists them; a clean-up takes
// only a marked, unlisted folder whose import is dead and old enough, and never one another
// settings folder or a copy is to finish.
TEST (RemovalPolicyTable, VerdictsForWhatWasFound)
{
    using ownerrecords::Owner;
    const auto removal = Purpose::removal, cleanUp = Purpose::cleanUp;
    const auto keep = Verdict::keepAndSay, quiet = Verdict::keepSilently, remove = Verdict::remove;

    // Facts a clean-up needs to go on: marked, unlisted, dead, old.
    const auto abandoned = [] (Findings f) { f.marked = true; f.markerOldEnough = true; return f; };
    const auto with = [] (Owner owner, Answer copies, auto&& change) { Findings f; f.owner = owner; f.listedByACopy = copies; change (f); return f; };
    const auto nothing = [] (Findings&) {};

    struct Case { const char* what; Purpose purpose; Findings found; Verdict expected; };
    const Case cases[] {
        { "own", removal, with (Owner::thisSettingsFolder, Answer::no, nothing), remove },
        { "own, a copy lists it", removal, with (Owner::thisSettingsFolder, Answer::yes, nothing), keep },
        { "own, a copy's list unknown", removal, with (Owner::thisSettingsFolder, Answer::unknown, nothing), keep },
        { "a copy's", removal, with (Owner::copyOfThis, Answer::no, nothing), remove },
        { "a copy's, lists it", removal, with (Owner::copyOfThis, Answer::yes, nothing), keep },
        { "a copy's at a place not followed", removal, with (Owner::copyOfThis, Answer::no, [] (Findings& f) { f.ownerPlaceUnknown = true; }), keep },
        { "another's", removal, with (Owner::otherSettingsFolder, Answer::no, nothing), keep },
        { "unrecorded elsewhere", removal, with (Owner::notRecorded, Answer::no, nothing), keep },
        { "unrecorded in an own folder", removal, with (Owner::notRecorded, Answer::no, [] (Findings& f) { f.inOwnStorageFolder = true; }), remove },
        { "unrecorded in an own folder another uses", removal,
          with (Owner::notRecorded, Answer::no, [] (Findings& f) { f.inOwnStorageFolder = true; f.storageUsedByAnother = Answer::yes; }), keep },
        { "unrecorded in an own folder another may use", removal,
          with (Owner::notRecorded, Answer::no, [] (Findings& f) { f.inOwnStorageFolder = true; f.storageUsedByAnother = Answer::unknown; }), keep },

        { "clean-up: abandoned own", cleanUp, abandoned (with (Owner::thisSettingsFolder, Answer::no, nothing)), remove },
        { "clean-up: abandoned unrecorded", cleanUp, abandoned (with (Owner::notRecorded, Answer::no, nothing)), remove },
        { "clean-up: a copy lists it", cleanUp, abandoned (with (Owner::thisSettingsFolder, Answer::yes, nothing)), keep },
        { "clean-up: a copy's list unknown", cleanUp, abandoned (with (Owner::thisSettingsFolder, Answer::unknown, nothing)), keep },
        { "clean-up: not marked", cleanUp, with (Owner::thisSettingsFolder, Answer::no, [] (Findings& f) { f.markerOldEnough = true; }), quiet },
        { "clean-up: listed here", cleanUp, abandoned (with (Owner::thisSettingsFolder, Answer::no, [] (Findings& f) { f.listedHere = true; })), quiet },
        { "clean-up: import alive", cleanUp, abandoned (with (Owner::thisSettingsFolder, Answer::no, [] (Findings& f) { f.importAlive = true; })), quiet },
        { "clean-up: too young", cleanUp, with (Owner::thisSettingsFolder, Answer::no, [] (Findings& f) { f.marked = true; }), quiet },
        { "clean-up: another's", cleanUp, abandoned (with (Owner::otherSettingsFolder, Answer::no, nothing)), quiet },
        { "clean-up: a copy's", cleanUp, abandoned (with (Owner::copyOfThis, Answer::no, nothing)), quiet },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decide (c.purpose, c.found), c.expected) << c.what;
}

// Records in a storage folder are written by anyone who may write it. A removal reads each
// distinct place once, follows only local absolute places, spends a bounded time and
// number of bytes on others' lists, and keeps the files (saying so) past the bound.
TEST_F (RemovalPolicy, HostileRecordsCostBoundedWorkAndAreNeverFollowedOffTheMachine)
{
    const auto own = readSettingsFolderId (true);
    ASSERT_EQ (own.length(), 32);
    const auto storage = appData.root().getChildFile ("storage");
    const auto folder = storage.getChildFile (juce::String::repeatedString ("a", 32) + "_Piano");
    ASSERT_TRUE (folder.createDirectory().wasOk() && folder.getChildFile ("Piano.sf2").create().wasOk() && recordOwner (folder, own));
    const auto names = storage.getChildFile (".settings-folders");

    // A settings folder with this identifier and a 4 MB list naming nothing of the folder's.
    const auto makeCopy = [&] (const juce::String& path)
    {
        const auto place = appData.root().getChildFile (path);
        std::vector<ImportedLibrary> entries (1);
        entries[0].identifier = juce::String::repeatedString ("b", 32);
        entries[0].displayName = "Other";
        entries[0].storedFilePath = appData.root().getChildFile ("elsewhere/Other.sf2").getFullPathName();
        for (int i = 0; i < 40000; ++i)
            entries[0].presets.push_back ({ i % 128, i / 128, i, "Preset with a name of some length " + juce::String (i) });
        juce::ValueTree root ("BrindleState");
        libraryxml::writeImportedLibraries (root, entries);
        EXPECT_TRUE (place.createDirectory().wasOk() && place.getChildFile ("settings_id.txt").replaceWithText (own)
                     && root.createXml()->writeTo (place.getChildFile ("library_state.xml")));
        EXPECT_GT (place.getChildFile ("library_state.xml").getSize(), 4 * 1024 * 1024);
        return place;
    };
    const auto writeName = [&] (const juce::String& name, const juce::String& place)
    {
        return names.createDirectory().wasOk() && names.getChildFile (name + ".txt").replaceWithText (own + "\n" + place);
    };
    const auto cpuSeconds = [] { return static_cast<double> (std::clock()) / CLOCKS_PER_SEC; };

    // 1,500 names of one place cost what one does: its list is read once. (Measured in CPU
    // time against one name, so that a loaded machine or a sanitizer's build scales both.)
    const auto copy = makeCopy ("copy");
    const auto timedRemoval = [&]
    {
        const auto before = cpuSeconds();
        EXPECT_EQ (decideRemoval (folder, own, {}), Verdict::remove);
        return cpuSeconds() - before;
    };
    ASSERT_TRUE (writeName ("same", copy.getFullPathName()));
    const auto oneName = timedRemoval();
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE (writeName ("same" + juce::String (i), copy.getFullPathName()));
    EXPECT_LT (timedRemoval(), 3 * oneName + 0.25);

    // Many places with large lists: past the bound of bytes, the files stay.
    ASSERT_TRUE (names.deleteRecursively());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (writeName ("big" + juce::String (i), makeCopy ("copies/" + juce::String (i)).getFullPathName()));
    EXPECT_EQ (decideRemoval (folder, own, {}), Verdict::keepAndSay);

    // A network place is never followed, from a name or from the owner file: the files stay.
   #if JUCE_WINDOWS
    const juce::String network ("\\\\host\\share\\Oskelund");
   #else
    const juce::String network ("//host/share/Oskelund");
   #endif
    ASSERT_TRUE (names.deleteRecursively());
    ASSERT_TRUE (writeName ("network", network));
    EXPECT_EQ (decideRemoval (folder, own, {}), Verdict::keepAndSay);
    ASSERT_TRUE (names.deleteRecursively());
    ASSERT_TRUE (folder.getChildFile (ownerrecords::ownerFileName).replaceWithText (own + "\n" + network));
    EXPECT_EQ (ownerrecords::ownerOf (folder, own).owner, ownerrecords::Owner::copyOfThis);
    EXPECT_EQ (decideRemoval (folder, own, {}), Verdict::keepAndSay);
}
