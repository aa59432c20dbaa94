#include "LibraryTestSupport.h"
#include "TestInstrument.h"

#include "support/ChildRun.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

// Several hosts (or one host running each plug-in in a process of its own) share one
// settings folder. Each process only changes what is its own, so whatever order their
// saves land in, a fresh processor afterwards must show exactly what they left: every
// import, name, favourite, hide and custom preset, and nothing that one of them removed.
//
// TAVRIN_WORK_PROCESSES and TAVRIN_WORK_OPERATIONS scale the run (a long soak by hand).
namespace
{
    int environmentOr (const char* name, int fallback)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
        return value.isNotEmpty() ? value.getIntValue() : fallback;
    }

    struct Expected
    {
        std::map<juce::String, juce::String> libraries;   // identifier -> name
        std::set<juce::String> removed, hidden, presets, deletedPresets;
        std::set<juce::String> favorites;                 // "<id> <bank> <program>"
        juce::StringArray failures;

        void add (const juce::String& report)
        {
            for (const auto& line : juce::StringArray::fromLines (report))
            {
                const auto kind = line.upToFirstOccurrenceOf (" ", false, false);
                const auto rest = line.fromFirstOccurrenceOf (" ", false, false);
                const auto first = rest.upToFirstOccurrenceOf (" ", false, false);

                if (kind == "library")          libraries[first] = rest.fromFirstOccurrenceOf (" ", false, false);
                else if (kind == "removed")     removed.insert (first);
                else if (kind == "favorite")    favorites.insert (rest);
                else if (kind == "hidden")      hidden.insert (rest);
                else if (kind == "preset")      presets.insert (first);
                else if (kind == "deletedpreset") deletedPresets.insert (first);
                else if (kind == "failed")      failures.add (rest);
            }
        }
    };

    // Built beside this test program.
    juce::File driverProgram()
    {
       #if JUCE_WINDOWS
        const juce::String name ("tavrin_library_work_driver.exe");
       #else
        const juce::String name ("tavrin_library_work_driver");
       #endif
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
    }

    juce::String favoriteKey (const FavoriteInstrument& f)
    {
        return f.libraryIdentifier + " " + juce::String (f.bank) + " " + juce::String (f.program);
    }
}

class MultiProcessLibrary : public TempAppDataTest
{
protected:
    // Runs the driver processes, calling whileWorking every few milliseconds until they
    // have all ended, then checks that a fresh processor shows exactly what they left.
    void runAndCheck (int processes, int operations, const std::function<void()>& whileWorking);
};

TEST_F (MultiProcessLibrary, ProcessesWorkingAtOnceLoseAndResurrectNothing)
{
    runAndCheck (environmentOr ("TAVRIN_WORK_PROCESSES", 4), environmentOr ("TAVRIN_WORK_OPERATIONS", 30), [] {});
}

// A clean-up tool, a sync client or a user tidying hidden files removes the lock files while
// the processes work: the lock still excludes, so nothing is lost.
TEST_F (MultiProcessLibrary, LockFilesRemovedWhileProcessesWorkLoseNothing)
{
    const auto folder = appData.makerFolder();
    runAndCheck (4, environmentOr ("TAVRIN_WORK_OPERATIONS", 30), [&folder]
    {
        for (const auto& lockFile : folder.findChildFiles (juce::File::findFiles, false, ".*.lock"))
            lockFile.deleteFile();
    });
}

void MultiProcessLibrary::runAndCheck (int processes, int operations, const std::function<void()>& whileWorking)
{
    constexpr int hidesPerProcess = 2;

    const auto included = appData.makerFolder().getChildFile ("IncludedSoundFonts");
    processortest::writeLoopedSineSf2 (included, "Shared.sf2");
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < hidesPerProcess; ++i)
            processortest::writeLoopedSineSf2 (included, "Starter " + juce::String (p) + "-" + juce::String (i) + ".sf2");

    const auto instrument = processortest::writeLoopedSineSf2 (appData.home().getChildFile ("Sources"), "Piano.sf2");

    std::vector<std::unique_ptr<testsupport::ChildRun>> children;
    std::vector<juce::File> results;
    const auto seed = juce::Time::currentTimeMillis();
    for (int p = 0; p < processes; ++p)
    {
        results.push_back (appData.root().getChildFile ("result-" + juce::String (p) + ".txt"));
        children.push_back (std::make_unique<testsupport::ChildRun>());
        const juce::StringArray arguments { driverProgram().getFullPathName(), appData.root().getFullPathName(), juce::String (p),
                                            juce::String (operations), juce::String (seed + p), instrument.getFullPathName(),
                                            results.back().getFullPathName() };
        ASSERT_TRUE (children.back()->start (arguments));
    }

    // A limit far above a normal run, so a hang fails instead of blocking the suite.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 600000.0;
    while (std::any_of (children.begin(), children.end(), [] (const auto& child) { return child->isRunning(); })
           && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
    {
        whileWorking();
        juce::Thread::sleep (5);
    }

    Expected expected;
    for (int p = 0; p < processes; ++p)
    {
        auto& child = *children[static_cast<size_t> (p)];
        child.waitForEnd (1000);
        ASSERT_TRUE (child.succeeded()) << "process " << p << ": " << child.outcome() << "\n" << child.output();
        expected.add (results[static_cast<size_t> (p)].loadFileAsString());
    }
    SCOPED_TRACE ("seed " + juce::String (seed).toStdString());
    EXPECT_TRUE (expected.failures.isEmpty()) << expected.failures.joinIntoString ("\n");

    BrindleAudioProcessor fresh;
    const auto snapshot = fresh.getEditorSnapshot();

    std::map<juce::String, juce::String> imported;
    std::set<juce::String> includedNames, favorites;
    for (const auto& entry : snapshot.libraries)
    {
        if (entry.isIncludedContent)
            includedNames.insert (juce::File (entry.storedFilePath).getFileName());
        else
            imported[entry.identifier] = entry.displayName;
    }
    for (const auto& favorite : snapshot.favorites)
        favorites.insert (favoriteKey (favorite));

    // Every import with its last name, and no removed one.
    EXPECT_EQ (imported, expected.libraries);
    for (const auto& id : expected.removed)
        EXPECT_EQ (imported.count (id), 0u) << "removed library came back: " << id;

    EXPECT_EQ (favorites, expected.favorites);

    // Every import folder belongs to a listed library: none was copied and then lost. A
    // removal's folder whose process ended before deleting it is finished by this start.
    ASSERT_TRUE (librarytest::waitForStorageCleaning (fresh));
    for (const auto& folder : fresh.getDefaultImportFolder().findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const bool listed = std::any_of (snapshot.libraries.begin(), snapshot.libraries.end(), [&folder] (const ImportedLibrary& l)
        {
            return juce::File (l.storedFilePath).isAChildOf (folder);
        });
        EXPECT_TRUE (listed) << "import folder never listed: " << folder.getFullPathName();
    }

    // Hides and custom presets (hidden_included_libraries.txt and sound_presets.xml).
    for (const auto& name : expected.hidden)
        EXPECT_EQ (includedNames.count (name), 0u) << "hidden starter sound came back: " << name;
    EXPECT_TRUE (includedNames.count ("Shared.sf2") > 0);

    std::set<juce::String> presetIds;
    for (const auto& preset : fresh.getCustomPresets())
        presetIds.insert (preset["id"].toString());
    for (const auto& id : expected.presets)
        EXPECT_EQ (presetIds.count (id), 1u) << "custom preset lost: " << id;
    for (const auto& id : expected.deletedPresets)
        EXPECT_EQ (presetIds.count (id), 0u) << "deleted custom preset came back: " << id;
}
