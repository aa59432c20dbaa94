#include "LibraryTestSupport.h"

#include "common/InterProcessFileLock.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace librarytest;
using namespace loadingtest;

using LibrarySaveThreads = TempAppDataTest;

// Two threads rename their own library at the same moment, and each saves. The save that
// lands last must hold both new names: a snapshot built before the other thread's rename
// and written after that thread's save would bring an old name back.
TEST_F (LibrarySaveThreads, LastSaveHoldsEveryChange)
{
    std::vector<ImportedLibrary> libraries;
    for (int i = 0; i < 10; ++i)
    {
        auto entry = importedEntry (juce::String::toHexString (i).paddedLeft ('0', 32), juce::File ("/x/" + juce::String (i) + ".sf2"));
        for (int p = 0; p < 20; ++p)
            entry.presets.push_back ({ 0, p, p, "Preset " + juce::String (p) });   // a snapshot that takes a while to build
        libraries.push_back (entry);
    }
    seedLibraryState (libraries);

    BrindleAudioProcessor processor;

    for (int trial = 0; trial < 40; ++trial)
    {
        std::atomic<int> ready { 0 };
        const auto rename = [&processor, &ready, trial] (int index)
        {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            processor.renameLibrary (index, "Trial " + juce::String (trial));
        };

        std::thread first (rename, 0);
        std::thread second (rename, 1);
        first.join();
        second.join();

        const auto saved = savedLibraries();
        ASSERT_EQ (saved.size(), libraries.size());
        ASSERT_EQ (saved[0].displayName, "Trial " + juce::String (trial));
        ASSERT_EQ (saved[1].displayName, "Trial " + juce::String (trial));
    }

    // No temporary file is left beside the settings (the lock file stays).
    for (const auto& file : appData.makerFolder().findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_TRUE (file.getFileName() == "library_state.xml" || file.getFileName() == ".library_state.xml.lock"
                     || file.getFileName() == "debug.log") << file.getFileName();
}

// Another process holds library_state.xml's lock and rewrites the file meanwhile (a library
// added, one renamed). A rename here waits for the lock and then applies itself to what the
// file holds now: the other process's changes stay, and this instance's view follows them.
TEST_F (LibrarySaveThreads, SaveAppliesItsChangeToWhatAnotherProcessWrote)
{
    seedLibraryState ({ importedEntry (hexA, juce::File ("/x/a.sf2"), "A"), importedEntry (hexB, juce::File ("/x/b.sf2"), "B") });
    BrindleAudioProcessor processor;
    ASSERT_TRUE (deliverUntil ([&] { return countMessages (appData.makerFolder(), "END hydrateImportedLibrariesInBackground") == 1; }));

    std::atomic<bool> renamed { false };
    std::thread renamer;
    {
        const InterProcessFileLock otherProcess (InterProcessFileLock::lockFileFor (BrindleAudioProcessor::getLibraryStateFile()),
                                                 InterProcessFileLock::settingsTimeoutMs);
        ASSERT_TRUE (otherProcess.isHeld());

        renamer = std::thread ([&] { renamed = processor.renameLibrary (0, "A2"); });
        juce::Thread::sleep (100);
        EXPECT_FALSE (renamed);   // waits for the lock

        seedLibraryState ({ importedEntry (hexA, juce::File ("/x/a.sf2"), "A"), importedEntry (hexB, juce::File ("/x/b.sf2"), "B2"),
                            importedEntry (hexC, juce::File ("/x/c.sf2"), "C") });
    }
    renamer.join();
    EXPECT_TRUE (renamed);

    const auto saved = savedLibraries();
    ASSERT_EQ (identifiersOf (saved), hexA + "," + hexB + "," + hexC);
    EXPECT_EQ (saved[0].displayName, "A2");
    EXPECT_EQ (saved[1].displayName, "B2");

    const auto view = processor.getEditorSnapshot().libraries;
    ASSERT_EQ (identifiersOf (view), hexA + "," + hexB + "," + hexC);
    EXPECT_EQ (view[1].displayName, "B2");
}
