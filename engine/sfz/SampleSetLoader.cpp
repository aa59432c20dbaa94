#include "engine/sfz/SampleSetLoader.h"

#include "engine/sfz/SampleMemoryBudget.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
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

    /** The worker threads of one load and the outcomes they post, slot by slot. */
    class Workers
    {
    public:
        Workers (const std::vector<juce::File>& filesToLoad, juce::int64 budgetBytes, std::function<bool()> stopAsked)
            : files (filesToLoad), budget (budgetBytes), slots (filesToLoad.size()), userStop (std::move (stopAsked))
        {
            stop = [this] { return abandoned.load() || (userStop && userStop()); };
        }

        ~Workers() { end(); }

        /** Starts up to count threads; false when none could start. */
        bool start (int count)
        {
            for (int t = 0; t < count; ++t)
            {
                try
                {
                    threads.emplace_back ([this] { run(); });
                }
                catch (const std::system_error&)
                {
                    break;
                }
            }
            return ! threads.empty();
        }

        /** Waits for file i's outcome. */
        Outcome& await (std::size_t i)
        {
            std::unique_lock<std::mutex> lock (mutex);
            posted.wait (lock, [&] { return slots[i].done; });
            return slots[i].outcome;
        }

        /** Stops every thread (each finishes the file it decodes) and waits for them all;
            outcomes of files from dropFrom on are released. */
        void end (std::size_t dropFrom = 0)
        {
            abandoned = true;
            for (auto& thread : threads)
                if (thread.joinable())
                    thread.join();
            threads.clear();

            for (auto i = dropFrom; i < slots.size(); ++i)
                slots[i].outcome = {};
        }

    private:
        struct Slot
        {
            Outcome outcome;
            bool done = false;
        };

        void run()
        {
            // Each thread reads with its own readers. Nothing may escape the thread: a
            // failure to make them is posted as every outcome this thread takes.
            std::unique_ptr<juce::AudioFormatManager> formats;
            std::exception_ptr noReaders;
            try
            {
                formats = std::make_unique<juce::AudioFormatManager>();
                formats->registerBasicFormats();
            }
            catch (...)
            {
                noReaders = std::current_exception();
            }

            for (;;)
            {
                const auto i = next++;
                if (i >= files.size() || abandoned)
                    return;

                Outcome outcome;
                if (noReaders)
                    outcome.thrown = noReaders;
                else if (stop())
                    outcome.stopped = true;
                else
                    outcome = decodeOne (*formats, files[i], budget, stop);

                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    slots[i].outcome = std::move (outcome);
                    slots[i].done = true;
                }
                posted.notify_all();
            }
        }

        const std::vector<juce::File>& files;
        SampleMemoryBudget budget; // shared by the threads: what they hold at once stays within it
        std::vector<Slot> slots;
        std::function<bool()> userStop, stop;
        std::atomic<bool> abandoned { false };
        std::atomic<std::size_t> next { 0 };
        std::mutex mutex;
        std::condition_variable posted;
        std::vector<std::thread> threads;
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
    Workers workers (files, options.memoryBudget, options.stop);
    if (threads <= 1 || ! workers.start (threads))
        return loadInOrder (formats, files, 0, inOrder, options.stop, out, error);

    for (std::size_t i = 0; i < files.size(); ++i)
    {
        auto& outcome = workers.await (i);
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
