// MIDI dispatch for the SF2 path: notes under the five glide modes with the per-channel
// held-note stacks of the two mono modes, the glide itself (a per-channel pitch offset
// that reaches the synthesizer as channel tuning), the pitch wheel, the controllers the
// engine handles around the synthesizer's own, and program changes.

#include "engine/SoundFontEngine.h"

#include "engine/sf2/Sf2Synth.h"

#include <cmath>

// An SFZ instrument takes every message; otherwise SF2 handling needs a synthesizer. Data bytes
// are masked to seven bits and read as 0 when the message is too short.
void SoundFontEngine::handleMidiEvent (const juce::MidiMessage& message) noexcept
{
    if (sfzState != nullptr)
    {
        sfzHandleMidiEvent (*sfzState, message);
        return;
    }

    if (sf2Synth == nullptr)
        return;

    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();

    if (size < 1)
        return;

    const int status = data[0] & 0xf0;
    const int channel = status >= 0x80 && status < 0xf0 ? (data[0] & 0x0f) : 0;
    const int data1 = size > 1 ? (data[1] & 0x7f) : 0;
    const int data2 = size > 2 ? (data[2] & 0x7f) : 0;

    switch (status)
    {
        case 0x90:
            // A note-on with velocity 0 counts as a note-off; other velocities map onto 1/127 to
            // 1, so 64 becomes about 0.504.
            if (data2 > 0)
                handleSf2NoteOn (channel, data1, static_cast<float> (data2) / 127.0f);
            else
                handleSf2NoteOff (channel, data1);
            break;

        case 0x80:
            handleSf2NoteOff (channel, data1);
            break;

        case 0xe0:
            // The wheel's 14-bit value puts data2 above data1: centre bytes 0 and 64 give 64 * 128
            // + 0 = 8192.
            Sf2Synth::setChannelPitchWheel (*sf2Synth, channel, data2 * 128 + data1);
            break;

        case 0xb0:
            handleSf2Controller (channel, data1, data2);
            break;

        case 0xc0:
            handleSf2ProgramChange (channel, data1);
            break;

        default:
            break;
    }
}

//==============================================================================
void SoundFontEngine::handleSf2NoteOn (int channel, int key, float velocity) noexcept
{
    // Slide: a key pressed while the phrase's voice sounds adds no attack; that voice, still
    // playing the first key, is retuned toward the new one. With base 60, pressing 67 glides to
    // +7.
    switch (settings.glideMode)
    {
        case glideModeSlide:
            if (phraseActive (channel) && phraseVoiceSounding (channel))
            {
                pushHeldNote (channel, key);

                if (key != currentNote[channel])
                {
                    currentNote[channel] = key;
                    startGlide (channel, static_cast<float> (key - baseNote[channel]));
                }

                return;
            }

            // startNewPhrase has already zeroed the offset, so this target of 0 is reached at once
            // and the fresh note starts unbent.
            startNewPhrase (channel, key);
            startGlide (channel, 0.0f);
            channelNoteOn (channel, key, velocity);
            return;

        case glideModeLegato:
            if (phraseActive (channel) && phraseVoiceSounding (channel))
            {
                pushHeldNote (channel, key);

                if (key != currentNote[channel])
                {
                    currentNote[channel] = previousNote[channel] = key;
                    startGlide (channel, static_cast<float> (key - baseNote[channel]));
                }

                return;
            }

            startNewPhrase (channel, key);
            noteOnWithSweep (channel, key, velocity);
            return;

        case glideModeAlways:
        case glideModeStepped:
        {
            // Each note glides in from the last key played: previous 60, new 64 gives a start
            // offset of -4 that rises to 0. With no earlier key the sweep offset is used; a glide
            // time of 0 gives none.
            float startOffset = 0.0f;

            if (settings.glissandoTimeMs > 0.0f)
            {
                if (previousNote[channel] >= 0)
                    startOffset = static_cast<float> (previousNote[channel] - key);
                else if (std::abs (settings.sweepOffsetSemitones) > 0.0001f)
                    startOffset = settings.sweepOffsetSemitones;
            }

            // A phrase left over from a mode change keeps its key, so its note-off still
            // finds the voice it started.
            if (! phraseActive (channel))
                baseNote[channel] = key;

            // The offset is set before startGlide, so the glide length comes from this distance;
            // at distance zero the glide ends at once.
            glideOffset[channel] = startOffset;
            startGlide (channel, 0.0f);
            currentNote[channel] = previousNote[channel] = key;
            channelNoteOn (channel, key, velocity);
            return;
        }

        default:
            noteOnWithSweep (channel, key, velocity);
            return;
    }
}

void SoundFontEngine::handleSf2NoteOff (int channel, int key) noexcept
{
    // Routed by the phrase state, not the current mode: a mode change in mid-phrase must
    // still end the phrase's voice.
    if (phraseActive (channel))
    {
        auto& stack = heldNotes[channel];

        // A key missing from the stack that equals baseNote is not sent on, since that note-off
        // would end the phrase's own voice.
        if (! removeHeldNote (stack, key))
        {
            // A key outside the phrase (started before a mode change) ends its own note.
            if (key != baseNote[channel])
                Sf2Synth::channelNoteOff (*sf2Synth, channel, key);

            return;
        }

        // The phrase's voice was started at baseNote and only retuned since, so that key is the
        // one released; endPhrase then clears the stack.
        if (stack.empty())
        {
            Sf2Synth::channelNoteOff (*sf2Synth, channel, baseNote[channel]);
            endPhrase (channel);
        }
        else if (key == currentNote[channel])
        {
            // Letting go the sounding key glides back to the newest key still held: base 60
            // holding 60, 64, 67, releasing 67 glides to +4; releasing 64 instead only shrinks the
            // stack.
            currentNote[channel] = stack.back();
            startGlide (channel, static_cast<float> (currentNote[channel] - baseNote[channel]));
        }

        return;
    }

    Sf2Synth::channelNoteOff (*sf2Synth, channel, key);
}

void SoundFontEngine::handleSf2Controller (int channel, int number, int value) noexcept
{
    auto& synth = *sf2Synth;

    // Controllers 120 and 123 clear the channel's glide and phrase before the synthesizer sees
    // them.
    if (number == 120 || number == 123)
        resetChannelGlide (channel);

    Sf2Synth::handleController (synth, channel, number, value);

    // After the synthesizer handles 121, sustain is cleared and voices held only by sustain are
    // released, the wheel is centred at 8192 and the pitch range restored from the settings.
    if (number == 121)
    {
        if (auto* ch = Sf2Synth::getChannel (synth, channel); ch != nullptr && ch->sustain != 0)
        {
            ch->sustain = 0;

            for (int i = 0; i < synth.voiceCount && i < (int) synth.voices.size(); ++i)
            {
                auto& v = synth.voices[(size_t) i];

                if (v.playingPreset >= 0 && v.playingChannel == channel && ! v.ampEnv.isInRelease() && v.heldSustain != 0)
                    Sf2Synth::releaseVoice (synth, v);
            }
        }

        Sf2Synth::setChannelPitchWheel (synth, channel, 8192);
        Sf2Synth::setChannelPitchRange (synth, channel, settings.pitchBendRange);

        // The synthesizer's reset zeroes the channel tuning, which carries transpose and glide.
        updateChannelTuning();
    }
    else if (number == 120)
    {
        // On 120 the channel's voices are freed at once by marking them unplayed, leaving no
        // release tail.
        for (int i = 0; i < synth.voiceCount && i < (int) synth.voices.size(); ++i)
        {
            auto& v = synth.voices[(size_t) i];

            if (v.playingPreset >= 0 && v.playingChannel == channel)
                v.playingPreset = -1;
        }
    }
}

// Glide state is reset even when no preset matches. Channel 9 first tries its bank with 0x80 set,
// then bank 128 with this program, then bank 128 program 0; every channel then tries its bank with
// 0x8000 cleared, then bank 0. With no match the preset stays.
void SoundFontEngine::handleSf2ProgramChange (int channel, int program) noexcept
{
    auto& synth = *sf2Synth;
    resetChannelGlide (channel);

    auto* ch = Sf2Synth::getChannel (synth, channel);

    if (ch == nullptr)
        return;

    const int bank = ch->bank;
    int found = -1;

    if (channel == 9)
    {
        found = Sf2Synth::findPreset (synth, (bank & ~0x8080) | 0x80, program);

        if (found < 0)
            found = Sf2Synth::findPreset (synth, 128, program);

        if (found < 0)
            found = Sf2Synth::findPreset (synth, 128, 0);
    }

    if (found < 0)
        found = Sf2Synth::findPreset (synth, bank & ~0x8000, program);

    if (found < 0)
        found = Sf2Synth::findPreset (synth, 0, program);

    if (found >= 0)
        ch->presetIndex = static_cast<std::uint16_t> (found);
}

//==============================================================================
void SoundFontEngine::noteOnWithSweep (int channel, int key, float velocity) noexcept
{
    // The note starts offset by the sweep amount and glides to 0, so -12 starts an octave below;
    // without a glide time, or with a negligible offset, it starts in tune.
    glideOffset[channel] = settings.glissandoTimeMs > 0.0f && std::abs (settings.sweepOffsetSemitones) > 0.0001f
                         ? settings.sweepOffsetSemitones : 0.0f;
    startGlide (channel, 0.0f);
    currentNote[channel] = previousNote[channel] = key;
    channelNoteOn (channel, key, velocity);
}

void SoundFontEngine::startNewPhrase (int channel, int key) noexcept
{
    // The channel tuning is cleared before the new key is stored, so the note about to start hears
    // no leftover offset; previousNote is left as it was.
    baseNote[channel] = currentNote[channel] = -1;
    glideOffset[channel] = glideTarget[channel] = 0.0f;
    glideSamplesLeft[channel] = 0;
    heldNotes[channel].clear();
    updateChannelTuning();

    baseNote[channel] = currentNote[channel] = key;
    pushHeldNote (channel, key);
}

bool SoundFontEngine::phraseActive (int channel) const noexcept
{
    return baseNote[channel] >= 0 && ! heldNotes[channel].empty();
}

bool SoundFontEngine::phraseVoiceSounding (int channel) const noexcept
{
    // A phrase whose voice has ended (a sample without loop ran out) cannot be joined:
    // the next key starts a new phrase rather than gliding nothing.
    const auto& synth = *sf2Synth;

    for (int i = 0; i < synth.voiceCount && i < (int) synth.voices.size(); ++i)
    {
        const auto& v = synth.voices[(size_t) i];

        // The phrase's single voice was started at baseNote, so only a voice playing that key
        // counts.
        if (v.playingPreset >= 0 && v.playingChannel == channel && v.playingKey == baseNote[channel]
            && ! v.ampEnv.isInRelease())
            return true;
    }

    return false;
}

void SoundFontEngine::endPhrase (int channel) noexcept
{
    // The released voice keeps the pitch it is heard at: its tail must not jump back to
    // the phrase's first key. Only the phrase state is cleared.
    const float heard = heardGlideOffset (channel);
    // In Stepped mode the heard offset is the rounded one, so the tail stays on the semitone last
    // heard.
    glideOffset[channel] = glideTarget[channel] = heard;
    glideSamplesLeft[channel] = 0;
    baseNote[channel] = currentNote[channel] = -1;
    heldNotes[channel].clear();
    updateChannelTuning();
}

void SoundFontEngine::pushHeldNote (int channel, int key) noexcept
{
    auto& stack = heldNotes[channel];

    // A key beyond the stack's capacity is dropped rather than growing it; its note-off then
    // misses removeHeldNote and goes out as a plain note-off.
    if (stack.size() < stack.capacity())
        stack.push_back (key);
}

//==============================================================================
void SoundFontEngine::startGlide (int channel, float target) noexcept
{
    glideTarget[channel] = target;

    // With no glide time, no sample rate, or the target already reached, the offset jumps.
    // Otherwise the glide lasts glissandoTimeMs: 100 ms at 48000 Hz is 4800 samples, and never
    // fewer than 1.
    if (settings.glissandoTimeMs <= 0.0f || settings.sampleRate <= 0.0 || std::abs (glideOffset[channel] - target) < 0.0001f)
    {
        glideOffset[channel] = target;
        glideSamplesLeft[channel] = 0;
    }
    else
    {
        const float samples = settings.glissandoTimeMs / 1000.0f * static_cast<float> (settings.sampleRate);
        glideSamplesLeft[channel] = juce::jmax (1, static_cast<int> (std::nearbyint (samples)));
    }

    updateChannelTuning();
}

void SoundFontEngine::advanceGlides (int numSamples) noexcept
{
    bool moved = false;

    for (int c = 0; c < numMidiChannels; ++c)
    {
        if (glideSamplesLeft[c] <= 0)
            continue;

        if (numSamples < glideSamplesLeft[c])
        {
            // Each span covers its share of the remaining distance, so the offset moves linearly
            // and lands on the target as the count ends: -4 toward 0 with 4800 left moves about
            // 0.027 in a 32-sample span.
            glideOffset[c] += static_cast<float> (numSamples) / static_cast<float> (glideSamplesLeft[c])
                            * (glideTarget[c] - glideOffset[c]);
            glideSamplesLeft[c] -= numSamples;
        }
        else
        {
            glideOffset[c] = glideTarget[c];
            glideSamplesLeft[c] = 0;
        }

        moved = true;
    }

    if (moved)
        updateChannelTuning();
}

void SoundFontEngine::resetChannelGlide (int channel) noexcept
{
    baseNote[channel] = currentNote[channel] = -1;
    glideOffset[channel] = glideTarget[channel] = 0.0f;
    glideSamplesLeft[channel] = 0;
    heldNotes[channel].clear();
    updateChannelTuning();
}

void SoundFontEngine::resetGlideState() noexcept
{
    // Unlike resetChannelGlide, this clears every channel and previousNote too, and leaves the
    // synthesizer's tuning unchanged.
    for (int c = 0; c < numMidiChannels; ++c)
    {
        baseNote[c] = currentNote[c] = previousNote[c] = -1;
        glideOffset[c] = glideTarget[c] = 0.0f;
        glideSamplesLeft[c] = 0;
        heldNotes[c].clear();
    }
}
