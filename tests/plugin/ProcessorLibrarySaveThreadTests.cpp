#include "LibraryTestSupport.h"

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

    // No temporary file is left beside the settings.
    for (const auto& file : appData.makerFolder().findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_TRUE (file.getFileName() == "library_state.xml" || file.getFileName() == "debug.log") << file.getFileName();
}

// A caller may hold libraryLock around a save while another thread (the hydration thread)
// saves too: a save waiting for libraryLock must not hold the library-state file lock, or
// the caller's own save would wait for it forever.
TEST_F (LibrarySaveThreads, SaveWaitingForTheLibraryLockHoldsNoFileLock)
{
    seedLibraryState ({ importedEntry (hexA, juce::File ("/x/a.sf2")) });
    BrindleAudioProcessor processor;
    ASSERT_TRUE (deliverUntil ([&] { return countMessages (appData.makerFolder(), "END hydrateImportedLibrariesInBackground") == 1; }));

    std::atomic<bool> started { false }, saved { false };
    std::thread other;
    {
        const juce::ScopedLock held (processor.getLibraryLock());
        other = std::thread ([&]
        {
            started = true;
            processor.saveGlobalLibraryState();
            saved = true;
        });
        while (! started)
            std::this_thread::yield();

        // The other save now waits for libraryLock; the file lock stays free meanwhile.
        const auto end = juce::Time::getMillisecondCounter() + 200u;
        bool fileLockFree = true;
        while (fileLockFree && juce::Time::getMillisecondCounter() < end)
        {
            auto& fileLock = BrindleAudioProcessor::getLibraryStateFileLock();
            fileLockFree = fileLock.try_lock();
            if (fileLockFree)
                fileLock.unlock();
            std::this_thread::yield();
        }
        EXPECT_TRUE (fileLockFree);
        EXPECT_FALSE (saved);

        if (fileLockFree)
            EXPECT_TRUE (processor.saveGlobalLibraryState());
    }

    other.join();
    EXPECT_TRUE (saved);
    EXPECT_EQ (identifiersOf (savedLibraries()), hexA);
}
