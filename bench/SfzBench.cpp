// SFZ cases of the engine benchmark: held notes of a generated SFZ instrument (FLAC
// samples at 44.1 kHz played at 48 kHz, so every voice interpolates; looping, so voices
// last), one second per iteration, reported as voices x samples per second. "plain" leaves
// the regions' own envelopes in charge with the filter off; "overlay" adds the user's
// amplitude envelope and a low-pass filter moved by its envelope (a tangent per sample).

#include "engine/SoundFontEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // The engine runs at 48000 Hz while the samples are written at 44100 Hz, so every voice
    // resamples. This value also sets the length of one timed iteration, 48000 frames.
    constexpr double sfzBenchRate = 48000.0;

    // Written once per process into a temporary folder (removed at exit): one stereo FLAC
    // sample per octave.
    struct BenchFolder
    {
        // getNonexistentChildFile picks a name nobody is using yet, so the destructor deletes only
        // the folder this process made.
        BenchFolder()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tavrin-sfz-bench", "", false);
            folder.createDirectory();
        }

        ~BenchFolder() { folder.deleteRecursively(); }

        juce::File folder;
    };

    juce::File sfzBenchInstrument()
    {
        // Function-local statics: the folder and the instrument are made on the first call and
        // reused by every benchmark case in the process.
        static const BenchFolder benchFolder;
        static const juce::File instrument = []
        {
            const auto& folder = benchFolder.folder;
            juce::String text ("<global> loop_mode=loop_continuous ampeg_release=0.2\n");

            // Six regions are centred on keys 30, 42, 54, 66, 78 and 90. Each spans centre-6 to
            // centre+5, so together they cover keys 24 to 95, the same range the note-ons use.
            for (int octave = 0; octave < 6; ++octave)
            {
                const int centre = 30 + octave * 12;
                // Equal temperament from key 69 at 440 Hz. For example, centre 30 gives 440 ×
                // 2^(-39/12), about 46.2 Hz.
                const double frequency = 440.0 * std::pow (2.0, (centre - 69) / 12.0);
                // 88200 frames is two seconds at 44.1 kHz, which leaves room for loop_end at
                // 80000.
                juce::AudioBuffer<float> frames (2, 88200);
                for (int i = 0; i < frames.getNumSamples(); ++i)
                {
                    const auto v = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 44100.0);
                    frames.setSample (0, i, v);
                    frames.setSample (1, i, -v);
                }

                const auto file = folder.getChildFile ("o" + juce::String (octave) + ".flac");
                juce::FlacAudioFormat flac;
                if (auto stream = file.createOutputStream())
                {
                    // When JUCE creates the writer, the writer owns the stream, so ownership is
                    // released only then. Otherwise the unique_ptr still deletes the stream.
                    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
                    if (writer != nullptr)
                    {
                        stream.release();
                        writer->writeFromAudioSampleBuffer (frames, 0, frames.getNumSamples());
                    }
                }

                text << "<region> sample=" << file.getFileName() << " lokey=" << (centre - 6) << " hikey=" << (centre + 5)
                     << " pitch_keycenter=" << centre << " loop_start=1000 loop_end=80000\n";
            }

            const auto sfz = folder.getChildFile ("bench.sfz");
            sfz.replaceWithText (text);
            return sfz;
        }();
        return instrument;
    }

    void renderSfzHeldNotes (benchmark::State& state, bool overlay)
    {
        // The arguments come from ArgsProduct below: 8, 32 or 64 notes, and 64 or 512 frames per
        // block.
        const int notes = (int) state.range (0);
        const int blockSize = (int) state.range (1);

        SoundFontEngine engine;
        engine.prepare (sfzBenchRate, blockSize);
        const float neutral[4] { 0.0f, 0.0f, 1.0f, 0.0f };
        const float shaped[4] { 0.01f, 0.2f, 0.7f, 0.3f };
        const float filterEnv[4] { 0.05f, 0.3f, 0.5f, 0.3f };
        if (overlay)
            engine.setFilterAndEnvelopes (1500.0f, 1.5f, 2.0f, shaped, filterEnv, 0);
        else
            engine.setFilterAndEnvelopes (20000.0f, 0.707f, 0.0f, neutral, filterEnv, 4);

        juce::String error;
        if (! engine.loadSoundFont (sfzBenchInstrument(), 256, nullptr, error))
        {
            state.SkipWithError (("SFZ benchmark instrument: " + error).toRawUTF8());
            return;
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // All notes start at offset 0, on channels 1 to 16 in turn and keys 24 to 95. Up to 72
        // notes, each key is distinct.
        for (int i = 0; i < notes; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 24 + i % 72, (juce::uint8) 100), 0);
        // This block, which carries the note-ons, is rendered before timing starts.
        engine.renderBlock (buffer, midi);

        for (auto _ : state)
        {
            // One second per iteration: 64-frame blocks need exactly 750 renders, while 512-frame
            // blocks need 94, which is 48128 frames.
            for (int done = 0; done < (int) sfzBenchRate; done += blockSize)
                engine.renderBlock (buffer, midi);
            // This keeps the compiler from discarding the rendered output as unused.
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["voices"] = notes;
        // Items are iterations × notes × 48000, so items per second reads as voice-samples per
        // second. For example, 10 iterations of 32 notes give 15,360,000.
        state.SetItemsProcessed (state.iterations() * (int64_t) notes * (int64_t) sfzBenchRate);
    }

    void sfzPlainPath (benchmark::State& state)    { renderSfzHeldNotes (state, false); }
    void sfzOverlayPath (benchmark::State& state)  { renderSfzHeldNotes (state, true); }
}

// Each case runs 3 note counts × 2 block sizes = 6 benchmarks, reported in milliseconds.
BENCHMARK (sfzPlainPath)->ArgsProduct ({ { 8, 32, 64 }, { 64, 512 } })->Unit (benchmark::kMillisecond);
BENCHMARK (sfzOverlayPath)->ArgsProduct ({ { 8, 32, 64 }, { 64, 512 } })->Unit (benchmark::kMillisecond);
