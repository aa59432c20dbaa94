#include "LibraryTestFiles.h"
#include "plugin/Vst3HostRun.h"
#include "support/ChildRun.h"
#include "support/TempAppData.h"

using Vst3EditorDrop = TempAppDataTest;

// A file manager's drop through the X drag-and-drop protocol, on the module's view in a
// plain host's window (tools/host/EditorDrop.cpp). Delivered to the plug-in's own window,
// as a host that passes drops on to the window under the pointer delivers it (Ardour
// does), the file is imported and loaded. Aimed at the host's top-level window, it stays
// the host's: the plug-in takes nothing from it.
TEST_F (Vst3EditorDrop, ImportsADropOnItsOwnWindowAndLeavesTheHostsDropsAlone)
{
    const auto file = appData.root().getChildFile ("Downloads/Piano.sf2");
    librarytestfiles::writeSf2 (file, { { "Grand", 0, 0 } });

    struct Case
    {
        const char* to;
        bool imported;
    };
    for (const auto& c : { Case { "plug-in", true }, Case { "host", false } })
    {
        const auto result = testsupport::runChild ({ TAVRIN_EDITOR_DROP_PATH, "--plugin", vst3test::moduleBundle().getFullPathName(),
                                                     "--file", file.getFullPathName(), "--to", c.to },
                                                   300000);
        vst3test::HostRun run;
        run.exitCode = result.exitCode;
        run.outcome = result.outcome;
        run.lines = juce::StringArray::fromLines (result.output);
        ASSERT_EQ (run.exitCode, 0) << c.to << "\n" << run.text();

        EXPECT_EQ (run.value ("Drop finished"), "yes") << c.to << "\n" << run.text();
        if (c.imported)
        {
            EXPECT_EQ (run.value ("Drop accepted"), "yes") << run.text();
            const auto instrument = juce::File::createFileWithoutCheckingPath (run.value ("Instrument"));
            EXPECT_TRUE (instrument.isAChildOf (appData.makerFolder())) << run.text();
            EXPECT_EQ (instrument.getFileName(), "Piano.sf2") << run.text();
        }
        else
        {
            EXPECT_EQ (run.value ("Instrument"), juce::String ("none")) << run.text();
        }
    }
}
