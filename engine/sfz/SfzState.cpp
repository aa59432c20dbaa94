/*
 * Holds an SFZ instrument's regions and a fixed pool of voices, and turns MIDI into mixed sample
 * playback. loadFromFile parses the text, loads each distinct sample once, builds Region objects
 * and round-robin counters in locals, and only then swaps them in and resets every voice and
 * channel. handleMidiEvent routes messages per MIDI channel to noteOn, noteOff and
 * handleController; the note paths manage glide phrases and call triggerRegions, which picks or
 * steals a voice for each matching region and hands it to startVoice. render mixes every active
 * voice through renderVoice in sub-blocks and advances channel glides between them. Voices read
 * their channel's pitch wheel, volume, pedal and glide offset through their channel index, so any
 * change to those must be followed by updateVoicePitch on the affected voices.
 */
#include "engine/sfz/SfzState.h"

#include "engine/GlideMode.h"
#include "engine/sfz/SampleMemoryBudget.h"
#include "engine/sfz/SampleSetLoader.h"
#include "engine/sfz/SfzReader.h"
#include "engine/voice/PackedEnvelopeState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace
{
    // While any channel glides, render cuts its block into spans of this length and recomputes
    // pitches between them; a 512-frame block with a glide running is rendered in 16 passes.
    constexpr int glideSubBlockLength = 32; // pitch follows a glide at least this often

    // A non-neutral user amplitude envelope puts the voice's level in the hands of ampOverride
    // instead of the region's own envelope.
    bool isNeutral (const float envelope[4]) noexcept
    {
        return isNeutralAmplitudeEnvelope (envelope);
    }

    // The region's end in frames as render and startVoice see it.
    int effectiveEnd (const SfzState::Region& region) noexcept
    {
        // A null sample counts as zero frames. An end of zero or less means the whole sample;
        // otherwise end is held between offset + 1 and the frame count. With 1000 frames and
        // offset 200, end 5000 gives 1000 and end 100 gives 201.
        const int frames = region.sample != nullptr ? region.sample->getNumSamples() : 0;
        if (region.end <= 0)
            return frames;
        return juce::jlimit (juce::jmin (region.offset + 1, frames), frames, region.end);
    }
}

SfzState::Channel::Channel()
{
    // pushHeld in noteOn drops the oldest key before the list reaches maxHeldNotes, so the list
    // stays inside this capacity.
    heldNotes.reserve (maxHeldNotes);
}

SfzState::SfzState()
    : sampleMemoryLimit (SampleMemoryBudget::forOneInstrument())
{
    formatManager.registerBasicFormats();
    // The pool is sized before any load, so MIDI and render find voices even with no instrument
    // loaded.
    voices.resize (static_cast<size_t> (maxVoices));
}

SfzState::~SfzState() = default;

//==============================================================================
bool SfzState::loadFromFile (const juce::File& sfzFile, int voiceCount, float newGain,
                             float newTranspose, juce::String& error)
{
    // Everything below is built in locals and committed only after the last step that can fail, so
    // a failed or stopped load leaves the playing instrument untouched.
    SfzParseResult parsed;
    if (! parseSfzFile (sfzFile, parsed, error, stopLoading))
        return false;

    // Each distinct sample path once, in the order the regions first name them.
    std::unordered_map<std::string, std::size_t> sampleIndex;
    // emplace's second is true only the first time a path is seen, so sampleFiles gets no
    // duplicates and sampleIndex gives each path its position there.
    std::vector<juce::File> sampleFiles;
    for (const auto& parsedRegion : parsed.regions)
        if (sampleIndex.emplace (parsedRegion.samplePath.toStdString(), sampleFiles.size()).second)
            sampleFiles.emplace_back (parsedRegion.samplePath);

    SampleSetOptions options;
    options.memoryBudget = sampleMemoryLimit;
    options.threads = sampleLoadThreads;
    options.stop = stopLoading;
    std::vector<std::shared_ptr<const SharedSample>> samples;
    // The lookup below indexes samples with positions into sampleFiles.
    if (! loadSampleSet (formatManager, sampleFiles, options, samples, error))
        return false;

    std::vector<std::shared_ptr<Region>> newRegions;
    newRegions.reserve (parsed.regions.size());

    for (const auto& parsedRegion : parsed.regions)
    {
        const auto& shared = samples[sampleIndex.at (parsedRegion.samplePath.toStdString())];
        const auto& data = shared->data;

        auto region = std::make_shared<Region>();
        // The region keeps the whole shared copy alive, not the buffer alone.
        region->sample = std::shared_ptr<const juce::AudioBuffer<float>> (shared, data.buffer.get());
        region->sampleRate = data.sampleRate;
        region->lokey = parsedRegion.lokey;
        region->hikey = parsedRegion.hikey;
        region->lovel = parsedRegion.lovel;
        region->hivel = parsedRegion.hivel;
        region->pitchKeycenter = parsedRegion.pitchKeycenter;
        // Loop points in the text win; without any, those the sample file stores (if any).
        const bool textHasLoop = parsedRegion.loopStart >= 0 || parsedRegion.loopEnd >= 0;
        // A negative loop value counts as unset, and one value set in the text replaces both
        // stored points: loopStart 100 with loopEnd -1 in the text gives loopEnd -1 even if the
        // file stores a loop end.
        region->loopStart = textHasLoop ? parsedRegion.loopStart : data.loopStart;
        region->loopEnd = textHasLoop ? parsedRegion.loopEnd : data.loopEnd;
        region->volumeGain = parsedRegion.volumeGain;
        region->pan = parsedRegion.pan;
        region->ampegAttack = parsedRegion.ampegAttack;
        region->ampegDecay = parsedRegion.ampegDecay;
        region->ampegSustain = parsedRegion.ampegSustain;
        region->ampegRelease = parsedRegion.ampegRelease;
        region->tune = parsedRegion.tune;
        region->pitchKeytrack = parsedRegion.pitchKeytrack;
        region->ampVeltrack = parsedRegion.ampVeltrack;
        region->lorand = parsedRegion.lorand;
        region->hirand = parsedRegion.hirand;
        region->transpose = parsedRegion.transpose;
        region->group = parsedRegion.group;
        region->offBy = parsedRegion.offBy;
        region->seqLength = parsedRegion.seqLength;
        region->seqPosition = parsedRegion.seqPosition;
        region->loopMode = parsedRegion.loopMode;
        region->releaseTrigger = parsedRegion.releaseTrigger;

        const int frames = region->sample->getNumSamples();
        // Offset is held inside the sample, and end is either the full length or at least one
        // frame past offset. With 48000 frames, offset 60000 becomes 47999 and end 30000 stays
        // 30000.
        region->offset = juce::jlimit (0, juce::jmax (frames - 1, 0), parsedRegion.offset);
        region->end = parsedRegion.end <= 0 ? frames : juce::jlimit (region->offset + 1, frames, parsedRegion.end);

        newRegions.push_back (std::move (region));
    }

    // Every counter exists before playing starts, so note-ons never insert into the map.
    std::vector<int> groups;
    bool perChannel = false;
    for (const auto& region : newRegions)
    {
        // Only regions with both a positive sequence length and a positive position take part in
        // round robin.
        if (region->seqLength <= 0 || region->seqPosition <= 0)
            continue;
        // Regions in a group share that group's counter; ungrouped ones count per MIDI channel.
        if (region->group >= 1)
        {
            if (std::find (groups.begin(), groups.end(), region->group) == groups.end())
                groups.push_back (region->group);
        }
        else
        {
            perChannel = true;
        }
    }

    std::unordered_map<int, int> counters;
    for (const int group : groups)
        counters.emplace (group, 0);
    if (perChannel)
        for (int c = 0; c < numChannels; ++c)
            counters.emplace (~c, 0);

    // The new regions and counters are swapped in together.
    regions = std::move (newRegions);
    roundRobinGroups = std::move (groups);
    roundRobinPerChannel = perChannel;
    roundRobinCounters = std::move (counters);
    sfzPath = sfzFile.getFullPathName();
    gain = newGain;
    transposeSemitones = newTranspose;
    maxVoices = juce::jmax (1, voiceCount);
    voices.resize (static_cast<size_t> (maxVoices));
    // The bend range is held to 0..24 semitones before pitches are recomputed with it.
    pitchBendRange = juce::jlimit (0.0f, 24.0f, pitchBendRange);
    updateAllVoicePitches();
    glissandoTimeMs = juce::jlimit (0.0f, 2000.0f, glissandoTimeMs);
    sweepOffsetSemitones = juce::jlimit (-24.0f, 24.0f, sweepOffsetSemitones);
    // Voices drop their Region pointers here, so the previous instrument's regions and samples are
    // released once nothing else holds them.
    resetVoicesAndChannels();
    error.clear();
    return true;
}

void SfzState::setSampleRateAndVoiceCount (double newSampleRate, int voiceCount)
{
    // Resized first: a failed allocation leaves the state as it was.
    voices.resize (static_cast<size_t> (juce::jmax (1, voiceCount)));
    maxVoices = juce::jmax (1, voiceCount);
    // A sample rate of zero or less falls back to 44100 Hz, so the step and glide-length divisions
    // never see zero.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Every voice's step divides by the output rate, so it is recomputed at once.
    updateAllVoicePitches();
}

//==============================================================================
void SfzState::resetVoicesAndChannels() noexcept
{
    for (auto& channel : channels)
    {
        // 8192 is the centre of the 14-bit pitch wheel, which updateVoicePitch reads as no bend.
        channel.pitchWheel = 8192;
        channel.volume = 1.0f;
        channel.sustainPedal = false;
        channel.baseNote = channel.currentNote = channel.previousNote = -1;
        channel.glideOffset = channel.glideTarget = 0.0f;
        channel.glideSamplesLeft = 0;
        channel.heldNotes.clear();
    }

    for (auto& voice : voices)
        resetVoice (voice);
}

// Returns a voice to idle. Channel, key, gains, startOrder and envelopeOverride are left alone;
// startVoice overwrites them before the voice sounds again.
void SfzState::resetVoice (Voice& voice) noexcept
{
    voice.region.reset();
    voice.active = voice.keyDown = voice.sustained = voice.looping = false;
    voice.position = 0.0;
    voice.step = 1.0;
    voice.keptGlideOffset = 0.0f;
    voice.regionEnvelope.reset();
    voice.instrumentEnvelopeLevel = 0.0f;
    voice.ampOverride.reset();
    voice.filterEnvelope.reset();
    voice.filter.clearMemory();
}

//==============================================================================
void SfzState::handleMidiEvent (const juce::MidiMessage& message) noexcept
{
    const auto* data = message.getRawData();
    // Empty messages, system messages from 0xF0 up, and data bytes below 0x80 are dropped before
    // the channel nibble is read.
    if (message.getRawDataSize() < 1 || data[0] >= 0xf0 || data[0] < 0x80)
        return;

    const int channel = data[0] & 0x0f;

    // isNoteOn (false) skips velocity-0 note-ons, which isNoteOff (true) then treats as note-offs.
    // Their release velocity becomes 1 rather than 0, because triggerRegions treats 0 as a plain
    // release and would never start release-trigger regions.
    if (message.isNoteOn (false))
        noteOn (channel, message.getNoteNumber(), message.getVelocity());
    else if (message.isNoteOff (true))
        noteOff (channel, message.getNoteNumber(), message.isNoteOn (true) ? 1 : juce::jlimit (1, 127, (int) message.getVelocity()));
    else if (message.isPitchWheel())
    {
        // The wheel value runs 0..16383; only this channel's voices change pitch.
        channels[channel].pitchWheel = message.getPitchWheelValue();
        updateChannelVoicePitches (channel);
    }
    else if (message.isController())
        handleController (channel, message.getControllerNumber(), message.getControllerValue());
}

void SfzState::handleController (int c, int controller, int value) noexcept
{
    auto& channel = channels[c];
    switch (controller)
    {
        case 7:
            // 127 gives full volume; 64 gives about 0.504.
            channel.volume = juce::jlimit (0.0f, 1.0f, (float) value / 127.0f);
            break;

        case 64:
        {
            // Values from 64 up count as down. A repeat of the current state is ignored, and
            // lifting the pedal releases the voices it held.
            const bool down = value >= 64;
            if (down == channel.sustainPedal)
                break;
            channel.sustainPedal = down;
            if (! down)
                releaseSustainedVoices (c);
            break;
        }

        case 120:
            // The channel's voices are silenced at once, with no release tail, and any glide
            // phrase is dropped.
            allSoundOff (c);
            resetChannelGlide (c);
            break;

        case 121:
            // Volume is not reset here. resetChannelGlide recomputes pitches, which picks up the
            // centred wheel.
            channel.sustainPedal = false;
            channel.pitchWheel = 8192;
            releaseSustainedVoices (c);
            resetChannelGlide (c);
            break;

        case 123:
            for (auto& voice : voices)
            {
                // Acts like releaseVoice on every key-down voice of the channel: one-shots without
                // a user envelope play on, and a held pedal keeps the rest sustained.
                if (! voice.active || voice.channel != c || ! voice.keyDown || voice.region == nullptr)
                    continue;
                if (voice.region->loopMode == sfzOneShot && ! voice.envelopeOverride)
                    continue;
                voice.keyDown = false;
                if (channel.sustainPedal)
                    voice.sustained = true;
                else
                    releaseEnvelopes (voice);
            }
            resetChannelGlide (c);
            break;

        default:
            break;
    }
}

bool SfzState::phraseActive (int c) const noexcept
{
    // A glide phrase lives from the key that starts it until its last held key is lifted or the
    // channel's glide is reset.
    return channels[c].baseNote >= 0 && ! channels[c].heldNotes.empty();
}

void SfzState::keepGlideInReleasingVoices (int c) noexcept
{
    // The phrase's voices keep the pitch they are heard at: their release tail must not
    // jump back to the phrase's first key when the channel's glide is reset.
    for (auto& voice : voices)
        if (voice.active && voice.channel == c && ! voice.keyDown)
            voice.keptGlideOffset += channels[c].glideOffset;
}

bool SfzState::hasActiveVoiceOn (int c) const noexcept
{
    for (const auto& voice : voices)
        if (voice.active && voice.channel == c)
            return true;
    return false;
}

void SfzState::noteOn (int c, int k, int v) noexcept
{
    auto& channel = channels[c];
    // When the list is full, the oldest key is dropped to make room.
    const auto pushHeld = [&channel] (int key)
    {
        if ((int) channel.heldNotes.size() >= maxHeldNotes)
            channel.heldNotes.erase (channel.heldNotes.begin());
        channel.heldNotes.push_back (key);
    };

    switch (glideMode)
    {
        // In slide mode a phrase plays one voice: while it sounds, further keys only retarget the
        // channel glide relative to baseNote. With base 60, pressing 64 glides to +4 semitones.
        case glideModeSlide:
            if (phraseActive (c) && hasActiveVoiceOn (c))
            {
                pushHeld (k);
                if (k != channel.currentNote)
                {
                    channel.currentNote = k;
                    startGlide (c, (float) (k - channel.baseNote));
                }
                return;
            }
            // A new phrase starts at its own pitch with no sweep, since offset and target are both
            // zero.
            resetChannelGlide (c);
            channel.baseNote = channel.currentNote = k;
            pushHeld (k);
            channel.glideOffset = 0.0f;
            startGlide (c, 0.0f);
            triggerRegions (c, k, v, false);
            return;

        case glideModeLegato:
            // As in slide mode, but previousNote follows the keys, and a new phrase begins with
            // the sweep from noteOnWithSweep.
            if (phraseActive (c) && hasActiveVoiceOn (c))
            {
                pushHeld (k);
                if (k != channel.currentNote)
                {
                    channel.currentNote = channel.previousNote = k;
                    startGlide (c, (float) (k - channel.baseNote));
                }
                return;
            }
            resetChannelGlide (c);
            channel.baseNote = channel.currentNote = k;
            pushHeld (k);
            noteOnWithSweep (c, k, v);
            return;

        case glideModeAlways:
        case glideModeStepped:
        {
            // Every note starts its own voice, gliding in from the previous note's pitch. With
            // previous key 60 and key 67 the offset is -7, so the note starts seven semitones low
            // and rises to 0; the first note of all uses the sweep offset instead.
            float offset = 0.0f;
            if (glissandoTimeMs > 0.0f)
            {
                if (channel.previousNote >= 0)
                    offset = (float) (channel.previousNote - k);
                else if (std::abs (sweepOffsetSemitones) > 0.0001f)
                    offset = sweepOffsetSemitones;
            }

            channel.glideOffset = offset;
            channel.glideTarget = 0.0f;
            if (glissandoTimeMs <= 0.0f || sampleRate <= 0.0 || std::abs (offset) < 0.0001f)
            {
                channel.glideOffset = 0.0f;
                channel.glideSamplesLeft = 0;
            }
            else
            {
                // The glide length in output samples: 100 ms at 48000 Hz gives 4800, and never
                // less than 1.
                channel.glideSamplesLeft = juce::jmax (1, juce::roundToInt (glissandoTimeMs / 1000.0f * (float) sampleRate));
            }

            // The offset is per channel, so voices already sounding on this channel move with it.
            updateChannelVoicePitches (c);

            // A phrase left over from a mode change keeps its key, so its note-off still
            // finds the voice it started.
            if (! phraseActive (c))
                channel.baseNote = k;

            channel.currentNote = channel.previousNote = k;
            triggerRegions (c, k, v, false);
            return;
        }

        default:
            // Any other mode plays each key separately, with only the optional sweep.
            noteOnWithSweep (c, k, v);
            return;
    }
}

void SfzState::noteOff (int c, int k, int r) noexcept
{
    auto& channel = channels[c];

    // The key's own voices are released first; its release-trigger regions start after
    // that, so this note-off does not release them as well. A held phrase is ended by its
    // keys whatever the mode is now: a mode change in mid-phrase must not strand its voice.
    if (phraseActive (c))
    {
        auto& held = channel.heldNotes;
        // The search runs from the back, so a key held twice loses its latest entry.
        const auto last = std::find (held.rbegin(), held.rend(), k);

        if (last == held.rend())
        {
            // A key outside the phrase (started in another mode) ends its own voices.
            if (k != channel.baseNote)
                releaseKey (c, k);
        }
        else
        {
            // std::next (last).base() is the forward iterator to the same element last points at.
            held.erase (std::next (last).base());

            if (held.empty())
            {
                // The phrase's voice was started with baseNote as its key, so that key is the one
                // released.
                releaseKey (c, channel.baseNote);
                keepGlideInReleasingVoices (c);
                resetChannelGlide (c);
            }
            else if (k == channel.currentNote)
            {
                // Lifting the sounding key glides back to the latest key still held: with [60, 64]
                // left after releasing 67, base 60, the target becomes +4.
                channel.currentNote = held.back();
                startGlide (c, (float) (channel.currentNote - channel.baseNote));
            }
        }
    }
    else
    {
        releaseKey (c, k);
    }

    // Runs for every note-off; the release velocity selects the velocity range.
    triggerRegions (c, k, r, true);
}

//==============================================================================
int SfzState::roundRobinKey (const Region& region, int channel) noexcept
{
    // Group numbers are at least 1, while ~channel is always negative.
    return region.group >= 1 ? region.group : ~channel;
}

void SfzState::triggerRegions (int c, int k, int v, bool releaseTrigger) noexcept
{
    // A zero velocity is a note-off; nothing starts.
    if (v <= 0)
    {
        releaseKey (c, k);
        return;
    }

    // One draw per call, so every region of a note is tested against the same lorand/hirand value.
    const float draw = random.nextFloat();
    // Voices started by this call get a startOrder of at least this value, which the choke test
    // uses to spare them.
    const auto firstOfThisPass = voiceStartCounter + 1;

    for (const auto& region : regions)
    {
        if (k < region->lokey || k > region->hikey || v < region->lovel || v > region->hivel
            || draw < region->lorand || draw > region->hirand || region->releaseTrigger != releaseTrigger)
            continue;

        if (region->seqLength > 0 && region->seqPosition > 0)
        {
            const auto counter = roundRobinCounters.find (roundRobinKey (*region, c));
            const int count = counter != roundRobinCounters.end() ? counter->second : 0;
            // With seqLength 3 and counter 4, 4 % 3 + 1 = 2, so only regions at position 2 sound
            // on this pass.
            if (region->seqPosition != count % region->seqLength + 1)
                continue;
        }

        Voice* chosen = nullptr;
        // A free voice is taken first; otherwise the one with the smallest startOrder, the oldest
        // start, is cut off and reused with no release.
        for (auto& voice : voices)
        {
            if (! voice.active)
            {
                chosen = &voice;
                break;
            }
        }
        if (chosen == nullptr)
        {
            for (auto& voice : voices)
                if (chosen == nullptr || voice.startOrder < chosen->startOrder)
                    chosen = &voice;
        }
        if (chosen == nullptr)
            return; // no voices at all

        // A choke group silences its members whatever holds them (one-shot, pedal), but
        // never voices that this same note has just started (layers of one hit).
        if (region->group >= 1)
        {
            // Only this channel's voices whose off_by names this region's group are choked.
            for (auto& voice : voices)
                if (voice.active && voice.channel == c && voice.region != nullptr
                    && voice.region->offBy == region->group && voice.startOrder < firstOfThisPass
                    && &voice != chosen)
                    chokeVoice (voice);
        }

        // startVoice resets the chosen voice, so a stolen one keeps no envelope or filter state.
        startVoice (*chosen, region, c, k, v);
    }

    if (! releaseTrigger)
        advanceRoundRobin (c);
}

void SfzState::advanceRoundRobin (int c) noexcept
{
    const auto advance = [this] (int key)
    {
        const auto counter = roundRobinCounters.find (key);
        if (counter != roundRobinCounters.end())
            counter->second = counter->second == std::numeric_limits<int>::max() ? 0 : counter->second + 1;
    };

    for (const int group : roundRobinGroups)
        advance (group);
    if (roundRobinPerChannel)
        advance (~c);
}

void SfzState::startVoice (Voice& voice, const std::shared_ptr<Region>& region, int c, int k, int v) noexcept
{
    resetVoice (voice);
    voice.region = region;
    voice.channel = c;
    voice.key = k;
    voice.active = voice.keyDown = true;
    voice.sustained = false;
    voice.envelopeOverride = ! isNeutral (ampEnvelope);
    // Looping needs a start before the effective end; otherwise the sample just plays out.
    voice.looping = (region->loopMode == sfzLoopContinuous || region->loopMode == sfzLoopSustain)
                 && region->offset < effectiveEnd (*region);
    voice.position = region->offset;

    const float t = region->ampVeltrack / 100.0f;
    // Velocity tracking blends full level with velocity / 127. With ampVeltrack 100 and velocity
    // 64, h is about 0.504; with ampVeltrack 0, h is 1.
    const float h = juce::jlimit (0.0f, 1.0f, 1.0f - t + t * juce::jlimit (0.0f, 1.0f, (float) v / 127.0f));
    // Panning only cuts the far side: pan 0.5 leaves the right gain at full and halves the left.
    voice.gainLeft = (region->pan <= 0.0f ? 1.0f : 1.0f - region->pan) * region->volumeGain * h;
    voice.gainRight = (region->pan >= 0.0f ? 1.0f : 1.0f + region->pan) * region->volumeGain * h;

    voice.regionEnvelopeParameters = { region->ampegAttack, region->ampegDecay, region->ampegSustain, region->ampegRelease };
    voice.regionEnvelope.setSampleRate (sampleRate);
    voice.regionEnvelope.setParameters (voice.regionEnvelopeParameters);
    voice.regionEnvelope.noteOn();

    voice.ampOverride.setSampleRate (sampleRate);
    voice.ampOverride.setParameters (amplitudeOverrideParameters (ampEnvelope));
    voice.ampOverride.start();
    voice.filterEnvelope.setSampleRate (sampleRate);
    voice.filterEnvelope.setParameters (filterEnvelopeParameters (filterEnvelope));
    voice.filterEnvelope.start();

    // The filter starts clean in the type render will use, so renderVoice sees no type change on
    // the first block.
    voice.filter.reset (effectiveFilterType (filterType, cutoffHz, envelopeAmount));

    ++voiceStartCounter;
    // startOrder rises with every start; stealing, choking and getLiveEnvelopeState rank voices by
    // it.
    voice.startOrder = voiceStartCounter;
    // Pitch comes last because it needs the region, channel and key set above.
    updateVoicePitch (voice);
}

//==============================================================================
void SfzState::releaseEnvelopes (Voice& voice) noexcept
{
    // A sustain loop lets the sample play on past its loop to its end; a continuous loop
    // goes on through the release (sample libraries end their loops a few frames before
    // the file's end, so playing out would cut the release short with a click). The
    // user's envelope keeps every loop going until it has faded out.
    if (voice.region != nullptr && voice.region->loopMode == sfzLoopSustain && ! voice.envelopeOverride)
        voice.looping = false;
    voice.regionEnvelope.noteOff();
    voice.ampOverride.release();
    voice.filterEnvelope.release();
}

void SfzState::releaseVoice (Voice& voice) noexcept
{
    // One-shot regions ignore note-off unless the user envelope is in charge, since only that
    // envelope can end them.
    if (! voice.active || voice.region == nullptr)
        return;
    if (voice.region->loopMode == sfzOneShot && ! voice.envelopeOverride)
        return;

    voice.keyDown = false;
    // A held pedal only marks the voice; releaseSustainedVoices releases it when the pedal lifts.
    if (channels[voice.channel].sustainPedal)
    {
        voice.sustained = true;
        return;
    }
    releaseEnvelopes (voice);
}

void SfzState::chokeVoice (Voice& voice) noexcept
{
    // Unlike releaseVoice, a choke ignores one-shot mode and the pedal.
    voice.keyDown = false;
    voice.sustained = false;
    releaseEnvelopes (voice);
}

void SfzState::releaseKey (int c, int k) noexcept
{
    for (auto& voice : voices)
        if (voice.active && voice.channel == c && voice.key == k)
            releaseVoice (voice);
}

void SfzState::releaseSustainedVoices (int c) noexcept
{
    for (auto& voice : voices)
    {
        if (! voice.active || voice.channel != c || ! voice.sustained)
            continue;
        voice.sustained = false;
        releaseEnvelopes (voice);
    }
}

void SfzState::allSoundOff (int c) noexcept
{
    // Reset, not released: the channel's voices stop within this call.
    for (auto& voice : voices)
        if (voice.active && voice.channel == c)
            resetVoice (voice);
}

//==============================================================================
void SfzState::noteOnWithSweep (int c, int k, int v) noexcept
{
    auto& channel = channels[c];
    // With a sweep set, the note starts sweepOffsetSemitones away and glides to its own pitch; -12
    // starts an octave below.
    channel.glideOffset = glissandoTimeMs > 0.0f && std::abs (sweepOffsetSemitones) > 0.0001f ? sweepOffsetSemitones : 0.0f;
    startGlide (c, 0.0f);
    channel.currentNote = channel.previousNote = k;
    triggerRegions (c, k, v, false);
}

void SfzState::startGlide (int c, float target) noexcept
{
    auto& channel = channels[c];
    channel.glideTarget = target;
    // With no glide time, no sample rate, or the offset already at the target, the offset jumps
    // there at once.
    if (glissandoTimeMs <= 0.0f || sampleRate <= 0.0 || std::abs (channel.glideOffset - target) < 0.0001f)
    {
        channel.glideOffset = target;
        channel.glideSamplesLeft = 0;
    }
    else
    {
        channel.glideSamplesLeft = juce::jmax (1, juce::roundToInt (glissandoTimeMs / 1000.0f * (float) sampleRate));
    }
    updateChannelVoicePitches (c);
}

void SfzState::resetChannelGlide (int c) noexcept
{
    auto& channel = channels[c];
    channel.baseNote = channel.currentNote = channel.previousNote = -1;
    channel.glideOffset = channel.glideTarget = 0.0f;
    channel.glideSamplesLeft = 0;
    channel.heldNotes.clear();
    updateChannelVoicePitches (c);
}

void SfzState::advanceGlides (int n) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = channels[c];
        if (channel.glideSamplesLeft <= 0)
            continue;

        if (n < channel.glideSamplesLeft)
        {
            // Each step covers n / samplesLeft of the remaining gap, which makes the glide linear
            // in time: offset -7 to 0 with 4800 samples left moves to about -6.953 after 32
            // samples.
            channel.glideOffset += (channel.glideTarget - channel.glideOffset) * (float) n / (float) channel.glideSamplesLeft;
            channel.glideSamplesLeft -= n;
        }
        else
        {
            channel.glideOffset = channel.glideTarget;
            channel.glideSamplesLeft = 0;
        }

        if (glideMode == glideModeStepped && channel.glideSamplesLeft > 0)
            channel.glideOffset = std::round (channel.glideOffset);

        updateChannelVoicePitches (c);
    }
}

void SfzState::updateVoicePitch (Voice& voice) noexcept
{
    const auto& region = *voice.region;
    // A region with no usable sample rate keeps its voice's current step.
    if (region.sampleRate <= 0.0)
        return;

    const auto& channel = channels[voice.channel];
    const double semitones = channel.glideOffset + voice.keptGlideOffset
                           + (voice.key - region.pitchKeycenter) * (double) region.pitchKeytrack / 100.0
                           + region.transpose + transposeSemitones
                           + (channel.pitchWheel - 8192) / 8192.0 * pitchBendRange
                           + region.tune / 100.0;
    // Key 72 with keycenter 60 and keytrack 100 gives 12 semitones; a 44100 Hz sample played at
    // 48000 Hz then steps 2 * 0.91875 = 1.8375 frames per output sample.
    voice.step = std::pow (2.0, semitones / 12.0) * region.sampleRate / sampleRate;

    // A step that is not finite or not positive would stall or corrupt playback, so the voice is
    // silenced.
    if (! std::isfinite (voice.step) || voice.step <= 0.0)
        resetVoice (voice);
}

void SfzState::updateAllVoicePitches() noexcept
{
    for (auto& voice : voices)
        if (voice.active && voice.region != nullptr)
            updateVoicePitch (voice);
}

void SfzState::updateChannelVoicePitches (int c) noexcept
{
    for (auto& voice : voices)
        if (voice.active && voice.channel == c && voice.region != nullptr)
            updateVoicePitch (voice);
}

void SfzState::setEnvelopes (const float amp[4], const float filter[4]) noexcept
{
    // Unchanged values do nothing, so calls with the same envelopes do not touch the voices.
    if (std::equal (amp, amp + 4, ampEnvelope) && std::equal (filter, filter + 4, filterEnvelope))
        return;

    std::copy (amp, amp + 4, ampEnvelope);
    std::copy (filter, filter + 4, filterEnvelope);

    const bool overrideNow = ! isNeutral (ampEnvelope);
    for (auto& voice : voices)
    {
        if (! voice.active)
            continue;
        // The flag is only ever set here, never cleared: a sounding voice that has passed its
        // level to the user envelope keeps it even if the envelope turns neutral again.
        if (overrideNow)
            voice.envelopeOverride = true;
        voice.ampOverride.setParameters (amplitudeOverrideParameters (ampEnvelope));
        voice.filterEnvelope.setParameters (filterEnvelopeParameters (filterEnvelope));
    }
}

//==============================================================================
void SfzState::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // Voices add into the buffer, so the caller supplies it cleared or holding what they should be
    // mixed with.
    if (numSamples < 1 || buffer.getNumChannels() < 1)
        return;

    // Filter type and fixed coefficient are worked out once per block for every voice.
    const int type = effectiveFilterType (filterType, cutoffHz, envelopeAmount);
    const float fixedCoefficient = filterCoefficient (cutoffHz, sampleRate);

    int done = 0;
    while (done < numSamples)
    {
        bool gliding = false;
        for (const auto& channel : channels)
            gliding = gliding || channel.glideSamplesLeft > 0;

        const int remaining = numSamples - done;
        const int length = gliding && remaining > glideSubBlockLength ? glideSubBlockLength : remaining;

        for (auto& voice : voices)
            if (voice.active && voice.region != nullptr && voice.region->sample != nullptr)
                renderVoice (voice, buffer, startSample + done, length, type, fixedCoefficient);

        // Glides advance after each span, so the next span plays at the updated pitch.
        advanceGlides (length);
        done += length;
    }

    // Only channels 0 and 1 carry sound; any others are cleared.
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, startSample, numSamples);
}

void SfzState::renderVoice (Voice& voice, juce::AudioBuffer<float>& buffer, int start, int count,
                            int effectiveType, float fixedCoefficient) noexcept
{
    // A change of filter type crossfades instead of switching, so the change does not click.
    if (voice.filter.type != effectiveType)
        voice.filter.startCrossfade (effectiveType, sampleRate);

    const auto& region = *voice.region;
    const auto& sample = *region.sample;
    const int frames = sample.getNumSamples();
    if (frames < 1)
    {
        // An empty sample cannot be read, so the voice ends.
        resetVoice (voice);
        return;
    }

    const int endFrame = effectiveEnd (region);
    // The loop start is used only when it lies at or after offset, clamped below the end; the loop
    // end only when past the loop start. With offset 0, end 1000 and loop 200..800, position 805.5
    // wraps to 205.5.
    const int loopStartFrame = region.loopStart >= 0 && region.loopStart >= region.offset
                                   ? juce::jmin (endFrame - 1, region.loopStart) : region.offset;
    const int loopEndFrame = region.loopEnd > loopStartFrame ? juce::jmin (endFrame, region.loopEnd) : endFrame;
    const double loopLength = juce::jmax (1, loopEndFrame - loopStartFrame);

    const float* left = sample.getReadPointer (0);
    // A mono sample feeds its single channel to both sides.
    const float* right = sample.getReadPointer (sample.getNumChannels() > 1 ? 1 : 0);
    float* outLeft = buffer.getWritePointer (0);
    float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    const float channelVolume = channels[voice.channel].volume;
    // The filter takes the inverse of the resonance as its damping.
    const float k = 1.0f / resonance;
    const bool envelopeMovesCutoff = envelopeAmount != 0.0f;

    // The span is worked in chunks: first the sample reads, then each envelope for the
    // whole chunk, the filter, and the sum into the output.
    constexpr int chunk = 64;
    float l[chunk], r[chunk], regionLevels[chunk], ampLevels[chunk], filterLevels[chunk], g[chunk];

    for (int done = 0; done < count;)
    {
        const int wanted = juce::jmin (chunk, count - done);
        int n = 0;
        bool pastEnd = false;
        // The position is worked on a copy and written back only when the whole chunk survives.
        double p = voice.position;

        for (; n < wanted; ++n)
        {
            if (voice.looping && p >= loopEndFrame)
                p = loopStartFrame + std::fmod (p - loopStartFrame, loopLength);

            if (p >= endFrame)
            {
                pastEnd = true;
                break;
            }

            const int whole = static_cast<int> (p);
            // Linear interpolation between two frames clamped to offset..endFrame - 1, so no read
            // falls outside the region or past the buffer.
            const int i0 = whole < region.offset ? region.offset : juce::jmin (whole, endFrame - 1);
            const int i1 = juce::jmin (i0 + 1, endFrame - 1);
            const float f = static_cast<float> (p - i0);
            l[n] = left[i0] + (left[i1] - left[i0]) * f;
            r[n] = right[i0] + (right[i1] - right[i0]) * f;
            p += voice.step;
        }

        // The voice ends after the first sample at which the envelope in charge is idle,
        // while its key is up and no pedal holds it.
        const bool mayEnd = ! voice.keyDown && ! voice.sustained;
        int produced = n;
        const int regionActive = stepAdsrBlock (voice.regionEnvelope, regionLevels, n);
        const int ampActive = voice.ampOverride.stepBlock (ampLevels, n);
        voice.filterEnvelope.stepBlock (filterLevels, n);

        // The last region level is kept for getLiveEnvelopeState, even when the user envelope is
        // in charge.
        if (n > 0)
            voice.instrumentEnvelopeLevel = regionLevels[n - 1];

        // Once idle, a generator stays idle: the sample after its last active one is the
        // first at which it is idle, and the voice ends after that sample.
        const int inChargeActive = voice.envelopeOverride ? ampActive : regionActive;

        if (mayEnd && inChargeActive < n)
        {
            // The count includes the first idle sample: with 64 samples and the last active one at
            // index 9, 11 samples are written.
            produced = inChargeActive + 1;
            pastEnd = true;
        }

        // One coefficient per sample, so the filter envelope can move the cutoff within the chunk.
        filterCoefficients (g, produced, fixedCoefficient, envelopeMovesCutoff, filterLevels, cutoffHz, envelopeAmount, sampleRate);
        voice.filter.processBlock (l, r, produced, g, k);

        // A sample that is not a finite number would sound to the end of the note through
        // the filter's memory: the voice ends before any of it reaches the mix.
        if (! voice.filter.hasFiniteMemory())
        {
            resetVoice (voice);
            return;
        }

        // The level comes from whichever envelope is in charge; the other envelope still runs.
        const float* const levels = voice.envelopeOverride ? ampLevels : regionLevels;
        float* const outL = outLeft + start + done;

        for (int i = 0; i < produced; ++i)
            outL[i] += l[i] * voice.gainLeft * (levels[i] * gain * channelVolume);

        if (outRight != nullptr)
        {
            float* const outR = outRight + start + done;

            for (int i = 0; i < produced; ++i)
                outR[i] += r[i] * voice.gainRight * (levels[i] * gain * channelVolume);
        }

        // Samples up to the end have already been mixed before the voice stops.
        if (pastEnd)
        {
            resetVoice (voice);
            return;
        }

        voice.position = p;
        // done advances by n, not produced; when they differ, pastEnd has already returned.
        done += n;
    }
}

std::uint64_t SfzState::getLiveEnvelopeState() const noexcept
{
    // The newest active voice is the one reported; 0 means no voice is sounding.
    const Voice* newest = nullptr;
    for (const auto& voice : voices)
        if (voice.active && (newest == nullptr || voice.startOrder > newest->startOrder))
            newest = &voice;

    if (newest == nullptr)
        return 0;

    const auto amplitude = newest->envelopeOverride
                               ? packedenvelope::packHalf (newest->ampOverride.readout())
                               : packedenvelope::packHalf (newest->instrumentEnvelopeLevel, envelopeStageInstrument, 0.5f);
    return packedenvelope::pack (amplitude, packedenvelope::packHalf (newest->filterEnvelope.readout()));
}
