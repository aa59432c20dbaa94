#include "EditorTestFixture.h"

#include "LibraryTestFiles.h"
#include "plugin/TestInstrument.h"
#include "plugin/Vst3HostRun.h"
#include "support/ChildRun.h"
#include "support/TempAppData.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>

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
    /** Whether a window manager holds the screen's manager selection. */
    bool windowManagerRuns()
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        const auto selection = "WM_S" + std::to_string (DefaultScreen (display));
        const bool owned = XGetSelectionOwner (display, XInternAtom (display, selection.c_str(), False)) != None;
        XCloseDisplay (display);
        return owned;
    }

    /** The editor's geometry, from an editor made here: the module's is the same.
        Real hosts run under a window manager, which moves the keyboard focus to the host's
        window on every click; where openbox is installed, the suite runs under it. */
    class Vst3EditorKeys : public EditorTest
    {
    public:
        static void SetUpTestSuite()
        {
            if (windowManagerRuns() || ! juce::File ("/usr/bin/openbox").existsAsFile())
                return;
            // Its settings and log go to a folder of its own, not the user's.
            windowManagerHome = juce::File::createTempFile ("openbox");
            windowManagerHome.createDirectory();
            const auto home = windowManagerHome.getFullPathName();
            windowManager = std::make_unique<testsupport::ChildRun>();
            if (windowManager->start ({ "/usr/bin/env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                        "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                                        "/usr/bin/openbox", "--sm-disable" }))
                for (int waited = 0; waited < 20000 && ! windowManagerRuns() && windowManager->isRunning(); waited += 50)
                    juce::Thread::sleep (50);
        }

        static void TearDownTestSuite()
        {
            windowManager.reset();
            if (windowManagerHome != juce::File())
                windowManagerHome.deleteRecursively();
        }

    protected:
        // Without a window manager the focus moves that only one makes go untested: say so.
        void SetUp() override
        {
            EditorTest::SetUp();
            if (! juce::File ("/usr/bin/openbox").existsAsFile())
                GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh installs it): "
                                "keys are not checked under a window manager";
            if (! windowManagerRuns() && windowManager != nullptr && ! windowManager->isRunning())
                windowManager->waitForEnd (1000);   // gathers what it said about why it ended
            ASSERT_TRUE (windowManagerRuns()) << "openbox did not start: "
                                              << (windowManager != nullptr ? windowManager->outcome() + "\n" + windowManager->output()
                                                                           : juce::String ("not started"));
        }

        inline static std::unique_ptr<testsupport::ChildRun> windowManager;
        inline static juce::File windowManagerHome;

        juce::String at (const juce::String& id) const
        {
            return at (find<juce::Component> (id));
        }

        juce::String at (juce::Component& component) const
        {
            return atPoint (editor->getLocalPoint (&component, component.getLocalBounds().getCentre()));
        }

        static juce::String atPoint (juce::Point<int> p)
        {
            return "@" + juce::String (p.x) + "," + juce::String (p.y);
        }

        /** The box that shows a slider's value and opens for typing when clicked. */
        juce::String valueBoxOf (const juce::String& sliderId) const
        {
            for (auto* child : find<juce::Slider> (sliderId).getChildren())
                if (auto* box = dynamic_cast<juce::Label*> (child))
                    return at (*box);
            throw std::runtime_error (("no value box in " + sliderId).toStdString());
        }

        juce::String rowOf (juce::ListBox& list, int row) const
        {
            return atPoint (editor->getLocalPoint (&list, list.getRowPosition (row, true).getCentre()));
        }

        /** Runs the test host with these arguments after the module's; its output as lines. */
        static vst3test::HostRun runEditorKeys (const juce::StringArray& arguments)
        {
            juce::StringArray all { TAVRIN_EDITOR_KEYS_PATH, "--plugin", vst3test::moduleBundle().getFullPathName() };
            all.addArray (arguments);
            // A host killed by a signal is a failure (exit code -1), whatever the framework says.
            const auto result = testsupport::runChild (all, 300000);
            vst3test::HostRun run;
            run.exitCode = result.succeeded ? 0 : (result.exitCode > 0 ? result.exitCode : -1);
            run.lines = juce::StringArray::fromLines (result.output + "\n" + result.outcome);
            return run;
        }

        struct Step
        {
            juce::String argument;   // "--step", "--close-while-dragging" or "--hide-while-dragging"
            juce::String text;       // <label>[@<x>,<y>][:<keys>]
            juce::String keysWent;   // where each key went, in order; empty when none typed
        };

        /** Runs the steps and checks where every key went. */
        static vst3test::HostRun runSteps (juce::StringArray arguments, const std::vector<Step>& steps)
        {
            for (const auto& step : steps)
                arguments.addArray ({ step.argument, step.text });
            auto run = runEditorKeys (arguments);
            EXPECT_EQ (run.exitCode, 0) << run.text();
            for (const auto& step : steps)
            {
                const auto label = step.text.upToFirstOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false);
                if (step.keysWent.isNotEmpty())
                {
                    EXPECT_EQ (run.value ("Key after " + label), step.keysWent) << label << "\n" << run.text();
                }
            }
            return run;
        }
    };
}

// Real presses and key strokes through the X server, in a plain host's window with the
// module's view in it: keys reach the host after a click on a tab, a slider or a row; a
// clicked text field keeps them until something else is clicked.
TEST_F (Vst3EditorKeys, KeysReachTheHostUnlessATextFieldWasClickedLast)
{
    const auto instrument = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
    runSteps ({ "--instrument", instrument.getFullPathName() }, {
        { "--step", "opening", "host" },
        { "--step", "Sound tab" + at ("soundTabButton"), "host" },
        { "--step", "Play tab" + at ("mainTabButton"), "host" },
        { "--step", "Volume slider" + at ("masterVolumeSlider"), "host" },
        { "--step", "bank search field" + at ("bankSearchField"), "plug-in" },
        { "--step", "typing on", "plug-in" },
        { "--step", "Volume slider after the field" + at ("masterVolumeSlider"), "host" },
        { "--step", "bank search field again" + at ("bankSearchField"), "plug-in" },
        { "--step", "preset row" + rowOf (editor->mainPresetList, 0), "host" },
        { "--step", "Library Browser tab" + at ("libraryBrowserTabButton"), "host" },
    });
}

// A value box takes the typed value whatever was clicked before it (a text field first, then
// something else), and once its edit ends (Return, Escape or a click elsewhere) the next
// key goes to the host.
TEST_F (Vst3EditorKeys, ValueBoxesTakeTypedValuesAndHandKeysBackWhenTheEditEnds)
{
    const auto wordmark = at ("product-wordmark");
    const auto polyphony = valueBoxOf ("polyphonySlider");
    const auto transpose = valueBoxOf ("transposeSlider");
    const auto bendRange = valueBoxOf ("pitchBendRangeSlider");
    editor->onSoundTab();
    deliverChanges();
    const auto ampSustain = valueBoxOf ("knob9");
    const auto run = runSteps ({ "--watch", "Polyphony", "--watch", "Transpose", "--watch", "Pitch Bend Range",
                                 "--watch", "Amp Sustain" }, {
        { "--step", "search field" + at ("bankSearchField") + ":a", "plug-in" },
        { "--step", "wordmark" + wordmark, "host" },
        { "--step", "Polyphony box" + polyphony + ":3 0 Return space", "plug-in plug-in plug-in host" },
        { "--step", "Transpose box" + transpose + ":5 Escape space", "plug-in plug-in host" },
        { "--step", "Pitch Bend Range box" + bendRange + ":7", "plug-in" },
        { "--step", "wordmark after typing" + wordmark + ":space", "host" },
        { "--step", "search field again" + at ("bankSearchField") + ":b", "plug-in" },
        { "--step", "Polyphony box again" + polyphony + ":2 0 Return space", "plug-in plug-in plug-in host" },
        { "--step", "Sound tab" + at ("soundTabButton") + ":space", "host" },
        { "--step", "Volume Sustain box" + ampSustain + ":5 0 Return space", "plug-in plug-in plug-in host" },
    });
    EXPECT_EQ (run.value ("Polyphony after Polyphony box"), "30") << run.text();
    EXPECT_EQ (run.value ("Transpose after Transpose box"), run.value ("Transpose after wordmark")) << run.text();
    EXPECT_EQ (run.value ("Pitch Bend Range after wordmark after typing").getFloatValue(), 7.0f) << run.text();
    EXPECT_EQ (run.value ("Polyphony after Polyphony box again"), "20") << run.text();
    EXPECT_NEAR (run.value ("Amp Sustain after Volume Sustain box").getFloatValue(), 0.5f, 0.01f) << run.text();
}

// A read-only text field (the rename field while an included library is selected) takes no
// keys: a click on it ends the search field's editing and the keys after it go to the host,
// whether a field was clicked before or not.
TEST_F (Vst3EditorKeys, AClickOnAReadOnlyFieldHandsKeysToTheHost)
{
    librarytestfiles::writeSf2 (appData.makerFolder().getChildFile ("IncludedSoundFonts/Starter.sf2"), { { "Grand", 0, 0 } });
    makeProcessor();
    openEditor();
    editor->onLibraryBrowserTab();
    deliverChanges();
    const auto libraries = processor->getEditorSnapshot().libraries;
    ASSERT_EQ (libraries.size(), 1u);
    ASSERT_TRUE (libraries[0].isIncludedContent);

    runSteps ({}, {
        { "--step", "Library Browser tab" + at ("libraryBrowserTabButton"), "host" },
        { "--step", "included library" + rowOf (editor->libraryList, 0), "host" },
        { "--step", "rename field first" + at ("renameField") + ":x", "host" },
        { "--step", "search field" + at ("librarySearchField") + ":a b c", "plug-in plug-in plug-in" },
        { "--step", "rename field after the search field" + at ("renameField") + ":x y z", "host host host" },
    });
}

// Keys typed after a click on a text field go into that field, not into a field clicked
// before it (under a window manager, the one that had the focus when the click took the
// keyboard focus to the host's window).
TEST_F (Vst3EditorKeys, AClickedFieldTakesTheKeysTypedAfterItNotTheFieldBefore)
{
    const auto alpha = librarytestfiles::writeSf2 (appData.root().getChildFile ("sources/Alpha.sf2"), { { "Piano", 0, 0 } });
    makeProcessor();
    ASSERT_TRUE (processor->importSoundFont (alpha, false));
    openEditor();
    editor->onLibraryBrowserTab();
    deliverChanges();
    ASSERT_EQ (processor->getEditorSnapshot().libraries.size(), 1u);
    const auto libraryRow = rowOf (editor->libraryList, 0);
    const auto search = at ("librarySearchField");
    const auto rename = at ("renameField");
    const auto renameButton = at ("renameButton");
    const auto libraryTab = at ("libraryBrowserTabButton");
    closeEditor();
    processor.reset();

    runSteps ({}, {
        { "--step", "Library Browser tab" + libraryTab, "host" },
        { "--step", "library" + libraryRow, "host" },
        { "--step", "search field" + search + ":a b c", "plug-in plug-in plug-in" },
        { "--step", "rename field" + rename + ":x y z", "plug-in plug-in plug-in" },
        { "--step", "Rename button" + renameButton, "host" },
    });

    makeProcessor();
    const auto libraries = processor->getEditorSnapshot().libraries;
    ASSERT_EQ (libraries.size(), 1u);
    EXPECT_EQ (libraries[0].displayName, "Alphaxyz");
}

// Closing the editor while the mouse button holds a slider and opening it again leaves no
// half-finished drag behind: the first click in the new editor counts.
TEST_F (Vst3EditorKeys, TheFirstClickAfterAnEditorClosedMidDragCounts)
{
    const auto run = runSteps ({ "--watch", "Polyphony" }, {
        { "--close-while-dragging", "Volume drag" + at ("masterVolumeSlider"), {} },
        { "--step", "bank search field" + at ("bankSearchField"), "plug-in" },
        { "--close-while-dragging", "second Volume drag" + at ("masterVolumeSlider"), {} },
        { "--step", "Polyphony box" + valueBoxOf ("polyphonySlider") + ":4 0 Return", "plug-in plug-in plug-in" },
    });
    EXPECT_EQ (run.value ("Polyphony after Polyphony box"), "40") << run.text();
}

// A host that only hides the plug-in's window when it is closed (and keeps the editor) shows
// the same editor again: the drag the hidden window never saw end is over, and the first
// click starts a new one instead of moving the old slider.
TEST_F (Vst3EditorKeys, TheFirstClickAfterAWindowHiddenMidDragCounts)
{
    const auto run = runSteps ({ "--watch", "Polyphony", "--watch", "Master Volume" }, {
        { "--hide-while-dragging", "Volume drag" + at ("masterVolumeSlider"), {} },
        { "--step", "Polyphony box" + valueBoxOf ("polyphonySlider") + ":4 0 Return", "plug-in plug-in plug-in" },
    });
    EXPECT_TRUE (run.has ("Shown again after Volume drag")) << run.text();
    EXPECT_EQ (run.value ("Polyphony after Polyphony box"), "40") << run.text();
    EXPECT_EQ (run.value ("Master Volume after Polyphony box"), run.value ("Master Volume after Volume drag")) << run.text();
}

// An open drop-down menu takes Return and the keypad's Enter as the choice of its highlighted
// item, though the host's window keeps the keyboard focus; once it has closed, keys are the
// host's again.
TEST_F (Vst3EditorKeys, ReturnChoosesTheHighlightedItemOfAnOpenMenu)
{
    const auto glideMode = at ("glideModeComboBox");
    const auto run = runSteps ({ "--watch", "Glide Mode" }, {
        { "--step", "Glide Mode box" + glideMode + ":Down Down Return", "plug-in plug-in plug-in" },
        { "--step", "after choosing:space", "host" },
        { "--step", "Glide Mode box again" + glideMode + ":Up KP_Enter", "plug-in plug-in" },
        { "--step", "after choosing again:space", "host" },
        { "--step", "Glide Mode box once more" + glideMode + ":Escape", "plug-in" },
        { "--step", "after closing:space", "host" },
    });
    EXPECT_EQ (run.value ("Glide Mode after Glide Mode box"), "Legato") << run.text();
    EXPECT_EQ (run.value ("Glide Mode after Glide Mode box again"), "Slide") << run.text();
    EXPECT_EQ (run.value ("Glide Mode after Glide Mode box once more"), "Slide") << run.text();
}
