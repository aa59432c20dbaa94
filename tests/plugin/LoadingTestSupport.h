#pragma once

#include "plugin/BrindleAudioProcessor.h"
#include "plugin/LibraryXml.h"

#include "common/InterProcessFileLock.h"
#include "common/SettingsFileWriter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

/** Helpers for the processor tests that load, restore and save: waiting for the restore
    thread, seeding library_state.xml, parameters, state blocks and the log. */
namespace loadingtest
{
    /** Delivers messages until pred holds or the deadline passes; false on timeout. */
    inline bool deliverUntil (const std::function<bool()>& pred, int timeoutMs = 20000)
    {
        auto* mm = juce::MessageManager::getInstance();
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (! pred())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            mm->runDispatchLoopUntil (2);
        }
        return true;
    }

    /** Waits for the restore thread to finish, then delivers the updates it triggered
        (sound settings, change message). */
    inline bool waitForRestore (BrindleAudioProcessor& processor, int timeoutMs = 20000)
    {
        const bool done = deliverUntil ([&] { return ! processor.isRestoreInProgress(); }, timeoutMs);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return done;
    }

    /** Whether processing is suspended, read the way the host's audio thread reads it
        before each block: on a thread of its own, under the callback lock. */
    inline bool suspendedForTheHost (BrindleAudioProcessor& processor)
    {
        bool suspended = false;
        std::thread host ([&]
        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            suspended = processor.isSuspended();
        });
        host.join();
        return suspended;
    }

    /** Holds a load of path on the restore thread inside its suspension, before the file is
        read: the restore thread waits for libraryLock, which this object holds for the
        constructing thread (re-entrant, so that thread may still call the processor) until
        release() or destruction. Only one held load at a time; use a fresh processor whose
        current path is not path.
    */
    class HeldLoad
    {
    public:
        HeldLoad (BrindleAudioProcessor& p, const juce::String& path, int bank = 0, int program = 0) : processor (p)
        {
            {
                // The restore thread publishes the path, then waits here to suspend.
                const juce::ScopedLock stall (processor.getCallbackLock());
                processor.startBackgroundRestore (path, bank, program);
                held = waitFor ([&] { return processor.getEditorSnapshot().currentSoundFontPath == path; });
                if (held)
                {
                    processor.getLibraryLock().enter();
                    locked = true;
                }
            }

            // Once suspended, its next step is the library's preset list, under libraryLock.
            held = held && waitFor ([&] { return suspendedForTheHost (processor); });
        }

        ~HeldLoad()   { release(); }

        bool isHeld() const noexcept   { return held; }

        void release()
        {
            if (locked)
                processor.getLibraryLock().exit();
            locked = false;
        }

    private:
        static bool waitFor (const std::function<bool()>& pred)
        {
            const auto end = juce::Time::getMillisecondCounter() + 20000u;
            while (! pred())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                std::this_thread::yield();
            }
            return true;
        }

        BrindleAudioProcessor& processor;
        bool held = false;
        bool locked = false;
    };

#if ! JUCE_WINDOWS
    /** A named pipe where an instrument file is expected: opening it for reading blocks until
        a writer comes. */
    struct Fifo
    {
        explicit Fifo (const juce::File& f) : file (f)
        {
            file.getParentDirectory().createDirectory();
            made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
        }

        ~Fifo()   { file.deleteFile(); }

        /** Lets a reader stuck opening the pipe go on (it reads an empty file); true when one was. */
        bool unblockReader() const
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return false;
            ::close (fd);
            return true;
        }

        juce::File file;
        bool made = false;
    };

    /** For as long as it lives, lets every reader that opens the pipe go on, so that a test
        of the fault fails instead of hanging; opened() tells whether anything opened it. */
    class PipeWatchdog
    {
    public:
        explicit PipeWatchdog (const Fifo& fifo) : thread ([this, &fifo]
        {
            while (! stop)
            {
                if (fifo.unblockReader())
                    wasOpened = true;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        })
        {
        }

        ~PipeWatchdog()
        {
            stop = true;
            thread.join();
        }

        bool opened() const noexcept   { return wasOpened; }

    private:
        std::atomic<bool> stop { false }, wasOpened { false };
        std::thread thread;
    };
#endif

    inline ImportedLibrary library (const juce::String& identifier, const juce::File& file,
                                    std::vector<PresetInfo> presets, const juce::String& displayName = {})
    {
        ImportedLibrary entry;
        entry.identifier = identifier;
        entry.displayName = displayName.isNotEmpty() ? displayName : file.getFileNameWithoutExtension();
        entry.storedFilePath = file.getFullPathName();
        entry.presets = std::move (presets);
        return entry;
    }

    /** library_state.xml as an earlier session left it; read by processors made afterwards. */
    inline void seedLibraryState (const std::vector<ImportedLibrary>& libraries,
                                  const std::vector<FavoriteInstrument>& favorites = {})
    {
        juce::ValueTree root ("BrindleState");
        libraryxml::writeImportedLibraries (root, libraries);
        libraryxml::writeFavoriteInstruments (root, favorites);
        writeSettingsText (BrindleAudioProcessor::getLibraryStateFile(), root.createXml()->toString());
    }

    inline float value (BrindleAudioProcessor& processor, const juce::String& id)
    {
        return processor.getValueTreeState().getRawParameterValue (id)->load();
    }

    inline void set (BrindleAudioProcessor& processor, const juce::String& id, float realValue)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    inline juce::MemoryBlock stateOf (BrindleAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    inline void restore (BrindleAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    /** A state block made from XML text, the way the framework wraps it. */
    inline juce::MemoryBlock blockFromXml (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    inline juce::ValueTree treeOf (const juce::MemoryBlock& block)
    {
        const auto size = static_cast<int> (block.getSize());
        if (size <= 9)
            return {};
        return juce::ValueTree::fromXml (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, size - 9));
    }

    inline juce::StringArray logMessages (const juce::File& makerFolder)
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (makerFolder.getChildFile ("debug.log").loadFileAsString()))
            if (line.isNotEmpty())
                lines.add (line.fromFirstOccurrenceOf ("] ", false, false));
        return lines;
    }

    inline int countMessages (const juce::File& makerFolder, const juce::String& prefix)
    {
        int count = 0;
        for (const auto& line : logMessages (makerFolder))
            if (line.startsWith (prefix))
                ++count;
        return count;
    }

    /** Counts the processor's change messages. */
    struct ChangeCounter : juce::ChangeListener
    {
        explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b)   { broadcaster.addChangeListener (this); }
        ~ChangeCounter() override                                              { broadcaster.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override        { ++count; }

        juce::ChangeBroadcaster& broadcaster;
        int count = 0;
    };

    /** A start that has things to say before the default library loads: the settings folder
        takes no changes (a folder stands where library_state.xml's lock file goes) and a
        damaged sound_presets.xml is set aside. The default library is instrument, listed
        with one preset. Undo the blocked folder with unblockStartUpSettings.
    */
    inline void seedStartUpNoticesAndDefaultLibrary (const juce::File& makerFolder, const juce::File& instrument)
    {
        PresetInfo preset;
        preset.name = "Sine";
        const juce::String identifier ("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
        seedLibraryState ({ library (identifier, instrument, { preset }) });
        makerFolder.getChildFile ("default_library.txt").replaceWithText (identifier);
        makerFolder.getChildFile ("sound_presets.xml").replaceWithText ("<SoundPresets><Sound");
        InterProcessFileLock::lockFileFor (BrindleAudioProcessor::getLibraryStateFile()).getChildFile ("x").createDirectory();
    }

    inline void unblockStartUpSettings()
    {
        InterProcessFileLock::lockFileFor (BrindleAudioProcessor::getLibraryStateFile()).deleteRecursively();
    }
}
