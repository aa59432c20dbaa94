/*
 * Tests the import staging helpers and the import completion steps. Most cases pass stub
 * collectors and scanners, so staging is exercised without reading real sound files. stageImport
 * checks the file type, creates the storage folder and a fresh import folder, and copies the
 * required files under their common base folder. It then scans the stored copy, and on failure it
 * removes the import folder. Further tests cover folder naming, duplicate detection, the
 * storage-folder rule, and how completeImport orders loading, status and saving.
 */
#include "plugin/LibraryImport.h"

#include "engine/SoundFontEngine.h"

#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace libraryimport;

namespace
{
    // Creates missing parent folders first, because replaceWithText does not.
    juce::File makeFile (const juce::File& file, const juce::String& content = "data")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }

    // Counts files and folders directly inside, hidden ones excepted. The failure tests use it to
    // show no import folder was left behind.
    int countChildren (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
    }

    // A collector that reports the given files (or fails with a text) without reading the source.
    RequiredFilesCollector collectorOf (std::vector<juce::File> files)
    {
        // The captured list is reported as full path names. This lets a test name the source,
        // missing files or unrelated files as "required".
        return [files] (const juce::File&, std::vector<juce::String>& out, juce::String&)
        {
            out.clear();
            for (const auto& f : files)
                out.push_back (f.getFullPathName());
            return true;
        };
    }

    // On success the stub always reports the single preset "Only". On failure it reports the given
    // error text as its own.
    PresetScanner scannerGiving (bool ok, juce::String error = {})
    {
        return [ok, error] (const juce::File&, std::vector<PresetInfo>& out, juce::String& e)
        {
            out.clear();
            if (! ok)
            {
                e = error;
                return false;
            }
            out.push_back ({ 0, 0, 0, "Only" });
            return true;
        };
    }

    // Both folders sit inside the temporary app-data root, so every file a test writes is inside
    // it.
    class LibraryImportTest : public TempAppDataTest
    {
    protected:
        juce::File sources = appData.root().getChildFile ("sources");
        juce::File storage = appData.root().getChildFile ("storage");
    };
}

TEST (LibraryImport, NormalisesRelativePaths)
{
    // Backslashes become slashes, and leading "./" segments are stripped however many there are.
    // "../" and inner "./" segments are kept as they are.
    EXPECT_EQ (normaliseRelativePath ("a\\b\\c.wav"), "a/b/c.wav");
    EXPECT_EQ (normaliseRelativePath ("./././x.wav"), "x.wav");
    EXPECT_EQ (normaliseRelativePath (".\\.\\x.wav"), "x.wav");
    EXPECT_EQ (normaliseRelativePath ("../x.wav"), "../x.wav");
    EXPECT_EQ (normaliseRelativePath ("x/./y.wav"), "x/./y.wav");
}

TEST (LibraryImport, ImportFolderStemIsSanitisedAndCut)
{
    struct Case { juce::String source; juce::String stem; };
    // The extension is dropped and brackets are removed. Characters such as : * ? become '-'. A
    // stem left empty becomes "ImportedInstrument", and only the last dot counts as the extension.
    const Case cases[] {
        { "/x/Grand Piano (Bright).sf2", "Grand Piano Bright" },
        { "/x/a:b*c?d.sfz", "a-b-c-d" },
        { juce::String (juce::CharPointer_UTF8 ("/x/Fl\xc3\xbcgel.sf2")), "Flgel" },
        { "/x/()[]{}.sf2", "ImportedInstrument" },
        { "/x/.sf2", "ImportedInstrument" },
        { "/x/no extension", "no extension" },
        { "/x/v1.2.sf2", "v1.2" },
        { "C:\\Sounds\\Strings.SF2", "Strings" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeImportFolderStem (c.source), c.stem) << c.source;

    // 150 repeats of "Ab" give 300 characters. The stem is the first maxImportFolderStemLength of
    // them, cut from the start.
    const auto longName = juce::String::repeatedString ("Ab", 150) + ".sf2";
    const auto stem = makeImportFolderStem ("/x/" + longName);
    EXPECT_EQ (stem.length(), maxImportFolderStemLength);
    EXPECT_EQ (stem, longName.substring (0, maxImportFolderStemLength));
}

TEST_F (LibraryImportTest, UniqueImportFolderHasFreshHexPrefix)
{
    const auto source = makeFile (sources.getChildFile ("Piano.sf2"));
    // Two calls on the same source must not collide. The folder is only named here, not created,
    // as the last check shows.
    const auto a = makeUniqueImportFolder (storage, source);
    const auto b = makeUniqueImportFolder (storage, source);

    EXPECT_NE (a, b);
    EXPECT_EQ (a.getParentDirectory(), storage);
    EXPECT_TRUE (a.getFileName().endsWith ("_Piano"));
    // The name is 32 lowercase hex characters, an underscore, then the stem. That is why import
    // folder names are 33 characters longer than their stem.
    EXPECT_TRUE (a.getFileName().substring (0, 32).containsOnly ("0123456789abcdef"));
    EXPECT_EQ (a.getFileName()[32], '_');
    EXPECT_FALSE (a.exists());
}

TEST_F (LibraryImportTest, LongSourceNameStillImports)
{
    // 240 letters: a folder of 33 + 240 characters would exceed the 255-byte name limit.
    const auto source = sources.getChildFile (juce::String::repeatedString ("x", 240) + ".sf2");
    sources.createDirectory();
    {
        juce::FileOutputStream out (source);   // replaceWithText would need a longer temporary name
        ASSERT_TRUE (out.openedOk());
        out.writeText ("data", false, false, nullptr);
    }
    const auto staged = stageImport (source, storage, collectorOf ({ source }), scannerGiving (true));

    ASSERT_TRUE (staged.succeeded) << staged.status;
    EXPECT_TRUE (juce::File (staged.entry.storedFilePath).existsAsFile());
    // The stem was cut to its limit, so the folder name stays within name-length limits even for a
    // 240-character source name.
    EXPECT_EQ (staged.importFolder.getFileName().length(), 33 + maxImportFolderStemLength);
}

TEST_F (LibraryImportTest, CommonBaseFolder)
{
    const auto a = sources.getChildFile ("Inst/piano.sfz");
    const auto b = sources.getChildFile ("Samples/low/a.wav");
    const auto c = sources.getChildFile ("Inst/more/b.wav");

    // No files gives an empty File. One file gives its parent. a and c share Inst, while b lives
    // under Samples, so all three meet only at sources.
    EXPECT_EQ (findCommonBaseFolder ({}), juce::File());
    EXPECT_EQ (findCommonBaseFolder ({ a }), a.getParentDirectory());
    EXPECT_EQ (findCommonBaseFolder ({ a, c }), a.getParentDirectory());
    EXPECT_EQ (findCommonBaseFolder ({ a, b, c }), sources);
}

TEST_F (LibraryImportTest, SfzWithSiblingSampleFolderKeepsItsLayout)
{
    testaudio::writeAudioFile (sources.getChildFile ("Samples/sine.wav"),
                               testaudio::makeSine (1, 441, 440.0, 44100.0), 44100.0);
    const auto sfz = SfzTextBuilder().region ("sample=../Samples/sine.wav key=60")
                                     .writeTo (sources.getChildFile ("Instrument/Sine Lead.sfz"));

    // These use the real engine functions. The SFZ refers to ../Samples, so the base folder is
    // sources and both Instrument and Samples are copied with their layout.
    const auto staged = stageImport (sfz, storage, SoundFontEngine::collectRequiredFiles,
                                     SoundFontEngine::scanSoundFontPresets);

    ASSERT_TRUE (staged.succeeded) << staged.status;
    EXPECT_EQ (staged.importFolder.getParentDirectory(), storage);
    EXPECT_EQ (juce::File (staged.entry.storedFilePath), staged.importFolder.getChildFile ("Instrument/Sine Lead.sfz"));
    EXPECT_TRUE (staged.importFolder.getChildFile ("Samples/sine.wav").existsAsFile());
    EXPECT_EQ (staged.entry.displayName, "Sine Lead");
    EXPECT_FALSE (staged.entry.isIncludedContent);
    EXPECT_EQ (staged.entry.presets.size(), 1u);
    EXPECT_EQ (staged.entry.identifier.length(), 32);
    // The identifier is 32 characters but independent of the folder's hex prefix.
    EXPECT_FALSE (staged.importFolder.getFileName().startsWith (staged.entry.identifier));

    // The copy works on its own: its sample resolves inside the import folder.
    std::vector<juce::String> required;
    juce::String error;
    // Collecting again from the stored copy shows its relative sample path now resolves inside the
    // import folder, not back in sources.
    ASSERT_TRUE (SoundFontEngine::collectRequiredFiles (juce::File (staged.entry.storedFilePath), required, error)) << error;
    for (const auto& path : required)
        EXPECT_TRUE (juce::File (path).isAChildOf (staged.importFolder)) << path;
}

TEST_F (LibraryImportTest, DisplayNameKeepsTheStemUnchanged)
{
    const auto source = makeFile (sources.getChildFile ("Grand (Bright).SF2"));
    const auto staged = stageImport (source, storage, collectorOf ({ source }), scannerGiving (true));

    ASSERT_TRUE (staged.succeeded) << staged.status;
    // The display name keeps the brackets that the folder stem drops. Only the extension, whatever
    // its case, is removed.
    EXPECT_EQ (staged.entry.displayName, "Grand (Bright)");
    EXPECT_TRUE (staged.importFolder.getFileName().endsWith ("_Grand Bright"));
}

TEST_F (LibraryImportTest, ImportingTwiceGivesTwoFoldersAndIdentifiers)
{
    const auto source = makeFile (sources.getChildFile ("Piano.sf2"));
    const auto first = stageImport (source, storage, collectorOf ({ source }), scannerGiving (true));
    const auto second = stageImport (source, storage, collectorOf ({ source }), scannerGiving (true));

    ASSERT_TRUE (first.succeeded && second.succeeded);
    EXPECT_NE (first.entry.identifier, second.entry.identifier);
    EXPECT_NE (first.importFolder, second.importFolder);
    // Each import got its own folder, so storage holds exactly two children.
    EXPECT_EQ (countChildren (storage), 2);
}

TEST_F (LibraryImportTest, FailuresGiveTheirStatusAndLeaveNoImportFolder)
{
    const auto source = makeFile (sources.getChildFile ("Inst/piano.sfz"));
    const auto folderNamedSf2 = sources.getChildFile ("folder.sf2");
    folderNamedSf2.createDirectory();
    const auto textFile = makeFile (sources.getChildFile ("notes.txt"));
    // A plain file here makes creating a storage folder beneath it fail.
    const auto blocker = makeFile (appData.root().getChildFile ("blocker"));

    struct Case
    {
        const char* what;
        juce::File source;
        juce::File storage;
        RequiredFilesCollector collect;
        PresetScanner scan;
        juce::String status;
        bool storageLeft;
    };

    // A collector error becomes the import status word for word.
    const auto collectFails = [] (const juce::File&, std::vector<juce::String>&, juce::String& e) { e = "The sample could not be found: a.wav"; return false; };

    // storageLeft is false for the failures found before the storage folder is made: the type
    // check and folder creation. Later failures leave storage in place but empty. In "folder
    // structure", x.wav would sit under a file, so its folder cannot be made. In "not staged", the
    // required files omit the source itself.
    const Case cases[] {
        { "missing file", sources.getChildFile ("none.sf2"), storage, collectorOf ({}), scannerGiving (true),
          "Only .sf2 and .sfz files can be imported.", false },
        { "folder named .sf2", folderNamedSf2, storage, collectorOf ({}), scannerGiving (true),
          "Only .sf2 and .sfz files can be imported.", false },
        { "text file", textFile, storage, collectorOf ({ textFile }), scannerGiving (true),
          "Only .sf2 and .sfz files can be imported.", false },
        { "storage under a file", source, blocker.getChildFile ("storage"), collectorOf ({ source }), scannerGiving (true),
          "Could not create the local instrument library folder.", false },
        { "required files fail", source, storage, collectFails, scannerGiving (true),
          "The sample could not be found: a.wav", true },
        { "folder structure", source, storage,
          collectorOf ({ source, source.getChildFile ("x.wav") }), scannerGiving (true),
          "Could not create the imported instrument folder structure.", true },
        { "copy", source, storage, collectorOf ({ source, sources.getChildFile ("Inst/missing.wav") }), scannerGiving (true),
          "Could not copy the imported instrument files into the local library.", true },
        { "not staged", source, storage, collectorOf ({ sources.getChildFile ("notes.txt") }), scannerGiving (true),
          "The imported instrument could not be staged into the local library.", true },
        { "scan", source, storage, collectorOf ({ source }), scannerGiving (false, "The SFZ file has no regions."),
          "The SFZ file has no regions.", true },
    };

    for (const auto& c : cases)
    {
        // Each case starts with no storage folder, so whether one exists afterwards comes from
        // that case alone.
        c.storage.deleteRecursively();

        const auto staged = stageImport (c.source, c.storage, c.collect, c.scan);

        EXPECT_FALSE (staged.succeeded) << c.what;
        EXPECT_EQ (staged.status, c.status) << c.what;
        EXPECT_EQ (c.storage.isDirectory(), c.storageLeft) << c.what;
        if (c.storage.isDirectory())
        {
            EXPECT_EQ (countChildren (c.storage), 0) << c.what;
        }
    }

    // Failed imports never touch the source files.
    EXPECT_TRUE (source.existsAsFile());
    EXPECT_TRUE (textFile.existsAsFile());
}

TEST_F (LibraryImportTest, UpperCaseExtensionIsAccepted)
{
    const auto source = makeFile (sources.getChildFile ("LOUD.SF2"));
    // Extension matching ignores case. Only sf2 and sfz are accepted, so sf3 is refused.
    EXPECT_TRUE (isImportableFile (source));
    EXPECT_TRUE (isImportableFile (makeFile (sources.getChildFile ("x.Sfz"))));
    EXPECT_FALSE (isImportableFile (makeFile (sources.getChildFile ("x.sf3"))));
}

TEST_F (LibraryImportTest, StagingNeverWritesOutsideTheImportFolder)
{
    const auto importFolder = storage.getChildFile ("0123456789abcdef0123456789abcdef_X");
    const auto base = sources.getChildFile ("Inst");

    EXPECT_EQ (stagingDestination (base.getChildFile ("a/b.wav"), base, importFolder), importFolder.getChildFile ("a/b.wav"));
    // A file outside the base folder is placed at the import folder's root under its own name.
    EXPECT_EQ (stagingDestination (sources.getChildFile ("Other/c.wav"), base, importFolder), importFolder.getChildFile ("c.wav"));
    // A folder whose name starts with ~ is kept as a literal name under the import folder.
    EXPECT_EQ (stagingDestination (juce::File (base.getFullPathName() + "/~x/d.wav"), base, importFolder),
               juce::File (importFolder.getFullPathName() + "/~x/d.wav"));
}

TEST_F (LibraryImportTest, StorageFolderRule)
{
    // A blank or whitespace-only setting means the default folder under the maker folder. An
    // absolute path is used as it is. A relative path gives an empty File.
    EXPECT_EQ (resolveImportStorageFolder (""), appData.makerFolder().getChildFile ("ImportedSoundFonts"));
    EXPECT_EQ (resolveImportStorageFolder ("   "), appData.makerFolder().getChildFile ("ImportedSoundFonts"));
    EXPECT_EQ (resolveImportStorageFolder (storage.getFullPathName()), storage);
    EXPECT_EQ (resolveImportStorageFolder ("relative/folder"), juce::File());
    EXPECT_EQ (getLegacyImportFolder(), appData.roaming().getChildFile ("Brindle/ImportedSoundFonts"));
}

TEST_F (LibraryImportTest, DuplicatesByPathAndForSf2ByNameSizeAndContent)
{
    const auto a = makeFile (sources.getChildFile ("one/Piano.sf2"), "abcdef");
    const auto same = makeFile (sources.getChildFile ("two/piano.SF2"), "abcdef");
    const auto sameSizeOtherContent = makeFile (sources.getChildFile ("three/Piano.sf2"), "abcxyz");
    const auto otherName = makeFile (sources.getChildFile ("four/Organ.sf2"), "abcdef");
    const auto sfzA = makeFile (sources.getChildFile ("one/Lead.sfz"), "<region>");
    const auto sfzB = makeFile (sources.getChildFile ("two/Lead.sfz"), "<region>");

    struct Case { juce::File stored; juce::File candidate; bool duplicate; };
    // Matching by path ignores case. An sf2 elsewhere with the same name ignoring case, the same
    // size and the same content also counts. Same size with other content, or another name, does
    // not. An sfz counts only by path.
    const Case cases[] {
        { a, a, true },
        { a, juce::File (a.getFullPathName().toUpperCase()), true },
        { a, same, true },
        { a, sameSizeOtherContent, false },
        { a, otherName, false },
        { sfzA, sfzB, false },
        { sfzA, sfzA, true },
    };

    for (const auto& c : cases)
    {
        ImportedLibrary entry;
        entry.storedFilePath = c.stored.getFullPathName();
        EXPECT_EQ (isDuplicateSoundFile ({ entry }, c.candidate), c.duplicate)
            << c.stored.getFullPathName() << " vs " << c.candidate.getFullPathName();
    }

    // An empty library list never has a duplicate.
    EXPECT_FALSE (isDuplicateSoundFile ({}, a));
}

TEST (LibraryImportCompletion, LoadThatCannotStartStillSavesTheNewEntry)
{
    // This suffix is appended to the success message whenever saving fails.
    const juce::String saveFailed (" The library list could not be saved on this device.");
    struct Case { bool loadAfterImport; bool loads; bool saves; bool result; juce::String status; juce::String whileLoading; int loadCalls; };
    // Without loading, the status becomes the import message and load is never called. With
    // loading, the status is left to the load, and the message goes to the while-loading text. A
    // load that cannot start leaves both unchanged and makes completeImport return false.
    const Case cases[] {
        { false, true, true, true, "Imported Piano into the local library.", {}, 0 },
        { false, true, false, true, "Imported Piano into the local library." + saveFailed, {}, 0 },
        { true, true, true, true, "the load's own status", "Imported and loaded Piano.", 1 },
        { true, true, false, true, "the load's own status", "Imported and loaded Piano." + saveFailed, 1 },
        { true, false, true, false, "the load's own status", {}, 1 },
    };

    for (const auto& c : cases)
    {
        juce::String status = "the load's own status", whileLoading;
        int loadCalls = 0, saves = 0;

        ImportCompletion steps;
        // Checks that the index given to completeImport reaches the load step unchanged.
        steps.loadLibrary = [&] (int index) { EXPECT_EQ (index, 3); ++loadCalls; return c.loads; };
        steps.setStatus = [&] (const juce::String& s) { status = s; };
        steps.setStatusWhileLoading = [&] (const juce::String& s) { whileLoading = s; };
        steps.saveLibraryState = [&] { ++saves; return c.saves; };
        steps.notifyStateChanged = [] {};

        EXPECT_EQ (completeImport (3, "Piano", c.loadAfterImport, steps), c.result);
        EXPECT_EQ (status, c.status);
        EXPECT_EQ (whileLoading, c.whileLoading);
        EXPECT_EQ (loadCalls, c.loadCalls);
        // Saving happens exactly once in every case, including a failed load, so the new entry is
        // kept either way.
        EXPECT_EQ (saves, 1) << "the library in memory and library_state.xml must agree";
    }
}
