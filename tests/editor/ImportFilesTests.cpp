/*
 * Tests the pure helpers of importfiles: which paths count as SoundFonts, which dropped paths are
 * accepted for import and in what order, and how import failures are worded. The fixture gives
 * each test a temporary app-data folder, and makeFile writes small files holding "x" into its
 * "drop" subfolder, so the acceptance tests have real files on disk. isSoundFontPath and
 * hasSoundFontFile go by extension and absoluteness alone, while acceptedFiles also needs a
 * regular file to exist at the path.
 */
#include "editor/ImportFiles.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

class ImportFiles : public TempAppDataTest
{
protected:
    // Every file lands in the same "drop" folder, so file names must differ within a test.
    juce::File makeFile (const juce::String& name)
    {
        auto file = appData.root().getChildFile ("drop").getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        return file;
    }
};

// Each case is checked alone and again behind a text file in a list, so hasSoundFontFile must look
// past a first entry that is not a SoundFont; "missing/B.SFZ" shows that existence is not checked,
// and "e.sf2.txt" shows that only the last extension counts.
TEST_F (ImportFiles, SoundFontPathsByExtensionInAnyCaseWhateverExists)
{
    const auto folder = appData.root().getFullPathName();
    struct Case { juce::String path; bool isSoundFont; };
    const Case cases[] = {
        { folder + "/a.sf2", true },
        { folder + "/missing/B.SFZ", true },
        { folder + "/c.Sf2", true },
        { folder + "/d.txt", false },
        { folder + "/sf2", false },
        { folder + "/e.sf2.txt", false },
        { "relative.sf2", false },       // never resolved against the current folder
        { "~/home.sf2", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (importfiles::isSoundFontPath (c.path), c.isSoundFont);
        EXPECT_EQ (importfiles::hasSoundFontFile ({ folder + "/notes.txt", c.path }), c.isSoundFont);
    }
    EXPECT_FALSE (importfiles::hasSoundFontFile ({}));
}

TEST_F (ImportFiles, AcceptsExistingSoundFontFilesInTheGivenOrder)
{
    const auto a = makeFile ("a.sf2");
    const auto b = makeFile ("b.SFZ");
    const auto text = makeFile ("c.txt");
    const auto folderNamedSf2 = appData.root().getChildFile ("drop").getChildFile ("x.sf2");
    folderNamedSf2.createDirectory();
    const auto missing = appData.root().getChildFile ("drop").getChildFile ("gone.sf2");

    // Of six paths only b and a survive, in drop order: the text file fails on its extension, the
    // folder named x.sf2 and gone.sf2 fail because no file is there, and "a.sf2" fails because it
    // is relative.
    const juce::StringArray dropped { b.getFullPathName(), text.getFullPathName(), folderNamedSf2.getFullPathName(),
                                      missing.getFullPathName(), "a.sf2", a.getFullPathName() };
    EXPECT_EQ (importfiles::acceptedFiles (dropped), juce::StringArray (b.getFullPathName(), a.getFullPathName()));
    EXPECT_TRUE (importfiles::acceptedFiles ({ folderNamedSf2.getFullPathName(), "" }).isEmpty());
}

TEST_F (ImportFiles, RelativePathIsSkippedEvenWhenTheCurrentFolderHoldsTheFile)
{
    const auto file = makeFile ("here.sf2");
    const auto previous = juce::File::getCurrentWorkingDirectory();
    file.getParentDirectory().setAsCurrentWorkingDirectory();
    const auto accepted = importfiles::acceptedFiles ({ "here.sf2", "./here.sf2" });
    // The working folder is restored before the check, so a failed expectation cannot leave later
    // tests running inside the drop folder.
    previous.setAsCurrentWorkingDirectory();
    EXPECT_TRUE (accepted.isEmpty());
}

// The count appears in the title only from 2 up, a line keeps just the file name whether the path
// uses slashes or backslashes, and lines are joined with a blank line, so a single line is
// returned as it is.
TEST (ImportFailureText, TitleCountsAndLinesAreSeparatedByABlankLine)
{
    EXPECT_EQ (importfiles::failureTitle (1), "Couldn't import SoundFont");
    EXPECT_EQ (importfiles::failureTitle (2), "Couldn't import 2 SoundFonts");
    EXPECT_EQ (importfiles::failureTitle (12), "Couldn't import 12 SoundFonts");

    EXPECT_EQ (importfiles::failureLine ("/x/y/piano.sf2", "Bad file."), "piano.sf2: Bad file.");
    EXPECT_EQ (importfiles::failureLine ("C:\\x\\Organ.SFZ", "Missing."), "Organ.SFZ: Missing.");
    EXPECT_EQ (importfiles::failureMessage ({ "a.sf2: one", "b.sfz: two" }), "a.sf2: one\n\nb.sfz: two");
    EXPECT_EQ (importfiles::failureMessage ({ "a.sf2: one" }), "a.sf2: one");
}
