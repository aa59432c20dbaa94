/*
 * Writes the SoundFonts the engine tests load and provides helpers that render and measure them.
 * Every generated preset plays a constant (DC) sample or one sine, each at its own level, so a
 * rendered level or pitch shows which preset sounded. render drives a SoundFontEngine block by
 * block, placing MIDI events by their absolute sample position. measureFrequency, peak and
 * toneAmplitude then read the returned channel.
 */
#include "EngineTestKit.h"

#include <cmath>

namespace enginetest
{
    namespace
    {
        // Loop points are in frames; an SF2 player only loops them when the preset also carries a
        // looping sampleModes generator such as loopOn.
        Sf2Writer::Sample loopedSample (const std::string& name, std::vector<std::int16_t> data,
                                        std::uint32_t loopStart, std::uint32_t loopEnd)
        {
            Sf2Writer::Sample s;
            s.name = name;
            s.data = std::move (data);
            s.loopStart = loopStart;
            s.loopEnd = loopEnd;
            return s;
        }

        // sampleModes 1 is the SF2 continuous loop; every looping preset below adds this one
        // generator.
        const Sf2Writer::Generator loopOn = Sf2Writer::gen (Sf2Writer::sampleModes, 1);
    }

    juce::File writeTestSoundFont (const juce::File& folder, const juce::String& name)
    {
        Sf2Writer w;
        // Each DC sample is 4000 frames looping from 100 to 3900, so a held note stays at its
        // constant level for as long as it is held.
        const int dc = w.addSample (loopedSample ("dc", Sf2Writer::dc (loudDc, 4000), 100, 3900));
        // 4410 frames of a 100-frame period; the loop 0..4400 spans exactly 44 periods, so it
        // wraps without a jump.
        const int sine = w.addSample (loopedSample ("sine", Sf2Writer::sine (4410, sinePeriod), 0, 4400));
        // No loop points and no loopOn: this 1000-frame sample runs out by itself.
        const int shortOne = w.addSample ("short", Sf2Writer::dc (shortDc, 1000));
        const int drum = w.addSample (loopedSample ("drum", Sf2Writer::dc (drumDc, 4000), 100, 3900));
        const int five = w.addSample (loopedSample ("five", Sf2Writer::dc (fiveDc, 4000), 100, 3900));
        const int excl = w.addSample (loopedSample ("excl", Sf2Writer::dc (exclusiveDc, 4000), 100, 3900));

        // Program comes before bank here, so Drums below is program 0 of bank 128, the SF2
        // percussion bank.
        w.addSimplePreset ("Dc", 0, 0, dc, { loopOn });
        w.addSimplePreset ("Sine", 1, 0, sine, { loopOn });
        w.addSimplePreset ("Short", 2, 0, shortOne);
        // Exclusive class 1 makes a new note of this preset cut off one still sounding in the same
        // class.
        w.addSimplePreset ("Exclusive", 3, 0, excl, { loopOn, Sf2Writer::gen (Sf2Writer::exclusiveClass, 1) });
        w.addSimplePreset ("Five", 5, 0, five, { loopOn });
        w.addSimplePreset ("Drums", 0, 128, drum, { loopOn });

        const auto file = folder.getChildFile (name);
        w.writeTo (file);
        return file;
    }

    juce::File writeDcSoundFont (const juce::File& folder, const juce::String& name, std::int16_t value, int pan)
    {
        Sf2Writer w;
        const int dc = w.addSample (loopedSample ("dc", Sf2Writer::dc (value, 4000), 100, 3900));
        // SF2 pan is in tenths of a percent: -500 is full left, 500 full right.
        w.addSimplePreset ("Dc", 0, 0, dc, { loopOn, Sf2Writer::gen (Sf2Writer::pan, pan) });
        const auto file = folder.getChildFile (name);
        w.writeTo (file);
        return file;
    }

    void setEnvelopes (SoundFontEngine& engine, std::vector<float> amp, int filterType, float cutoffHz,
                       float amount, std::vector<float> filterEnv)
    {
        // Resonance is fixed at 0.707; amp and filterEnv go in as plain arrays, four values each
        // in every call this file makes.
        engine.setFilterAndEnvelopes (cutoffHz, 0.707f, amount, amp.data(), filterEnv.data(), filterType);
    }

    void setNeutral (SoundFontEngine& engine)
    {
        // Third of four envelope values at 1, the rest at 0; the header's defaults supply the
        // filter settings.
        setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 0.0f });
        engine.setMasterVolume (1.0f);
    }

    std::vector<float> render (SoundFontEngine& engine, int numSamples, std::vector<Event> events,
                               int blockSize, std::vector<float>* right, int channels)
    {
        std::vector<float> left ((size_t) numSamples);

        // Zero-filled up front, so a render with one channel leaves right silent rather than
        // stale.
        if (right != nullptr)
            right->assign ((size_t) numSamples, 0.0f);

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;

        // Example: 1200 samples in blocks of 512 gives blocks of 512, 512 and 176; the buffer
        // shrinks for the last one without reallocating.
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = std::min (blockSize, numSamples - done);
            buffer.setSize (channels, n, false, false, true);
            midi.clear();

            // Each event goes into the block that holds its position, re-based to that block; with
            // blocks of 512, position 600 lands in the second block at offset 88. Events at or
            // past numSamples are never sent.
            for (const auto& e : events)
                if (e.position >= done && e.position < done + n)
                    midi.addEvent (e.message, e.position - done);

            engine.renderBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                // Only the first n samples are copied, so the short last block never reads past
                // its end.
                left[(size_t) (done + i)] = buffer.getSample (0, i);

                if (right != nullptr && channels > 1)
                    (*right)[(size_t) (done + i)] = buffer.getSample (1, i);
            }
        }

        return left;
    }

    double measureFrequency (const std::vector<float>& signal, int start, int length, double sampleRate)
    {
        double mean = 0.0;

        for (int i = start; i < start + length; ++i)
            mean += signal[(size_t) i];

        mean /= length;
        int first = -1, last = -1, crossings = 0;

        // Counts rising crossings of the mean; periods are counted from the first crossing, not
        // from start, so a partial first cycle adds nothing.
        for (int i = start + 1; i < start + length; ++i)
        {
            if (signal[(size_t) i - 1] - mean < 0.0 && signal[(size_t) i] - mean >= 0.0)
            {
                if (first < 0)
                    first = i;
                else
                    ++crossings;

                last = i;
            }
        }

        // Example: a 100-frame period at 44100 Hz over 1000 samples gives 9 crossings after the
        // first, 900 frames apart: 9 * 44100 / 900 = 441 Hz. Fewer than two crossings gives 0.
        return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
    }

    float peak (const std::vector<float>& signal, int start, int length)
    {
        float p = 0.0f;

        for (int i = start; i < start + length; ++i)
            p = std::max (p, std::abs (signal[(size_t) i]));

        return p;
    }

    double toneAmplitude (const std::vector<float>& signal, int start, int length, double frequencyHz,
                          double sampleRate)
    {
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        double re = 0.0, im = 0.0, windowSum = 0.0;

        for (int i = 0; i < length; ++i)
        {
            // Hann window over the span; dividing by windowSum and doubling makes a sine of
            // amplitude A read as about A.
            const double w = 0.5 - 0.5 * std::cos (twoPi * i / length);
            const double x = w * signal[(size_t) (start + i)];
            re += x * std::cos (twoPi * frequencyHz * i / sampleRate);
            im -= x * std::sin (twoPi * frequencyHz * i / sampleRate);
            windowSum += w;
        }

        return 2.0 * std::sqrt (re * re + im * im) / windowSum;
    }

    // These wrappers take the key first and the channel second (channels 1 to 16), the reverse of
    // JUCE's order.
    juce::MidiMessage on (int key, int channel, int velocity)
    {
        return juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity);
    }

    juce::MidiMessage off (int key, int channel)
    {
        return juce::MidiMessage::noteOff (channel, key);
    }

    juce::MidiMessage cc (int number, int value, int channel)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }
}
