// Renders held notes through SoundFontEngine at 48 kHz, one second per iteration, and
// reports voices x samples per second ("items_per_second") for three paths: the plain
// SF2 path, the overlay path with the user's envelope and a low-pass filter on, and
// continuous glides (Slide mode on every channel, 32-sample spans). realTimeShare renders
// 64 voices in 128-sample blocks and reports the time a block takes as a percentage of the
// block's own duration ("realtime_percent"), on the plain path (0) and the overlay path (1).
//
// The instrument is $TAVRIN_BENCH_SF2, or Debian's TimGM6mb.sf2; a case is skipped with
// that reason when neither exists.

#include "engine/SoundFontEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
    constexpr double benchRate = 48000.0;
    constexpr int organProgram = 19;   // church organ: every note loops, so voices last

    juce::File benchInstrument()
    {
        if (const char* path = std::getenv ("TAVRIN_BENCH_SF2"); path != nullptr && *path != 0)
            return juce::File (path);

        return juce::File ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    }

    enum class Path { plain, overlay, gliding };

    bool setUp (benchmark::State& state, SoundFontEngine& engine, Path path, int blockSize)
    {
        juce::String error;
        engine.prepare (benchRate, blockSize);

        const float neutral[4] { 0.0f, 0.0f, 1.0f, 0.0f };
        const float shaped[4] { 0.01f, 0.2f, 0.7f, 0.3f };
        const float filterEnv[4] { 0.05f, 0.3f, 0.5f, 0.3f };

        if (path == Path::overlay)
            engine.setFilterAndEnvelopes (1500.0f, 1.5f, 2.0f, shaped, filterEnv, 0);
        else
            engine.setFilterAndEnvelopes (20000.0f, 0.707f, 0.0f, neutral, filterEnv, 4);

        if (! engine.loadSoundFont (benchInstrument(), 256, nullptr, error))
        {
            state.SkipWithError (("no benchmark instrument: " + error).toRawUTF8());
            return false;
        }

        engine.selectPreset (0, organProgram);

        if (path == Path::gliding)
        {
            engine.setGlideMode (glideModeSlide);
            engine.setGlissandoTime (2000.0f);
        }

        return true;
    }

    void renderSecond (SoundFontEngine& engine, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                       int blockSize)
    {
        for (int done = 0; done < (int) benchRate; done += blockSize)
            engine.renderBlock (buffer, midi);
    }

    void renderHeldNotes (benchmark::State& state, Path path)
    {
        const int notes = (int) state.range (0);
        const int blockSize = (int) state.range (1);
        SoundFontEngine engine;

        if (! setUp (state, engine, path, blockSize))
            return;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < notes; ++i)
        {
            const int channel = path == Path::gliding ? 1 + i % 16 : 1;
            const int key = path == Path::gliding ? 48 + channel : 36 + i % 60;
            midi.addEvent (juce::MidiMessage::programChange (channel, organProgram), 0);
            midi.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100), 0);
        }

        engine.renderBlock (buffer, midi);
        const int voices = engine.countPlayingVoices();
        bool up = true;

        for (auto _ : state)
        {
            if (path == Path::gliding)
            {
                // Each channel's phrase glides a fifth up, then back, over two seconds.
                for (int c = 1; c <= juce::jmin (notes, 16); ++c)
                    midi.addEvent (up ? juce::MidiMessage::noteOn (c, 48 + c + 7, (juce::uint8) 100)
                                      : juce::MidiMessage::noteOff (c, 48 + c + 7), 0);
                up = ! up;
            }

            renderSecond (engine, buffer, midi, blockSize);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["voices"] = voices;
        state.SetItemsProcessed (state.iterations() * (int64_t) voices * (int64_t) benchRate);
    }

    void realTimeShare (benchmark::State& state)
    {
        constexpr int blockSize = 128;
        constexpr int wantedVoices = 64;
        const Path path = state.range (0) == 0 ? Path::plain : Path::overlay;
        SoundFontEngine engine;

        if (! setUp (state, engine, path, blockSize))
            return;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, organProgram), 0);

        // Notes are added one by one: an instrument may start more than one voice per note.
        for (int key = 24; key < 128 && engine.countPlayingVoices() < wantedVoices; ++key)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            engine.renderBlock (buffer, midi);
            midi.clear();
        }

        double seconds = 0.0;

        for (auto _ : state)
        {
            const auto started = std::chrono::steady_clock::now();
            renderSecond (engine, buffer, midi, blockSize);
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const int blocksPerSecond = ((int) benchRate + blockSize - 1) / blockSize;
        state.counters["voices"] = engine.countPlayingVoices();
        state.counters["realtime_percent"] = 100.0 * seconds / ((double) state.iterations() * blocksPerSecond * blockSize / benchRate);
    }

    void plainPath (benchmark::State& state)    { renderHeldNotes (state, Path::plain); }
    void overlayPath (benchmark::State& state)  { renderHeldNotes (state, Path::overlay); }
    void gliding (benchmark::State& state)      { renderHeldNotes (state, Path::gliding); }
}

BENCHMARK (plainPath)->ArgsProduct ({ { 8, 32, 64 }, { 64, 512 } })->Unit (benchmark::kMillisecond);
BENCHMARK (overlayPath)->ArgsProduct ({ { 8, 32, 64 }, { 64, 512 } })->Unit (benchmark::kMillisecond);
BENCHMARK (realTimeShare)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (gliding)->ArgsProduct ({ { 8, 16 }, { 64, 512 } })->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
