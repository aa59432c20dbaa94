#include "EditorTestFixture.h"
#include "LibraryTestFiles.h"

#include "plugin/ParameterIds.h"

#include <map>

namespace
{
    /** Counts the host edit gestures begun and ended per parameter index, as a host sees them. */
    class GestureCounter : public juce::AudioProcessorListener
    {
    public:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begun[index]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ended[index]; }

        std::map<int, int> begun, ended;
    };

    class EditorClose : public EditorTest
    {
    protected:
        void showOnDesktop()
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            deliverPosted();
        }

        /** A mouse event through the editor's window, like the window system's. */
        /** timeOffset: milliseconds after the previous event. */
        void mouseAt (juce::Component& component, juce::Point<int> offset, bool buttonDown, int timeOffset)
        {
            auto* peer = editor->getPeer();
            ASSERT_NE (peer, nullptr);
            const auto position = editor->getLocalPoint (&component, component.getLocalBounds().getCentre() + offset).toFloat();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                    buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    eventTime += timeOffset);
        }

        juce::int64 eventTime = juce::Time::currentTimeMillis();

        int parameterIndex (const char* id) const
        {
            return processor->getValueTreeState().getParameter (id)->getParameterIndex();
        }
    };
}

// The host is told that a drag has ended also when the editor closes in the middle of it.
TEST_F (EditorClose, ClosingDuringASliderDragEndsTheHostGesture)
{
    GestureCounter gestures;
    processor->addListener (&gestures);

    const std::tuple<int, const char*, const char*> drags[] = {
        { 0, "masterVolumeSlider", paramid::masterVolume },
        { 1, "knob7", paramid::ampAttackSeconds },
        { 1, "knob10", paramid::ampReleaseSeconds },
    };
    for (const auto& [subPage, id, parameterId] : drags)
    {
        SCOPED_TRACE (id);
        showOnDesktop();
        editor->showPage (0, subPage);
        deliverPosted();
        auto& slider = find<juce::Slider> (id);
        const int index = parameterIndex (parameterId);

        mouseAt (slider, {}, false, 500);
        mouseAt (slider, {}, true, 10);
        mouseAt (slider, { 0, -20 }, true, 50);
        mouseAt (slider, { 20, -40 }, true, 50);
        ASSERT_EQ (gestures.begun[index], 1) << "the drag began a gesture";
        EXPECT_EQ (gestures.ended[index], 0);

        openEditor();   // the old editor closes with the mouse button still down
        EXPECT_EQ (gestures.ended[index], 1);
        gestures.begun.clear();
        gestures.ended.clear();

        // The window system would deliver the release to the new window.
        showOnDesktop();
        mouseAt (*editor, {}, false, 50);
    }
    processor->removeListener (&gestures);
}

namespace
{
    /** Shown in a file chooser's dialog; when the dialog goes, it runs the message loop, as
        the chooser's destructor does on Windows, and notes what had been destroyed. */
    class MessageLoopProbe : public juce::FilePreviewComponent
    {
    public:
        void selectedFileChanged (const juce::File&) override {}

        void parentHierarchyChanged() override
        {
            if (! armed || getParentComponent() != nullptr)
                return;
            armed = false;
            editorListsAlive = onLoop();
        }

        bool armed = false;
        bool editorListsAlive = false;
        std::function<bool()> onLoop;
    };
}

// The chooser goes first when the editor closes: an import queued before and the messages
// run while the chooser goes find every widget alive and import nothing.
TEST_F (EditorClose, TheChooserGoesFirstAndNoQueuedImportRunsAfterwards)
{
    const auto file = librarytestfiles::writeSf2 (appData.root().getChildFile ("drops/Queued.sf2"), { { "Queued", 0, 0 } });
    MessageLoopProbe probe;
    juce::Component::SafePointer<juce::ListBox> list (&editor->libraryList);
    probe.onLoop = [list]
    {
        deliverPosted();   // the queued import's message among them
        return list != nullptr;
    };

    editor->fileChooser = std::make_unique<juce::FileChooser> ("Probe", appData.home(), "*", false);
    editor->fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                      [] (const juce::FileChooser&) {}, &probe);
    deliverPosted();
    editor->filesDropped ({ file.getFullPathName() }, 10, 10);
    ASSERT_FALSE (editor->pendingImports.empty());

    probe.armed = true;
    closeEditor();
    EXPECT_FALSE (probe.armed) << "the chooser's dialog went with the editor";
    EXPECT_TRUE (probe.editorListsAlive);
    deliverPosted();
    EXPECT_TRUE (processor->getEditorSnapshot().libraries.empty());
}
