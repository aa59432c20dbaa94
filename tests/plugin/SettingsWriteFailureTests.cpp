/*
 * Linux only: seeds every settings file the processor writes with content longer than 16 bytes,
 * then repeats each save under a 16-byte file-size limit so the new content is cut short. For each
 * row it checks the status the operation leaves and that the file still reads exactly as before,
 * then that only lock files remain beside the settings.
 */
#include "LibraryTestSupport.h"
#include "TestInstrument.h"

#include "plugin/SoundPresets.h"
#include "update/UpdateCache.h"

#include "support/FileSizeLimit.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#if defined(__linux__)

using namespace librarytest;
using namespace loadingtest;

using ProcessorShortWrites = TempAppDataTest;

// Each settings file under a file-size limit that cuts its new content short (a full disk
// acts the same): the old file stays whole, and the operation's status says the save
// failed. Each row runs in a child process, on a copy of the processor made here.
TEST_F (ProcessorShortWrites, OldFilesStayAndTheStatusSaysSo)
{
    // Alpha is index 0 and Beta index 1, the indices the rename, favourite and remove rows use.
    const auto instruments = appData.root().getChildFile ("instruments");
    const auto a = processortest::writeLoopedSineSf2 (instruments, "a.sf2");
    const auto b = processortest::writeLoopedSineSf2 (instruments, "b.sf2");
    seedLibraryState ({ importedEntry (hexA, a, "Alpha"), importedEntry (hexB, b, "Beta") });

    juce::ValueTree presets ("SoundPresets");
    // One per-patch entry gives sound_presets.xml real content before its row runs.
    presets.appendChild (soundpresets::makePerPatchEntry (b.getFullPathName(), 0, 0), nullptr);
    ASSERT_TRUE (soundpresets::writeFile (soundpresets::getSoundPresetsFile(), presets));

    const auto defaultLibrary = appData.makerFolder().getChildFile ("default_library.txt");
    // The file must already exist with Beta's identifier so setDefaultLibrary (0) would change it.
    ASSERT_TRUE (defaultLibrary.replaceWithText (hexB));

    // Written with no limit in force; its row expects an empty status because saveCache reports
    // nothing through the processor.
    UpdateCheck::Cache oldCache;
    oldCache.lastCheckedAtMs = 1234;
    oldCache.remoteVersion = "0.5.0";
    UpdateCheck::saveCache (oldCache);

    BrindleAudioProcessor processor;
    // The rows start only after the one END line of background hydration appears in the log.
    ASSERT_TRUE (deliverUntil ([&] { return countMessages (appData.makerFolder(), "END hydrateImportedLibrariesInBackground") == 1; }));
    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));

    const juce::String notSaved (" The library list could not be saved on this device.");
    struct Row { const char* file; std::function<void()> operation; juce::String status; };
    const Row rows[] {
        { "library_state.xml", [&] { processor.renameLibrary (0, "Concert Grand"); }, "Could not rename Alpha." + notSaved },
        { "library_state.xml", [&] { processor.toggleFavorite (0, 0, 5); }, "Could not add Alpha - [0:5] to favourites." + notSaved },
        { "library_state.xml", [&] { processor.removeLibrary (1); }, "Could not remove Beta." + notSaved },
        { "sound_presets.xml", [&] { processor.saveSoundSettings(); }, "Could not save the sound settings on this device." },
        { "default_library.txt", [&] { processor.setDefaultLibrary (0); }, "Could not save the default library on this device." },
        { "update_check.json", [&] { auto c = oldCache; c.lastCheckedAtMs = 99999; UpdateCheck::saveCache (c); }, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        const auto file = appData.makerFolder().getChildFile (row.file);
        const auto before = file.loadFileAsString();
        // With a 16-byte limit, content of 16 bytes or less could be rewritten whole and the check
        // below would prove nothing.
        ASSERT_GT (before.getNumBytesAsUTF8(), 16u);

        const auto status = runWithFileSizeLimit (16, [&]
        {
            // Clearing first makes the compared status come from this row's operation alone.
            processor.setStatusMessage ({});
            row.operation();
            return processor.getEditorSnapshot().statusMessage.toStdString();
        });

        ASSERT_TRUE (status.has_value());
        EXPECT_EQ (juce::String (*status), row.status);
        // A 16-byte truncated copy in place of the old file would fail this whole-text comparison.
        EXPECT_EQ (file.loadFileAsString(), before);
    }

    // No temporary file was left behind (the settings files' lock files stay).
    for (const auto& f : appData.makerFolder().findChildFiles (juce::File::findFiles, false, ".*"))
        if (! f.getFileName().endsWith (".lock"))
            ADD_FAILURE() << f.getFileName();
}

#endif
