/*
 * Sets up and tears down a real processor and its editor for each test, and delivers their
 * asynchronous work by running the message loop. Every waiting helper is built on pump: pumpUntil
 * checks its condition and then pumps in 5 ms slices, and deliverPosted, eventually,
 * pumpTimerTicks, waitUntilViewable and deliverChanges all wait through pumpUntil or pump. The
 * editor is always closed before the processor is reset, and the processor is told about an editor
 * before that editor is destroyed. SetUp saves the shared theme and TearDown restores it.
 */
#include "EditorTestFixture.h"

#include "update/RetiredThreads.h"

#include <gtest/gtest-spi.h>

#include <X11/Xlib.h>

namespace
{
    // Depth first, in child order: a match inside an earlier child wins over a later sibling, and
    // the first match found is returned.
    juce::Component* findDescendant (juce::Component& parent, const juce::String& id)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* found = findDescendant (*child, id))
                return found;
        }
        return nullptr;
    }
}

void EditorTest::SetUp()
{
    savedTheme = sharedEditorTheme.load();
    makeProcessor();
    openEditor();
}

void EditorTest::TearDown()
{
    // The editor goes before the processor because closeEditor reports the deletion to the
    // processor.
    closeEditor();
    processor.reset();
    // A closed editor's update check writes its answer into the settings folder: it ends
    // while this test's folder is still the one in use (a bound far above normal).
    pumpUntil ([] { return UpdateCheck::getRetiredThreads().countRunning() == 0; }, 60000);
    deliverPosted();
    sharedEditorTheme = savedTheme;
}

void EditorTest::makeProcessor()
{
    closeEditor();
    processor.reset();
    processor = std::make_unique<BrindleAudioProcessor>();
}

void EditorTest::openEditor()
{
    closeEditor();
    editor.reset (dynamic_cast<BrindleAudioProcessorEditor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);
}

void EditorTest::closeEditor()
{
    // The processor hears of the deletion while the editor still exists, and only then is the
    // editor destroyed.
    if (editor != nullptr)
        processor->editorBeingDeleted (editor.get());
    editor.reset();
}

void EditorTest::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool EditorTest::pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked before the clock, so a condition that already holds returns true
    // even with a zero timeout.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Slices of 5 ms: for example, a 10000 ms timeout means about 2000 passes at most.
        pump (5);
    }
    return true;
}

void EditorTest::deliverPosted()
{
    // Shared so that a marker arriving after the 60 s bound still writes into live storage.
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    const auto end = juce::Time::getMillisecondCounter() + 60000u;
    while (! *delivered && juce::Time::getMillisecondCounter() < end)
        pump (1);
    EXPECT_TRUE (*delivered) << "the message loop delivered nothing";
}

void EditorTest::eventually (const std::function<void()>& checks, int timeoutMs)
{
    // Failures are caught on this thread only and kept in a local array; any failed part makes
    // this pass false.
    const auto passes = [&checks]
    {
        ::testing::TestPartResultArray failures;
        {
            const ::testing::ScopedFakeTestPartResultReporter holdBack (
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            checks();
        }
        for (int i = 0; i < failures.size(); ++i)
            if (failures.GetTestPartResult (i).failed())
                return false;
        return true;
    };
    pumpUntil (passes, timeoutMs);
    // A message already on its way could still undo what the checks saw.
    deliverPosted();
    // This last run reports its failures as usual.
    checks();
}

void EditorTest::pumpTimerTicks (int periodMs, int ticks)
{
    struct Ticks : juce::Timer
    {
        void timerCallback() override   { ++fired; }
        int fired = 0;
    } counter;
    // The timer stops when counter leaves scope at the end of this function.
    counter.startTimer (periodMs);
    const bool ticked = pumpUntil ([&counter, ticks] { return counter.fired >= ticks; }, 60000);
    EXPECT_TRUE (ticked) << "no timer fired";
}

void EditorTest::waitUntilViewable (juce::Component& window)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // A connection of its own: the framework's display is not public.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // Under X11 the peer's native handle is the X window ID.
    const auto handle = reinterpret_cast<::Window> (peer->getNativeHandle());
    const bool viewable = pumpUntil ([&]
    {
        XWindowAttributes attributes {};
        // A failed attribute query counts as not yet viewable, so polling goes on.
        return XGetWindowAttributes (display, handle, &attributes) != 0 && attributes.map_state == IsViewable;
    }, 60000);
    XCloseDisplay (display);
    EXPECT_TRUE (viewable) << "the window was never mapped";
}

void EditorTest::deliverChanges() const
{
    // A click, a closed dialog's callback, the processor's update, its change message and
    // what the editor posts in turn each come one posted message after the other.
    const bool delivered = pumpUntil ([this]
    {
        for (int hop = 0; hop < 6; ++hop)
            deliverPosted();
        // A missing processor counts as nothing pending.
        return processor == nullptr || ! processor->isUpdatePending();
    }, 60000);
    EXPECT_TRUE (delivered) << "the processor kept posting changes";
}

juce::Component* EditorTest::findComponent (const juce::String& id) const
{
    return editor != nullptr ? findDescendant (*editor, id) : nullptr;
}

juce::Image EditorTest::snapshot() const
{
    // Painted at scale 1, with the editor's children included.
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}

void EditorTest::setTheme (int theme)
{
    sharedEditorTheme = theme;
}
