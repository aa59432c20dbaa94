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
