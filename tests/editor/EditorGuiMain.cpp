#include "XErrorHandler.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <string>

// The GUI tests' main: X errors are ignored, then one framework initialisation for the
// whole binary makes this thread the message thread.
//
// --skipped-exit-code=N: when every test that ran passed but some were skipped, the exit
// code is N, so that CTest shows the run as skipped (its SKIP_RETURN_CODE) and a skip can
// never hide a failure beside it, as an expression matched in the output would.
int main (int argc, char** argv)
{
    ignoreXErrors();
    ::testing::InitGoogleTest (&argc, argv);

    int skippedExitCode = 0;
    const std::string option ("--skipped-exit-code=");
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], option.c_str(), option.size()) == 0)
            skippedExitCode = std::stoi (argv[i] + option.size());

    juce::ScopedJuceInitialiser_GUI framework;
    const int result = RUN_ALL_TESTS();
    if (result == 0 && skippedExitCode != 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return skippedExitCode;
    return result;
}
