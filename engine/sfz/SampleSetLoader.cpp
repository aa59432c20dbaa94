#include "engine/sfz/SampleSetLoader.h"

#include "common/ParallelSlices.h"
#include "engine/sfz/SampleMemoryBudget.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

SharedFileCache<SharedSample>& sharedSamples()
{
    // Never destroyed: an instrument released while the process ends may still reach it.
    static auto* samples = new SharedFileCache<SharedSample>();
    return *samples;
}

namespace
{
    using Copy = std::shared_ptr<const SharedSample>;

    // The sample loader's message for a sample that does not fit the budget.
    juce::String tooLargeMessage (const juce::File& file)
    {
        return "The instrument is too large to load: "
             + file.getFullPathName().fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
    }

    /** What decoding one file came to, and what it took from the budget on the way. */
    struct Outcome
    {
        Copy copy;                 // null on failure
        juce::String error;
        juce::int64 taken = 0;     // bytes taken from the budget
        juce::int64 refused = -1;  // the request the budget refused; -1: none
        bool stopped = false;
        std::exception_ptr thrown;
    };

    Outcome decodeOne (juce::AudioFormatManager& formats, const juce::File& file, SampleMemoryBudget& budget,
                       const std::function<bool()>& stop)
    {
        Outcome outcome;
        SampleMemoryBudget own (budget);
        try
        {
            bool shared = false;
            outcome.copy = sharedSamples().acquire (platform::fileIdentity (file), [&]() -> Copy
            {
                SampleData data;
                if (! loadAudioSample (formats, file, data, outcome.error, &own))
                    return nullptr;

                auto sample = std::make_shared<SharedSample>();
                sample->data = std::move (data);
                sample->budgetBytes = own.taken();
                return sample;
            }, stop, &shared, &outcome.stopped);

            // A copy decoded before costs this instrument what it cost its decoder, in one go.
            if (outcome.copy != nullptr && shared && ! own.take (outcome.copy->budgetBytes))
            {
                outcome.copy = nullptr;
                outcome.error = tooLargeMessage (file);
            }
        }
        catch (...)
        {
            outcome.copy = nullptr;
            outcome.thrown = std::current_exception();
        }

        outcome.taken = own.taken();
        outcome.refused = own.refused();
        return outcome;
    }

    /** The files from first on, one after another on this thread, taking from budget. */
    bool loadInOrder (juce::AudioFormatManager& formats, const std::vector<juce::File>& files, std::size_t first,
                      SampleMemoryBudget& budget, const std::function<bool()>& stop, std::vector<Copy>& out,
                      juce::String& error)
    {
        for (auto i = first; i < files.size(); ++i)
        {
            if (stop && stop())
            {
                error.clear();
                return false;
            }

            auto outcome = decodeOne (formats, files[i], budget, stop);
            if (outcome.thrown)
                std::rethrow_exception (outcome.thrown);

            if (outcome.copy == nullptr)
            {
                error = outcome.stopped ? juce::String() : outcome.error;
                return false;
            }
            out[i] = std::move (outcome.copy);
        }
        return true;
    }

    /** The threads of one load, this one included, and the outcomes they post, slot by
        slot. Every thread takes the next file from one counter; the loading thread takes
        files too while it waits, so a helper the scheduler has not started costs nothing.
        A helper holds the shared part, and finds nothing left to do when it starts late. */
    class Workers
    {
    public:
        Workers (const std::vector<juce::File>& filesToLoad, juce::int64 budgetBytes, std::function<bool()> stopAsked)
            : shared (std::make_shared<Shared> (filesToLoad, budgetBytes, std::move (stopAsked)))
        {
        }

        ~Workers() { end(); }

        /** Starts up to count helpers. */
        void start (int count)
        {
            for (int t = 0; t < count; ++t)
                if (! parallel::startHelper ([held = shared] { held->run(); }))
                    break;
        }

        /** File i's outcome, decoding other files on this thread while it waits. */
        Outcome& await (std::size_t i, juce::AudioFormatManager& formats)
        {
            auto& s = *shared;
            std::unique_lock<std::mutex> lock (s.mutex);
            while (! s.slots[i].done)
            {
                if (! s.abandoned && s.next < s.slots.size())
                    s.decodeNext (lock, formats);
                else
                    s.posted.wait (lock);
            }
            return s.slots[i].outcome;
        }

        /** Stops every thread (each finishes the file it decodes) and waits for the files in
            progress; outcomes of files from dropFrom on are released. */
        void end (std::size_t dropFrom = 0)
        {
            auto& s = *shared;
            std::unique_lock<std::mutex> lock (s.mutex);
            s.abandoned = true;
            s.abandonedFlag = true;
            s.posted.wait (lock, [&] { return s.inProgress == 0; });

            for (auto i = dropFrom; i < s.slots.size(); ++i)
                s.slots[i].outcome = {};
        }

    private:
        struct Slot
        {
            Outcome outcome;
            bool done = false;
        };

        struct Shared
        {
            Shared (const std::vector<juce::File>& filesToLoad, juce::int64 budgetBytes, std::function<bool()> stopAsked)
                : files (filesToLoad), budget (budgetBytes), slots (filesToLoad.size()), userStop (std::move (stopAsked))
            {
                stop = [this] { return abandonedFlag.load() || (userStop && userStop()); };
            }

            // Decodes the next file (the lock held on entry and on return, not meanwhile).
            void decodeNext (std::unique_lock<std::mutex>& lock, juce::AudioFormatManager& formats)
            {
                const auto i = next++;
                ++inProgress;
                lock.unlock();

                Outcome outcome;
                if (stop())
                    outcome.stopped = true;
                else
                    outcome = decodeOne (formats, files[i], budget, stop);

                lock.lock();
                slots[i].outcome = std::move (outcome);
                slots[i].done = true;
                --inProgress;
                posted.notify_all();
            }

            void run()
            {
                // Each helper reads with its own readers, made once it has a file to read.
                // Nothing may escape the thread: a failure to make them is posted as every
                // outcome this thread takes.
                std::unique_ptr<juce::AudioFormatManager> formats;
                std::exception_ptr noReaders;

                std::unique_lock<std::mutex> lock (mutex);
                while (! abandoned && next < slots.size())
                {
                    if (formats == nullptr && noReaders == nullptr)
                    {
                        lock.unlock();
                        try
                        {
                            formats = std::make_unique<juce::AudioFormatManager>();
                            formats->registerBasicFormats();
                        }
                        catch (...)
                        {
                            formats = nullptr;
                            noReaders = std::current_exception();
                        }
                        lock.lock();
                        continue;
                    }

                    if (noReaders != nullptr)
                    {
                        const auto i = next++;
                        slots[i].outcome.thrown = noReaders;
                        slots[i].done = true;
                        posted.notify_all();
                        continue;
                    }

                    decodeNext (lock, *formats);
                }
            }

            // files and stop's caller are reached only while a file is in progress, which
            // the loading thread waits for before it returns.
            const std::vector<juce::File>& files;
            SampleMemoryBudget budget; // shared by the threads: what they hold at once stays within it
            std::vector<Slot> slots;
            std::function<bool()> userStop, stop;
            std::atomic<bool> abandonedFlag { false };
            std::mutex mutex;
            std::condition_variable posted;
            bool abandoned = false;    // under mutex, as are the two below
            std::size_t next = 0;
            int inProgress = 0;
        };

        std::shared_ptr<Shared> shared;
    };

    int threadsFor (int asked, std::size_t files)
    {
        const int hardware = juce::jmax (1, (int) std::thread::hardware_concurrency());
        const int wanted = asked > 0 ? asked : hardware;
        return (int) std::min<std::size_t> ((std::size_t) wanted, files);
    }
}

bool loadSampleSet (juce::AudioFormatManager& formats, const std::vector<juce::File>& files,
                    const SampleSetOptions& options, std::vector<Copy>& out, juce::String& error)
{
    out.assign (files.size(), nullptr);

    // What one thread going through the files in order would have left at each step.
    SampleMemoryBudget inOrder (options.memoryBudget);

    const int threads = threadsFor (options.threads, files.size());
    if (threads <= 1)
        return loadInOrder (formats, files, 0, inOrder, options.stop, out, error);

    Workers workers (files, options.memoryBudget, options.stop);
    workers.start (threads - 1);

    for (std::size_t i = 0; i < files.size(); ++i)
    {
        auto& outcome = workers.await (i, formats);
        if (outcome.thrown)
        {
            const auto thrown = outcome.thrown;
            workers.end();
            std::rethrow_exception (thrown);
        }

        if (outcome.stopped)
        {
            workers.end();
            error.clear();
            return false;
        }

        // In order, this file would have met the budget left by the files before it.
        const auto leftBefore = inOrder.remaining();
        if (! inOrder.take (outcome.taken) || (outcome.refused >= 0 && ! inOrder.take (outcome.refused)))
        {
            workers.end();
            error = tooLargeMessage (files[i]);
            return false;
        }

        if (outcome.copy != nullptr)
        {
            out[i] = std::move (outcome.copy);
            continue;
        }

        if (outcome.refused < 0)
        {
            error = outcome.error; // before end (), which releases the outcomes
            workers.end();
            return false;
        }

        // Refused only because files after it took their share first: from here on the
        // files go one after another, as they would have from the start.
        workers.end (i);
        SampleMemoryBudget rest (leftBefore);
        return loadInOrder (formats, files, i, rest, options.stop, out, error);
    }

    return true;
}
