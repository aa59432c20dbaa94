// A project saved in a host and opened again in a new instance, through the built
// Tavrin.vst3 loaded by the tavrin-host tool's VST3 hosting.

#include "LoadingTestSupport.h"
#include "TestInstrument.h"
#include "Vst3HostRun.h"

#include "plugin/SoundPresets.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace loadingtest;
using namespace vst3test;

TEST (Vst3HostState, ProjectReopensInANewInstanceOnAnotherMachine)
{
    TempAppData firstMachine;
    const auto work = firstMachine.root().getChildFile ("work");
    const auto sf2 = processortest::writeLoopedSineSf2 (work.getChildFile ("instruments"));
    const auto idA = juce::String::repeatedString ("a", 32);
    seedLibraryState ({ library (idA, sf2, { { 0, 0, 0, "Sine" }, { 0, 5, 1, "Sine Five" } }, "Alpha") }, { { idA, 0, 5 } });

    juce::ValueTree presets ("SoundPresets");
    auto entry = soundpresets::makePerPatchEntry (sf2.getFullPathName(), 0, 5);
    entry.setProperty ("filterCutoffHz", 4321.0, nullptr);
    presets.appendChild (entry, nullptr);
    ASSERT_TRUE (soundpresets::writeFile (soundpresets::getSoundPresetsFile(), presets));

    const auto saved = work.getChildFile ("saved.state");
    const auto first = runHost ({ "--instrument", sf2.getFullPathName(), "--program", "5",
                                  "--param", "filterCutoffHz=1234", "--param", "masterVolume=0.5",
                                  "--save-state", saved.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.text();
    EXPECT_TRUE (first.lines.contains ("Status: Loaded sine.sf2")) << first.text();

    // Another machine: no library, favourites or sound presets besides the project's.
    TempAppData secondMachine;
    const auto again = work.getChildFile ("again.state");
    const auto second = runHost ({ "--load-state", saved.getFullPathName(), "--save-state", again.getFullPathName(),
                                   "--midi", writeOneNoteMidi (work.getChildFile ("note.mid")).getFullPathName(),
                                   "--tail", "0.5" });
    ASSERT_EQ (second.exitCode, 0) << second.text();
    EXPECT_TRUE (second.lines.contains ("Status: Loaded sine.sf2")) << second.text();
    EXPECT_GT (second.value ("Peak").getFloatValue(), 0.1f) << second.text();

    // The new instance saves exactly what the first one saved: instrument, patch,
    // parameters (the restored cutoff, not the patch's stored one), library list,
    // favourites and sound presets.
    juce::MemoryBlock firstBytes, secondBytes;
    ASSERT_TRUE (saved.loadFileAsData (firstBytes));
    ASSERT_TRUE (again.loadFileAsData (secondBytes));
    EXPECT_EQ (firstBytes, secondBytes);

    // What the plug-in itself wrote, inside the host's VST3 state.
    const auto hostState = juce::AudioProcessor::getXmlFromBinary (firstBytes.getData(), static_cast<int> (firstBytes.getSize()));
    ASSERT_NE (hostState, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (hostState->getChildElementAllSubText ("IComponent", {})));
    const auto plugin = treeOf (component);
    ASSERT_TRUE (plugin.isValid());

    EXPECT_EQ (plugin["sf2Path"].toString(), sf2.getFullPathName());
    EXPECT_EQ (static_cast<int> (plugin["selectedProgram"]), 5);
    EXPECT_NEAR (static_cast<double> (plugin.getChildWithProperty ("id", "filterCutoffHz")["value"]), 1234.0, 0.01);
    EXPECT_EQ (plugin.getChildWithName ("ImportedLibraries").getNumChildren(), 1);
    EXPECT_EQ (plugin.getChildWithName ("FavoriteInstruments").getNumChildren(), 1);
    EXPECT_EQ (plugin.getChildWithName ("SoundPresets").getNumChildren(), 1);
}
