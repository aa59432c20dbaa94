// Another process holds library_state.xml's lock and never lets go (a host frozen in the
// middle of a save). The lock holder is tavrin_sound_presets_worker in its "hold" form.

#include "LibraryTestSupport.h"
#include "TestInstrument.h"

#include "common/InterProcessFileLock.h"
#include "plugin/DefaultLibrary.h"
#include "plugin/IncludedLibraries.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/SoundPresets.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#if ! JUCE_WINDOWS
 #include <csignal>
#endif

using namespace librarytest;
using namespace loadingtest;

namespace
{
   #if JUCE_WINDOWS
    constexpr bool openFilesKeepTheirFolder = true;
   #else
    constexpr bool openFilesKeepTheirFolder = false;
   #endif

    // Holds the settings file's lock in a process of its own until release().
    class LockHolder
    {
    public:
        LockHolder (const TempAppData& appData, const juce::File& settingsFile)
            : readyFile (appData.root().getChildFile ("holding"))
        {
            const auto worker = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                    .getSiblingFile (TAVRIN_SOUND_PRESETS_WORKER_NAME);
            const juce::StringArray arguments { worker.getFullPathName(), appData.roaming().getFullPathName(),
                                                appData.common().getFullPathName(), appData.home().getFullPathName(),
                                                "hold", settingsFile.getFullPathName(), readyFile.getFullPathName() };
            started = process.start (arguments, 0);
            for (int i = 0; started && i < 6000 && ! readyFile.exists() && process.isRunning(); ++i)   // at most a minute
                juce::Thread::sleep (10);
        }

        ~LockHolder() { release(); }

        bool isHolding() const { return started && readyFile.exists(); }

       #if ! JUCE_WINDOWS
        /** Stops the holder as a debugger or a frozen host would (SIGSTOP), or lets it go on. */
        bool freeze (bool frozen)
        {
            const auto pid = readyFile.loadFileAsString().getIntValue();
            return pid > 0 && ::kill (pid, frozen ? SIGSTOP : SIGCONT) == 0;
        }
       #endif

        void release()
        {
            readyFile.deleteFile();
            if (started && ! process.waitForProcessToFinish (60000))
                process.kill();
            started = false;
        }

    private:
        juce::File readyFile;
        juce::ChildProcess process;
        bool started = false;
    };

    struct View
    {
        juce::StringArray libraries;   // "<identifier> <name>"
        juce::StringArray favorites;   // "<identifier> <bank> <program>"
        bool operator== (const View& other) const { return libraries == other.libraries && favorites == other.favorites; }
    };

    View viewOf (const EditorSnapshot& snapshot)
    {
        View view;
        for (const auto& library : snapshot.libraries)
            view.libraries.add (library.identifier + " " + library.displayName);
        for (const auto& favorite : snapshot.favorites)
            view.favorites.add (favorite.libraryIdentifier + " " + juce::String (favorite.bank) + " " + juce::String (favorite.program));
        return view;
    }

    std::ostream& operator<< (std::ostream& out, const View& view)
    {
        return out << view.libraries.joinIntoString (", ") << " | " << view.favorites.joinIntoString (", ");
    }

    class SettingsLockProcesses : public TempAppDataTest
    {
    protected:
        juce::File instruments = appData.root().getChildFile ("instruments");
        juce::File alpha = processortest::writeLoopedSineSf2 (instruments, "alpha.sf2");
        juce::File beta = processortest::writeLoopedSineSf2 (instruments, "beta.sf2");

        void seed()
        {
            seedLibraryState ({ importedEntry (hexA, alpha, "Alpha"), importedEntry (hexB, beta, "Beta") },
                              { { hexB, 0, 3 } });
        }

        static bool hydrated (const TempAppData& data)
        {
            return deliverUntil ([&] { return countMessages (data.makerFolder(), "END hydrateImportedLibrariesInBackground") >= 1; });
        }
    };
}

// A change whose save cannot take the lock is undone in the view at once, with a status
// that says so (the list is in use elsewhere, not a device that cannot save): nothing looks
// done that the next start would not show, and a failed import leaves no folder that stays.
// The wait on the message thread ends well before the wait of other threads would.
TEST_F (SettingsLockProcesses, ChangesThatCannotBeSavedAreUndoneAtOnce)
{
    seed();
    const auto piano = processortest::writeLoopedSineSf2 (appData.home().getChildFile ("Sources"), "Piano.sf2");
    const auto stateFile = BrindleAudioProcessor::getLibraryStateFile();

    BrindleAudioProcessor processor;
    ASSERT_TRUE (hydrated (appData));
    const auto bytesBefore = stateFile.loadFileAsString();
    const auto viewBefore = viewOf (processor.getEditorSnapshot());
    ASSERT_EQ (viewBefore.libraries.size(), 2);

    LockHolder holder (appData, stateFile);
    ASSERT_TRUE (holder.isHolding());

    const juce::String notSaved (" The library list is in use by another instance or program; try again.");
    struct Row { const char* what; std::function<bool()> operation; juce::String status; };
    const Row rows[] {
        { "rename", [&] { return processor.renameLibrary (0, "Concert Grand"); }, "Could not rename Alpha." + notSaved },
        { "add a favourite", [&] { return processor.toggleFavorite (0, 0, 5); }, "Could not add Alpha - [0:5] to favourites." + notSaved },
        { "remove a favourite", [&] { return processor.toggleFavorite (1, 0, 3); }, "Could not remove [0:3] from favourites." + notSaved },
        { "remove", [&] { return processor.removeLibrary (1); }, "Could not remove Beta." + notSaved },
        { "import", [&] { return processor.importSoundFont (piano, false); }, "Could not import Piano." + notSaved },
        { "import and load", [&] { return processor.importSoundFont (piano, true); }, "Could not import Piano." + notSaved },
    };

    // These run on the message thread, whose lock waits are the shorter ones (a wall-clock
    // bound on each operation would fail on a loaded machine).
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    EXPECT_LT (InterProcessFileLock::settingsTimeoutForThisThreadMs(), InterProcessFileLock::settingsTimeoutMs);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_FALSE (row.operation());
        ASSERT_TRUE (waitForRestore (processor));

        EXPECT_EQ (processor.getEditorSnapshot().statusMessage, row.status);
        EXPECT_EQ (viewOf (processor.getEditorSnapshot()), viewBefore);
        EXPECT_EQ (stateFile.loadFileAsString(), bytesBefore);
    }

    EXPECT_TRUE (beta.existsAsFile());
    // Windows keeps a folder whose file a running load still holds open; its marker hands it
    // to the start-up clean-up. Anything else left behind would stay for good.
    for (const auto& left : BrindleAudioProcessor::getDefaultImportFolder().findChildFiles (juce::File::findFilesAndDirectories
                                                                                            | juce::File::ignoreHiddenFiles, false))
        EXPECT_TRUE (openFilesKeepTheirFolder && left.getChildFile (libraryimport::pendingImportMarkerName).existsAsFile())
            << left.getFullPathName();

    // Once the lock is free, the next change is saved and nothing undone comes back.
    holder.release();
    ASSERT_TRUE (processor.renameLibrary (0, "Concert Grand"));

    BrindleAudioProcessor fresh;
    const auto expected = View { { hexA + " Concert Grand", hexB + " Beta" }, { hexB + " 0 3" } };
    EXPECT_EQ (viewOf (processor.getEditorSnapshot()), expected);
    EXPECT_EQ (viewOf (fresh.getEditorSnapshot()), expected);
}

// The default library refused for the same reason says so as well.
TEST_F (SettingsLockProcesses, ADefaultLibraryRefusedUnderAHeldLockNamesTheOtherHolder)
{
    seed();
    BrindleAudioProcessor processor;
    ASSERT_TRUE (hydrated (appData));

    LockHolder holder (appData, defaultlibrary::getDefaultLibraryFile());
    ASSERT_TRUE (holder.isHolding());
    processor.setDefaultLibrary (0);
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage,
               "Could not save the default library: it is in use by another instance or program; try again.");
    EXPECT_FALSE (defaultlibrary::getDefaultLibraryFile().existsAsFile());
}

// Reading needs no lock (every write replaces the file whole): a new instance shows the
// library while a frozen host holds the lock.
TEST_F (SettingsLockProcesses, StartUpShowsTheLibraryWhileAnotherProcessHoldsTheLock)
{
    seed();
    LockHolder holder (appData, BrindleAudioProcessor::getLibraryStateFile());
    ASSERT_TRUE (holder.isHolding());

    BrindleAudioProcessor processor;
    EXPECT_EQ (viewOf (processor.getEditorSnapshot()), (View { { hexA + " Alpha", hexB + " Beta" }, { hexB + " 0 3" } }));
}

#if ! JUCE_WINDOWS
// A host frozen (SIGSTOP) while it holds one of the settings locks costs each change at most
// one wait for that lock, never a wait without end: on the message thread every change
// ends within one timeout plus a wide margin for a loaded machine. The timeouts are counted,
// so the bound does not rest on a tight wall clock.
TEST_F (SettingsLockProcesses, EveryChangeWaitsAtMostOnceForALockAFrozenProcessHolds)
{
    seed();
    const auto piano = processortest::writeLoopedSineSf2 (appData.home().getChildFile ("Sources"), "Piano.sf2");
    std::vector<juce::File> batch;
    for (const auto* name : { "Organ.sf2", "Strings.sf2", "Choir.sf2", "Brass.sf2" })
        batch.push_back (processortest::writeLoopedSineSf2 (appData.home().getChildFile ("Batch"), name));

    BrindleAudioProcessor processor;
    ASSERT_TRUE (hydrated (appData));
    ASSERT_TRUE (processor.loadImportedLibrary (0));
    ASSERT_TRUE (waitForRestore (processor));
    ASSERT_TRUE (processor.addCustomPreset ("Warm"));
    const auto presetId = processor.getActiveCustomSoundPreset();
    ASSERT_TRUE (presetId.isNotEmpty());

    struct Operation { const char* what; std::function<void()> run; };
    const Operation operations[] {
        { "select", [&] { processor.selectLibrary (1); } },
        { "rename", [&] { processor.renameLibrary (0, "Concert Grand"); } },
        { "favourite", [&] { processor.toggleFavorite (0, 0, 5); } },
        { "set the default library", [&] { processor.setDefaultLibrary (0); } },
        { "save sound settings", [&] { processor.saveSoundSettings(); } },
        { "add a custom preset", [&] { processor.addCustomPreset ("Bright"); } },
        { "rename a custom preset", [&] { processor.renameOrDeleteCustomPreset (presetId, "Warmer", false); } },
        { "favourite a custom preset", [&] { processor.toggleCustomPresetFavorite (presetId); } },
        { "import", [&] { processor.importSoundFont (piano, false); } },
        // The editor imports a dropped batch one file after another on the message thread.
        { "import a batch", [&] { for (const auto& file : batch) processor.importSoundFont (file, false); } },
        { "remove", [&] { processor.removeLibrary (processor.getEditorSnapshot().libraries.size() - 1); } },
    };

    const juce::File lockedFiles[] { BrindleAudioProcessor::getLibraryStateFile(), soundpresets::getSoundPresetsFile(),
                                     defaultlibrary::getDefaultLibraryFile(), includedlibraries::getHiddenListFile() };
    const auto bound = std::chrono::milliseconds (InterProcessFileLock::settingsTimeoutForThisThreadMs()) + std::chrono::seconds (60);

    for (const auto& locked : lockedFiles)
    {
        SCOPED_TRACE (locked.getFileName());
        LockHolder holder (appData, locked);
        ASSERT_TRUE (holder.isHolding());
        ASSERT_TRUE (holder.freeze (true));

        for (const auto& operation : operations)
        {
            SCOPED_TRACE (operation.what);
            const auto timeoutsBefore = InterProcessFileLock::timedOutWaits();
            const auto start = std::chrono::steady_clock::now();
            operation.run();
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const auto timeouts = InterProcessFileLock::timedOutWaits() - timeoutsBefore;
            EXPECT_LE (timeouts, 1u);
            EXPECT_LT (elapsed, bound);
            ASSERT_TRUE (waitForRestore (processor));

            // The next operation waits afresh, as a user's next click would.
            if (timeouts > 0)
                juce::Thread::sleep (InterProcessFileLock::repeatedWaitWindowMs + 100);
        }

        ASSERT_TRUE (holder.freeze (false));
        holder.release();
    }
}
#endif
