#include "XErrorHandler.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The GUI tests' main: X errors are ignored, then one framework initialisation for the
// whole binary makes this thread the message thread.
int main (int argc, char** argv)
{
    ignoreXErrors();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
