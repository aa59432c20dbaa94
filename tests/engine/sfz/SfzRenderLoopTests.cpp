// The SFZ voice renderer's chunked loops against a plain per-sample reference loop: every
// sample wraps the loop, tests the end, steps each envelope, filters and sums on its own.
// Cases: looping or not, a mono or stereo sample on a mono or stereo output, pitch far up
// and down, the filter off, fixed or moved by its envelope, the user's envelope or the
// region's in charge, and voices that end mid-render after their release.

#include "engine/sfz/SfzState.h"

#include "engine/voice/VoiceFilter.h"
#include "support/AudioFileWriter.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
    // Sample files are written at this rate, while load runs the state at 48 kHz. Even at the key
    // centre the step is therefore 44100 / 48000 ≈ 0.919 rather than 1, so every case reads
    // between frames and uses the interpolation.
    constexpr double rate = 44100.0;

    // Returns the frame count when end is zero or negative. Otherwise end is clamped between
    // offset + 1 (but not past the frame count) and the frame count. With 3000 frames and offset
    // 0: end 5000 gives 3000, and end 0 gives 3000. With offset 2999 and end 10, the limits are
    // 3000 and 3000, so the result is 3000.
    int effectiveEnd (const SfzState::Region& region)
    {
        const int frames = region.sample->getNumSamples();
        return region.end <= 0 ? frames : juce::jlimit (juce::jmin (region.offset + 1, frames), frames, region.end);
    }

    // One voice, sample by sample, by the rules of the SFZ voice.
    void referenceRenderVoice (SfzState& s, SfzState::Voice& voice, juce::AudioBuffer<float>& buffer, int start, int count)
    {
        // The filter type is worked out once per call. A change starts the crossfade before the
        // first sample, so the reference switches at the same chunk boundary as the chunked
        // renderer.
        const int type = effectiveFilterType (s.filterType, s.cutoffHz, s.envelopeAmount);

        if (voice.filter.type != type)
            voice.filter.startCrossfade (type, s.sampleRate);

        const auto& region = *voice.region;
        const auto& sample = *region.sample;
        const int endFrame = effectiveEnd (region);
        // A loop start counts only when it is non-negative and not before the offset, and it is
        // capped at endFrame - 1. Otherwise the loop starts at the offset. A loop end counts only
        // past the loop start and is capped at endFrame.
        const int loopStartFrame = region.loopStart >= 0 && region.loopStart >= region.offset
                                       ? juce::jmin (endFrame - 1, region.loopStart) : region.offset;
        const int loopEndFrame = region.loopEnd > loopStartFrame ? juce::jmin (endFrame, region.loopEnd) : endFrame;
        // The length is at least 1, so fmod never divides by zero. For the loop 1000..1100 the
        // length is 100, and a position of 1103.4 wraps to 1003.4.
        const double loopLength = juce::jmax (1, loopEndFrame - loopStartFrame);
        const float* left = sample.getReadPointer (0);
        const float* right = sample.getReadPointer (sample.getNumChannels() > 1 ? 1 : 0);
        float* outLeft = buffer.getWritePointer (0);
        float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
        const float channelVolume = s.channels[voice.channel].volume;
        const float k = 1.0f / s.resonance;

        for (int i = start; i < start + count; ++i)
        {
            double p = voice.position;

            // Wrapping comes before the end test. A looping voice lands below loopEndFrame, which
            // is never past endFrame, so only a voice that is not looping can reach the reset
            // below.
            if (voice.looping && p >= loopEndFrame)
                p = loopStartFrame + std::fmod (p - loopStartFrame, loopLength);

            if (p >= endFrame)
            {
                // The voice is freed before this sample is written. The rest of the chunk stays as
                // the caller cleared it.
                s.resetVoice (voice);
                return;
            }

            const int whole = static_cast<int> (p);
            // Reads below the offset use the offset frame. i1 is capped at the last frame, so the
            // last frame is blended only with itself.
            const int i0 = whole < region.offset ? region.offset : juce::jmin (whole, endFrame - 1);
            const int i1 = juce::jmin (i0 + 1, endFrame - 1);
            const float f = static_cast<float> (p - i0);
            float l = left[i0] + (left[i1] - left[i0]) * f;
            float r = right[i0] + (right[i1] - right[i0]) * f;

            // All three envelopes step on every sample, whichever one drives the gain. This keeps
            // the envelope fields that the test compares afterwards in step with the chunked
            // voices.
            voice.instrumentEnvelopeLevel = voice.regionEnvelope.getNextSample();
            const float ampLevel = voice.ampOverride.step();
            const float filterLevel = voice.filterEnvelope.step();
            const float a = (voice.envelopeOverride ? ampLevel : voice.instrumentEnvelopeLevel) * s.gain * channelVolume;

            // Weights advance on every sample, so a crossfade started above counts down even while
            // the filter is not filtering.
            voice.filter.stepWeights();

            if (voice.filter.isFiltering())
            {
                // A zero envelope amount keeps the fixed coefficient for the cutoff. Any other
                // amount recomputes it from this sample's filter-envelope level.
                const float g = s.envelopeAmount != 0.0f
                                    ? modulatedFilterCoefficient (s.cutoffHz, filterLevel, s.envelopeAmount, s.sampleRate)
                                    : filterCoefficient (s.cutoffHz, s.sampleRate);
                l = voice.filter.process (0, l, g, k);
                r = voice.filter.process (1, r, g, k);
            }

            // The voice adds into the buffer, so the caller must clear it first. A mono output
            // receives only the left signal with the left gain.
            outLeft[i] += l * voice.gainLeft * a;

            if (outRight != nullptr)
                outRight[i] += r * voice.gainRight * a;

            // The stored position keeps the wrapped remainder plus one step, so the fraction
            // carries into the next call.
            voice.position = p + voice.step;

            // The idle test comes after the write, so the sample on which the envelope finishes is
            // still heard. A held key or the sustain pedal keeps an idle voice alive.
            const bool idle = voice.envelopeOverride ? ! voice.ampOverride.isActive() : ! voice.regionEnvelope.isActive();

            if (idle && ! voice.keyDown && ! voice.sustained)
            {
                s.resetVoice (voice);
                return;
            }
        }
    }

    struct Case
    {
        std::string name;
        std::string opcodes;       // of the one region
        // 1 or 2; with 1, the right read pointer falls back to channel 0.
        int sampleChannels;
        int outputChannels;
        // The region's key centre is 60, so 72 plays an octave up and 108 four octaves up.
        int key;
        int filterType;
        float envelopeAmount;
        // Chooses the shaped envelope over the neutral one as the user's amplitude envelope.
        bool userEnvelope;
    };

    class SfzRenderLoops : public TempAppDataTest
    {
    protected:
        // Builds a 3000-frame sine whose second channel runs at a different frequency, so any swap
        // of the channels shows in the output. Two calls give identical states for the chunked and
        // the reference run.
        std::unique_ptr<SfzState> load (const Case& c)
        {
            const auto folder = appData.root().getChildFile ("inst");
            juce::AudioBuffer<float> frames (c.sampleChannels, 3000);

            for (int ch = 0; ch < c.sampleChannels; ++ch)
                for (int i = 0; i < 3000; ++i)
                    frames.setSample (ch, i, 0.8f * std::sin ((float) i * (0.09f + 0.05f * (float) ch)));

            EXPECT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("s.wav"), frames, rate, 32));
            const auto file = folder.getChildFile ("test.sfz");
            file.replaceWithText ("<region> sample=s.wav pitch_keycenter=60 " + c.opcodes);

            const float neutral[4] { 0.0f, 0.0f, 1.0f, 0.0f };
            const float shaped[4] { 0.005f, 0.01f, 0.6f, 0.008f };
            const float filterEnvelope[4] { 0.004f, 0.01f, 0.3f, 0.01f };
            auto state = std::make_unique<SfzState>();
            state->setSampleRateAndVoiceCount (48000.0, 4);
            state->setEnvelopes (c.userEnvelope ? shaped : neutral, filterEnvelope);
            state->filterType = c.filterType;
            state->cutoffHz = 900.0f;
            state->resonance = 3.0f;
            state->envelopeAmount = c.envelopeAmount;
            juce::String error;
            EXPECT_TRUE (state->loadFromFile (file, 4, 1.0f, 0.0f, error)) << error;
            return state;
        }
    };
}

TEST_F (SfzRenderLoops, MatchAPlainPerSampleLoopInEveryCase)
{
    const Case cases[] = {
        { "one shot at its pitch", "", 1, 2, 60, filterTypeOff, 0.0f, false },
        { "one shot far up to its end", "ampeg_release=0.01", 2, 2, 96, filterTypeOff, 0.0f, false },
        { "one shot far down", "", 2, 2, 24, filterTypeOff, 0.0f, false },
        { "loop, steps past the loop end", "loop_mode=loop_continuous loop_start=1000 loop_end=1100 ampeg_release=0.01", 1, 2, 108, filterTypeOff, 0.0f, false },
        { "loop down, mono output", "loop_mode=loop_continuous loop_start=100 loop_end=2900 ampeg_release=0.01", 2, 1, 30, filterTypeOff, 0.0f, false },
        { "fixed low-pass", "ampeg_release=0.01", 2, 2, 60, filterTypeLowPass, 0.0f, false },
        { "high-pass moved by its envelope, user envelope", "loop_mode=loop_continuous", 2, 2, 72, filterTypeHighPass, 2.5f, true },
        { "band-pass moved down, mono sample and output", "loop_mode=loop_continuous", 1, 1, 48, filterTypeBandPass, -3.0f, true },
        { "notch, user envelope ends the voice", "loop_mode=loop_continuous loop_start=500", 2, 2, 84, filterTypeNotch, 1.0f, true },
    };

    // Odd sizes, a single sample and powers of two, 8512 samples in all. Each chunk is written
    // after 7 untouched samples, which must stay zero in both buffers.
    const int lengths[] = { 100, 512, 37, 64, 1, 300, 777, 65, 512, 2048, 4096 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto chunked = load (c);
        auto plain = load (c);

        for (auto* s : { chunked.get(), plain.get() })
            s->handleMidiEvent (juce::MidiMessage::noteOn (1, c.key, (juce::uint8) 100));

        int rendered = 0;

        for (const int n : lengths)
        {
            juce::AudioBuffer<float> fast (c.outputChannels, n + 7), slow (c.outputChannels, n + 7);
            fast.clear();
            slow.clear();
            chunked->render (fast, 7, n);

            // The reference renders each active voice in voice order, just as the voices field
            // lists them.
            for (auto& voice : plain->voices)
                if (voice.active)
                    referenceRenderVoice (*plain, voice, slow, 7, n);

            for (int ch = 0; ch < c.outputChannels; ++ch)
                for (int i = 0; i < n + 7; ++i)
                    ASSERT_NEAR (fast.getSample (ch, i), slow.getSample (ch, i), 1e-6f) << "after " << rendered << " + " << i;

            // Besides the output, each voice's position and envelope state must match exactly
            // after every chunk.
            for (std::size_t v = 0; v < plain->voices.size(); ++v)
            {
                const auto& a = chunked->voices[v];
                const auto& b = plain->voices[v];
                ASSERT_EQ (a.active, b.active) << "after " << rendered;
                EXPECT_EQ (a.position, b.position);
                EXPECT_EQ (a.instrumentEnvelopeLevel, b.instrumentEnvelopeLevel);
                EXPECT_EQ (a.ampOverride.readout().stage, b.ampOverride.readout().stage);
                EXPECT_EQ (a.filterEnvelope.readout().progress, b.filterEnvelope.readout().progress);
            }

            rendered += n;

            // Fires once, after the 777-sample chunk. That brings the total from 1014 to 1791, so
            // the remaining chunks cover the release and the voice ending mid-render.
            if (rendered >= 1500 && rendered - n < 1500)
                for (auto* s : { chunked.get(), plain.get() })
                    s->handleMidiEvent (juce::MidiMessage::noteOff (1, c.key));
        }
    }
}
