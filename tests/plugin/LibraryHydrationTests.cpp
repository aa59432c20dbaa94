/*
 * Tests the hydration step that refills preset lists of imported libraries. collectWork picks each
 * library whose preset list is empty and whose stored path is not blank, in list order, and hands
 * out an empty path where the stored one is relative. scanAll runs a supplied scanner on each
 * item, writes each attempt and each failure to debug.log, and returns results only for scans that
 * found presets. storeResults puts those results back by identifier.
 */
#include "plugin/LibraryHydration.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace
{
    // Builds an entry whose display name is its identifier, with presetCount presets named p0, p1
    // and so on. A count of 0 leaves the list empty, which is what makes collectWork pick the
    // entry.
    ImportedLibrary library (const juce::String& identifier, const juce::String& path, int presetCount)
    {
        ImportedLibrary l;
        l.identifier = identifier;
        l.displayName = identifier;
        l.storedFilePath = path;
        for (int i = 0; i < presetCount; ++i)
            l.presets.push_back ({ 0, i, i, "p" + juce::String (i) });
        return l;
    }

    // Each log line is cut after its first "] ", so the tests compare only the message text. Blank
    // lines are skipped.
    juce::StringArray logLines (const TempAppData& appData)
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (appData.makerFolder().getChildFile ("debug.log").loadFileAsString()))
            if (line.isNotEmpty())
                lines.add (line.fromFirstOccurrenceOf ("] ", false, false));
        return lines;
    }
}

TEST (LibraryHydration, WorkIsEveryEmptyCacheWithAStoredPathInListOrder)
{
    // Absolute on this system, whichever it is.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto a = folder.getChildFile ("a.sf2").getFullPathName();
    const std::vector<ImportedLibrary> libraries {
        library ("a", a, 0), library ("b", folder.getChildFile ("b.sf2").getFullPathName(), 2), library ("c", "", 0),
        library ("d", folder.getChildFile ("d.sf2").getFullPathName(), 0), library ("e", "relative/e.sf2", 0)
    };

    // Traced: a is absolute and empty, so it is taken. b already has 2 presets and c has no path,
    // so both are skipped. d is taken. e has a relative path and is taken with an empty path,
    // giving 3 items.
    const auto work = hydration::collectWork (libraries);
    ASSERT_EQ (work.size(), 3u);
    EXPECT_EQ (work[0].identifier, "a");
    EXPECT_EQ (work[0].path, a);
    EXPECT_EQ (work[1].identifier, "d");
    EXPECT_EQ (work[2].identifier, "e");
    EXPECT_EQ (work[2].path, "");   // not absolute here: treated as missing
}

TEST (LibraryHydration, ScanLogsEachItemAndEachFailure)
{
    TempAppData appData;
    const std::vector<hydration::WorkItem> work { { "a", "/x/a.sf2" }, { "b", "/x/missing.sf2" }, { "c", "/x/empty.sf2" } };

    // The stub fails only for missing.sf2. It gives one preset for a.sf2, and for empty.sf2 it
    // succeeds with nothing.
    const auto results = hydration::scanAll (work, [] (const juce::File& file, std::vector<PresetInfo>& out, juce::String& error)
    {
        if (file.getFileName() == "missing.sf2")
        {
            error = "The file is gone.";
            return false;
        }
        if (file.getFileName() == "a.sf2")
            out.push_back ({ 0, 0, 0, "Piano" });
        return true;
    });

    // A scan that succeeds but finds no presets yields no result and is logged as a failure with
    // an empty message, as the last log check shows.
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].identifier, "a");

    const auto lines = logLines (appData);
    EXPECT_TRUE (lines.contains ("Hydrating library presets for a from /x/a.sf2"));
    EXPECT_TRUE (lines.contains ("Hydrating library presets for b from /x/missing.sf2"));
    EXPECT_TRUE (lines.contains ("Library hydration scan failed for /x/missing.sf2: The file is gone."));
    EXPECT_TRUE (lines.contains ("Library hydration scan failed for /x/empty.sf2: "));
}

TEST (LibraryHydration, ResultsFindTheirLibraryByIdentifierAndNeverOverwrite)
{
    std::vector<ImportedLibrary> libraries { library ("b", "/x/b.sf2", 0), library ("a", "/x/a.sf2", 3) };
    const std::vector<hydration::Result> results {
        { "a", { { 0, 9, 0, "late" } } },       // filled meanwhile: kept
        { "gone", { { 0, 1, 0, "x" } } },       // removed meanwhile: dropped
        { "b", { { 0, 4, 0, "found" } } },      // moved to another index meanwhile: found
    };

    // Entry a already holds 3 presets, so it keeps them. gone matches no identifier and is
    // dropped. b is found at index 0 even though it is listed after a in the results.
    EXPECT_TRUE (hydration::storeResults (libraries, results));
    ASSERT_EQ (libraries[0].presets.size(), 1u);
    EXPECT_EQ (libraries[0].presets[0].name, "found");
    EXPECT_EQ (libraries[1].presets.size(), 3u);

    // Returns false when nothing was stored, here because a is no longer empty.
    EXPECT_FALSE (hydration::storeResults (libraries, { { "a", { { 0, 9, 0, "late" } } } }));
}
