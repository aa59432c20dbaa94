// What a SoundFont load abandoned for a newer request costs that request.
//
//   tavrin_bench_abandoned_load <large.sf2> <small.sf2> [runs] [delay ms]
//
// Through the processor: the large SoundFont is asked for, then the small one delay ms
// later (default 100). A pretend host calls the processor every 64 frames at 48 kHz, in
// real time, with a note-on in each block, and outputs silence while processing is
// suspended, as a host does. The small SoundFont's wait is the time from its request to
// the first block that sounds; its cost is that wait less the wait of the small one asked
// for alone, run by run (the two alternate). At the engine: a load of the large SoundFont
// stopped delay ms in, the time from the stop to the load's return, and the time to free
// what it handed back. Runs in a temporary settings folder (never the user's). Every figure
// is "median [minimum maximum]" in milliseconds.

#include "plugin/BrindleAudioProcessor.h"

#include "common/Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double sampleRate = 48000.0;
    constexpr int blockFrames = 64;

    double millisecondsBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    }

    void setFolders (const juce::File& root)
    {
        const auto set = [] (const char* name, const juce::File& folder)
        {
            folder.createDirectory();
            ::setenv (name, folder.getFullPathName().toRawUTF8(), 1);
        };
        set ("XDG_CONFIG_HOME", root.getChildFile ("roaming"));
        set ("XDG_DATA_DIRS", root.getChildFile ("common"));
        set ("HOME", root.getChildFile ("home"));
        platform::setFolderOverride (platform::FolderOverride { root.getChildFile ("roaming"), root.getChildFile ("common"),
                                                                root.getChildFile ("home") });
    }

    // Every run reads the files from the page cache, the first one included.
    void readWhole (const juce::File& file)
    {
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        std::vector<char> buffer (std::size_t { 1 } << 20);
        while (in.read (buffer.data(), (std::streamsize) buffer.size()) || in.gcount() > 0)
        {
        }
    }

    /** Calls the processor once per block period, in real time, on a thread of its own,
        and notes when a block first sounds. */
    class PretendHost
    {
    public:
        explicit PretendHost (BrindleAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}

        ~PretendHost()
        {
            stop = true;
            thread.join();
        }

        /** From now on, notes the end of the first block that sounds. */
        void listen()
        {
            heard = false;
            listening = true;
        }

        bool hasHeard() const { return heard.load(); }
        Clock::time_point heardAt() const { return heardTime; }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockFrames);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockFrames / sampleRate));
            auto next = Clock::now();

            while (! stop)
            {
                next += period;
                std::this_thread::sleep_until (next);

                buffer.clear();
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                {
                    const juce::ScopedLock sl (processor.getCallbackLock());
                    if (! processor.isSuspended())
                        processor.processBlock (buffer, midi);
                }

                if (listening && ! heard && buffer.getMagnitude (0, blockFrames) > 0.0f)
                {
                    heardTime = Clock::now();
                    listening = false;
                    heard = true;
                }
            }
        }

        BrindleAudioProcessor& processor;
        std::atomic<bool> stop { false }, listening { false }, heard { false };
        Clock::time_point heardTime;
        std::thread thread;
    };

    void deliverUntil (const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds (60);
        while (! done() && Clock::now() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    /** The small SoundFont's wait in ms, from its request to its first sounding block, with
        the large one asked for delayMs before it (or not at all); negative when it never
        sounded. */
    double smallSoundFontWait (const juce::File& large, const juce::File& small, int delayMs, bool abandonLarge)
    {
        BrindleAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockFrames);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);   // start-up work settles

        double wait = -1.0;
        {
            PretendHost host (processor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            if (abandonLarge)
            {
                processor.startBackgroundRestore (large.getFullPathName(), 0, 0);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (delayMs);
            }

            host.listen();
            const auto asked = Clock::now();
            processor.startBackgroundRestore (small.getFullPathName(), 0, 0);
            deliverUntil ([&] { return host.hasHeard(); });

            if (host.hasHeard())
                wait = millisecondsBetween (asked, host.heardAt());
        }

        deliverUntil ([&] { return ! processor.isRestoreInProgress(); });
        processor.releaseResources();
        return wait;
    }

    struct EngineStop
    {
        double toReturn = 0.0;   // from the stop to the load's return
        double toFree = 0.0;     // freeing what the stopped load handed back
    };

    EngineStop engineStop (const juce::File& large, int delayMs)
    {
        SoundFontEngine engine;
        engine.prepare (sampleRate, blockFrames);

        std::atomic<bool> stopAsked { false };
        RetiredInstrument handedBack;
        Clock::time_point returned;
        std::thread loader ([&]
        {
            juce::String error;
            engine.loadSoundFont (large, 64, nullptr, error, [&] { return stopAsked.load(); }, &handedBack);
            returned = Clock::now();
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        const auto stoppedAt = Clock::now();
        stopAsked = true;
        loader.join();

        const auto freeing = Clock::now();
        handedBack.release();
        return { millisecondsBetween (stoppedAt, returned), millisecondsBetween (freeing, Clock::now()) };
    }

    std::string spread (std::vector<double> values)
    {
        if (values.empty())
            return "none";

        std::sort (values.begin(), values.end());
        const auto n = values.size();
        const auto median = n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
        char text[96];
        std::snprintf (text, sizeof (text), "%.1f [%.1f %.1f]", median, values.front(), values.back());
        return text;
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: tavrin_bench_abandoned_load <large.sf2> <small.sf2> [runs] [delay ms]\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File large (juce::String::fromUTF8 (argv[1]));
    const juce::File small (juce::String::fromUTF8 (argv[2]));
    const int runs = std::max (1, argc > 3 ? std::atoi (argv[3]) : 9);
    const int delayMs = std::max (0, argc > 4 ? std::atoi (argv[4]) : 100);

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavrin-bench-" + juce::Uuid().toString());
    setFolders (root);
    readWhole (large);
    readWhole (small);

    std::vector<double> alone, afterAbandoned, cost, toReturn, toFree;
    int silent = 0;
    for (int run = 0; run < runs; ++run)
    {
        // Alternated, so that neither always runs first.
        double a = 0.0, b = 0.0;
        if (run % 2 == 0)
        {
            a = smallSoundFontWait (large, small, delayMs, false);
            b = smallSoundFontWait (large, small, delayMs, true);
        }
        else
        {
            b = smallSoundFontWait (large, small, delayMs, true);
            a = smallSoundFontWait (large, small, delayMs, false);
        }

        if (a < 0.0 || b < 0.0)
        {
            ++silent;
            continue;
        }

        alone.push_back (a);
        afterAbandoned.push_back (b);
        cost.push_back (b - a);

        const auto stop = engineStop (large, delayMs);
        toReturn.push_back (stop.toReturn);
        toFree.push_back (stop.toFree);
    }

    const auto name = large.getFileName() + " abandoned " + juce::String (delayMs) + " ms in";
    std::cout << "Abandoned load: " << name << " for " << small.getFileName() << ", " << runs << " runs, ms\n";
    std::cout << "  " << small.getFileName() << " asked for alone, until it sounds:   " << spread (alone) << "\n";
    std::cout << "  the same after the abandoned load:          " << spread (afterAbandoned) << "\n";
    std::cout << "  cost of the abandoned load (run by run):    " << spread (cost) << "\n";
    std::cout << "  engine: from the stop to the load's return: " << spread (toReturn) << "\n";
    std::cout << "  engine: freeing what the stopped load read: " << spread (toFree) << "\n";
    if (silent > 0)
        std::cout << "  runs in which " << small.getFileName() << " never sounded: " << silent << "\n";

    root.deleteRecursively();
    return silent > 0 ? 1 : 0;
}
