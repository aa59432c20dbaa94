#include "EngineTestKit.h"

#include "engine/SharedFileCache.h"
#include "engine/sf2/Sf2SharedPools.h"
#include "engine/sfz/SampleSetLoader.h"
#include "engine/sfz/SfzState.h"
#include "sf2/Sf2TestHelpers.h"
#include "support/AudioFileWriter.h"
#include "support/Sf2Writer.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace enginetest;

// Decoded sample data is one copy per process: engines loading the same file share it,
// a changed file gets its own, the last holder frees it, failures are never kept, and an
// SFZ instrument's samples decoded on several threads come out exactly as on one.
namespace
{
    const float neutral[4] { 0.0f, 0.0f, 1.0f, 0.0f };

    class SharedSampleDataTest : public TempAppDataTest
    {
    protected:
        juce::File folder() const
        {
            auto f = appData.root().getChildFile ("instruments");
            f.createDirectory();
            return f;
        }

        // n WAV samples s1.wav ... sn.wav of different pitches and lengths, and an SFZ
        // naming them in order, one key each from 60 up.
        juce::File writeSampleSet (int n, int frames = 4000, const juce::String& name = "set.sfz") const
        {
            SfzTextBuilder sfz;
            for (int i = 1; i <= n; ++i)
            {
                const auto sample = testaudio::makeSine (i % 2 == 0 ? 2 : 1, frames + 37 * i, 110.0 * i, 44100.0);
                EXPECT_TRUE (testaudio::writeAudioFile (folder().getChildFile ("s" + juce::String (i) + ".wav"), sample, 44100.0, 24));
                sfz.region ("sample=s" + juce::String (i) + ".wav key=" + juce::String (59 + i) + " loop_mode=one_shot");
            }
            return sfz.writeTo (folder().getChildFile (name));
        }

        static std::unique_ptr<SfzState> loadSfz (const juce::File& file, int threads, juce::String& error,
                                                  juce::int64 budget = 0)
        {
            auto state = std::make_unique<SfzState>();
            state->setSampleRateAndVoiceCount (44100.0, 32);
            state->setEnvelopes (neutral, neutral);
            state->sampleLoadThreads = threads;
            if (budget > 0)
                state->sampleMemoryLimit = budget;
            if (! state->loadFromFile (file, 32, 1.0f, 0.0f, error))
                return nullptr;
            return state;
        }

        // Every key of the set, one after another, rendered to one long stereo signal.
        static std::vector<float> renderAllKeys (SfzState& state, int keys)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> block (2, 1024);
            for (int k = 0; k < keys; ++k)
            {
                state.handleMidiEvent (juce::MidiMessage::noteOn (1, 60 + k, (juce::uint8) 100));
                for (int b = 0; b < 3; ++b)
                {
                    block.clear();
                    state.render (block, 0, block.getNumSamples());
                    for (int c = 0; c < 2; ++c)
                        out.insert (out.end(), block.getReadPointer (c), block.getReadPointer (c) + block.getNumSamples());
                }
            }
            return out;
        }

        static bool load (SoundFontEngine& engine, const juce::File& file, juce::String& error)
        {
            return engine.loadSoundFont (file, 8, nullptr, error);
        }
    };

    // Rewrites a file with one byte more, so its size (and so its identity) changes.
    void growFile (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        bytes.append ("\0", 1);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }
}

//==============================================================================
TEST_F (SharedSampleDataTest, ALargeSoundFontReadInSlicesOnSeveralThreadsGivesThePoolOfOnePass)
{
    // Enough samples for every slice a file's pool is read in, of an odd count so the last
    // slice is short, with values that reach both ends of the 16-bit range.
    std::vector<std::int16_t> data (9'000'037);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = (std::int16_t) (std::uint16_t) (i * 7919u);

    Sf2Writer writer;
    writer.addSimplePreset ("large", 0, 0, writer.addSample ("s", std::move (data)));
    const auto bytes = writer.build();
    const auto file = folder().getChildFile ("large.sf2");
    ASSERT_TRUE (Sf2Writer::writeBytes (file, bytes));

    const Sf2SynthPtr fromFile (Sf2Synth::loadFromFile (file.getFullPathName().toRawUTF8()));
    const Sf2SynthPtr inOnePass (Sf2Synth::loadFromMemory (bytes.data(), bytes.size()));
    ASSERT_NE (fromFile, nullptr);
    ASSERT_NE (inOnePass, nullptr);
    ASSERT_EQ (fromFile->samples->size(), (std::size_t) writer.poolSize());
    ASSERT_EQ (inOnePass->samples->size(), fromFile->samples->size());
    EXPECT_EQ (std::memcmp (fromFile->samples->data(), inOnePass->samples->data(), fromFile->samples->size() * sizeof (float)), 0);
}

//==============================================================================
TEST_F (SharedSampleDataTest, EnginesLoadingOneSoundFontShareOnePoolUntilTheLastGoes)
{
    auto& pools = sf2SharedPools();
    const auto liveBefore = pools.liveCopies();
    const auto decodesBefore = pools.decodesKept();
    const auto file = writeDcSoundFont (folder(), "dc.sf2", 8000);

    juce::String error;
    auto first = std::make_unique<SoundFontEngine>();
    auto second = std::make_unique<SoundFontEngine>();
    const auto tablesBefore = sf2SharedPresetTables().liveCopies();
    ASSERT_TRUE (load (*first, file, error)) << error;
    ASSERT_TRUE (load (*second, file, error)) << error;
    EXPECT_EQ (pools.liveCopies(), liveBefore + 1);
    EXPECT_EQ (pools.decodesKept(), decodesBefore + 1);
    EXPECT_EQ (sf2SharedPresetTables().liveCopies(), tablesBefore + 1);

    // Both still sound as one alone did.
    for (auto* engine : { first.get(), second.get() })
    {
        engine->prepare (44100.0, 512);
        setNeutral (*engine);
        const auto signal = render (*engine, 2048, { { 0, on (60) } });
        EXPECT_NEAR (signal[1500], dcVoiceLevel (8000), 1e-3f);
    }

    // A changed file is another file: a new copy, the old one still playing meanwhile.
    growFile (file);
    auto third = std::make_unique<SoundFontEngine>();
    ASSERT_TRUE (load (*third, file, error)) << error;
    EXPECT_EQ (pools.liveCopies(), liveBefore + 2);
    EXPECT_EQ (pools.decodesKept(), decodesBefore + 2);

    first.reset();
    EXPECT_EQ (pools.liveCopies(), liveBefore + 2);
    second.reset();
    EXPECT_EQ (pools.liveCopies(), liveBefore + 1);
    third->unloadSoundFont();
    EXPECT_EQ (pools.liveCopies(), liveBefore);
    EXPECT_EQ (sf2SharedPresetTables().liveCopies(), tablesBefore);
}

TEST_F (SharedSampleDataTest, EnginesLoadingOneSfzShareEachSampleUntilTheLastGoes)
{
    auto& samples = sharedSamples();
    const auto liveBefore = samples.liveCopies();
    const auto decodesBefore = samples.decodesKept();
    const auto sfz = writeSampleSet (3);

    juce::String error;
    auto first = std::make_unique<SoundFontEngine>();
    auto second = std::make_unique<SoundFontEngine>();
    ASSERT_TRUE (load (*first, sfz, error)) << error;
    ASSERT_TRUE (load (*second, sfz, error)) << error;
    EXPECT_EQ (samples.liveCopies(), liveBefore + 3);
    EXPECT_EQ (samples.decodesKept(), decodesBefore + 3);

    // One sample changed on disk: only that one is decoded again for the next engine.
    growFile (folder().getChildFile ("s2.wav"));
    auto third = std::make_unique<SoundFontEngine>();
    ASSERT_TRUE (load (*third, sfz, error)) << error;
    EXPECT_EQ (samples.liveCopies(), liveBefore + 4);
    EXPECT_EQ (samples.decodesKept(), decodesBefore + 4);

    first.reset();
    second.reset();
    EXPECT_EQ (samples.liveCopies(), liveBefore + 3);
    third.reset();
    EXPECT_EQ (samples.liveCopies(), liveBefore);
}

TEST_F (SharedSampleDataTest, TwoInstrumentsOfOneSetHoldTheSameBuffersButTheirOwnRegions)
{
    const auto sfz = writeSampleSet (2);
    juce::String error;
    auto a = loadSfz (sfz, 1, error);
    ASSERT_NE (a, nullptr) << error;
    auto b = loadSfz (sfz, 4, error);
    ASSERT_NE (b, nullptr) << error;

    ASSERT_EQ (a->regions.size(), b->regions.size());
    for (size_t i = 0; i < a->regions.size(); ++i)
    {
        EXPECT_EQ (a->regions[i]->sample.get(), b->regions[i]->sample.get());
        EXPECT_NE (a->regions[i].get(), b->regions[i].get());
    }
}

TEST_F (SharedSampleDataTest, AFailedLoadIsNotKeptAndTheNextReadsTheFileAgain)
{
    auto& samples = sharedSamples();
    const auto decodesBefore = samples.decodesKept();
    const auto sfz = writeSampleSet (1, 20000);
    const auto sampleBytes = (juce::int64) (20000 + 37) * 4;

    // Refused by a budget too small: nothing is kept, so an instrument with room decodes it.
    juce::String error;
    EXPECT_EQ (loadSfz (sfz, 1, error, sampleBytes - 1), nullptr);
    EXPECT_EQ (error, "The instrument is too large to load: s1.wav");
    EXPECT_EQ (samples.decodesKept(), decodesBefore);

    auto roomy = loadSfz (sfz, 1, error, sampleBytes);
    ASSERT_NE (roomy, nullptr) << error;
    EXPECT_EQ (samples.decodesKept(), decodesBefore + 1);

    // The shared copy costs every instrument what it cost the first.
    EXPECT_EQ (loadSfz (sfz, 1, error, sampleBytes - 1), nullptr);
    EXPECT_EQ (error, "The instrument is too large to load: s1.wav");

    // A damaged file fails each time with its own message, and a repaired one then loads.
    roomy.reset();
    const auto wav = folder().getChildFile ("s1.wav");
    ASSERT_TRUE (wav.replaceWithText ("not a wave file"));
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        EXPECT_EQ (loadSfz (sfz, 1, error), nullptr);
        EXPECT_EQ (error, "The sample format is unsupported: s1.wav");
    }
    EXPECT_EQ (samples.decodesKept(), decodesBefore + 1);

    ASSERT_TRUE (testaudio::writeAudioFile (wav, testaudio::makeSine (1, 1000, 440.0, 44100.0), 44100.0, 16));
    EXPECT_NE (loadSfz (sfz, 1, error), nullptr) << error;
}

//==============================================================================
// Two threads asking for one file at once: the second waits for the first's decode and
// shares it; when that decode fails, the second decodes for itself.
TEST_F (SharedSampleDataTest, ASecondLoadOfOneFileWaitsForTheFirstDecode)
{
    const auto file = folder().getChildFile ("f.bin");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto identity = platform::fileIdentity (file);
    ASSERT_TRUE (identity.has_value());

    for (const bool firstFails : { false, true })
    {
        SCOPED_TRACE (firstFails);
        SharedFileCache<int> cache;
        std::mutex mutex;
        std::condition_variable changed;
        bool firstDecoding = false, releaseFirst = false;
        int decodes = 0;
        SharedFileCache<int>::Copy a, b;
        bool bShared = false;

        std::thread first ([&]
        {
            a = cache.acquire (identity, [&]() -> SharedFileCache<int>::Copy
            {
                std::unique_lock<std::mutex> lock (mutex);
                ++decodes;
                firstDecoding = true;
                changed.notify_all();
                changed.wait (lock, [&] { return releaseFirst; });
                return firstFails ? nullptr : std::make_shared<const int> (1);
            });
        });

        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [&] { return firstDecoding; });
        }

        std::thread second ([&]
        {
            b = cache.acquire (identity, [&]
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ++decodes;
                return std::make_shared<const int> (2);
            }, {}, &bShared);
        });

        // The second cannot have decoded: the first still holds the file's decode.
        {
            std::unique_lock<std::mutex> lock (mutex);
            EXPECT_EQ (decodes, 1);
            releaseFirst = true;
            changed.notify_all();
        }

        first.join();
        second.join();
        if (firstFails)
        {
            EXPECT_EQ (a, nullptr);
            ASSERT_NE (b, nullptr);
            EXPECT_EQ (*b, 2);
            EXPECT_EQ (decodes, 2);
            EXPECT_FALSE (bShared);
        }
        else
        {
            ASSERT_NE (a, nullptr);
            EXPECT_EQ (a, b);
            EXPECT_EQ (decodes, 1);
            EXPECT_TRUE (bShared);
        }
    }
}

// A file rewritten while it was being decoded: what was read goes to its reader only, and
// the next load reads the file again.
TEST_F (SharedSampleDataTest, AFileChangedWhileDecodedIsNotShared)
{
    const auto file = folder().getChildFile ("changing.bin");
    ASSERT_TRUE (file.replaceWithText ("first"));
    SharedFileCache<int> cache;
    int decodes = 0;

    const auto first = cache.acquire (platform::fileIdentity (file), [&]
    {
        ++decodes;
        EXPECT_TRUE (file.replaceWithText ("second, longer"));
        return std::make_shared<const int> (1);
    });
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (cache.decodesKept(), 0u);

    const auto second = cache.acquire (platform::fileIdentity (file), [&]
    {
        ++decodes;
        return std::make_shared<const int> (2);
    });
    const auto third = cache.acquire (platform::fileIdentity (file), [&]
    {
        ++decodes;
        return std::make_shared<const int> (3);
    });
    EXPECT_EQ (decodes, 2);
    EXPECT_EQ (second, third);
    EXPECT_EQ (cache.liveCopies(), 1u);
}

// What copy and sync tools do: the same number of bytes written over the file, then its
// modification time set back. Each such write must still make the file a new version.
TEST_F (SharedSampleDataTest, AFileRewrittenInPlaceWithItsTimeRestoredIsReadAgain)
{
    const auto file = folder().getChildFile ("synced.bin");
    ASSERT_TRUE (file.replaceWithText ("version 0"));
    const auto restoredTime = juce::Time (juce::Time::getCurrentTime().toMilliseconds() / 1000 * 1000 - 3600 * 1000);
    ASSERT_TRUE (file.setLastModificationTime (restoredTime));

    SharedFileCache<int> cache;
    int decodes = 0;
    const auto decode = [&] { return std::make_shared<const int> (++decodes); };
    const auto before = platform::fileIdentity (file);
    ASSERT_TRUE (before.has_value());
    const auto first = cache.acquire (before, decode);

    // The system stamps changes with a clock of a few milliseconds' steps: a write in the
    // same step as the one before may carry its stamp, so the file is written until one
    // does not (at once on every system that sees the change at all).
    std::optional<platform::FileIdentity> after;
    const auto start = juce::Time::getMillisecondCounter();
    for (int version = 1; juce::Time::getMillisecondCounter() - start < 30000; ++version)
    {
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (out.setPosition (0));
            ASSERT_TRUE (out.truncate().wasOk());
            ASSERT_TRUE (out.writeText ("version " + juce::String (version % 10), false, false, nullptr));
        }
        ASSERT_TRUE (file.setLastModificationTime (restoredTime));
        after = platform::fileIdentity (file);
        ASSERT_TRUE (after.has_value());
        if (after != before)
            break;
    }

    ASSERT_NE (after, before) << "the rewritten file kept its identity";
    EXPECT_EQ (after->fileId, before->fileId);
    EXPECT_EQ (after->size, before->size);
    EXPECT_EQ (after->modifiedNs, before->modifiedNs);
    const auto second = cache.acquire (after, decode);
    EXPECT_NE (first, second);
    EXPECT_EQ (decodes, 2);
}

// Finishing a decode may fail after the decoder returned (reading the file's identity
// again allocates): the file must not stay marked as being decoded, or every later load of
// it would wait for ever.
TEST_F (SharedSampleDataTest, AFailureAfterADecodeLeavesTheFileFreeForTheNextLoad)
{
    const auto file = folder().getChildFile ("f.bin");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto identity = platform::fileIdentity (file);
    SharedFileCache<int> cache;
    cache.setIdentityReaderForTests ([] (const juce::File&) -> std::optional<platform::FileIdentity>
    {
        throw std::bad_alloc();
    });
    EXPECT_THROW (cache.acquire (identity, [] { return std::make_shared<const int> (1); }), std::bad_alloc);

    cache.setIdentityReaderForTests (platform::fileIdentity);
    const auto start = juce::Time::getMillisecondCounter();
    bool stopped = false;
    const auto copy = cache.acquire (identity, [] { return std::make_shared<const int> (2); },
                                     [&] { return juce::Time::getMillisecondCounter() - start > 30000; },
                                     nullptr, &stopped);
    EXPECT_FALSE (stopped) << "the second load waited for a decode that had ended";
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (*copy, 2);
    EXPECT_EQ (cache.liveCopies(), 1u);
}

TEST_F (SharedSampleDataTest, LoadsOfOneSoundFontStartedTogetherDecodeItOnce)
{
    auto& pools = sf2SharedPools();
    const auto decodesBefore = pools.decodesKept();
    const auto presetTablesBefore = sf2SharedPresetTables().decodesKept();
    const auto file = writeTestSoundFont (folder());
    const auto path = file.getFullPathName().toStdString();

    constexpr int loaders = 4;
    Sf2Synth* synths[loaders] {};
    std::mutex mutex;
    std::condition_variable go;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < loaders; ++t)
    {
        threads.emplace_back ([&, t]
        {
            {
                std::unique_lock<std::mutex> lock (mutex);
                ++ready;
                go.notify_all();
                go.wait (lock, [&] { return ready == loaders; });
            }
            synths[t] = Sf2Synth::loadFromFile (path.c_str());
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (auto* synth : synths)
    {
        ASSERT_NE (synth, nullptr);
        EXPECT_EQ (synth->samples.get(), synths[0]->samples.get());
        EXPECT_EQ (synth->presets.shared(), synths[0]->presets.shared());
    }
    EXPECT_EQ (pools.decodesKept(), decodesBefore + 1);
    EXPECT_EQ (sf2SharedPresetTables().decodesKept(), presetTablesBefore + 1);

    for (auto* synth : synths)
        Sf2Synth::close (synth);
}

TEST_F (SharedSampleDataTest, LoadsOfOneSfzStartedTogetherDecodeEachSampleOnce)
{
    auto& samples = sharedSamples();
    const auto decodesBefore = samples.decodesKept();
    const auto sfz = writeSampleSet (6);

    std::unique_ptr<SfzState> states[3];
    juce::String errors[3];
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back ([&, t] { states[t] = loadSfz (sfz, 3, errors[t]); });
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < 3; ++t)
    {
        ASSERT_NE (states[t], nullptr) << errors[t];
        for (size_t i = 0; i < states[t]->regions.size(); ++i)
            EXPECT_EQ (states[t]->regions[i]->sample.get(), states[0]->regions[i]->sample.get());
    }
    EXPECT_EQ (samples.decodesKept(), decodesBefore + 6);
}

//==============================================================================
TEST_F (SharedSampleDataTest, SamplesDecodedOnSeveralThreadsRenderExactlyAsOnOne)
{
    const auto sfz = writeSampleSet (12);
    std::vector<float> renders[2];
    const int threadCounts[2] { 1, 6 };

    // One after the other, so that the second load decodes every sample again.
    for (int run = 0; run < 2; ++run)
    {
        const auto decodesBefore = sharedSamples().decodesKept();
        juce::String error;
        auto state = loadSfz (sfz, threadCounts[run], error);
        ASSERT_NE (state, nullptr) << error;
        EXPECT_EQ (sharedSamples().decodesKept(), decodesBefore + 12);
        renders[run] = renderAllKeys (*state, 12);
    }

    ASSERT_EQ (renders[0].size(), renders[1].size());
    EXPECT_EQ (std::memcmp (renders[0].data(), renders[1].data(), renders[0].size() * sizeof (float)), 0);
    EXPECT_GT (peak (renders[0], 0, (int) renders[0].size()), 0.1f);
}

TEST_F (SharedSampleDataTest, SamplesDecodedOnSeveralThreadsFailWithTheFirstFailureInOrder)
{
    const auto sfz = writeSampleSet (10);
    ASSERT_TRUE (folder().getChildFile ("s3.wav").replaceWithText ("damaged"));
    ASSERT_TRUE (testaudio::setWavDataChunkSize (folder().getChildFile ("s7.wav"), 0x7fffff00));

    for (const int threads : { 1, 2, 4, 8 })
    {
        juce::String error;
        EXPECT_EQ (loadSfz (sfz, threads, error), nullptr);
        EXPECT_EQ (error, "The sample format is unsupported: s3.wav") << threads << " threads";
    }

    // With the third repaired, the seventh is the first to fail.
    ASSERT_TRUE (testaudio::writeAudioFile (folder().getChildFile ("s3.wav"), testaudio::makeSine (1, 500, 330.0, 44100.0), 44100.0, 16));
    for (const int threads : { 1, 4 })
    {
        juce::String error;
        EXPECT_EQ (loadSfz (sfz, threads, error), nullptr);
        EXPECT_EQ (error, "The sample could not be loaded: s7.wav") << threads << " threads";
    }
}

TEST_F (SharedSampleDataTest, SamplesDecodedOnSeveralThreadsMeetTheBudgetInOrder)
{
    // Ten mono samples of nearly one size; the budget holds the first five and a half of
    // them, so in order the sixth is the one that does not fit, whichever thread took its
    // share of the budget first.
    SfzTextBuilder text;
    for (int i = 1; i <= 10; ++i)
    {
        const auto name = "b" + juce::String (i) + ".wav";
        ASSERT_TRUE (testaudio::writeAudioFile (folder().getChildFile (name), testaudio::makeSine (1, 10000 + i, 200.0, 44100.0), 44100.0, 16));
        text.region ("sample=" + name + " key=" + juce::String (59 + i));
    }
    const auto sfz = text.writeTo (folder().getChildFile ("budget.sfz"));
    juce::int64 budget = 0;
    for (int i = 1; i <= 5; ++i)
        budget += (10000 + i) * 4;
    budget += 20000;

    for (const int threads : { 1, 3, 8 })
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            juce::String error;
            EXPECT_EQ (loadSfz (sfz, threads, error, budget), nullptr);
            EXPECT_EQ (error, "The instrument is too large to load: b6.wav") << threads << " threads";
        }
    }
}

// An MP3 whose own frame count states far more frames than it holds, after a WAV: whether
// the instrument fits is what the frames really there take, on one thread as on many.
TEST_F (SharedSampleDataTest, AnOverstatingMp3MeetsTheBudgetByItsRealSizeOnAnyNumberOfThreads)
{
    const char* dataFolder = std::getenv ("TAVRIN_TEST_DATA");
    ASSERT_NE (dataFolder, nullptr);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (dataFolder).getChildFile ("sfz/sine441.mp3").loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    ASSERT_EQ (std::memcmp (data + 0x15, "Info", 4), 0);
    constexpr juce::uint32 statedFrames = 1000000; // MP3 frames of 1,152: 4.6 GB of samples
    for (int i = 0; i < 4; ++i)
        data[0x1d + i] = (juce::uint8) (statedFrames >> (24 - 8 * i));
    ASSERT_TRUE (folder().getChildFile ("over.mp3").replaceWithData (bytes.getData(), bytes.getSize()));
    constexpr int wavFrames = 30000;
    ASSERT_TRUE (testaudio::writeAudioFile (folder().getChildFile ("first.wav"), testaudio::makeSine (1, wavFrames, 300.0, 44100.0), 44100.0, 16));

    SfzTextBuilder text;
    text.region ("sample=first.wav key=60").region ("sample=over.mp3 key=61");
    const auto sfz = text.writeTo (folder().getChildFile ("over.sfz"));

    juce::String error;
    const auto roomy = loadSfz (sfz, 1, error, 8LL << 30);
    ASSERT_NE (roomy, nullptr) << error;
    ASSERT_EQ (roomy->regions.size(), 2u);
    const auto realBytes = (juce::int64) (wavFrames + roomy->regions[1]->sample->getNumSamples()) * 4;
    ASSERT_LT (realBytes, 1 << 20);

    struct Case
    {
        juce::int64 budget;
        bool fits;
    };
    const Case cases[] { { realBytes - 4 * 1152, false }, { realBytes - 1, false }, { realBytes, true },
                         { realBytes + 1, true }, { realBytes + 4 * 1152, true }, { 1LL << 30, true } };
    for (const auto& c : cases)
    {
        for (const int threads : { 1, 2, 8 })
        {
            error.clear();
            const auto state = loadSfz (sfz, threads, error, c.budget);
            EXPECT_EQ (state != nullptr, c.fits) << "budget " << c.budget << " of " << realBytes << ", " << threads << " threads";
            if (! c.fits)
            {
                EXPECT_EQ (error, "The instrument is too large to load: over.mp3") << threads << " threads";
            }
        }
    }
}

TEST_F (SharedSampleDataTest, AStopRequestEndsTheLoadWithoutAMessage)
{
    const auto sfz = writeSampleSet (8);
    for (const int threads : { 1, 4 })
    {
        auto state = std::make_unique<SfzState>();
        state->sampleLoadThreads = threads;
        std::atomic<int> asked { 0 };
        state->stopLoading = [&] { return ++asked > 2; };
        juce::String error ("previous");
        EXPECT_FALSE (state->loadFromFile (sfz, 8, 1.0f, 0.0f, error));
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_TRUE (state->regions.empty());
    }
}
