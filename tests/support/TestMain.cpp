#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One framework initialisation for the whole binary: the message manager exists and
// this thread is the message thread, so tests can deliver asynchronous callbacks with
// runDispatchLoopUntil.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
