#include "EditorTestFixture.h"

#include "plugin/TestInstrument.h"
#include "plugin/Vst3HostRun.h"
#include "support/TempAppData.h"

using Vst3Editor = TempAppDataTest;

// The test host loads the built module, opens the plug-in's view in a real window on the
// X server this binary runs under, reports its size and closes it again.
TEST_F (Vst3Editor, OpensAndClosesThroughTheModule)
{
    const auto run = vst3test::runHost ({ "--open-editor" });
    EXPECT_EQ (run.exitCode, 0) << run.text();
    EXPECT_EQ (run.value ("Editor size"), "940 x 650") << run.text();
    EXPECT_TRUE (run.has ("Editor closed")) << run.text();
}

namespace
{
    /** The editor's geometry, from an editor made here: the module's is the same. */
    class Vst3EditorKeys : public EditorTest
    {
    protected:
        juce::String at (const juce::String& id) const
        {
            auto& component = find<juce::Component> (id);
            return atPoint (editor->getLocalPoint (&component, component.getLocalBounds().getCentre()));
        }

        static juce::String atPoint (juce::Point<int> p)
        {
            return "@" + juce::String (p.x) + "," + juce::String (p.y);
        }
    };
}

// Real presses and key strokes through the X server, in a plain host's window with the
// module's view in it: keys reach the host after a click on a tab, a slider or a row; a
// clicked text field keeps them until something else is clicked.
TEST_F (Vst3EditorKeys, KeysReachTheHostUnlessATextFieldWasClickedLast)
{
    const auto instrument = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
    const auto& list = editor->mainPresetList;
    const auto firstRow = list.getPosition() + list.getRowPosition (0, true).getCentre();

    const std::pair<juce::String, const char*> steps[] = {
        { "opening", "host" },
        { "Sound tab" + at ("soundTabButton"), "host" },
        { "Play tab" + at ("mainTabButton"), "host" },
        { "Volume slider" + at ("masterVolumeSlider"), "host" },
        { "bank search field" + at ("bankSearchField"), "plug-in" },
        { "typing on", "plug-in" },
        { "Volume slider after the field" + at ("masterVolumeSlider"), "host" },
        { "bank search field again" + at ("bankSearchField"), "plug-in" },
        { "preset row" + atPoint (firstRow), "host" },
        { "Library Browser tab" + at ("libraryBrowserTabButton"), "host" },
    };

    juce::StringArray arguments { TAVRIN_EDITOR_KEYS_PATH, "--plugin", vst3test::moduleBundle().getFullPathName(),
                                  "--instrument", instrument.getFullPathName() };
    for (const auto& step : steps)
        arguments.addArray ({ "--step", step.first });

    const auto result = testsupport::runChild (arguments, 120000);
    EXPECT_TRUE (result.succeeded) << result.outcome << "\n" << result.output;

    vst3test::HostRun run;
    run.lines = juce::StringArray::fromLines (result.output);
    for (const auto& [step, where] : steps)
    {
        const auto label = step.upToFirstOccurrenceOf ("@", false, false);
        EXPECT_EQ (run.value ("Key after " + label), juce::String (where)) << "after " << label << "\n" << result.output;
    }
}
