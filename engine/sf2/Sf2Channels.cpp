// Sf2Synth channels: the channel table, channel notes, controllers, registered parameters,
// pitch wheel and sustain pedal.
#include "engine/sf2/Sf2Synth.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace
{
    // Clamps voiceCount to the range 0 to voices.size(), so every loop below stays inside the
    // vector even when the count is negative or larger than the voices that exist.
    int activeVoiceCount (const Sf2Synth& synth) noexcept
    {
        return std::max (0, std::min (synth.voiceCount, (int) synth.voices.size()));
    }

    // A voice belongs to a channel only while it has a preset and a region; freed voices, with a
    // negative playingPreset, never match any channel.
    bool isPlayingOn (const Sf2Synth::Voice& v, int channel) noexcept
    {
        return v.playingPreset >= 0 && v.region != nullptr && v.playingChannel == channel;
    }

    // The existing record, without creating one; null for channels the table lacks.
    Sf2Synth::Channel* findChannel (Sf2Synth& synth, int channel) noexcept
    {
        // Unlike getChannel this never grows the table, so a lookup for a channel that was never
        // configured costs nothing and means there is nothing to do.
        if (synth.channels == nullptr || channel < 0 || channel >= synth.channels->channelCount())
            return nullptr;

        return &synth.channels->channels[(std::size_t) channel];
    }

    double channelPitchShift (const Sf2Synth::Channel& c) noexcept
    {
        // 8192 is the centred wheel. Returning tuning directly keeps it exact, because the formula
        // gives 8192/16383*4-2 ≈ 0.00012 semitones at a range of 2.
        if (c.pitchWheel == 8192)
            return c.tuning;

        // Maps the 14-bit wheel onto plus or minus pitchRange. With range 2 and tuning 0, wheel
        // 16383 gives +2 semitones and wheel 0 gives -2.
        return c.pitchWheel / 16383.0 * c.pitchRange * 2.0 - c.pitchRange + c.tuning;
    }

    // Equal-power pan, where pan runs from -0.5 (left) to 0.5 (right) and is clipped hard outside
    // that span. For example, pan 0 gives 0.707 on both sides, and pan 0.25 gives 0.5 left and
    // 0.866 right.
    void setPanFactors (Sf2Synth::Voice& v, float pan) noexcept
    {
        if (pan <= -0.5f)
        {
            v.panFactorLeft = 1.0f;
            v.panFactorRight = 0.0f;
        }
        else if (pan >= 0.5f)
        {
            v.panFactorLeft = 0.0f;
            v.panFactorRight = 1.0f;
        }
        else
        {
            v.panFactorLeft = std::sqrt (0.5f - pan);
            v.panFactorRight = std::sqrt (0.5f + pan);
        }
    }

    float channelGainFromControllers (const Sf2Synth::Channel& c) noexcept
    {
        // Volume and expression are each normalised 14-bit values. The cube of their product makes
        // the fader curve: volume 8192 with full expression gives g ≈ 0.5 and a gain of 0.125.
        const double g = c.midiVolume / 16383.0 * c.midiExpression / 16383.0;
        return (float) (g * g * g);
    }
}

//==============================================================================
Sf2Synth::Channel* Sf2Synth::getChannel (Sf2Synth& synth, int channel) noexcept
{
    // A channel number is an index: a negative or absurd one is refused.
    if (channel < 0 || channel >= maxChannels)
        return nullptr;

    // resize can throw std::bad_alloc. Because this function is noexcept, the failure is turned
    // into a null result. Growing the vector may reallocate it, so a Channel pointer taken earlier
    // must not be kept across this call.
    try
    {
        if (synth.channels == nullptr)
        {
            // The table is created lazily and sized only up to the requested channel.
            auto table = std::make_unique<ChannelTable>();
            table->channels.resize ((std::size_t) channel + 1);
            synth.channels = std::move (table);
        }
        else if (synth.channels->channelCount() <= channel)
        {
            synth.channels->channels.resize ((std::size_t) channel + 1);
        }
    }
    catch (const std::exception&)
    {
        return nullptr;
    }

    return &synth.channels->channels[(std::size_t) channel];
}

void Sf2Synth::setupChannelVoice (Sf2Synth& synth, Voice& v) noexcept
{
    // Reads activeChannel, which channelNoteOn sets just before it starts the note. With no table,
    // or with a channel the table lacks, the voice belongs to no channel and gets no pitch shift
    // and only the region's pan.
    auto* c = findChannel (synth, synth.channels != nullptr ? synth.channels->activeChannel : -1);

    if (c == nullptr)
    {
        v.playingChannel = -1;
        calcPitchRatio (synth, v, 0.0);
        setPanFactors (v, v.region->pan);
        return;
    }

    v.playingChannel = synth.channels->activeChannel;
    // The += adds the channel gain once per voice start. Running this twice on the same voice
    // would apply the channel gain twice.
    v.noteGainDb += c->gainDb;
    calcPitchRatio (synth, v, channelPitchShift (*c));
    setPanFactors (v, v.region->pan + c->panOffset);
}

void Sf2Synth::applyChannelPitch (Sf2Synth& synth, int channel) noexcept
{
    const auto* c = findChannel (synth, channel);

    if (c == nullptr)
        return;

    // The shift is computed once and applied to every voice sounding on the channel.
    const double shift = channelPitchShift (*c);
    const int count = activeVoiceCount (synth);

    for (int i = 0; i < count; ++i)
        if (isPlayingOn (synth.voices[(std::size_t) i], channel))
            calcPitchRatio (synth, synth.voices[(std::size_t) i], shift);
}

//==============================================================================
bool Sf2Synth::channelNoteOn (Sf2Synth& synth, int channel, int key, float velocity)
{
    const auto* c = findChannel (synth, channel);

    // A channel missing from the table plays nothing, yet the call still reports success.
    if (c == nullptr)
        return true;

    synth.channels->activeChannel = channel;

    // Velocity 0 is a note-off, as MIDI defines it.
    if (velocity == 0.0f)
        return channelNoteOff (synth, channel, key);

    return noteOn (synth, c->presetIndex, key, velocity);
}

bool Sf2Synth::channelNoteOff (Sf2Synth& synth, int channel, int key) noexcept
{
    if (channel < 0)
        return false;

    const int count = activeVoiceCount (synth);
    bool found = false;
    std::uint32_t oldest = 0;

    // Voices that are already releasing or already held by the pedal are excluded. This way a
    // repeated note-off moves on to the next note of the same key.
    const auto matches = [&] (const Voice& v)
    { return isPlayingOn (v, channel) && v.playingKey == key && ! v.ampEnv.isInRelease() && v.heldSustain == 0; };

    // The first pass finds the oldest matching playIndex. The second pass releases every voice
    // sharing that index, meaning all regions of one note. Stacked notes on the same key therefore
    // end one at a time, oldest first.
    for (int i = 0; i < count; ++i)
    {
        const auto& v = synth.voices[(std::size_t) i];

        if (matches (v) && (! found || v.playIndex < oldest))
        {
            oldest = v.playIndex;
            found = true;
        }
    }

    if (! found)
        return true;

    const auto* c = findChannel (synth, channel);
    // While the pedal is down, the voice is only marked. setChannelSustain releases it when the
    // pedal is lifted.
    const bool pedalDown = c != nullptr && c->sustain != 0;

    for (int i = 0; i < count; ++i)
    {
        auto& v = synth.voices[(std::size_t) i];

        if (! matches (v) || v.playIndex != oldest)
            continue;

        if (pedalDown)
            v.heldSustain = 1;
        else
            releaseVoice (synth, v);
    }

    return true;
}

//==============================================================================
bool Sf2Synth::setChannelPan (Sf2Synth& synth, int channel, float pan) noexcept
{
    auto* c = getChannel (synth, channel);

    if (c == nullptr)
        return false;

    const int count = activeVoiceCount (synth);

    for (int i = 0; i < count; ++i)
    {
        auto& v = synth.voices[(std::size_t) i];

        if (isPlayingOn (v, channel))
            setPanFactors (v, v.region->pan + pan - 0.5f);
    }

    c->panOffset = pan - 0.5f;
    return true;
}

bool Sf2Synth::setChannelVolume (Sf2Synth& synth, int channel, float gain) noexcept
{
    auto* c = getChannel (synth, channel);

    if (c == nullptr)
        return false;

    const float gainDb = gainToDb (gain);

    if (gainDb == c->gainDb)
        return true;

    // Live voices are shifted by the change in dB rather than recomputed. For example, going from
    // 0 dB to -6 dB subtracts 6 from each voice's noteGainDb.
    const float difference = gainDb - c->gainDb;
    const int count = activeVoiceCount (synth);

    for (int i = 0; i < count; ++i)
        if (isPlayingOn (synth.voices[(std::size_t) i], channel))
            synth.voices[(std::size_t) i].noteGainDb += difference;

    c->gainDb = gainDb;
    return true;
}

bool Sf2Synth::setChannelPitchWheel (Sf2Synth& synth, int channel, int wheel) noexcept
{
    auto* c = getChannel (synth, channel);

    if (c == nullptr)
        return false;

    const auto value = (std::uint16_t) std::clamp (wheel, 0, 16383);

    if (c->pitchWheel == value)
        return true;

    c->pitchWheel = value;
    applyChannelPitch (synth, channel);
    return true;
}

bool Sf2Synth::setChannelPitchRange (Sf2Synth& synth, int channel, float semitones) noexcept
{
    auto* c = getChannel (synth, channel);

    if (c == nullptr)
        return false;

    if (c->pitchRange == semitones)
        return true;

    c->pitchRange = semitones;

    // The range has no effect while the wheel is centred, because channelPitchShift ignores it at
    // 8192.
    if (c->pitchWheel != 8192)
        applyChannelPitch (synth, channel);

    return true;
}

bool Sf2Synth::setChannelTuning (Sf2Synth& synth, int channel, float semitones) noexcept
{
    auto* c = getChannel (synth, channel);

    if (c == nullptr)
        return false;

    if (c->tuning == semitones)
        return true;

    c->tuning = semitones;
    applyChannelPitch (synth, channel);
    return true;
}

bool Sf2Synth::setChannelSustain (Sf2Synth& synth, int channel, bool down) noexcept
{
    auto* c = getChannel (synth, channel);

    if (c == nullptr)
        return false;

    // An unchanged pedal state returns early, so repeated pedal messages release nothing.
    if ((c->sustain != 0) == down)
        return true;

    c->sustain = down ? 1 : 0;

    if (down)
        return true;

    const int count = activeVoiceCount (synth);

    for (int i = 0; i < count; ++i)
    {
        auto& v = synth.voices[(std::size_t) i];

        // Only pedal-held voices that are not yet releasing end when the pedal is lifted.
        if (isPlayingOn (v, channel) && ! v.ampEnv.isInRelease() && v.heldSustain != 0)
            releaseVoice (synth, v);
    }

    return true;
}

//==============================================================================
bool Sf2Synth::handleController (Sf2Synth& synth, int channel, int controller, int value) noexcept
{
    auto* c = getChannel (synth, channel);

    if (c == nullptr)
        return false;

    value = std::clamp (value, 0, 127);
    const auto v = (std::uint16_t) value;

    // Applies the registered parameter currently selected by CC 101/100, using the 14-bit data
    // word.
    const auto dataEntry = [&]
    {
        const int data = c->midiData;

        switch (c->midiRpn)
        {
            case 0: // pitch-bend range: semitones and cents
                // The MSB gives semitones and the LSB gives cents. MSB 12 with LSB 50 gives a
                // range of 12.5 semitones.
                setChannelPitchRange (synth, channel, (float) (data >> 7) + (float) (data & 0x7F) * 0.01f);
                break;

            case 1: // fine tuning
                // Keeps the whole-semitone part of tuning (truncated toward zero) and adds plus or
                // minus one semitone. Tuning 3.2 with data 12288 becomes 3 + 0.5 = 3.5.
                setChannelTuning (synth, channel, (float) (int) c->tuning + (float) (data - 8192) / 8192.0f);
                break;

            case 2: // coarse tuning, whole semitones from the MSB
                // Acts only on the MSB. It keeps the fractional part and replaces the whole part
                // with value - 64, so value 66 with tuning 0.25 gives 2.25.
                if (controller == 6)
                    setChannelTuning (synth, channel, c->tuning - (float) (int) c->tuning + (float) (value - 64));
                break;

            default:
                break;
        }
    };

    const auto volumeChanged = [&] { setChannelVolume (synth, channel, channelGainFromControllers (*c)); };

    switch (controller)
    {
        case 0:
            // Bit 15 marks that an MSB has arrived, so the following LSB knows to combine with it.
            c->bank = (std::uint16_t) (0x8000 | v);
            break;

        case 32:
            // With an MSB present the bank is MSB*128 + LSB, so MSB 1 with LSB 3 gives bank 131.
            // Without an MSB, the LSB alone is taken.
            c->bank = (c->bank & 0x8000) != 0 ? (std::uint16_t) ((c->bank & 0x7F) * 128 + v) : v;
            break;

        case 6:
            // Controllers below 32 set bits 7–13 and keep the low 7 bits. Their partners 32 higher
            // replace only the low 7 bits. Volume, expression and pan follow the same pattern.
            c->midiData = (std::uint16_t) ((c->midiData & 0x7F) | (v << 7));
            dataEntry();
            break;

        case 38:
            c->midiData = (std::uint16_t) ((c->midiData & 0x3F80) | v);
            dataEntry();
            break;

        case 7:
            c->midiVolume = (std::uint16_t) ((c->midiVolume & 0x7F) | (v << 7));
            volumeChanged();
            break;

        case 39:
            c->midiVolume = (std::uint16_t) ((c->midiVolume & 0x3F80) | v);
            volumeChanged();
            break;

        case 11:
            c->midiExpression = (std::uint16_t) ((c->midiExpression & 0x7F) | (v << 7));
            volumeChanged();
            break;

        case 43:
            c->midiExpression = (std::uint16_t) ((c->midiExpression & 0x3F80) | v);
            volumeChanged();
            break;

        case 10:
            c->midiPan = (std::uint16_t) ((c->midiPan & 0x7F) | (v << 7));
            // Normalises the pan to 0..1, where 8192 lands just above 0.5.
            setChannelPan (synth, channel, c->midiPan / 16383.0f);
            break;

        case 42:
            c->midiPan = (std::uint16_t) ((c->midiPan & 0x3F80) | v);
            setChannelPan (synth, channel, c->midiPan / 16383.0f);
            break;

        case 64:
            setChannelSustain (synth, channel, value > 63);
            break;

        case 98:
        case 99:
            // 0xFFFF means no parameter is selected, so data entry after an NRPN falls to the
            // default case and changes nothing.
            c->midiRpn = 0xFFFF; // non-registered parameters are not supported
            break;

        case 100:
            c->midiRpn = c->midiRpn == 0xFFFF ? v : (std::uint16_t) ((c->midiRpn & 0x3F80) | v);
            break;

        case 101:
            // For example, CC 101 = 0 then CC 100 = 0 selects parameter 0, the pitch-bend range.
            c->midiRpn = (std::uint16_t) (v * 128 + (c->midiRpn == 0xFFFF ? 0 : (c->midiRpn & 0x7F)));
            break;

        case 120: // all sound off
        {
            const int count = activeVoiceCount (synth);

            for (int i = 0; i < count; ++i)
            {
                auto& voice = synth.voices[(std::size_t) i];

                // Voices already in a release of zero length are skipped. All others get the quick
                // release.
                if (isPlayingOn (voice, channel)
                    && (! voice.ampEnv.isInRelease() || voice.ampEnv.parameters.release != 0.0f))
                    quickReleaseVoice (synth, voice);
            }

            break;
        }

        // The pitch wheel and the sustain pedal are left as they are. Only volume, pan, pitch
        // range, tuning and the parameter state are reset.
        case 121: // reset all controllers
            c->bank = 0;
            c->midiData = 0;
            c->midiVolume = c->midiExpression = 16383;
            c->midiPan = 8192;
            c->midiRpn = 0xFFFF;
            setChannelVolume (synth, channel, 1.0f);
            setChannelPan (synth, channel, 0.5f);
            setChannelPitchRange (synth, channel, 2.0f);
            setChannelTuning (synth, channel, 0.0f);
            break;

        case 123: // all notes off
        {
            const int count = activeVoiceCount (synth);

            for (int i = 0; i < count; ++i)
            {
                auto& voice = synth.voices[(std::size_t) i];

                // Uses a normal release and does not check heldSustain, so pedal-held voices end
                // as well.
                if (isPlayingOn (voice, channel) && ! voice.ampEnv.isInRelease())
                    releaseVoice (synth, voice);
            }

            break;
        }

        default:
            break;
    }

    // Unknown controllers are ignored. False is returned only when the channel record cannot be
    // created.
    return true;
}
