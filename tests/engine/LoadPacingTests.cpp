#include "EngineTestKit.h"

#include "common/ParallelSlices.h"
#include "engine/sf2/Sf2SamplePoolReader.h"
#include "engine/sfz/SfzState.h"
#include "sf2/Sf2TestHelpers.h"
#include "support/AudioFileWriter.h"
#include "support/ProcessorTime.h"
#include "support/Sf2Writer.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace enginetest;

// Loads on a busy machine: a load goes on at its caller's pace when a helper thread is not
// scheduled, ends soon when a newer request asks it to stop (the previous instrument
// playing on), and reads a SoundFont's samples only from the file it opened.
namespace
{
    // Far above what any load here takes, even beside busy loops under a sanitizer: only a
    // load that waits for a helper that never runs reaches it.
    constexpr auto hangBound = std::chrono::seconds (120);

    // The helpers started while a test holds them: the first `toHold` wait until released.
    struct HeldHelpers
    {
        std::mutex mutex;
        std::condition_variable changed;
        int toHold = 0;
        int held = 0;
        int heldEnded = 0;
        bool released = false;
    };

    HeldHelpers* heldHelpers = nullptr;

    bool holdingStarter (std::function<void()>&& body)
    {
        auto& h = *heldHelpers;
        bool hold = false;
        {
            const std::lock_guard<std::mutex> lock (h.mutex);
            if (h.held < h.toHold)
            {
                ++h.held;
                hold = true;
            }
        }

        std::thread ([body = std::move (body), hold, &h]
        {
            if (hold)
            {
                std::unique_lock<std::mutex> lock (h.mutex);
                h.changed.wait (lock, [&] { return h.released; });
            }

            body();

            if (hold)
            {
                const std::lock_guard<std::mutex> lock (h.mutex);
                ++h.heldEnded;
                h.changed.notify_all();
            }
        }).detach();
        return true;
    }

    /** Puts holdingStarter in place for its lifetime; at the end it lets the held helpers
        run (they must find nothing left to do) and waits for them. */
    class HoldHelpers
    {
    public:
        explicit HoldHelpers (int count)
        {
            state.toHold = count;
            heldHelpers = &state;
            previous = parallel::threadStarter().exchange (&holdingStarter);
        }

        ~HoldHelpers() { release(); }

        void release()
        {
            parallel::threadStarter() = previous;
            std::unique_lock<std::mutex> lock (state.mutex);
            state.released = true;
            state.changed.notify_all();
            state.changed.wait_for (lock, hangBound, [&] { return state.heldEnded == state.held; });
            EXPECT_EQ (state.heldEnded, state.held);
        }

        int held()
        {
            const std::lock_guard<std::mutex> lock (state.mutex);
            return state.held;
        }

    private:
        HeldHelpers state;
        parallel::ThreadStarter previous = nullptr;
    };

    /** Runs load on a thread of its own; true when it ended within hangBound (it is joined
        either way, once the held helpers are released by the caller's HoldHelpers). */
    template <typename Load>
    bool endsWithoutHelpers (Load&& load, std::thread& loader)
    {
        std::mutex mutex;
        std::condition_variable ended;
        auto done = std::make_shared<std::atomic<bool>> (false);

        loader = std::thread ([&, done]
        {
            load();
            const std::lock_guard<std::mutex> lock (mutex);
            *done = true;
            ended.notify_all();
        });

        std::unique_lock<std::mutex> lock (mutex);
        return ended.wait_for (lock, hangBound, [&] { return done->load(); });
    }

    class LoadPacingTest : public TempAppDataTest
    {
    protected:
        juce::File folder() const
        {
            auto f = appData.root().getChildFile ("instruments");
            f.createDirectory();
            return f;
        }

        // A SoundFont of one preset over count samples whose values run through the whole
        // 16-bit range in a pattern set by seed.
        static std::vector<std::uint8_t> largeSoundFont (std::size_t count, std::uint32_t seed)
        {
            std::vector<std::int16_t> data (count);
            for (std::size_t i = 0; i < count; ++i)
                data[i] = (std::int16_t) (std::uint16_t) (i * 7919u + seed);

            Sf2Writer writer;
            writer.addSimplePreset ("large", 0, 0, writer.addSample ("s", std::move (data)));
            return writer.build();
        }

        juce::File writeLargeSoundFont (const juce::String& name, std::size_t count, std::uint32_t seed = 0) const
        {
            const auto file = folder().getChildFile (name);
            EXPECT_TRUE (Sf2Writer::writeBytes (file, largeSoundFont (count, seed)));
            return file;
        }

        // count regions, all playing one short sample, so that parsing is most of the load.
        juce::File writeLongSfz (int count) const
        {
            EXPECT_TRUE (testaudio::writeAudioFile (folder().getChildFile ("a.wav"), testaudio::makeSine (1, 2000, 440.0, 44100.0), 44100.0, 16));
            SfzTextBuilder text;
            for (int i = 0; i < count; ++i)
                text.region ("sample=a.wav key=" + juce::String (i % 128) + " lorand=0 hirand=1 amp_veltrack=" + juce::String (i % 100));
            return text.writeTo (folder().getChildFile ("long.sfz"));
        }

        static void prepareWithDc (SoundFontEngine& engine, const juce::File& dc)
        {
            engine.prepare (44100.0, 512);
            setNeutral (engine);
            juce::String error;
            ASSERT_TRUE (engine.loadSoundFont (dc, 8, nullptr, error)) << error;
        }
    };
}

//==============================================================================
TEST_F (LoadPacingTest, ALoadGoesOnAtTheCallersPaceWhileItsHelpersAreNotScheduled)
{
    const auto sf2 = writeLargeSoundFont ("large.sf2", 9'000'037);
    // Sixteen samples on four threads: the loading thread and three helpers.
    SfzTextBuilder text;
    for (int i = 1; i <= 16; ++i)
    {
        const auto name = "s" + juce::String (i) + ".wav";
        ASSERT_TRUE (testaudio::writeAudioFile (folder().getChildFile (name), testaudio::makeSine (1, 3000 + i, 220.0, 44100.0), 44100.0, 16));
        text.region ("sample=" + name + " key=" + juce::String (59 + i));
    }
    const auto sfz = text.writeTo (folder().getChildFile ("set.sfz"));
    const auto bytes = largeSoundFont (9'000'037, 0);
    const Sf2SynthPtr reference (Sf2Synth::loadFromMemory (bytes.data(), bytes.size()));
    ASSERT_NE (reference, nullptr);

    struct Case
    {
        const char* what;
        int held; // helpers held back: the first few, or every one
    };
    for (const Case& c : { Case { "one held", 1 }, Case { "every one held", 1000 } })
    {
        SCOPED_TRACE (c.what);
        {
            Sf2SynthPtr synth;
            std::thread loader;
            HoldHelpers hold (c.held);
            EXPECT_TRUE (endsWithoutHelpers ([&] { synth.reset (Sf2Synth::loadFromFile (sf2.getFullPathName().toRawUTF8())); }, loader))
                << "the SoundFont's load waited for a helper that never ran";
            EXPECT_GT (hold.held(), 0) << "no helper was started: nothing was tested";
            hold.release();
            loader.join();
            ASSERT_NE (synth, nullptr);
            ASSERT_EQ (synth->samples->size(), reference->samples->size());
            EXPECT_EQ (std::memcmp (synth->samples->data(), reference->samples->data(), synth->samples->size() * sizeof (float)), 0);
        }
        {
            std::unique_ptr<SfzState> state;
            juce::String error;
            std::thread loader;
            HoldHelpers hold (c.held);
            EXPECT_TRUE (endsWithoutHelpers ([&]
            {
                auto loading = std::make_unique<SfzState>();
                loading->sampleLoadThreads = 4;
                if (loading->loadFromFile (sfz, 8, 1.0f, 0.0f, error))
                    state = std::move (loading);
            }, loader)) << "the SFZ load waited for a helper that never ran";
            EXPECT_GT (hold.held(), 0) << "no helper was started: nothing was tested";
            hold.release();
            loader.join();
            ASSERT_NE (state, nullptr) << error;
            EXPECT_EQ (state->regions.size(), 16u);
        }
    }
}

//==============================================================================
// A stop asked once the load is under way ends it well before the processor time
// the whole load takes (time the process spends, not the wall clock, which a busy machine
// stretches); the instrument loaded before goes on playing.
TEST_F (LoadPacingTest, AStopAskedDuringALoadEndsItSoonAndThePreviousInstrumentPlaysOn)
{
    const auto dc = writeDcSoundFont (folder(), "dc.sf2", loudDc);

    struct Case
    {
        const char* what;
        juce::File file;
        double mostOfTheWhole; // the share of the whole load's time a stopped one may take
    };
    // A SoundFont's pool has its pages made piece by piece as it is read: making them all
    // first, about half of this load, would be spent before a stop could be seen. A stopped
    // load costs under a hundredth of the whole; about a tenth with the address sanitizer,
    // whose bookkeeping of the pool's block is most of it.
    const Case cases[] { { "a large SoundFont", writeLargeSoundFont ("large.sf2", 24'000'000), 0.25 },
                         { "an SFZ of many regions", writeLongSfz (6000), 0.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The whole load, in an engine that is gone before the stopped one starts: it holds
        // no copy the stopped load could share.
        double whole = 0.0;
        {
            SoundFontEngine engine;
            prepareWithDc (engine, dc);
            juce::String error;
            const auto before = testsupport::processCpuSeconds();
            ASSERT_TRUE (engine.loadSoundFont (c.file, 8, nullptr, error)) << error;
            whole = testsupport::processCpuSeconds() - before;
        }

        SoundFontEngine engine;
        prepareWithDc (engine, dc);

        // The first question comes as the load begins; from the second on, it is to stop.
        std::atomic<int> asked { 0 };
        const auto stop = [&asked] { return ++asked > 1; };
        juce::String error ("previous");
        const auto before = testsupport::processCpuSeconds();
        EXPECT_FALSE (engine.loadSoundFont (c.file, 8, nullptr, error, stop));
        const auto stopped = testsupport::processCpuSeconds() - before;

        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_GT (asked.load(), 1) << "the load never asked whether to stop";
        EXPECT_LT (stopped, whole * c.mostOfTheWhole) << "stopped after " << stopped << " s of a " << whole << " s load";

        EXPECT_EQ (engine.getLoadedPath(), dc.getFullPathName());
        const auto out = render (engine, 4096, { { 0, on (60) } });
        EXPECT_NEAR (out[2048], dcVoiceLevel (loudDc), 1e-4f);
    }
}

//==============================================================================
// Another SoundFont renamed into the path after the headers were read must not lend its
// bytes to the pool: every thread reads the file the load opened.
TEST_F (LoadPacingTest, ASoundFontReplacedWhileItLoadsIsReadOnlyFromTheFileOpened)
{
    constexpr std::size_t count = 9'000'037;
    const auto original = largeSoundFont (count, 0);
    const auto file = folder().getChildFile ("large.sf2");
    const auto replacement = folder().getChildFile ("replacement.sf2");
    ASSERT_TRUE (Sf2Writer::writeBytes (file, original));
    ASSERT_TRUE (Sf2Writer::writeBytes (replacement, largeSoundFont (count, 12345)));

    bool renamed = false;
    sf2SetPoolReadHookForTests ([&] { renamed = replacement.moveFileTo (file); });
    const Sf2SynthPtr synth (Sf2Synth::loadFromFile (file.getFullPathName().toRawUTF8()));
    sf2SetPoolReadHookForTests (nullptr);

   #if ! JUCE_WINDOWS
    // Windows refuses to replace a file a reader has open, which keeps the pool whole too.
    EXPECT_TRUE (renamed) << "the file was not replaced: nothing was tested";
   #endif
    const Sf2SynthPtr expected (Sf2Synth::loadFromMemory (original.data(), original.size()));
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (expected, nullptr);
    ASSERT_EQ (synth->samples->size(), expected->samples->size());
    EXPECT_EQ (std::memcmp (synth->samples->data(), expected->samples->data(), synth->samples->size() * sizeof (float)), 0)
        << "the pool holds the replacement's samples";
}
