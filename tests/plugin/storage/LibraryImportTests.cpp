/*
 * Tests the import of .sf2 and .sfz instruments into a local library folder. stageImport takes a
 * source, a storage folder, a collector of the files the source needs and a preset scanner. It
 * checks the source's content, builds a copy in a staging folder, scans that copy, and only then
 * places it under storage as an import folder, returning the entry, a status and a lock that keeps
 * the staging folder held until it is reset. Most tests swap in lambdas for the collector and
 * scanner to force each path, then check the status and that a failure leaves the storage folder
 * empty. Others cover the helpers: path and folder naming, duplicates, stale staging clean-up,
 * concurrent folder creation, full disks and pipes on Linux, and completeImport's load and save
 * steps.
 */
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/StorageCleanup.h"

#include "engine/SoundFontEngine.h"

#include "common/InterProcessFileLock.h"

#include "support/AudioFileWriter.h"
#include "support/FileSizeLimit.h"
#include "support/Sf2Writer.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#if JUCE_LINUX
 #include <sys/stat.h>
#endif

using namespace libraryimport;
using namespace storagecleanup;

namespace
{
    // Creates the parent folder first. The default content "data" makes a file that has no
    // SoundFont frame, used where the content check does not run or is meant to refuse.
    juce::File makeFile (const juce::File& file, const juce::String& content = "data")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }

    // The frame of a SoundFont: a RIFF "sfbk" form holding an empty preset data list,
    // enough for the import's content check.
    constexpr char sf2Header[] = { 'R', 'I', 'F', 'F', 16, 0, 0, 0, 's', 'f', 'b', 'k',
                                   'L', 'I', 'S', 'T', 4, 0, 0, 0, 'p', 'd', 't', 'a' };

    // Writes the exact frame bytes, which the content check accepts (the f.sf2 case below), so the
    // import can go on to its later steps.
    juce::File makeSf2 (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (sf2Header, sizeof (sf2Header));
        return file;
    }

    // Hidden ones included: a staging folder left behind counts.
    int countChildren (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }

    // A collector that reports the given files (or fails with a text) without reading the source.
    RequiredFilesCollector collectorOf (std::vector<juce::File> files)
    {
        // Captures the list by value so the collector outlives the vector passed in. It ignores
        // its source, never sets the error text and always returns true.
        return [files] (const juce::File&, std::vector<juce::String>& out, juce::String&)
        {
            out.clear();
            for (const auto& f : files)
                out.push_back (f.getFullPathName());
            return true;
        };
    }

    // With ok, the scanner reports one preset named "Only". Otherwise it stores the error text and
    // returns false, and the import passes that text on as its status (the "scan" case).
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

    class LibraryImportTest : public TempAppDataTest
    {
    protected:
        // Sources and storage are separate folders, so a check on storage never counts the
        // originals.
        juce::File sources = appData.root().getChildFile ("sources");
        juce::File storage = appData.root().getChildFile ("storage");
    };
}

TEST (LibraryImport, NormalisesRelativePaths)
{
    // Backslashes become slashes and leading "./" or ".\" runs are dropped, while ".." and an
    // inner "./" stay as written.
    EXPECT_EQ (normaliseRelativePath ("a\\b\\c.wav"), "a/b/c.wav");
    EXPECT_EQ (normaliseRelativePath ("./././x.wav"), "x.wav");
    EXPECT_EQ (normaliseRelativePath (".\\.\\x.wav"), "x.wav");
    EXPECT_EQ (normaliseRelativePath ("../x.wav"), "../x.wav");
    EXPECT_EQ (normaliseRelativePath ("x/./y.wav"), "x/./y.wav");
}

TEST (LibraryImport, ImportFolderStemIsSanitisedAndCut)
{
    struct Case { juce::String source; juce::String stem; };
    // Parentheses are dropped, ':', '*' and '?' become dashes, and non-ASCII letters are dropped.
    // A name that leaves nothing falls back to "ImportedInstrument". Only the last extension goes
    // ("v1.2"), matched case-insensitively, and Windows separators are understood.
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

    // A 300-character stem is cut to maxImportFolderStemLength, keeping its beginning.
    const auto longName = juce::String::repeatedString ("Ab", 150) + ".sf2";
    const auto stem = makeImportFolderStem ("/x/" + longName);
    EXPECT_EQ (stem.length(), maxImportFolderStemLength);
    EXPECT_EQ (stem, longName.substring (0, maxImportFolderStemLength));
}

TEST_F (LibraryImportTest, UniqueImportFolderHasFreshHexPrefix)
{
    const auto source = makeFile (sources.getChildFile ("Piano.sf2"));
    // Two calls for one source give different names, and neither folder is created; the caller
    // makes it.
    const auto a = makeUniqueImportFolder (storage, source);
    const auto b = makeUniqueImportFolder (storage, source);

    EXPECT_NE (a, b);
    EXPECT_EQ (a.getParentDirectory(), storage);
    EXPECT_TRUE (a.getFileName().endsWith ("_Piano"));
    // The name is 32 lower-case hex digits, an underscore and then the stem.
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
        out.write (sf2Header, sizeof (sf2Header));
    }
    const auto staged = stageImport (source, storage, collectorOf ({ source }), scannerGiving (true));

    ASSERT_TRUE (staged.succeeded) << staged.status;
    EXPECT_TRUE (juce::File (staged.entry.storedFilePath).existsAsFile());
    // 33 is the hex prefix plus its underscore. The stem is cut to its maximum, so the name fits
    // and the import succeeds.
    EXPECT_EQ (staged.importFolder.getFileName().length(), 33 + maxImportFolderStemLength);
}

TEST_F (LibraryImportTest, CommonBaseFolder)
{
    const auto a = sources.getChildFile ("Inst/piano.sfz");
    const auto b = sources.getChildFile ("Samples/low/a.wav");
    const auto c = sources.getChildFile ("Inst/more/b.wav");

    // An empty list gives an empty File, and one file gives its parent. a and c share Inst, while
    // b under Samples moves the common base up to sources.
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

    // The engine's real collector and scanner are used here. The region refers to ../Samples, so
    // the common base is sources and the copy keeps Instrument/ and Samples/ side by side.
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
    // The entry's 32-character identifier is made apart from the folder's hex prefix.
    EXPECT_FALSE (staged.importFolder.getFileName().startsWith (staged.entry.identifier));

    // The copy works on its own: its sample resolves inside the import folder.
    std::vector<juce::String> required;
    juce::String error;
    // Collecting again from the copy shows that its relative sample path now resolves inside the
    // import folder, not back to the source.
    ASSERT_TRUE (SoundFontEngine::collectRequiredFiles (juce::File (staged.entry.storedFilePath), required, error)) << error;
    for (const auto& path : required)
        EXPECT_TRUE (juce::File (path).isAChildOf (staged.importFolder)) << path;
}

TEST_F (LibraryImportTest, DisplayNameKeepsTheStemUnchanged)
{
    const auto source = makeSf2 (sources.getChildFile ("Grand (Bright).SF2"));
    const auto staged = stageImport (source, storage, collectorOf ({ source }), scannerGiving (true));

    ASSERT_TRUE (staged.succeeded) << staged.status;
    // The display name is the file name without its extension, unsanitised, while the folder stem
    // is sanitised.
    EXPECT_EQ (staged.entry.displayName, "Grand (Bright)");
    EXPECT_TRUE (staged.importFolder.getFileName().endsWith ("_Grand Bright"));
}

TEST_F (LibraryImportTest, ImportingTwiceGivesTwoFoldersAndIdentifiers)
{
    const auto source = makeSf2 (sources.getChildFile ("Piano.sf2"));
    auto first = stageImport (source, storage, collectorOf ({ source }), scannerGiving (true));
    auto second = stageImport (source, storage, collectorOf ({ source }), scannerGiving (true));

    ASSERT_TRUE (first.succeeded && second.succeeded);
    EXPECT_NE (first.entry.identifier, second.entry.identifier);
    EXPECT_NE (first.importFolder, second.importFolder);
    // The locks are released before counting; while held, each import's staging folder would count
    // as a further child.
    first.aliveLock.reset();
    second.aliveLock.reset();
    EXPECT_EQ (countChildren (storage), 2);
}

TEST_F (LibraryImportTest, FailuresGiveTheirStatusAndLeaveNoImportFolder)
{
    const auto source = makeFile (sources.getChildFile ("Inst/piano.sfz"));
    const auto folderNamedSf2 = sources.getChildFile ("folder.sf2");
    folderNamedSf2.createDirectory();
    const auto textFile = makeFile (sources.getChildFile ("notes.txt"));
    // blocker is a plain file, so no storage folder can be made below it (the "storage under a
    // file" case).
    const auto blocker = makeFile (appData.root().getChildFile ("blocker"));

    struct Case
    {
        const char* what;
        juce::File source;
        juce::File storage;
        RequiredFilesCollector collect;
        PresetScanner scan;
        juce::String status;
        // storageLeft tells whether the storage folder exists after the failure. Checks on the
        // source come before storage is made and leave none; later failures leave it, but empty.
        bool storageLeft;
    };

    // A collector's error text becomes the import's status unchanged.
    const auto collectFails = [] (const juce::File&, std::vector<juce::String>&, juce::String& e) { e = "The sample could not be found: a.wav"; return false; };

    // "folder structure" needs a file below the source file, so no folder can hold it. "copy"
    // names a missing file. "not staged" gives a list that lacks the source itself.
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
        // Storage is removed before each case, so storageLeft reflects that case alone.
        c.storage.deleteRecursively();

        const auto staged = stageImport (c.source, c.storage, c.collect, c.scan);

        EXPECT_FALSE (staged.succeeded) << c.what;
        EXPECT_EQ (staged.status, c.status) << c.what;
        EXPECT_EQ (c.storage.isDirectory(), c.storageLeft) << c.what;
        if (c.storage.isDirectory())
        {
            // A folder that is left must hold nothing, not even a hidden staging folder.
            EXPECT_EQ (countChildren (c.storage), 0) << c.what;
        }
    }

    // A failed import never touches the source files.
    EXPECT_TRUE (source.existsAsFile());
    EXPECT_TRUE (textFile.existsAsFile());
}

// A SoundFont whose samples are compressed ("SF3") cannot be played: the import says so
// before it copies anything.
TEST_F (LibraryImportTest, SoundFontWithCompressedSamplesIsRefusedBeforeAnythingIsCopied)
{
    Sf2Writer w;
    Sf2Writer::Sample sample;
    sample.name = "s";
    sample.data = Sf2Writer::sine (441, 100.0);
    sample.sampleType = 0x11;
    w.addSample (sample);
    w.addSimplePreset ("p", 0, 0, 0);
    const auto source = sources.getChildFile ("Compressed.sf2");
    sources.createDirectory();
    ASSERT_TRUE (w.writeTo (source));

    // The engine's scanner refuses the file before copying. countChildren also gives 0 when
    // storage was never made.
    const auto staged = stageImport (source, storage, SoundFontEngine::collectRequiredFiles,
                                     SoundFontEngine::scanSoundFontPresets);
    EXPECT_FALSE (staged.succeeded);
    EXPECT_EQ (staged.status, "The SoundFont's samples are compressed (SF3), which is not supported.");
    EXPECT_EQ (countChildren (storage), 0);
    EXPECT_TRUE (source.existsAsFile());
}

TEST_F (LibraryImportTest, UpperCaseExtensionIsAccepted)
{
    const auto source = makeFile (sources.getChildFile ("LOUD.SF2"));
    // Extensions match case-insensitively, and .sf3 is not importable.
    EXPECT_TRUE (isImportableFile (source));
    EXPECT_TRUE (isImportableFile (makeFile (sources.getChildFile ("x.Sfz"))));
    EXPECT_FALSE (isImportableFile (makeFile (sources.getChildFile ("x.sf3"))));
}

TEST_F (LibraryImportTest, StagingNeverWritesOutsideTheImportFolder)
{
    const auto importFolder = storage.getChildFile ("0123456789abcdef0123456789abcdef_X");
    const auto base = sources.getChildFile ("Inst");

    // A file under the base keeps its relative path inside the import folder.
    EXPECT_EQ (stagingDestination (base.getChildFile ("a/b.wav"), base, importFolder), importFolder.getChildFile ("a/b.wav"));
    // A file outside the base is placed flat in the import folder under its own name, never beside
    // it.
    EXPECT_EQ (stagingDestination (sources.getChildFile ("Other/c.wav"), base, importFolder), importFolder.getChildFile ("c.wav"));
    // A segment starting with "~" stays a plain folder name inside the import folder.
    EXPECT_EQ (stagingDestination (juce::File (base.getFullPathName() + "/~x/d.wav"), base, importFolder),
               juce::File (importFolder.getFullPathName() + "/~x/d.wav"));
}

TEST_F (LibraryImportTest, StorageFolderRule)
{
    // An empty or blank setting gives the default folder under the maker folder.
    EXPECT_EQ (resolveImportStorageFolder (""), appData.makerFolder().getChildFile ("ImportedSoundFonts"));
    EXPECT_EQ (resolveImportStorageFolder ("   "), appData.makerFolder().getChildFile ("ImportedSoundFonts"));
    EXPECT_EQ (resolveImportStorageFolder (storage.getFullPathName()), storage);
    // A relative path gives an empty File, and no folder is used.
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
    // A match on path ignores case. A .sf2 file elsewhere counts as a duplicate only when its name
    // (ignoring case), size and content all match. A .sfz file counts only by its path, so
    // identical files in two folders are not duplicates.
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

    // An empty library holds no duplicates.
    EXPECT_FALSE (isDuplicateSoundFile ({}, a));
}

// A file whose first bytes show it is no instrument is refused before anything is made or
// copied (a huge file of anything else would otherwise be copied whole first); a valid
// beginning goes on to the usual steps.
TEST_F (LibraryImportTest, ContentThatIsNoInstrumentIsRefusedBeforeAnythingIsCopied)
{
    const juce::String notSf2 ("The SoundFont could not be opened. Check that it is a valid .sf2 file.");
    const juce::String notText ("The selected SFZ file is not a text file.");
    const char wave[] = { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E' };
    const char binary[] = { '<', 'r', 'e', 'g', 'i', 'o', 'n', '>', 0, 1, 2 };
    const char utf16[] = { '\xff', '\xfe', '<', 0, 'r', 0 };

    // A header that promises a large form, then only zeros; a list that does not fit; a
    // form without preset data; an information list before the preset data.
    const char zeros[] = { 'R', 'I', 'F', 'F', '\0', '\0', '\0', '\x7f', 's', 'f', 'b', 'k', 0, 0, 0, 0, 0, 0, 0, 0 };
    const char tooLong[] = { 'R', 'I', 'F', 'F', 16, 0, 0, 0, 's', 'f', 'b', 'k', 'L', 'I', 'S', 'T', 40, 0, 0, 0, 'p', 'd', 't', 'a' };
    const char noPresets[] = { 'R', 'I', 'F', 'F', 16, 0, 0, 0, 's', 'f', 'b', 'k', 'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O' };
    const char infoFirst[] = { 'R', 'I', 'F', 'F', 32, 0, 0, 0, 's', 'f', 'b', 'k', 'L', 'I', 'S', 'T', 8, 0, 0, 0, 'I', 'N', 'F', 'O',
                               'a', 'b', 'c', 'd', 'L', 'I', 'S', 'T', 4, 0, 0, 0, 'p', 'd', 't', 'a' };

    // sparseLength, when set, extends the file to that length after its content is written. This
    // gives a large file with few written bytes, which must still be refused from its first bytes.
    struct Case { const char* name; juce::MemoryBlock content; juce::String status; juce::int64 sparseLength = 0; };
    // Only f, g, h, i and m pass. An empty or cut-short .sf2 is refused, while an empty .sfz, or
    // one that starts with a UTF-16 mark, counts as text. Any zero byte, as in e.sfz, makes it not
    // text.
    const Case cases[] {
        { "j.sf2", juce::MemoryBlock (zeros, sizeof (zeros)), notSf2, 64 * 1024 * 1024 },
        { "k.sf2", juce::MemoryBlock (tooLong, sizeof (tooLong)), notSf2 },
        { "l.sf2", juce::MemoryBlock (noPresets, sizeof (noPresets)), notSf2 },
        { "m.sf2", juce::MemoryBlock (infoFirst, sizeof (infoFirst)), {} },
        { "a.sf2", juce::MemoryBlock ("just some text", 14), notSf2 },
        { "b.sf2", juce::MemoryBlock (sf2Header, 11), notSf2 },
        { "c.sf2", juce::MemoryBlock (wave, sizeof (wave)), notSf2 },
        { "d.sf2", juce::MemoryBlock(), notSf2 },
        { "e.sfz", juce::MemoryBlock (binary, sizeof (binary)), notText },
        { "f.sf2", juce::MemoryBlock (sf2Header, sizeof (sf2Header)), {} },
        { "g.sfz", juce::MemoryBlock ("<region> sample=a.wav", 21), {} },
        { "h.sfz", juce::MemoryBlock (utf16, sizeof (utf16)), {} },
        { "i.sfz", juce::MemoryBlock(), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        storage.deleteRecursively();
        const auto source = sources.getChildFile (c.name);
        sources.createDirectory();
        source.deleteFile();
        // Each case starts from a fresh file. An empty block is left as the created empty file,
        // since there is nothing to write.
        ASSERT_TRUE (source.create() && (c.content.isEmpty() || source.replaceWithData (c.content.getData(), c.content.getSize())));
        if (c.sparseLength > 0)
        {
            // The framework's truncate sets the end of the file directly; MinGW's resize_file
            // refuses under Wine when it cannot tell the volume's free space.
            juce::FileOutputStream out (source);
            ASSERT_TRUE (out.openedOk() && out.setPosition (c.sparseLength) && out.truncate().wasOk());
        }

        // Set when the import gets past its content check to the collector.
        bool collected = false;
        const auto collect = [&] (const juce::File& f, std::vector<juce::String>& out, juce::String&)
        {
            collected = true;
            out = { f.getFullPathName() };
            return true;
        };
        const auto staged = stageImport (source, storage, collect, scannerGiving (true));

        // checkSourceContent alone gives the same status as stageImport.
        EXPECT_EQ (checkSourceContent (source), c.status);
        EXPECT_EQ (staged.succeeded, c.status.isEmpty()) << staged.status;
        EXPECT_EQ (staged.status, c.status);
        EXPECT_EQ (collected, c.status.isEmpty());
        // On refusal neither the collector runs nor the storage folder is made.
        EXPECT_EQ (storage.isDirectory(), c.status.isEmpty());
    }
}

// The copy is built out of sight and appears in the storage folder only once it is whole
// and scanned; nothing of the staging folder stays.
TEST_F (LibraryImportTest, ImportFolderAppearsOnlyWhenComplete)
{
    const auto source = makeFile (sources.getChildFile ("Inst/lead.sfz"), "<region> sample=a.wav");
    const auto sample = makeFile (sources.getChildFile ("Inst/a.wav"));

    bool scanned = false;
    const auto scan = [&] (const juce::File& copy, std::vector<PresetInfo>& out, juce::String&)
    {
        scanned = true;
        // When hidden entries are ignored, storage shows nothing while the scan runs, so the
        // staging folder does not show as a visible entry.
        EXPECT_EQ (storage.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
        // The scanner is given the copy inside the staging folder, not the source.
        EXPECT_TRUE (copy.getFullPathName().contains (stagingFolderPrefix)) << copy.getFullPathName();

        // The staging folder is held: a clean-up by another process leaves it alone.
        EXPECT_EQ (removeStaleStagingFolders (storage, {}), 0);
        EXPECT_TRUE (copy.existsAsFile());
        out = { { 0, 0, 0, "Lead" } };
        return true;
    };

    auto staged = stageImport (source, storage, collectorOf ({ source, sample }), scan);

    ASSERT_TRUE (staged.succeeded) << staged.status;
    EXPECT_TRUE (scanned);
    // With every required file directly in Inst, the copy is flat in the import folder.
    EXPECT_EQ (juce::File (staged.entry.storedFilePath), staged.importFolder.getChildFile ("lead.sfz"));
    EXPECT_EQ (staged.importFolder.getChildFile ("lead.sfz").loadFileAsString(), "<region> sample=a.wav");
    EXPECT_EQ (staged.importFolder.getChildFile ("a.wav").loadFileAsString(), "data");
    // Until the library list holds it (the processor's save takes the marker away).
    EXPECT_TRUE (staged.importFolder.getChildFile (pendingImportMarkerName).existsAsFile());

    // The staging folder, holding only its lock, says the import is alive until it is let go.
    EXPECT_EQ (countChildren (storage), 2);
    // With {} as the second argument, the age allowance seen in
    // OnlyAbandonedStagingFoldersAreRemoved does not apply, so the result of 0 comes from the held
    // lock alone.
    EXPECT_EQ (removeStaleStagingFolders (storage, {}), 0);
    staged.aliveLock.reset();
    // Releasing the lock removes the staging folder, leaving only the import folder.
    EXPECT_EQ (countChildren (storage), 1);
}

// Staging folders that killed hosts left are removed; nothing else is: not one whose
// import still runs or may be about to start, not a look-alike name, a file or a link, and
// never an import folder.
TEST_F (LibraryImportTest, OnlyAbandonedStagingFoldersAreRemoved)
{
    const auto hex = juce::String::repeatedString ("0123456789abcdef", 2);
    // An abandoned staging folder whose lock file exists but is not held, holding a finished
    // import folder of its own.
    const auto stale = storage.getChildFile (stagingFolderPrefix + hex);
    makeFile (stale.getChildFile (stagingLockFileName), "");
    makeFile (stale.getChildFile (hex + "_Piano/Piano.sf2"));
    // A staging folder with no lock file at all.
    const auto staleWithoutLock = makeFile (storage.getChildFile (stagingFolderPrefix + juce::String::repeatedString ("1", 32)).getChildFile ("x.wav"))
                                      .getParentDirectory();

    const auto inUse = storage.getChildFile (stagingFolderPrefix + juce::String::repeatedString ("2", 32));
    // This lock stays held for the whole test, like an import that is still running in another
    // process.
    const InterProcessFileLock importRunning (inUse.getChildFile (stagingLockFileName), 0);
    ASSERT_TRUE (importRunning.isHeld());
    makeFile (inUse.getChildFile ("part.wav"));

    const juce::File kept[] {
        // Look-alikes that must stay: upper-case hex, 31 hex digits, and the prefix missing its
        // first character. Also a plain file with a valid staging name, and a real import folder.
        makeFile (storage.getChildFile (stagingFolderPrefix + juce::String::repeatedString ("ABCDEF", 6).dropLastCharacters (4)).getChildFile ("x")).getParentDirectory(),
        makeFile (storage.getChildFile (stagingFolderPrefix + hex.dropLastCharacters (1)).getChildFile ("x")).getParentDirectory(),
        makeFile (storage.getChildFile (juce::String (stagingFolderPrefix).substring (1) + hex).getChildFile ("x")).getParentDirectory(),
        makeFile (storage.getChildFile (stagingFolderPrefix + juce::String::repeatedString ("3", 32)), "a file"),
        makeFile (storage.getChildFile (hex + "_Organ/Organ.sf2")).getParentDirectory(),
    };
#if ! JUCE_WINDOWS
    const auto outside = makeFile (appData.root().getChildFile ("elsewhere/keep.wav")).getParentDirectory();
    // A link named like a staging folder and pointing outside storage. It must stay a link, and no
    // lock file may be made in its target.
    const auto link = storage.getChildFile (stagingFolderPrefix + juce::String::repeatedString ("4", 32));
    ASSERT_TRUE (outside.createSymbolicLink (link, false));
#endif

    // One made a moment ago may be an import that has not taken its lock yet.
    EXPECT_EQ (removeStaleStagingFolders (storage), 0);
    EXPECT_TRUE (stale.exists());
    // Dating the lock file back one hour makes stale old enough to be removed.
    EXPECT_TRUE (stale.getChildFile (stagingLockFileName).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    EXPECT_EQ (removeStaleStagingFolders (storage), 1);
    EXPECT_FALSE (stale.exists());

    // With no allowance, the lockless folder is removed as well, even though it is new; that is
    // the 1 counted here.
    EXPECT_EQ (removeStaleStagingFolders (storage, {}), 1);

    EXPECT_FALSE (stale.exists());
    EXPECT_FALSE (staleWithoutLock.exists());
    EXPECT_TRUE (inUse.getChildFile ("part.wav").existsAsFile());
    for (const auto& file : kept)
        EXPECT_TRUE (file.exists()) << file.getFileName();
#if ! JUCE_WINDOWS
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (outside.getChildFile ("keep.wav").existsAsFile());
    EXPECT_FALSE (outside.getChildFile (stagingLockFileName).exists());
#endif

    // A missing storage folder or an empty File removes nothing and reports 0.
    EXPECT_EQ (removeStaleStagingFolders (appData.root().getChildFile ("no such folder")), 0);
    EXPECT_EQ (removeStaleStagingFolders (juce::File()), 0);
}

// Several importers making the same new folders at once (two hosts' first imports): each
// one whose folder exists afterwards succeeded, whoever made it or one of its parents.
TEST_F (LibraryImportTest, FolderMadeMeanwhileByAnotherImporterCounts)
{
    // Six threads over 40 rounds. Each round uses a fresh path four levels deep, so the parent
    // folders are also made at the same moment.
    constexpr int importers = 6;
    int failures = 0;

    for (int round = 0; round < 40; ++round)
    {
        const auto folder = storage.getChildFile ("round" + juce::String (round) + "/a/b/c/ImportedSoundFonts");
        std::atomic<int> failed { 0 };

        // Every importer waits at one gate, so their attempts overlap (a spin on yield
        // starves under Wine).
        std::mutex gateMutex;
        std::condition_variable gate;
        int waiting = 0;
        std::vector<std::thread> threads;

        for (int i = 0; i < importers; ++i)
            threads.emplace_back ([&]
            {
                {
                    std::unique_lock<std::mutex> lock (gateMutex);
                    // The last thread to arrive wakes the rest, so all six call makeFolder
                    // together.
                    if (++waiting == importers)
                        gate.notify_all();
                    else
                        gate.wait (lock, [&] { return waiting == importers; });
                }
                // makeFolder has to report success even when another thread made the folder, or
                // one of its parents, first.
                if (! makeFolder (folder))
                    ++failed;
            });

        for (auto& t : threads)
            t.join();

        failures += failed;
    }

    EXPECT_EQ (failures, 0);
    EXPECT_FALSE (makeFolder (juce::File()));
    // A folder is never made below a plain file.
    EXPECT_FALSE (makeFolder (makeFile (sources.getChildFile ("file")).getChildFile ("sub")));
}

#if JUCE_LINUX
// A full disk: a write cut short or refused in the middle of a copy is reported as what it
// is, the import says so, and nothing of it stays (run in a child process whose file-size
// limit plays the full disk).
TEST_F (LibraryImportTest, FullDiskIsReportedAndLeavesNothing)
{
    const auto sf2 = sources.getChildFile ("Small.sf2");
    sources.createDirectory();
    juce::MemoryBlock small (sf2Header, sizeof (sf2Header));
    // 24 header bytes plus 1012 filler make a 1036-byte file, which the content check accepts.
    small.append (juce::String::repeatedString ("x", 1012).toRawUTF8(), 1012);
    ASSERT_TRUE (sf2.replaceWithData (small.getData(), small.getSize()));

    const auto big = sources.getChildFile ("big.wav");
    // 1 MiB of zeros, larger than the second row's limit.
    juce::MemoryBlock bigData (1 << 20, true);
    ASSERT_TRUE (big.replaceWithData (bigData.getData(), bigData.getSize()));

    struct Row { const char* what; juce::File source; std::vector<juce::File> required; rlim_t limit; };
    const Row rows[] {
        { "a write cut short", sf2, { sf2 }, 512 },
        { "a write refused after whole ones", sf2, { sf2, big }, 1 << 19 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        storage.deleteRecursively();

        const auto copied = runWithFileSizeLimit (row.limit, [&]
        {
            const auto target = appData.root().getChildFile ("copy.bin");
            // copyFileChecked of the last required file alone must report notEnoughSpace, not a
            // generic failure.
            const auto result = copyFileChecked (row.required.back(), target);
            target.deleteFile();

            const auto staged = stageImport (row.source, storage, collectorOf (row.required), scannerGiving (true));
            // Both results come back as one string, since the work runs in a child process.
            return std::string (result == CopyResult::notEnoughSpace ? "short" : "other") + "|" + staged.status.toStdString();
        });

        ASSERT_TRUE (copied.has_value());
        // The import's status is the not-enough-space text, and no staging or import folder stays.
        EXPECT_EQ (juce::String (*copied), juce::String ("short|") + notEnoughSpaceStatus);
        EXPECT_EQ (countChildren (storage), 0);
    }

    // Without the limit the same imports are whole.
    const auto staged = stageImport (sf2, storage, collectorOf ({ sf2, big }), scannerGiving (true));
    ASSERT_TRUE (staged.succeeded) << staged.status;
    EXPECT_EQ (staged.importFolder.getChildFile ("big.wav").getSize(), big.getSize());
    EXPECT_EQ (staged.importFolder.getChildFile ("Small.sf2").getSize(), sf2.getSize());
}

// A pipe is never opened for a copy (it would block until a writer comes): not as the file
// to import, and not as a file it needs.
TEST_F (LibraryImportTest, PipesAreNeverCopied)
{
    const auto source = makeFile (sources.getChildFile ("lead.sfz"), "<region> sample=a.wav");
    const auto pipe = sources.getChildFile ("a.wav");
    const auto pipeSfz = sources.getChildFile ("pipe.sfz");
    // mkfifo makes named pipes, one as a needed sample and one as an .sfz to import.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mkfifo (pipeSfz.getFullPathName().toRawUTF8(), 0600), 0);

    // A pipe with an importable extension is still refused as a source.
    EXPECT_FALSE (isImportableFile (pipeSfz));
    EXPECT_EQ (stageImport (pipeSfz, storage, collectorOf ({ pipeSfz }), scannerGiving (true)).status,
               "Only .sf2 and .sfz files can be imported.");

    // Copying a pipe fails at once instead of waiting for a writer.
    EXPECT_EQ (copyFileChecked (pipe, appData.root().getChildFile ("copy.wav")), CopyResult::failed);
    EXPECT_EQ (stageImport (source, storage, collectorOf ({ source, pipe }), scannerGiving (true)).status,
               "Could not copy the imported instrument files into the local library.");
    EXPECT_EQ (countChildren (storage), 0);
}
#endif

// A load that cannot start still saves the new entry, so the library in memory and
// library_state.xml agree; an entry whose save failed is withdrawn with a status that says so.
TEST (LibraryImportCompletion, LoadThatCannotStartStillSavesTheNewEntry)
{
    const juce::String withdrawn ("Could not import Piano.");
    struct Case { bool loadAfterImport; bool loads; bool saves; bool result; juce::String status; juce::String whileLoading;
                  int loadCalls; juce::String withdrawnWith; };
    // Without a load, success sets the "Imported" status. With a load that starts, the "Imported
    // and loaded" text goes to setStatusWhileLoading, and the status stays the load's own. A
    // failed save withdraws the entry, returns false and gives no while-loading text. A load that
    // cannot start returns false and is not withdrawn.
    const Case cases[] {
        { false, true, true, true, "Imported Piano into the local library.", {}, 0, {} },
        { false, true, false, false, "the load's own status", {}, 0, withdrawn },
        { true, true, true, true, "the load's own status", "Imported and loaded Piano.", 1, {} },
        { true, true, false, false, "the load's own status", {}, 1, withdrawn },
        { true, false, true, false, "the load's own status", {}, 1, {} },
        { true, false, false, false, "the load's own status", {}, 1, withdrawn },
    };

    for (const auto& c : cases)
    {
        // status starts with a known text, so the table can show when completeImport leaves it
        // unchanged.
        juce::String status = "the load's own status", whileLoading, withdrawnWith;
        int loadCalls = 0, saves = 0;

        ImportCompletion steps;
        // The index given to completeImport reaches loadLibrary unchanged.
        steps.loadLibrary = [&] (int index) { EXPECT_EQ (index, 3); ++loadCalls; return c.loads; };
        steps.setStatus = [&] (const juce::String& s) { status = s; };
        steps.setStatusWhileLoading = [&] (const juce::String& s) { whileLoading = s; };
        steps.saveLibraryState = [&] { ++saves; return c.saves; };
        steps.withdraw = [&] (const juce::String& s) { withdrawnWith = s; };
        steps.notifyStateChanged = [] {};

        EXPECT_EQ (completeImport (3, "Piano", c.loadAfterImport, steps), c.result);
        EXPECT_EQ (status, c.status);
        EXPECT_EQ (whileLoading, c.whileLoading);
        EXPECT_EQ (withdrawnWith, c.withdrawnWith);
        EXPECT_EQ (loadCalls, c.loadCalls);
        // Every case saves exactly once, whether or not the load runs or starts.
        EXPECT_EQ (saves, 1) << "the library in memory and library_state.xml must agree";
    }
}
