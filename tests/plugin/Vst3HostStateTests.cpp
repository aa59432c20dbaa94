// A project saved in a host and opened again in a new instance, through the built
// Tavrin.vst3 loaded by the tavrin-host tool's VST3 hosting.

#include "LoadingTestSupport.h"
#include "TestInstrument.h"
#include "Vst3HostRun.h"

#include "plugin/SoundPresets.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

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

namespace
{
    // The plug-in's part of a host state saved by the test host: the framework's VST3
    // wrapper puts the plug-in's block first and its own private section after it
    // (a zero, the section, its 64-bit size, "JUCEPrivateData").
    struct ComponentState
    {
        std::unique_ptr<juce::XmlElement> hostXml;
        juce::MemoryBlock component;

        static ComponentState read (const juce::File& saved)
        {
            ComponentState state;
            juce::MemoryBlock bytes;
            if (saved.loadFileAsData (bytes))
                state.hostXml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), static_cast<int> (bytes.getSize()));
            if (state.hostXml != nullptr)
                state.component.fromBase64Encoding (state.hostXml->getChildElementAllSubText ("IComponent", {}));
            return state;
        }

        // The plug-in's own block: "VC2!", its length, the text and a zero byte.
        size_t pluginBlockSize() const
        {
            return 9 + juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        }

        juce::File writeWithComponent (const juce::MemoryBlock& crafted, const juce::File& file) const
        {
            auto copy = std::make_unique<juce::XmlElement> (*hostXml);
            auto* element = copy->getChildByName ("IComponent");
            element->deleteAllChildElements();
            element->addTextElement (crafted.toBase64Encoding());

            juce::MemoryBlock bytes;
            juce::AudioProcessor::copyXmlToBinary (*copy, bytes);
            file.replaceWithData (bytes.getData(), bytes.getSize());
            return file;
        }
    };

    juce::MemoryBlock withPrivateDataSize (juce::MemoryBlock component, juce::uint64 size)
    {
        const auto at = component.getSize() - std::strlen ("JUCEPrivateData") - sizeof (juce::uint64);
        component.copyFrom (&size, static_cast<int> (at), sizeof (size));   // little-endian hosts
        return component;
    }

    // The wrapper's private section replaced by a binary value tree nested levels deep.
    juce::MemoryBlock withDeepPrivateData (const juce::MemoryBlock& component, size_t pluginBlockSize, int levels)
    {
        juce::MemoryOutputStream out;
        out.write (component.getData(), pluginBlockSize);
        out.writeInt64 (0);
        const auto start = out.getPosition();
        for (int i = 0; i < levels; ++i)
        {
            out.write ("a", 2);                  // the type name with its terminator
            out.writeCompressedInt (0);          // no properties
            out.writeCompressedInt (i + 1 < levels ? 1 : 0);
        }
        out.writeInt64 (out.getPosition() - start);
        out.write ("JUCEPrivateData", 15);
        return out.getMemoryBlock();
    }

    // The plug-in's block replaced by XML nested levels deep; the wrapper's section kept.
    juce::MemoryBlock withDeepPluginXml (const juce::MemoryBlock& component, size_t pluginBlockSize, int levels)
    {
        const auto text = "<BrindleState>" + juce::String::repeatedString ("<a>", levels) + "</BrindleState>";
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        out.write (static_cast<const char*> (component.getData()) + pluginBlockSize, component.getSize() - pluginBlockSize);
        return out.getMemoryBlock();
    }
}

// A damaged or hostile project must neither crash the host nor keep the plug-in from
// playing: a private-data size that does not fit the block (the wrapper would read
// before its buffer), a private section nested deep enough to overflow the stack, and
// plug-in XML nested far deeper than any state the plug-in writes.
TEST (Vst3HostState, CraftedStatesNeitherCrashNorSilenceThePlugin)
{
    TempAppData appData;
    const auto work = appData.root().getChildFile ("work");
    const auto sf2 = processortest::writeLoopedSineSf2 (work.getChildFile ("instruments"));
    const auto midi = writeOneNoteMidi (work.getChildFile ("note.mid")).getFullPathName();

    const auto saved = work.getChildFile ("saved.state");
    const auto first = runHost ({ "--instrument", sf2.getFullPathName(), "--save-state", saved.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.text();

    const auto state = ComponentState::read (saved);
    ASSERT_NE (state.hostXml, nullptr);
    ASSERT_GT (state.component.getSize(), state.pluginBlockSize() + 23);

    struct Row { const char* name; juce::MemoryBlock component; bool restoresTheInstrument; };
    const Row rows[] = {
        { "private-data size 0xffffffff", withPrivateDataSize (state.component, 0xffffffffu), true },
        { "private-data size larger than the block", withPrivateDataSize (state.component, state.component.getSize()), true },
        { "private data nested deep", withDeepPrivateData (state.component, state.pluginBlockSize(), 200000), true },
        { "plug-in XML nested deep", withDeepPluginXml (state.component, state.pluginBlockSize(), 100000), false },
    };

    for (const auto& row : rows)
    {
        const auto crafted = state.writeWithComponent (row.component, work.getChildFile ("crafted.state"));
        juce::StringArray arguments { "--load-state", crafted.getFullPathName(), "--midi", midi, "--tail", "0.5" };
        if (! row.restoresTheInstrument)
            arguments.addArray ({ "--instrument", sf2.getFullPathName() });

        const auto run = runHost (arguments);
        EXPECT_EQ (run.exitCode, 0) << row.name << "\n" << run.text();
        EXPECT_GT (run.value ("Peak").getFloatValue(), 0.1f) << row.name << "\n" << run.text();
    }
}
