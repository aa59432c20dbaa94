/*
 * Loads SFZ instruments from text and sample files written into a temporary folder, then checks
 * the state's parsing, voice triggering, loop handling, pitch and glide, and rendering. Each test
 * builds a state through load, drives it only through MIDI messages via the noteOn, noteOff and
 * controller helpers, renders into freshly cleared buffers, and inspects the voices directly.
 * Regions are told apart by distinct pan values, which voiceWithPan matches exactly. newest picks
 * the latest-started active voice, so checks made right after a note-on look at the voice that
 * note made.
 */
#include "engine/sfz/SfzState.h"

#include "engine/GlideMode.h"
#include "engine/sfz/SfzReader.h"
#include "engine/voice/PackedEnvelopeState.h"
#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr double rate = 44100.0;
    // Attack 0, decay 0, sustain 1, release 0, so the region's own amplitude envelope governs the
    // sound.
    const float neutral[4] { 0.0f, 0.0f, 1.0f, 0.0f };
    const float flatFilter[4] { 0.0f, 0.0f, 1.0f, 0.0f };

    class SfzStateTest : public TempAppDataTest
    {
    protected:
        juce::File folder() const { return appData.root().getChildFile ("inst"); }

        void writeSample (const juce::String& name, const juce::AudioBuffer<float>& frames,
                          double sampleRate = rate, int bits = 32) const
        {
            ASSERT_TRUE (testaudio::writeAudioFile (folder().getChildFile (name), frames, sampleRate, bits)) << name;
        }

        /** A loaded state at 44.1 kHz with the instrument's own envelopes in charge. */
        std::unique_ptr<SfzState> load (const juce::String& sfzText, int voices = 8)
        {
            auto state = std::make_unique<SfzState>();
            state->setSampleRateAndVoiceCount (rate, voices);
            state->setEnvelopes (neutral, flatFilter);
            juce::String error;
            const auto file = folder().getChildFile ("test.sfz");
            file.getParentDirectory().createDirectory();
            file.replaceWithText (sfzText);
            EXPECT_TRUE (state->loadFromFile (file, voices, 1.0f, 0.0f, error)) << error;
            return state;
        }

        // The buffer is cleared first, so a result holds only what this render wrote.
        static juce::AudioBuffer<float> render (SfzState& state, int samples, int channels = 2)
        {
            juce::AudioBuffer<float> out (channels, samples);
            out.clear();
            state.render (out, 0, samples);
            return out;
        }

        static void noteOn (SfzState& s, int key, int velocity = 127, int channel = 1)
        {
            s.handleMidiEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity));
        }

        static void noteOff (SfzState& s, int key, int velocity = 64, int channel = 1)
        {
            s.handleMidiEvent (juce::MidiMessage::noteOff (channel, key, (juce::uint8) velocity));
        }

        static void controller (SfzState& s, int number, int value, int channel = 1)
        {
            s.handleMidiEvent (juce::MidiMessage::controllerEvent (channel, number, value));
        }

        // Returns the active voice with the highest startOrder, or null when no voice is active.
        static const SfzState::Voice* newest (const SfzState& s)
        {
            const SfzState::Voice* found = nullptr;
            for (const auto& v : s.voices)
                if (v.active && (found == nullptr || v.startOrder > found->startOrder))
                    found = &v;
            return found;
        }

        static int activeVoices (const SfzState& s)
        {
            int n = 0;
            for (const auto& v : s.voices)
                n += v.active ? 1 : 0;
            return n;
        }

        /** The voice playing the region with this seqPosition / group marker, or null. */
        static const SfzState::Voice* voiceWithPan (const SfzState& s, float pan)
        {
            for (const auto& v : s.voices)
                if (v.active && v.region != nullptr && v.region->pan == pan)
                    return &v;
            return nullptr;
        }

        static bool isReleased (const SfzState::Voice& v)
        {
            return ! v.keyDown && ! v.sustained;
        }
    };
}

//============================================================================== loading
TEST_F (SfzStateTest, EachDistinctSampleIsDecodedOnceAndShared)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 100, 0.5f));
    writeSample ("b.wav", testaudio::makeConstant (2, 50, 0.5f));
    // A.wav resolves to the same decoded buffer as a.wav. Its offset of 500 is clamped to the last
    // of the 100 frames, and end 20 is raised to offset + 1.
    auto s = load ("<region> sample=a.wav key=60\n<region> sample=b.wav key=61\n<region> sample=A.wav key=62 offset=500 end=20");
    ASSERT_EQ (s->regions.size(), 3u);
    EXPECT_EQ (s->regions[0]->sample, s->regions[2]->sample);
    EXPECT_NE (s->regions[0]->sample, s->regions[1]->sample);
    EXPECT_EQ (s->regions[1]->sample->getNumChannels(), 2);
    EXPECT_EQ (s->regions[2]->offset, 99); // clamped to the last frame
    EXPECT_EQ (s->regions[2]->end, 100);   // below offset + 1: offset + 1
    EXPECT_EQ (s->regions[1]->end, 50);    // absent: the frame count
}

TEST_F (SfzStateTest, LoadFailuresKeepTheReaderAndSampleMessages)
{
    // The file holds text rather than audio, so decoding fails and the message names the file. No
    // regions survive a failed load.
    folder().getChildFile ("bad.wav").create();
    folder().getChildFile ("bad.wav").replaceWithText ("no riff here");
    SfzState state;
    juce::String error;
    const auto sfz = SfzTextBuilder().region ("sample=bad.wav").writeTo (folder().getChildFile ("x.sfz"));
    EXPECT_FALSE (state.loadFromFile (sfz, 8, 1.0f, 0.0f, error));
    EXPECT_EQ (error, "The sample format is unsupported: bad.wav");
    EXPECT_TRUE (state.regions.empty());

    const auto missing = SfzTextBuilder().region ("sample=gone.wav").writeTo (folder().getChildFile ("y.sfz"));
    // Reuses the failed state, and the message for a missing file names the SFZ file that refers
    // to it.
    EXPECT_FALSE (state.loadFromFile (missing, 8, 1.0f, 0.0f, error));
    EXPECT_TRUE (error.startsWith ("Missing sample referenced by y.sfz: "));
}

TEST_F (SfzStateTest, PlaysFlacOggMp3AndWavSamplesAtTheirPitch)
{
    writeSample ("s16.wav", testaudio::makeSine (1, 20000, 441.0, rate), rate, 16);
    writeSample ("s24.wav", testaudio::makeSine (2, 20000, 441.0, 48000.0), 48000.0, 24);
    writeSample ("s.flac", testaudio::makeSine (2, 20000, 441.0, rate), rate, 24);
    writeSample ("s.ogg", testaudio::makeSine (1, 20000, 441.0, rate), rate);
    // An unset variable gives an empty path, so the copy fails and the test stops at the
    // assertion.
    const auto mp3 = juce::File (std::getenv ("TAVRIN_TEST_DATA") != nullptr ? std::getenv ("TAVRIN_TEST_DATA") : "")
                         .getChildFile ("sfz/sine441.mp3");
    ASSERT_TRUE (mp3.copyFileTo (folder().getChildFile ("s.mp3")));

    for (const char* name : { "s16.wav", "s24.wav", "s.flac", "s.ogg", "s.mp3" })
    {
        // Key 72 is an octave above the key centre, so the 441 Hz tone should sound at 882 Hz. For
        // the 48 kHz file the step also carries 48000 / 44100, so its pitch matches too. Skipping
        // 1500 frames leaves out the start of each file.
        auto s = load (juce::String ("<region> sample=") + name + " pitch_keycenter=60 ampeg_attack=0 offset=1500");
        noteOn (*s, 72);
        const auto out = render (*s, 2000);
        EXPECT_NEAR (testaudio::estimateFrequency (out.getReadPointer (0) + 100, 1800, rate), 882.0, 12.0) << name;
        // The expected level is the RMS of a 0.5-amplitude sine, measured on channel 1, which mono
        // samples also feed.
        EXPECT_NEAR (testaudio::rms (out.getReadPointer (1) + 100, 1800), 0.5 / std::sqrt (2.0), 0.06) << name;
    }
}

//============================================================================== triggering
TEST_F (SfzStateTest, RoundRobinCyclesOneStepPerNoteOn)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    // The group's two regions alternate by sequence position. The last region, at position 0,
    // plays on every note. Rendering 20000 samples after each note-off lets the voices end before
    // the next pass.
    auto s = load ("<group> seq_length=2 sample=a.wav\n<region> seq_position=1 pan=0.1\n<region> seq_position=2 pan=0.2\n"
                   "<region> sample=a.wav seq_length=4 seq_position=0 pan=0.9");

    std::vector<float> played;
    for (int i = 0; i < 4; ++i)
    {
        noteOn (*s, 60);
        int count = 0;
        for (const auto& v : s->voices)
            if (v.active && v.keyDown && v.region->pan < 0.5f)
                played.push_back (v.region->pan), ++count;
        EXPECT_EQ (count, 1);
        EXPECT_NE (voiceWithPan (*s, 0.9f), nullptr); // position 0 plays on every pass
        noteOff (*s, 60);
        render (*s, 20000);
    }
    EXPECT_EQ (played, (std::vector<float> { 0.1f, 0.2f, 0.1f, 0.2f }));
}

TEST_F (SfzStateTest, RoundRobinCountersAreKeyedByGroupOrChannelAndMadeAtLoad)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 100, 0.5f));
    auto s = load ("<region> sample=a.wav key=60 seq_length=2 seq_position=1 pan=0.1\n"
                   "<region> sample=a.wav key=60 seq_length=2 seq_position=2 pan=0.2\n"
                   "<region> sample=a.wav key=70 group=3 seq_length=2 seq_position=1 pan=0.3\n"
                   "<region> sample=a.wav key=70 group=3 seq_length=2 seq_position=2 pan=0.4\n");

    // One counter per group and one per channel for the regions without a group: all
    // there before the first note, so note handling never inserts into the map.
    EXPECT_EQ (s->roundRobinCounters.size(), 17u);

    noteOn (*s, 60, 100, 1);
    EXPECT_NE (voiceWithPan (*s, 0.1f), nullptr);
    // Channel 2's counter is untouched by channel 1's note, so it starts at position 1 again.
    noteOn (*s, 60, 100, 2); // channel 2 has its own count: position 1 again
    EXPECT_EQ (newest (*s)->region->pan, 0.1f);
    noteOn (*s, 60, 100, 1); // channel 1 advanced by both note-ons? no: per channel key
    EXPECT_EQ (newest (*s)->region->pan, 0.2f);

    // The group counter advanced with each of the three note-ons: 3 mod 2 -> position 2.
    noteOn (*s, 70, 100, 5);
    EXPECT_EQ (newest (*s)->region->pan, 0.4f);
    EXPECT_EQ (s->roundRobinCounters.size(), 17u);
}

TEST_F (SfzStateTest, RandomRangesSplitAKeyIntoLayers)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 100, 0.5f));
    // The random ranges split 0..1 at 0.5. CC 120 frees the voice each pass, so exactly one voice
    // is active after each note-on.
    auto s = load ("<region> sample=a.wav lorand=0 hirand=0.5 pan=0.1\n<region> sample=a.wav lorand=0.5 hirand=1 pan=0.2", 4);
    int low = 0, high = 0;
    for (int i = 0; i < 200; ++i)
    {
        noteOn (*s, 60);
        EXPECT_EQ (activeVoices (*s), 1);
        (voiceWithPan (*s, 0.1f) != nullptr ? low : high) += 1;
        controller (*s, 120, 0);
    }
    // Loose bounds on 200 draws, so either half that is reachable at all passes.
    EXPECT_GT (low, 50);
    EXPECT_GT (high, 50);
}

TEST_F (SfzStateTest, FullPoolTakesOverTheEarliestVoiceWithoutRelease)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    auto s = load ("<region> sample=a.wav", 8);
    // Fills all 8 voices. The ninth note takes over key 40's voice, the earliest started, and
    // leaves no release tail.
    for (int key = 40; key < 48; ++key)
        noteOn (*s, key);
    ASSERT_EQ (activeVoices (*s), 8);
    noteOn (*s, 60);
    EXPECT_EQ (activeVoices (*s), 8);
    for (const auto& v : s->voices)
        EXPECT_NE (v.key, 40);
    EXPECT_EQ (newest (*s)->key, 60);
    EXPECT_TRUE (newest (*s)->keyDown);
}

TEST_F (SfzStateTest, OffByChokesOtherGroupsOnlyOnItsChannel)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    // Key 42 (group 1) chokes group 2, which has off_by=1. Group 5 names itself in off_by, so each
    // new hit chokes its own earlier voice.
    auto s = load ("<region> sample=a.wav key=42 group=1 pan=0.1\n"          // closed hat
                   "<region> sample=a.wav key=46 group=2 off_by=1 pan=0.2\n" // open hat
                   "<region> sample=a.wav key=50 group=5 off_by=5 pan=0.3");

    noteOn (*s, 46);
    // Channel 2's open hat must survive the closed hat played on channel 1.
    noteOn (*s, 46, 127, 2);
    noteOn (*s, 42); // closes the open hat on channel 1 only
    int released = 0, held = 0;
    for (const auto& v : s->voices)
        if (v.active && v.region->pan == 0.2f)
            (isReleased (v) ? released : held) += 1;
    EXPECT_EQ (released, 1);
    EXPECT_EQ (held, 1);

    noteOn (*s, 46); // an open hat does not choke the closed one
    EXPECT_FALSE (isReleased (*voiceWithPan (*s, 0.1f)));

    noteOn (*s, 50);
    noteOn (*s, 50); // chokes its own earlier voice
    int own = 0;
    for (const auto& v : s->voices)
        if (v.active && v.region->pan == 0.3f && ! isReleased (v))
            ++own;
    EXPECT_EQ (own, 1);
}

TEST_F (SfzStateTest, OffBySparesLayersOfTheSameNote)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    // Both layers sit in group 1 with off_by=1. A note-on does not choke the layers it just
    // started itself, only the voices left by earlier hits.
    auto s = load ("<group> group=1 off_by=1 sample=a.wav\n<region> pan=0.1\n<region> pan=0.2");
    noteOn (*s, 60);
    ASSERT_EQ (activeVoices (*s), 2);
    for (const auto& v : s->voices)
        if (v.active)
            EXPECT_TRUE (v.keyDown) << "a layer of the same note was choked";

    noteOn (*s, 60); // the next hit chokes both earlier layers
    int released = 0;
    for (const auto& v : s->voices)
        released += v.active && isReleased (v) ? 1 : 0;
    EXPECT_EQ (released, 2);
}

TEST_F (SfzStateTest, OffByChokesOneShotAndPedalHeldVoices)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    // A one-shot voice and a pedal-held voice are both choked by key 42. Their 0.01 s release is
    // 441 samples, well within the 2000 rendered.
    auto s = load ("<region> sample=a.wav key=46 group=2 off_by=1 loop_mode=one_shot ampeg_release=0.01 pan=0.2\n"
                   "<region> sample=a.wav key=47 group=3 off_by=1 ampeg_release=0.01 pan=0.3\n"
                   "<region> sample=a.wav key=42 group=1 pan=0.1");
    noteOn (*s, 46);
    controller (*s, 64, 127);
    noteOn (*s, 47);
    noteOff (*s, 47);
    ASSERT_TRUE (voiceWithPan (*s, 0.3f)->sustained);

    noteOn (*s, 42);
    render (*s, 2000); // both release tails (10 ms) end well within this
    EXPECT_EQ (voiceWithPan (*s, 0.2f), nullptr) << "one-shot voice not choked";
    EXPECT_EQ (voiceWithPan (*s, 0.3f), nullptr) << "pedal-held voice not choked";
    EXPECT_NE (voiceWithPan (*s, 0.1f), nullptr);
}

TEST_F (SfzStateTest, ReleaseTriggerSoundsAfterTheNoteOff)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    // The normal region is panned hard left and the release region hard right, so each channel
    // shows one voice. With amp_veltrack=100, the release voice's gain follows the note-off
    // velocity.
    auto s = load ("<region> sample=a.wav ampeg_attack=0 ampeg_release=0.001 pan=-1\n"
                   "<region> sample=a.wav trigger=release ampeg_attack=0 ampeg_release=0.001 pan=1 amp_veltrack=100");
    noteOn (*s, 60);
    EXPECT_EQ (activeVoices (*s), 1);
    render (*s, 100);
    noteOff (*s, 60, 0); // note-off velocity 0 counts as 1
    const auto out = render (*s, 4000);

    EXPECT_LT (std::abs (out.getSample (0, 3000)), 1e-6f); // the key's own voice has ended
    // Velocity 0 counts as 1, so the gain is 1 / 127 of the 0.5 sample level.
    const float expected = 0.5f * (1.0f / 127.0f);
    EXPECT_NEAR (out.getSample (1, 3000), expected, 1e-5f); // the release sample still plays
    ASSERT_NE (newest (*s), nullptr);
    EXPECT_EQ (newest (*s)->key, 60);
}

TEST_F (SfzStateTest, PedalSustainsUntilReleasedAndResetAllControllersReleasesToo)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    auto s = load ("<region> sample=a.wav ampeg_release=0.001");
    // CC 7 at 64 sets channel volume to 64 / 127. CC 64 at 100 holds the pedal down, so the
    // note-off leaves the voice sustained.
    controller (*s, 7, 64);
    controller (*s, 64, 100);
    noteOn (*s, 60);
    noteOff (*s, 60);
    render (*s, 500);
    ASSERT_EQ (activeVoices (*s), 1);
    EXPECT_TRUE (newest (*s)->sustained);

    // Pedal up releases the voice, and its 1 ms release is over within 500 samples.
    controller (*s, 64, 0);
    render (*s, 500);
    EXPECT_EQ (activeVoices (*s), 0);

    controller (*s, 64, 127);
    s->handleMidiEvent (juce::MidiMessage::pitchWheel (1, 12000));
    noteOn (*s, 60);
    noteOff (*s, 60);
    // CC 121 lifts the pedal and centres the pitch wheel but leaves the volume alone. With the
    // pedal lifted, the held voice gets its release.
    controller (*s, 121, 0);
    EXPECT_FALSE (s->channels[0].sustainPedal);
    EXPECT_EQ (s->channels[0].pitchWheel, 8192);
    EXPECT_NEAR (s->channels[0].volume, 64.0f / 127.0f, 1e-6f);
    render (*s, 500);
    EXPECT_EQ (activeVoices (*s), 0);
}

TEST_F (SfzStateTest, OneShotIgnoresNoteOffAndPedalButNotAllSoundOff)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 1000, 0.5f));
    // Played at the key centre, the step is 1, so the 1000-frame sample lasts 1000 samples. The
    // one-shot ignores both the note-off and CC 123 and ends only at its last frame.
    auto s = load ("<region> sample=a.wav pitch_keycenter=60 loop_mode=one_shot ampeg_release=0.001");
    noteOn (*s, 60);
    noteOff (*s, 60);
    controller (*s, 123, 0);
    render (*s, 900);
    ASSERT_EQ (activeVoices (*s), 1);
    EXPECT_TRUE (newest (*s)->keyDown);
    render (*s, 200); // ends at its sample end
    EXPECT_EQ (activeVoices (*s), 0);

    noteOn (*s, 60);
    // CC 120 frees even a one-shot at once, without any render.
    controller (*s, 120, 0);
    EXPECT_EQ (activeVoices (*s), 0);
}

TEST_F (SfzStateTest, SustainLoopContinuesWhileHeldThenPlaysOutUnlessTheUserEnvelopeRules)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 1000, 0.5f));
    // The loop keeps the voice alive for 5000 samples against a 1000-frame sample. After note-off
    // the loop ends, and the at most 900 frames left play out within 1000 samples, long before the
    // 10 s release could fade them.
    auto s = load ("<region> sample=a.wav pitch_keycenter=60 loop_mode=loop_sustain loop_start=100 loop_end=200 ampeg_release=10");
    noteOn (*s, 60);
    render (*s, 5000);
    ASSERT_EQ (activeVoices (*s), 1);
    EXPECT_TRUE (newest (*s)->looping);
    noteOff (*s, 60);
    EXPECT_FALSE (newest (*s)->looping);
    render (*s, 1000);
    EXPECT_EQ (activeVoices (*s), 0); // played through to its end during a 10 s release

    const float user[4] { 0.0f, 0.0f, 1.0f, 10.0f };
    // With a user envelope in charge, the note-off no longer ends the sustain loop, so the voice
    // still loops 5000 samples later.
    s->setEnvelopes (user, flatFilter);
    noteOn (*s, 60);
    noteOff (*s, 60);
    render (*s, 5000);
    ASSERT_EQ (activeVoices (*s), 1);
    EXPECT_TRUE (newest (*s)->looping);
}

// Sample libraries end their loops a few frames before the file's end: a continuous loop
// that stopped at note-off ran out of sample within milliseconds, with a click and no
// release. It loops on while its release fades.
TEST_F (SfzStateTest, ContinuousLoopFadesOutWithItsReleaseWithoutAStep)
{
    // 441 Hz: 100 frames a period, so the loop of 24 periods is seamless. It ends 10
    // frames before the sample does.
    writeSample ("loop.wav", testaudio::makeSine (1, 4410, 441.0, rate));
    // The loop 2000..4400 holds 2400 frames, exactly 24 periods. The note is held for 0.2 s, then
    // 0.4 s is rendered, more than the 0.3 s release.
    auto s = load ("<region> sample=loop.wav pitch_keycenter=60 ampeg_attack=0 ampeg_release=0.3"
                   " loop_mode=loop_continuous loop_start=2000 loop_end=4400");
    noteOn (*s, 60);
    const auto held = render (*s, 8820);
    noteOff (*s, 60);
    const auto released = render (*s, 17640);

    // Returns the largest jump between neighbouring samples. A discontinuity at a loop seam would
    // exceed the held sine's own largest step.
    const auto largestStep = [] (const float* x, int n)
    {
        float largest = 0.0f;
        for (int i = 1; i < n; ++i)
            largest = juce::jmax (largest, std::abs (x[i] - x[i - 1]));
        return largest;
    };

    // Measured over the second 0.1 s, after any attack has settled.
    const double heldLevel = testaudio::rms (held.getReadPointer (0, 4410), 4410);
    ASSERT_NEAR (heldLevel, 0.5 / std::sqrt (2.0), 0.01);

    // The release falls linearly from the held level to silence in 0.3 s.
    for (const double t : { 0.05, 0.1, 0.15, 0.2, 0.25 })
    {
        // Windows of 400 samples centred on t. At t = 0.15 the expected level is half the held
        // level, about 0.177.
        const int centre = (int) (t * rate);
        EXPECT_NEAR (testaudio::rms (released.getReadPointer (0, centre - 200), 400), heldLevel * (1.0 - t / 0.3), 0.02)
            << t << " s after note-off";
    }

    EXPECT_NEAR (testaudio::estimateFrequency (released.getReadPointer (0), 8820, rate), 441.0, 2.0);
    EXPECT_LE (largestStep (released.getReadPointer (0), 17640), largestStep (held.getReadPointer (0), 8820) + 1.0e-4f);
    EXPECT_EQ (activeVoices (*s), 0);
}

// After note-off a continuous loop goes on looping, a sustain loop plays the rest of the
// sample, and a region without a loop mode plays its sample once whatever the key does.
TEST_F (SfzStateTest, LoopModesAfterRelease)
{
    // 0.1 s at 441 Hz, then 0.1 s at 882 Hz: the second tone is heard only past the loop.
    juce::AudioBuffer<float> frames (1, 8820);
    // Frames 0..4409 hold 441 Hz and frames 4410..8819 hold 882 Hz. The loop ends at 4400, so only
    // playing past the loop reaches the second tone.
    const auto low = testaudio::makeSine (1, 4410, 441.0, rate);
    const auto high = testaudio::makeSine (1, 4410, 882.0, rate);
    frames.copyFrom (0, 0, low, 0, 0, 4410);
    frames.copyFrom (0, 4410, high, 0, 0, 4410);
    writeSample ("two-tones.wav", frames);

    struct Case
    {
        const char* loopMode;
        bool soundsWhileHeld;    // after 0.2 s, longer than the sample
        double releaseFrequency; // 0.1 .. 0.15 s after note-off
        bool soundsAfterRelease; // 0.3 s after note-off, with 2 s of release
    };
    const Case cases[] = {
        { "loop_mode=loop_continuous", true, 441.0, true },
        { "loop_mode=loop_sustain", true, 882.0, false },
        { "", false, 0.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loopMode);
        auto s = load (juce::String ("<region> sample=two-tones.wav pitch_keycenter=60 ampeg_attack=0 ampeg_release=2"
                                     " loop_start=0 loop_end=4400 ")
                       + c.loopMode);
        noteOn (*s, 60);
        // 0.21 s, longer than the 0.2 s sample, so only a looping voice can still be sounding.
        const auto held = render (*s, 8820 + 441);
        EXPECT_NEAR (testaudio::estimateFrequency (held.getReadPointer (0), 4410, rate), 441.0, 2.0);
        ASSERT_EQ (activeVoices (*s), c.soundsWhileHeld ? 1 : 0);
        if (! c.soundsWhileHeld)
        {
            EXPECT_GT (testaudio::rms (held.getReadPointer (0, 4410 + 400), 4000), 0.3); // the second tone, once
            continue;
        }

        noteOff (*s, 60);
        const auto released = render (*s, 13230);
        // Analyses 0.1 to 0.15 s after note-off. A sustain loop has by then passed the loop end
        // into the 882 Hz part. It has run out of frames before 0.3 s despite the 2 s release.
        EXPECT_NEAR (testaudio::estimateFrequency (released.getReadPointer (0, 4410), 2205, rate), c.releaseFrequency, 4.0);
        EXPECT_EQ (activeVoices (*s), c.soundsAfterRelease ? 1 : 0);
    }
}

//============================================================================== pitch and glide
TEST_F (SfzStateTest, PitchFollowsKeyCentreKeytrackTuneAndSampleRate)
{
    writeSample ("a48.wav", testaudio::makeConstant (1, 100, 0.5f), 48000.0);
    // Keytrack 50 cents per key makes 12 keys up half an octave. Key 101 uses transpose -12 and
    // tune +50, which is -11.5 semitones. Both regions also carry the 48000 / 44100 rate ratio.
    auto s = load ("<region> sample=a48.wav pitch_keycenter=60 pitch_keytrack=50 lokey=0 hikey=100\n"
                   "<region> sample=a48.wav key=101 transpose=-12 tune=50");
    noteOn (*s, 60);
    EXPECT_DOUBLE_EQ (newest (*s)->step, 48000.0 / 44100.0);
    noteOn (*s, 72);
    EXPECT_NEAR (newest (*s)->step, std::pow (2.0, 0.5) * 48000.0 / 44100.0, 1e-12);
    noteOn (*s, 101);
    EXPECT_NEAR (newest (*s)->step, std::pow (2.0, -11.5 / 12.0) * 48000.0 / 44100.0, 1e-12);

    s->handleMidiEvent (juce::MidiMessage::pitchWheel (1, 16383)); // bend range 2
    // A full-up wheel adds 8191 / 8192 of the two-semitone bend range to the newest voice's pitch.
    EXPECT_NEAR (newest (*s)->step, std::pow (2.0, (-11.5 + 2.0 * 8191.0 / 8192.0) / 12.0) * 48000.0 / 44100.0, 1e-12);
}

TEST_F (SfzStateTest, VoiceWithANonFinitePitchIsFreed)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 100, 0.5f));
    auto s = load ("<region> sample=a.wav");
    // A copy of the region with infinite keytrack gives key 100 a non-finite step. The voice is
    // freed at note-on, and the render stays finite.
    auto region = std::make_shared<SfzState::Region> (*s->regions[0]);
    region->pitchKeytrack = std::numeric_limits<float>::infinity();
    s->regions = { region };
    noteOn (*s, 100);
    EXPECT_EQ (activeVoices (*s), 0);
    const auto out = render (*s, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST_F (SfzStateTest, SlideBendsOneVoiceBetweenHeldKeys)
{
    // 10 s of sample, so no voice ends while the glide is measured. 200 ms of glide is 8820
    // samples.
    writeSample ("a.wav", testaudio::makeConstant (1, 441000, 0.5f));
    auto s = load ("<region> sample=a.wav pitch_keycenter=60");
    s->glideMode = glideModeSlide;
    s->glissandoTimeMs = 200.0f;

    noteOn (*s, 60);
    noteOn (*s, 64);
    EXPECT_EQ (activeVoices (*s), 1);
    render (*s, 4410); // half way
    EXPECT_GT (newest (*s)->step, std::pow (2.0, 1.0 / 12.0));
    EXPECT_LT (newest (*s)->step, std::pow (2.0, 3.0 / 12.0));
    render (*s, 4410);
    EXPECT_NEAR (newest (*s)->step, std::pow (2.0, 4.0 / 12.0), 1e-9);

    // Key 60 is still held, so the voice glides back to step 1 and keeps its key down.
    noteOff (*s, 64);
    render (*s, 8820);
    EXPECT_NEAR (newest (*s)->step, 1.0, 1e-9);
    EXPECT_TRUE (newest (*s)->keyDown);
    noteOff (*s, 60);
    EXPECT_FALSE (newest (*s)->keyDown);
}

TEST_F (SfzStateTest, LegatoWithoutGlideTimeRepitchesAtOnce)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    auto s = load ("<region> sample=a.wav pitch_keycenter=60");
    s->glideMode = glideModeLegato;
    noteOn (*s, 60);
    noteOn (*s, 67);
    EXPECT_EQ (activeVoices (*s), 1);
    EXPECT_NEAR (newest (*s)->step, std::pow (2.0, 7.0 / 12.0), 1e-9);
}

TEST_F (SfzStateTest, AlwaysGlidesFromThePreviousKeyAndSweepsTheFirstNote)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 441000, 0.5f));
    // The key centre 67 makes key 67 play at step 1. The first note starts 2 semitones low because
    // of the sweep offset.
    auto s = load ("<region> sample=a.wav pitch_keycenter=67");
    s->glideMode = glideModeAlways;
    s->glissandoTimeMs = 100.0f;
    s->sweepOffsetSemitones = -2.0f;

    noteOn (*s, 67); // first note: starts the sweep offset away
    EXPECT_NEAR (newest (*s)->step, std::pow (2.0, -2.0 / 12.0), 1e-6);
    render (*s, 4410);
    noteOff (*s, 67);
    noteOn (*s, 60);
    noteOff (*s, 60);
    // The glide starts from key 60. 100 ms is 4410 samples, so after 4400 the pitch is still below
    // and 10 more reach it.
    noteOn (*s, 67); // 7 semitones below, reaching its pitch in 100 ms
    EXPECT_NEAR (newest (*s)->step, 1.0 * std::pow (2.0, -7.0 / 12.0), 1e-6);
    render (*s, 4400);
    EXPECT_LT (newest (*s)->step, 1.0);
    render (*s, 10);
    EXPECT_NEAR (newest (*s)->step, 1.0, 1e-9);
}

TEST_F (SfzStateTest, SteppedGlideMovesInWholeSemitonesAndArrivesOnTime)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 441000, 0.5f));
    auto s = load ("<region> sample=a.wav pitch_keycenter=67");
    s->glideMode = glideModeStepped;
    s->glissandoTimeMs = 100.0f;
    noteOn (*s, 60);
    noteOff (*s, 60);
    noteOn (*s, 67);
    // 137 blocks of 32 cover 4384 of the 4410 glide samples. While the glide runs, the offset must
    // sit on whole semitones. The extra 64 samples pass its end, so the offset returns to zero.
    for (int block = 0; block < 4410 / 32; ++block)
    {
        render (*s, 32);
        const float offset = s->channels[0].glideOffset;
        if (s->channels[0].glideSamplesLeft > 0)
            EXPECT_FLOAT_EQ (offset, std::round (offset));
    }
    render (*s, 64);
    EXPECT_FLOAT_EQ (s->channels[0].glideOffset, 0.0f);
}

TEST_F (SfzStateTest, GlideMovesInShortStepsWithinOneBlock)
{
    // One 4410-sample render carries a whole 100 ms slide from 60 to 72: each quarter of
    // it is heard at its own part of the glide, not at the pitch the block started with.
    writeSample ("sine.wav", testaudio::makeSine (1, 44100, 441.0, rate));
    // The whole sample loops, so the 441 Hz tone never runs out during the 4410-sample glide.
    auto s = load ("<region> sample=sine.wav pitch_keycenter=60 ampeg_attack=0 loop_mode=loop_continuous loop_start=0 loop_end=44100");
    s->glideMode = glideModeSlide;
    s->glissandoTimeMs = 100.0f;
    noteOn (*s, 60);
    render (*s, 441);
    noteOn (*s, 72);
    const auto out = render (*s, 4410);

    for (int quarter = 0; quarter < 4; ++quarter)
    {
        // The midpoint of each quarter of an octave glide. Quarter 0 expects 441 · 2^(0.125) ≈
        // 480.9 Hz, with a 3% tolerance.
        const double expected = 441.0 * std::pow (2.0, (quarter + 0.5) / 4.0);
        EXPECT_NEAR (testaudio::estimateFrequency (out.getReadPointer (0, quarter * 1102), 1102, rate), expected, expected * 0.03)
            << quarter;
    }
}

// The voice of a Slide or Legato phrase used to be re-pitched to the phrase's first key
// when the phrase ended, so its release tail jumped.
TEST_F (SfzStateTest, PhraseEndKeepsTheReleasingVoiceAtItsPitch)
{
    writeSample ("sine.wav", testaudio::makeSine (1, 44100, 441.0, rate));
    const auto text = "<region> sample=sine.wav pitch_keycenter=60 ampeg_release=0.5"
                      " loop_mode=loop_continuous loop_start=0 loop_end=44100";

    struct Case
    {
        int mode;
        bool baseReleasedFirst;
    };

    for (const auto c : { Case { glideModeSlide, true }, Case { glideModeSlide, false },
                          Case { glideModeLegato, true }, Case { glideModeLegato, false } })
    {
        SCOPED_TRACE (juce::String (c.mode) + (c.baseReleasedFirst ? " base first" : " top first"));
        auto s = load (text);
        s->glideMode = c.mode;
        s->glissandoTimeMs = 10.0f; // 441 samples
        noteOn (*s, 60);
        noteOn (*s, 64);
        render (*s, 4410);
        ASSERT_EQ (activeVoices (*s), 1);

        if (c.baseReleasedFirst)
        {
            noteOff (*s, 60);
        }
        else
        {
            noteOff (*s, 64);   // glides back towards 60; the phrase ends half way
            // Half of the 441-sample glide back, so the voice sits between the two keys when the
            // phrase ends.
            render (*s, 220);
        }

        const double heard = 441.0 * newest (*s)->step;
        // The voice must still be audibly above key 60's pitch, so that a jump back to it would
        // show in the tail.
        ASSERT_GT (heard, 441.0 * 1.05);
        noteOff (*s, c.baseReleasedFirst ? 64 : 60);
        ASSERT_FALSE (newest (*s)->keyDown);

        // The 0.5 s release lasts 22050 samples, so the whole 8192-sample tail is still sounding
        // at the pitch it had.
        const auto tail = render (*s, 8192);
        EXPECT_NEAR (testaudio::estimateFrequency (tail.getReadPointer (0), 8192, rate), heard, 1.0);
    }
}

// Switching the glide mode with notes held used to strand a voice that no note-off could
// end (a looping region then sounded until all notes were turned off).
TEST_F (SfzStateTest, ModeChangeWithNotesHeldLeavesNoVoiceSounding)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    const auto text = "<region> sample=a.wav pitch_keycenter=60 loop_mode=loop_continuous";

    // Steps: a mode (negative: -1 - mode), a note-on (key), a note-off (key + 1000).
    constexpr int offset = 1000;
    // Steps encode a mode as -1 - mode, so mode 0 becomes -1, and the loop below decodes it the
    // same way. Note-offs are keys plus 1000.
    const auto mode = [] (int m) { return -1 - m; };

    const std::vector<std::vector<int>> cases {
        { mode (glideModeAlways), 60, 64, mode (glideModeSlide), 60 + offset, 64 + offset },
        { mode (glideModeSlide), 60, 64, mode (glideModeAlways), 67, mode (glideModeSlide), 64 + offset, 67 + offset, 60 + offset },
        { mode (glideModeSlide), 60, mode (glideModeSweep), 62, mode (glideModeSlide), 62 + offset, 60 + offset },
        { mode (glideModeLegato), 60, 64, mode (glideModeSweep), 64 + offset, 60 + offset },
        { mode (glideModeSlide), 60, mode (glideModeAlways), 64, 60 + offset, 64 + offset },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE ("case " + juce::String ((int) i));
        auto s = load (text);
        s->glissandoTimeMs = 10.0f;

        for (const int step : cases[i])
        {
            if (step < 0)
                s->glideMode = -1 - step;
            else if (step >= offset)
                noteOff (*s, step - offset);
            else
                noteOn (*s, step);

            render (*s, 64);
        }

        // Every key has been released by now, so a looping voice can end only through its release.
        // It must do so within 0.2 s.
        render (*s, 8820);
        EXPECT_EQ (activeVoices (*s), 0);
    }
}

TEST_F (SfzStateTest, SweepWithoutGlideTimeDoesNotSweep)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 4410, 0.5f));
    // The glide time is left unset, so the sweep offset alone leaves the pitch at the key centre.
    auto s = load ("<region> sample=a.wav pitch_keycenter=60");
    s->sweepOffsetSemitones = -2.0f;
    noteOn (*s, 60);
    EXPECT_DOUBLE_EQ (newest (*s)->step, 1.0);
}

//============================================================================== render
TEST_F (SfzStateTest, RenderBoundsFromOffsetEndAndLoopPoints)
{
    // Frame i holds (i + 1) / 4096: the output tells which frame played.
    writeSample ("ramp.wav", testaudio::makeIndexRamp (1, 1000));
    struct Case { const char* opcodes; std::vector<int> frames; };
    // Offset 100 with end 50 raises the end to 101, so one frame plays. A loop start before the
    // offset falls back to the offset: with loop_start=2, loop 5..7 gives 5, 6. A loop start of
    // 5000 is capped at frame 999, a one-frame loop. A loop end not past its start, as with 998
    // and 990, falls back to the end of the sample. end=5 caps the loop 3..6 at 5.
    const Case cases[] = {
        { "offset=100 end=50", { 100, -1 } },
        { "offset=10 end=13", { 10, 11, 12, -1 } },
        { "offset=995", { 995, 996, 997, 998, 999, -1 } },
        { "loop_mode=loop_continuous offset=997", { 997, 998, 999, 997, 998 } },
        { "loop_mode=loop_continuous offset=5 loop_start=2 loop_end=7", { 5, 6, 5, 6 } },
        { "loop_mode=loop_continuous loop_start=5000 offset=997", { 997, 998, 999, 999, 999 } },
        { "loop_mode=loop_continuous loop_start=998 loop_end=990 offset=996", { 996, 997, 998, 999, 998, 999 } },
        { "loop_mode=loop_continuous loop_start=3 loop_end=6 offset=2 end=5", { 2, 3, 4, 3, 4 } },
        { "loop_mode=loop_sustain loop_start=0 loop_end=2 end=-1", { 0, 1, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        auto s = load (juce::String ("<region> sample=ramp.wav pitch_keycenter=60 ampeg_attack=0 ") + c.opcodes);
        noteOn (*s, 60);
        const auto out = render (*s, (int) c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            // A negative entry marks silence. Otherwise frame n reads (n + 1) / 4096.
            const float expected = c.frames[i] < 0 ? 0.0f : (float) (c.frames[i] + 1) / 4096.0f;
            EXPECT_FLOAT_EQ (out.getSample (0, (int) i), expected) << c.opcodes << " at " << i;
        }
    }
}

TEST_F (SfzStateTest, LoopWrapKeepsTheRemainder)
{
    writeSample ("ramp.wav", testaudio::makeIndexRamp (1, 1000));
    // The loop runs over frames 10..20, 10 frames long.
    auto s = load ("<region> sample=ramp.wav pitch_keycenter=60 ampeg_attack=0 loop_mode=loop_continuous loop_start=10 loop_end=20 offset=10");
    noteOn (*s, 60);
    auto& voice = s->voices[0];
    voice.position = 11.0;
    voice.step = 2.5;
    render (*s, 4); // 11, 13.5, 16, 18.5
    EXPECT_DOUBLE_EQ (voice.position, 21.0);
    // 21 - 10 = 11, and fmod(11, 10) = 1, so the position becomes 10 + 1 = 11. Frame 11 reads 12 /
    // 4096, and the next step gives 13.5 + 2.5 = 16.
    const auto out = render (*s, 2); // 21 wraps to 11 (the remainder kept), then 13.5
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 12.0f / 4096.0f);
    EXPECT_DOUBLE_EQ (voice.position, 16.0);
}

TEST_F (SfzStateTest, PanLawAndMonoOutput)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 1000, 0.5f));
    struct Case { const char* pan; float left; float right; };
    // The side panned towards stays at full level and the other side scales down: pan 50 gives
    // left 0.5 · (1 - 0.5) = 0.25.
    const Case cases[] = { { "0", 0.5f, 0.5f }, { "-100", 0.5f, 0.0f }, { "100", 0.0f, 0.5f }, { "50", 0.25f, 0.5f } };
    for (const auto& c : cases)
    {
        auto s = load (juce::String ("<region> sample=a.wav ampeg_attack=0 pan=") + c.pan);
        noteOn (*s, 60);
        const auto out = render (*s, 10);
        EXPECT_FLOAT_EQ (out.getSample (0, 5), c.left) << c.pan;
        EXPECT_FLOAT_EQ (out.getSample (1, 5), c.right) << c.pan;
    }

    auto s = load ("<region> sample=a.wav ampeg_attack=0 pan=-50");
    noteOn (*s, 60);
    // A mono output receives the left signal at the left gain, which pan -50 leaves at full 0.5.
    const auto mono = render (*s, 10, 1);
    EXPECT_FLOAT_EQ (mono.getSample (0, 5), 0.5f);

    auto s4 = load ("<region> sample=a.wav ampeg_attack=0");
    noteOn (*s4, 60);
    // Channels beyond the first two end up zero after render: the 9.0 planted in channel 3 is
    // cleared.
    juce::AudioBuffer<float> four (4, 10);
    four.clear();
    four.setSample (3, 4, 9.0f);
    s4->render (four, 0, 10);
    EXPECT_FLOAT_EQ (four.getSample (3, 4), 0.0f);
}

TEST_F (SfzStateTest, RenderIntoABufferWithoutChannelsWritesNothing)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 1000, 0.5f));
    auto s = load ("<region> sample=a.wav ampeg_attack=0");
    noteOn (*s, 60);
    // Rendering into a zero-channel buffer must leave the voice intact, so the next render still
    // outputs the full 0.5 level.
    render (*s, 10, 0);
    EXPECT_FLOAT_EQ (render (*s, 10).getSample (0, 5), 0.5f);
}

TEST_F (SfzStateTest, FilterPassesWideOpenAndCrossfadesOnATypeChange)
{
    writeSample ("s.wav", testaudio::makeSine (1, 44100, 5000.0, rate));
    auto s = load ("<region> sample=s.wav pitch_keycenter=60 ampeg_attack=0");
    // Type 0 at 20 kHz with no envelope amount gives filterTypeOff, so the output equals the 0.5
    // sine exactly.
    s->filterType = 0;
    s->cutoffHz = 20000.0f;
    s->envelopeAmount = 0.0f;
    noteOn (*s, 60);
    const auto open = render (*s, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (open.getSample (0, i), 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 5000.0 * i / rate));
    EXPECT_EQ (newest (*s)->filter.type, filterTypeOff);

    s->filterType = filterTypeBandPass;
    s->cutoffHz = 200.0f;
    render (*s, 1);
    EXPECT_EQ (newest (*s)->filter.crossfadeSamplesLeft, 219); // 5 ms at 44.1 kHz, one step taken
    render (*s, 219);
    EXPECT_EQ (newest (*s)->filter.crossfadeSamplesLeft, 0);
    const auto filtered = render (*s, 2000);
    // A 200 Hz band-pass leaves less than a tenth of the 5 kHz sine's RMS.
    EXPECT_LT (testaudio::rms (filtered.getReadPointer (0), 2000), 0.1 * 0.5 / std::sqrt (2.0));
}

TEST_F (SfzStateTest, FilterEnvelopeSweepsTheCutoffSampleBySample)
{
    // The voice's output against the filter driven by a coefficient computed afresh for
    // every sample: the same numbers, though the voice only recomputes it while the
    // filter envelope moves (attack and decay), not through the sustain.
    const auto input = testaudio::makeSine (1, 8820, 3000.0, rate);
    writeSample ("s.wav", input);
    auto s = load ("<region> sample=s.wav pitch_keycenter=60 ampeg_attack=0");
    const float filterEnv[4] { 0.01f, 0.02f, 0.5f, 0.03f };
    s->setEnvelopes (neutral, filterEnv);
    s->filterType = filterTypeLowPass;
    s->cutoffHz = 500.0f;
    s->resonance = 2.0f;
    s->envelopeAmount = 3.0f;

    // An independent envelope and filter, stepped one sample at a time with k = 1 / 2.0 = 0.5,
    // must give bit-identical output.
    TrackedEnvelope envelope;
    envelope.setSampleRate (rate);
    envelope.setParameters (filterEnvelopeParameters (filterEnv));
    envelope.start();
    VoiceFilter filter;
    filter.reset (filterTypeLowPass);

    noteOn (*s, 60);
    const auto out = render (*s, 8820);
    for (int i = 0; i < 8820; ++i)
    {
        const float level = envelope.step();
        filter.stepWeights();
        const float g = modulatedFilterCoefficient (500.0f, level, 3.0f, rate);
        const float expected = filter.process (0, input.getSample (0, i), g, 0.5f);
        ASSERT_EQ (out.getSample (0, i), expected) << i;
    }
}

TEST_F (SfzStateTest, LiveWordReportsTheNewestVoice)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    auto s = load ("<region> sample=a.wav ampeg_attack=0.1");
    // With no active voice the word is 0.
    EXPECT_EQ (s->getLiveEnvelopeState(), 0u);

    noteOn (*s, 60);
    // 2205 samples are half of the 0.1 s attack, which is 4410 samples. The flat filter envelope
    // already sits in sustain.
    render (*s, 2205); // half the attack
    const auto word = s->getLiveEnvelopeState();
    const auto amplitude = packedenvelope::unpackAmplitude (word);
    EXPECT_EQ (amplitude.stage, envelopeStageInstrument);
    EXPECT_NEAR (amplitude.progress, 0.5f, 1e-4f);
    EXPECT_NEAR (amplitude.level, 0.5f, 0.01f);
    EXPECT_EQ (packedenvelope::unpackFilter (word).stage, envelopeStageSustain);

    const float user[4] { 0.05f, 0.1f, 0.5f, 0.2f };
    // With user envelopes in charge, the new voice reports the user's attack. 441 samples into the
    // 2205-sample attack is level 0.2.
    s->setEnvelopes (user, user);
    noteOn (*s, 62);
    render (*s, 441);
    const auto overridden = packedenvelope::unpackAmplitude (s->getLiveEnvelopeState());
    EXPECT_EQ (overridden.stage, envelopeStageAttack);
    EXPECT_NEAR (overridden.level, 441.0f / 2205.0f, 0.01f);

    controller (*s, 120, 0);
    EXPECT_EQ (s->getLiveEnvelopeState(), 0u);
}

TEST_F (SfzStateTest, ShortestReleaseEndsTheVoiceAfterAMillisecond)
{
    writeSample ("a.wav", testaudio::makeConstant (1, 44100, 0.5f));
    // A zero release still lasts about 1 ms, 44.1 samples, so the voice is active after 40 samples
    // and gone after 60.
    auto s = load ("<region> sample=a.wav ampeg_attack=0 ampeg_release=0");
    noteOn (*s, 60);
    render (*s, 100);
    noteOff (*s, 60);
    render (*s, 40);
    EXPECT_EQ (activeVoices (*s), 1);
    render (*s, 20);
    EXPECT_EQ (activeVoices (*s), 0);
}
