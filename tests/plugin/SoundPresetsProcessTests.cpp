// Several processes (hosts that run each plug-in in its own process, two DAWs open) change
// sound_presets.xml and hidden_included_libraries.txt at the same moment; nothing any of
// them did may be lost. The processes are tavrin_sound_presets_worker (its source says
// what each one does); they share this test's settings folder through the environment.

#include "TestInstrument.h"

#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedLibraries.h"

#include "support/ChildRun.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{
    constexpr int numProcesses = 4;

    // Built beside this test program (a path the system running it understands, Wine included).
    juce::File workerProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (TAVRIN_SOUND_PRESETS_WORKER_NAME);
    }

    // Starts every worker on appData's folders, lets them all begin together, and waits for each.
    void runWorkers (const TempAppData& appData, const std::vector<juce::StringArray>& argumentLists, const juce::File& goFile)
    {
        std::vector<std::unique_ptr<testsupport::ChildRun>> workers;
        for (auto arguments : argumentLists)
        {
            arguments.insert (0, workerProgram().getFullPathName());
            arguments.insert (1, appData.roaming().getFullPathName());
            arguments.insert (2, appData.common().getFullPathName());
            arguments.insert (3, appData.home().getFullPathName());
            workers.push_back (std::make_unique<testsupport::ChildRun>());
            ASSERT_TRUE (workers.back()->start (arguments)) << arguments.joinIntoString (" ");
        }

        ASSERT_TRUE (goFile.create());

        for (auto& worker : workers)
        {
            worker->waitForEnd (120000);
            EXPECT_TRUE (worker->succeeded()) << worker->outcome() << "\n" << worker->output();
        }
    }
}

TEST (SoundPresetsProcesses, CustomPresetChangesOfEveryProcessAllStay)
{
    TempAppData appData;
    const auto instrument = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
    const auto goFile = appData.root().getChildFile ("go");
    constexpr int count = 16;

    std::vector<juce::StringArray> arguments;
    for (int p = 0; p < numProcesses; ++p)
        arguments.push_back ({ "presets", "p" + juce::String (p), juce::String (count), instrument.getFullPathName(),
                               goFile.getFullPathName() });
    runWorkers (appData, arguments, goFile);

    // A new instance sees exactly what the processes left: every preset not deleted,
    // renamed where it was renamed, a favourite where it stayed one.
    std::set<juce::String> expected, found;
    for (int p = 0; p < numProcesses; ++p)
    {
        for (int i = 0; i < count; ++i)
        {
            if (i % 4 == 3)
                continue;
            const bool favourite = i % 3 == 0 && i % 6 != 0;
            expected.insert ("p" + juce::String (p) + "-" + juce::String (i) + (i % 2 == 0 ? " renamed" : "")
                             + (favourite ? " *" : ""));
        }
    }

    BrindleAudioProcessor fresh;
    for (const auto& preset : fresh.getCustomPresets())
        found.insert (preset["name"].toString() + (static_cast<bool> (preset["favorite"]) ? " *" : ""));

    EXPECT_EQ (found, expected);
    EXPECT_EQ (fresh.getCustomPresets().getNumChildren(), static_cast<int> (expected.size()));
}

TEST (SoundPresetsProcesses, StarterSoundsHiddenByEveryProcessStayHidden)
{
    TempAppData appData;
    const auto goFile = appData.root().getChildFile ("go");
    constexpr int count = 12;

    std::vector<juce::StringArray> arguments;
    for (int p = 0; p < numProcesses; ++p)
        arguments.push_back ({ "hide", "p" + juce::String (p), juce::String (count), goFile.getFullPathName() });
    runWorkers (appData, arguments, goFile);

    const auto hidden = includedlibraries::readHiddenList (includedlibraries::getHiddenListFile());
    EXPECT_EQ (hidden.size(), numProcesses * count) << hidden.joinIntoString (", ");
    for (int p = 0; p < numProcesses; ++p)
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE (hidden.contains ("p" + juce::String (p) + "-" + juce::String (i) + ".sf2"));
}
