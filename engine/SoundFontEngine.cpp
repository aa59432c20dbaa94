/*
 * Loads an SF2 or SFZ instrument away from the audio thread, swaps it in under the engine's lock,
 * and renders it block by block, handling each MIDI event at its sample position. At most one of
 * sf2Synth and sfzState is set: every load and unload takes both out and installs at most one.
 * Setters clamp values into settings; SFZ receives them through makeSfzSettings and
 * sfzApplySettings, and SF2 through configureSf2Synth and the channel updates. A replaced or
 * unloaded instrument is handed out as a RetiredInstrument, so it is freed outside the lock.
 * prepare sizes the scratch buffer and the voice overlays used for SF2.
 */
#include "engine/SoundFontEngine.h"

#include "common/DebugLog.h"
#include "common/Platform.h"
#include "engine/sf2/Sf2PresetScan.h"
#include "engine/sf2/Sf2Synth.h"
#include "engine/sfz/SfzReader.h"

#include <new>
#include <utility>

namespace
{
    // These strings are shown to the user; each failing path sets error to one of them or passes
    // on the reader's message, and each success clears error.
    const char* const missingFileMessage = "The selected instrument file does not exist.";
    const char* const unsupportedMessage = "Only .sf2 and .sfz files are supported.";
    const char* const unreadableSf2Message = "The SoundFont could not be opened. Check that it is a valid .sf2 file.";
    const char* const compressedSf2Message = "The SoundFont's samples are compressed (SF3), which is not supported.";
    const char* const noPresetsMessage = "The SoundFont contains no presets.";
    const char* const voiceAllocationMessage = "The synth engine could not allocate voices for this SoundFont.";

    // Held-note stacks never need more than one entry per key; repeats beyond are dropped.
    constexpr std::size_t heldNoteCapacity = 128;

    // The comparison ignores case and includes the dot, so "Piano.SFZ" matches ".sfz".
    bool hasExtension (const juce::File& file, const char* extension)
    {
        return file.getFileExtension().equalsIgnoreCase (extension);
    }

    // The SF2 synth takes a whole-Hz rate, so 48000.4 becomes 48000.0f; a rate that rounds below 1
    // (0, 0.3 or a negative one) falls back to 44100.
    float outputRateFor (double sampleRate) noexcept
    {
        const auto rounded = juce::roundToInt (sampleRate);
        return rounded < 1 ? 44100.0f : static_cast<float> (rounded);
    }

    // Why an SF2 file did not load, for its message.
    const char* sf2FailureMessage (const juce::File& file)
    {
        // This check runs only once a load has failed; it separates SF3-style compressed samples
        // from every other reason a file is unreadable.
        return sf2FileHasCompressedSamples (file) ? compressedSf2Message : unreadableSf2Message;
    }

    // Null with error set, empty when stop ended the load. The sample block a load that
    // gave nothing had begun to fill goes to unfinishedSamples.
    Sf2Synth* loadSf2 (const juce::File& file, const std::function<bool()>& stop, juce::String& error,
                       SamplePool& unfinishedSamples)
    {
        // Collects whatever a failed load leaves behind: whether stop ended it, and the sample
        // block it had begun to fill.
        Sf2Synth::Unfinished unfinished;
        Sf2Synth* synth = nullptr;

        // A bad_alloc during the load is swallowed, so running out of memory leaves synth null and
        // is reported as an unreadable file.
        try
        {
            synth = Sf2Synth::loadFromFile (file.getFullPathName().toRawUTF8(), stop, &unfinished);
        }
        catch (const std::bad_alloc&)
        {
        }

        // A load ended by stop gives an empty error, so the caller shows no message for a cancel.
        if (synth == nullptr)
            error = unfinished.stopped ? juce::String() : juce::String (sf2FailureMessage (file));

        // The samples are moved out whether or not the load succeeded, so the caller decides on
        // which thread they are freed.
        unfinishedSamples = std::move (unfinished.samples);
        return synth;
    }

    // scanSoundFontPresets, asking stop (as a load does) while it parses or loads.
    bool scanPresets (const juce::File& file, std::vector<PresetInfo>& out, juce::String& error,
                      const std::function<bool()>& stop, SamplePool& unfinishedSamples);
}

// Reserving 128 entries per channel lets held notes be pushed without allocating, up to one entry
// per key.
SoundFontEngine::SoundFontEngine()
{
    for (int c = 0; c < numMidiChannels; ++c)
        heldNotes[c].reserve (heldNoteCapacity);

    // Gives the per-channel glide arrays their initial values before any MIDI arrives.
    resetGlideState();
}

SoundFontEngine::~SoundFontEngine()
{
    // The RetiredInstrument that unloadSoundFont returns is not kept.
    unloadSoundFont();
}

//==============================================================================
void SoundFontEngine::prepare (double newSampleRate, int newBlockSize)
{
    // Every field that renderBlock reads is changed only under this lock, so the audio thread
    // never sees a half-prepared state.
    const juce::ScopedLock sl (lock);

    // A non-positive rate falls back to 44100, and the block size is at least 1.
    settings.sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    settings.blockSize = juce::jmax (1, newBlockSize);
    // The master gain ramps over 5 ms; it is then set without a ramp, so a fresh prepare does not
    // glide from an old value.
    masterGain.reset (settings.sampleRate, 0.005);
    masterGain.setCurrentAndTargetValue (settings.masterVolume);
    // The scratch holds scratchVoices * 2 * blockSize floats; for example, 4 voices and 256
    // samples give 2048.
    scratch.assign (static_cast<std::size_t> (scratchVoices * 2 * settings.blockSize), 0.0f);
    resizeOverlays (settings.polyphony);

    // The new rate reaches whichever instrument is loaded. SFZ resizes its voice pool first and
    // then takes every setting again.
    if (sf2Synth != nullptr)
        configureSf2Synth();
    else if (sfzState != nullptr)
    {
        sfzSetSampleRateAndVoiceCount (*sfzState, settings.sampleRate, settings.polyphony);
        sfzApplySettings (*sfzState, makeSfzSettings());
    }
}

void SoundFontEngine::reset()
{
    const juce::ScopedLock sl (lock);

    // Nothing reports as sounding until the next render publishes a fresh envelope word.
    liveEnvelopeState = 0;
    // Every overlay is rebuilt to its default, one per voice.
    voiceOverlays.assign (static_cast<std::size_t> (settings.polyphony), VoiceOverlay {});
    masterGain.setCurrentAndTargetValue (settings.masterVolume);
    resetGlideState();

    if (sf2Synth != nullptr)
    {
        // SF2 voices stop, then each channel gets the current preset again, unity volume and
        // centred pan.
        Sf2Synth::stopAllVoices (*sf2Synth);
        applyCurrentPresetToChannels();
    }
    else if (sfzState != nullptr)
    {
        sfzResetVoicesAndChannels (*sfzState);
    }
}

void SoundFontEngine::resizeOverlays (int count)
{
    // A negative count gives an empty vector.
    voiceOverlays.resize (static_cast<std::size_t> (juce::jmax (0, count)));
}

void SoundFontEngine::configureSf2Synth()
{
    auto& synth = *sf2Synth;
    // The synth runs at 0 dB and volume 1 because renderBlock applies the master volume through
    // masterGain.
    synth.outputMode = Sf2Synth::stereoUnweaved;
    synth.outputRate = outputRateFor (settings.sampleRate);
    synth.globalGainDb = 0.0f;
    Sf2Synth::setVolume (synth, 1.0f);
    Sf2Synth::setVoiceLimit (synth, settings.polyphony);
    updatePitchBendRange();
    updateChannelTuning();
}

void SoundFontEngine::applyCurrentPresetToChannels()
{
    auto& synth = *sf2Synth;
    // findPreset gives a negative index when the pair is absent; then each channel keeps its
    // preset but is still reset to volume 1.0 and pan 0.5.
    const int presetIndex = Sf2Synth::findPreset (synth, currentBank, currentProgram);

    for (int c = 0; c < numMidiChannels; ++c)
    {
        auto* channel = Sf2Synth::getChannel (synth, c);

        // A channel the synth does not have is skipped.
        if (channel == nullptr)
            continue;

        if (presetIndex >= 0)
        {
            channel->presetIndex = static_cast<std::uint16_t> (presetIndex);
            channel->bank = static_cast<std::uint16_t> (currentBank);
        }

        Sf2Synth::setChannelVolume (synth, c, 1.0f);
        Sf2Synth::setChannelPan (synth, c, 0.5f);
    }

    updatePitchBendRange();
    updateChannelTuning();
}

// Copies the already clamped engine settings field by field into the bridge's struct; callers hold
// the lock.
SfzSettings SoundFontEngine::makeSfzSettings() const noexcept
{
    SfzSettings s;
    s.filterType = settings.filterType;
    s.cutoffHz = settings.cutoffHz;
    s.resonance = settings.resonance;
    s.envelopeAmount = settings.envelopeAmount;

    for (int i = 0; i < 4; ++i)
    {
        s.ampEnvelope[i] = settings.ampEnvelope[i];
        s.filterEnvelope[i] = settings.filterEnvelope[i];
    }

    s.transposeSemitones = settings.transposeSemitones;
    s.pitchBendRange = settings.pitchBendRange;
    s.glissandoTimeMs = settings.glissandoTimeMs;
    s.sweepOffsetSemitones = settings.sweepOffsetSemitones;
    s.glideMode = settings.glideMode;
    return s;
}

//==============================================================================
bool SoundFontEngine::loadSoundFont (const juce::File& file, int newPolyphony,
                                     const std::vector<PresetInfo>* knownPresets, juce::String& error,
                                     const std::function<bool()>& stop, RetiredInstrument* replaced)
{
    ScopedTimer timer ("loadSoundFont " + file.getFullPathName());

    // A missing file is reported before any scan or decode starts.
    if (! platform::isRegularFile (file))
    {
        error = missingFileMessage;
        return false;
    }

    // The sample block of an SF2 load that ended early leaves as a replaced instrument
    // does: giving back its pages takes long enough to be heard while processing waits.
    SamplePool unfinished;
    // Passes a partly filled SF2 sample block to the caller through replaced, to be freed outside
    // processing, and returns false so each failure path can return it directly. When replaced is
    // null, the block is freed as this function returns.
    const auto handOverUnfinished = [&]
    {
        if (replaced != nullptr)
            *replaced = RetiredInstrument (std::move (unfinished));
        return false;
    };

    std::vector<PresetInfo> newPresets;

    // Only a non-empty known list skips the scan; an empty one counts as unknown and the file is
    // scanned again.
    if (knownPresets != nullptr && ! knownPresets->empty())
        newPresets = *knownPresets;
    else if (! scanPresets (file, newPresets, error, stop, unfinished))
        return handOverUnfinished();

    const int voices = juce::jmax (1, newPolyphony);
    // When a preset list is supplied, the scan (which rejects other extensions) is skipped, and
    // any file not named .sfz goes to the SF2 loader.
    const bool isSfz = hasExtension (file, ".sfz");

    Sf2Synth* newSynth = nullptr;
    SfzStatePtr newSfz;

    if (isSfz)
    {
        // The rate and settings are copied under the lock, and the lock is released before the
        // decode, so the audio thread keeps running while the file is read.
        double rate;
        SfzSettings sfzSettings;
        {
            const juce::ScopedLock sl (lock);
            rate = settings.sampleRate;
            sfzSettings = makeSfzSettings();
        }

        // For SFZ, error comes from the bridge (empty when stop ended the load), and no unfinished
        // block is handed on.
        newSfz = sfzCreateAndLoad (file, rate, voices, sfzSettings, error, stop);

        if (newSfz == nullptr)
            return false;
    }
    else
    {
        newSynth = loadSf2 (file, stop, error, unfinished);

        if (newSynth == nullptr)
            return handOverUnfinished();

        double rate;
        {
            const juce::ScopedLock sl (lock);
            rate = settings.sampleRate;
        }

        // The rate read above may be stale by the swap; configureSf2Synth applies the current one
        // under the lock later.
        newSynth->outputMode = Sf2Synth::stereoUnweaved;
        newSynth->outputRate = outputRateFor (rate);
        newSynth->globalGainDb = 0.0f;

        bool voicesMade = false;

        // A voice allocation that fails, by returning false or by throwing bad_alloc, closes the
        // new synth so the failed load keeps nothing.
        try
        {
            voicesMade = Sf2Synth::setVoiceLimit (*newSynth, voices);
        }
        catch (const std::bad_alloc&)
        {
        }

        if (! voicesMade)
        {
            Sf2Synth::close (newSynth);
            error = voiceAllocationMessage;
            return false;
        }

        Sf2Synth::setVolume (*newSynth, 1.0f);
    }

    // This hook runs between the decode and the swap, while no lock is held.
    if (loadSwapHook)
        loadSwapHook();

    // The old instrument leaves under the lock and is freed after it (by the caller, when
    // it takes it): the audio thread never waits for its memory to be given back.
    RetiredInstrument old;
    {
        // Only this block changes the engine's instrument, so renderBlock sees either the old
        // instrument or the new one, complete.
        const juce::ScopedLock sl (lock);

        // Settings may have changed while the file was read (a prepare from the host, the
        // parameter sync): everything in force now is applied to the new instrument here.
        resetGlideState();
        // Both old pointers are taken out before the new one is installed, leaving no moment with
        // two instruments set.
        old = RetiredInstrument (std::exchange (sf2Synth, nullptr), std::move (sfzState));

        loadedPath = file.getFullPathName();
        presets = std::move (newPresets);
        settings.polyphony = voices;
        // The first listed preset becomes current, or 0/0 when the list is empty; an SFZ list
        // holds the single entry at bank 0, program 0.
        currentBank = presets.empty() ? 0 : presets.front().bank;
        currentProgram = presets.empty() ? 0 : presets.front().program;
        liveEnvelopeState = 0;

        if (isSfz)
        {
            sfzState = std::move (newSfz);
            loadedKind = InstrumentKind::sfz;
            // The rate may have changed since the snapshot, so the state is resized under the lock
            // with the current rate.
            sfzSetSampleRateAndVoiceCount (*sfzState, settings.sampleRate, settings.polyphony);
            sfzApplySettings (*sfzState, makeSfzSettings());
            // Overlays belong to SF2 voices only, so an SFZ instrument has none.
            voiceOverlays.clear();
        }
        else
        {
            sf2Synth = newSynth;
            loadedKind = InstrumentKind::sf2;
            voiceOverlays.assign (static_cast<std::size_t> (settings.polyphony), VoiceOverlay {});
            // The scratch is rebuilt because unloadSoundFont clears it and no prepare may follow.
            scratch.assign (static_cast<std::size_t> (scratchVoices * 2 * settings.blockSize), 0.0f);
            configureSf2Synth();
            applyCurrentPresetToChannels();
        }
    }

    // With no replaced target, old is destroyed here, after the lock has been released.
    if (replaced != nullptr)
        *replaced = std::move (old);

    error.clear();
    return true;
}

// Takes the instrument out under the lock and leaves the engine empty; the caller owns the
// returned instrument and frees it outside the lock.
RetiredInstrument SoundFontEngine::unloadSoundFont()
{
    const juce::ScopedLock sl (lock);

    if (sfzState != nullptr)
        sfzResetVoicesAndChannels (*sfzState);

    RetiredInstrument old (std::exchange (sf2Synth, nullptr), std::move (sfzState));
    loadedKind = InstrumentKind::none;
    loadedPath.clear();
    presets.clear();
    // Both buffers are empty until a later SF2 load or a prepare refills them.
    scratch.clear();
    voiceOverlays.clear();
    currentBank = currentProgram = 0;
    liveEnvelopeState = 0;
    resetGlideState();
    return old;
}

// Returns false when no instrument is loaded.
bool SoundFontEngine::selectPreset (int bank, int program)
{
    const juce::ScopedLock sl (lock);

    liveEnvelopeState = 0;

    if (sf2Synth != nullptr)
    {
        // An unknown bank and program leaves voices, glide state and the current preset untouched.
        if (Sf2Synth::findPreset (*sf2Synth, bank, program) < 0)
            return false;

        // The quick release of the old preset's notes must not be stretched by the
        // user's release time.
        cutOverlaysInCharge();
        // Old notes stop before the channels switch, so none sounds on with the new preset.
        Sf2Synth::stopAllVoices (*sf2Synth);
        resetGlideState();
        currentBank = bank;
        currentProgram = program;
        applyCurrentPresetToChannels();
        return true;
    }

    if (sfzState != nullptr)
    {
        // An SFZ without regions refuses any selection and keeps its voices.
        if (! sfzHasRegions (*sfzState))
            return false;

        // Voices are reset before the bank and program are checked: for example, selectPreset (0,
        // 5) silences every note, returns false and keeps the current 0/0.
        sfzResetVoicesAndChannels (*sfzState);

        if (bank != 0 || program != 0)
            return false;

        currentBank = currentProgram = 0;
        return true;
    }

    return false;
}

//==============================================================================
void SoundFontEngine::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The buffer is cleared before the lock is taken, since sfzRender adds into it; with no
    // instrument the output is silence.
    buffer.clear();

    const juce::ScopedLock sl (lock);
    const int n = buffer.getNumSamples();

    // With no instrument, the block's MIDI is dropped and nothing reports as sounding.
    if (sf2Synth == nullptr && sfzState == nullptr)
    {
        liveEnvelopeState = 0;
        midi.clear();
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    int previous = 0;

    for (const auto metadata : midi)
    {
        // Audio before each event is rendered first, so the event takes effect at its own sample.
        // With n = 512 and events at 100 and 300, the segments are [0, 100), [100, 300) and [300,
        // 512). The position is clamped to [0, n], and previous never moves back.
        const int position = juce::jlimit (0, n, metadata.samplePosition);
        renderSegment (buffer, previous, position - previous);
        handleMidiEvent (metadata.getMessage());
        previous = juce::jmax (previous, position);
    }

    renderSegment (buffer, previous, n - previous);
    // The master gain is applied once to the whole block after rendering, ramping within it when a
    // target is pending.
    masterGain.applyGain (buffer, n);

    // Publishes whether anything is sounding; setMasterVolume reads this word for SFZ.
    liveEnvelopeState = sfzState != nullptr ? sfzGetLiveEnvelopeState (*sfzState)
                                            : makeSf2LiveEnvelopeState();
    // The MIDI is consumed, so nothing is passed on downstream.
    midi.clear();
}

//==============================================================================
void SoundFontEngine::setFilterAndEnvelopes (float newCutoffHz, float newResonance, float amountOctaves,
                                             const float newAmp[4], const float newFilter[4], int newType)
{
    const juce::ScopedLock sl (lock);

    // The filter type is stored as given; the other three values are clamped to the ranges listed
    // in SfzSettings.
    settings.filterType = newType;
    settings.cutoffHz = juce::jlimit (20.0f, 20000.0f, newCutoffHz);
    settings.resonance = juce::jlimit (0.5f, 10.0f, newResonance);
    settings.envelopeAmount = juce::jlimit (-8.0f, 8.0f, amountOctaves);

    bool changed = false;

    for (int i = 0; i < 4; ++i)
    {
        // Exact float comparison: envelopeRevision advances only when at least one of the eight
        // envelope values differs.
        changed = changed || settings.ampEnvelope[i] != newAmp[i] || settings.filterEnvelope[i] != newFilter[i];
        settings.ampEnvelope[i] = newAmp[i];
        settings.filterEnvelope[i] = newFilter[i];
    }

    if (changed)
        ++envelopeRevision;

    // Only SFZ receives the filter and envelope values from here.
    if (sfzState != nullptr)
        sfzApplySettings (*sfzState, makeSfzSettings());
}

void SoundFontEngine::setMasterVolume (float gain)
{
    const juce::ScopedLock sl (lock);
    const float v = juce::jlimit (0.0f, 2.0f, gain);

    // An unchanged volume returns early, so a ramp already in progress is not restarted.
    if (v == settings.masterVolume)
        return;

    settings.masterVolume = v;
    bool sounding = false;

    // While notes sound, the change ramps to avoid a click. When none sound it jumps at once, so
    // the next note does not start partway through a ramp.
    if (sf2Synth != nullptr)
    {
        for (int i = 0; i < sf2Synth->voiceCount && ! sounding; ++i)
            sounding = sf2Synth->voices[(size_t) i].playingPreset >= 0;
    }
    else if (sfzState != nullptr)
    {
        // For SFZ, the envelope word published by the last render stands for whether anything
        // sounds.
        sounding = liveEnvelopeState.load() != 0;
    }

    if (sounding)
        masterGain.setTargetValue (v);
    else
        masterGain.setCurrentAndTargetValue (v);
}

void SoundFontEngine::setPolyphony (int voices)
{
    const juce::ScopedLock sl (lock);
    // The voice count is at least 1, and an unchanged count does nothing.
    const int n = juce::jmax (1, voices);

    if (n == settings.polyphony)
        return;

    // The count is stored only once the voices exist, so a change that could not allocate
    // (this may run on the audio thread) is tried again by the next call.
    try
    {
        if (sf2Synth != nullptr)
        {
            auto& synth = *sf2Synth;

            // A false return leaves the stored polyphony as it was, so the next call tries again.
            if (! Sf2Synth::setVoiceLimit (synth, n))
                return;

            // Slots past the new count stop at once and are freed, so growing again later
            // cannot bring their old notes back.
            for (size_t i = (size_t) n; i < synth.voices.size(); ++i)
                synth.voices[i].playingPreset = -1;

            // The overlays follow the new count, one per SF2 voice.
            synth.voiceLimit = synth.voiceCount = n;
            resizeOverlays (n);
        }
        else if (sfzState != nullptr)
        {
            // This may throw bad_alloc, which leaves the SFZ state as it was and is caught below.
            sfzSetSampleRateAndVoiceCount (*sfzState, settings.sampleRate, n);
        }
    }
    catch (const std::bad_alloc&)
    {
        return;
    }

    settings.polyphony = n;
}

void SoundFontEngine::setTranspose (float semitones)
{
    const juce::ScopedLock sl (lock);
    // Clamped to ±24; SF2 takes it through channel tuning, SFZ through its settings.
    settings.transposeSemitones = juce::jlimit (-24.0f, 24.0f, semitones);

    if (sf2Synth != nullptr)
        updateChannelTuning();
    else if (sfzState != nullptr)
        sfzApplySettings (*sfzState, makeSfzSettings());
}

void SoundFontEngine::setPitchBendRange (float semitones)
{
    const juce::ScopedLock sl (lock);
    settings.pitchBendRange = juce::jlimit (0.0f, 24.0f, semitones);

    if (sf2Synth != nullptr)
        updatePitchBendRange();
    else if (sfzState != nullptr)
        sfzApplySettings (*sfzState, makeSfzSettings());
}

void SoundFontEngine::setGlissandoTime (float milliseconds)
{
    const juce::ScopedLock sl (lock);
    // Glissando, sweep offset and glide mode are passed only to SFZ.
    settings.glissandoTimeMs = juce::jlimit (0.0f, 2000.0f, milliseconds);

    if (sfzState != nullptr)
        sfzApplySettings (*sfzState, makeSfzSettings());
}

void SoundFontEngine::setSweepOffset (float semitones)
{
    const juce::ScopedLock sl (lock);
    settings.sweepOffsetSemitones = juce::jlimit (-24.0f, 24.0f, semitones);

    if (sfzState != nullptr)
        sfzApplySettings (*sfzState, makeSfzSettings());
}

void SoundFontEngine::setGlideMode (int mode)
{
    const juce::ScopedLock sl (lock);
    // A mode outside glideModeSlide..glideModeStepped falls back to glideModeSweep.
    settings.glideMode = mode >= glideModeSlide && mode <= glideModeStepped ? mode : glideModeSweep;

    if (sfzState != nullptr)
        sfzApplySettings (*sfzState, makeSfzSettings());
}

//==============================================================================
InstrumentKind SoundFontEngine::getLoadedKind() const
{
    // Each getter reads under the lock, so callers on any thread get a value that is not torn by a
    // load in progress.
    const juce::ScopedLock sl (lock);
    return loadedKind;
}

bool SoundFontEngine::hasInstrument() const
{
    const juce::ScopedLock sl (lock);
    return loadedKind != InstrumentKind::none;
}

juce::String SoundFontEngine::getLoadedPath() const
{
    const juce::ScopedLock sl (lock);
    return loadedPath;
}

std::vector<PresetInfo> SoundFontEngine::getPresets() const
{
    const juce::ScopedLock sl (lock);
    return presets;
}

int SoundFontEngine::getCurrentBank() const
{
    const juce::ScopedLock sl (lock);
    return currentBank;
}

int SoundFontEngine::getCurrentProgram() const
{
    const juce::ScopedLock sl (lock);
    return currentProgram;
}

SoundFontEngine::Settings SoundFontEngine::getSettings() const
{
    const juce::ScopedLock sl (lock);
    return settings;
}

int SoundFontEngine::countPlayingVoices() const
{
    const juce::ScopedLock sl (lock);
    // Counts only SF2 voices with a preset playing; with SFZ or with no instrument the result is
    // 0.
    int count = 0;

    if (sf2Synth != nullptr)
        for (int i = 0; i < sf2Synth->voiceCount; ++i)
            count += sf2Synth->voices[(size_t) i].playingPreset >= 0 ? 1 : 0;

    return count;
}

SoundFontEngine::GlideState SoundFontEngine::getGlideState (int channel) const
{
    const juce::ScopedLock sl (lock);
    GlideState g;

    // A channel out of range gives a default GlideState.
    if (channel >= 0 && channel < numMidiChannels)
    {
        g.baseNote = baseNote[channel];
        g.currentNote = currentNote[channel];
        g.previousNote = previousNote[channel];
        g.offset = glideOffset[channel];
        g.target = glideTarget[channel];
        g.samplesLeft = glideSamplesLeft[channel];
        g.heldNoteCount = (int) heldNotes[channel].size();
    }

    return g;
}

float SoundFontEngine::getChannelTuning (int channel) const
{
    const juce::ScopedLock sl (lock);

    // Returns 0 when no SF2 is loaded, when it has no channel table, or when the channel is out of
    // range.
    if (sf2Synth == nullptr || sf2Synth->channels == nullptr || channel < 0
        || channel >= sf2Synth->channels->channelCount())
        return 0.0f;

    return sf2Synth->channels->channels[(size_t) channel].tuning;
}

//==============================================================================
bool SoundFontEngine::scanSoundFontPresets (const juce::File& file, std::vector<PresetInfo>& out,
                                            juce::String& error)
{
    // Scans without stop; any unfinished block is freed when this returns.
    SamplePool unfinished;
    return scanPresets (file, out, error, {}, unfinished);
}

namespace
{
bool scanPresets (const juce::File& file, std::vector<PresetInfo>& out, juce::String& error,
                  const std::function<bool()>& stop, SamplePool& unfinishedSamples)
{
    ScopedTimer timer ("scanSoundFontPresets " + file.getFullPathName());
    // Every false return leaves out empty: it is cleared here and filled only on paths that then
    // succeed.
    out.clear();

    if (! platform::isRegularFile (file))
    {
        error = missingFileMessage;
        return false;
    }

    if (hasExtension (file, ".sfz"))
    {
        SfzParseResult result;

        if (! parseSfzFile (file, result, error, stop))
            return false;

        // An SFZ file counts as one preset at bank 0, program 0, index 0, named by its parse
        // result.
        out.push_back ({ 0, 0, 0, result.name });
        error.clear();
        return true;
    }

    if (! hasExtension (file, ".sf2"))
    {
        error = unsupportedMessage;
        return false;
    }

    // The header scan is tried first; when it fails, the whole SoundFont is loaded only to list
    // its presets and is then closed.
    if (! scanSf2PresetHeaders (file, out))
    {
        out.clear();
        auto* synth = loadSf2 (file, stop, error, unfinishedSamples);

        if (synth == nullptr)
            return false;

        for (size_t i = 0; i < synth->presets.size(); ++i)
        {
            const auto& p = synth->presets[i];
            // The index is the preset's position in the loaded synth's list.
            out.push_back ({ p.bank, p.program, (int) i, sf2PresetNameToString (p.name) });
        }

        Sf2Synth::close (synth);
    }

    // A SoundFont with no presets is rejected, whichever way they were read.
    if (out.empty())
    {
        error = noPresetsMessage;
        return false;
    }

    error.clear();
    return true;
}
}

// Lists the files an import must copy for this instrument, without loading any samples.
bool SoundFontEngine::collectRequiredFiles (const juce::File& file, std::vector<juce::String>& out,
                                            juce::String& error)
{
    ScopedTimer timer ("collectRequiredFiles " + file.getFullPathName());
    out.clear();

    if (! platform::isRegularFile (file))
    {
        error = missingFileMessage;
        return false;
    }

    if (hasExtension (file, ".sf2"))
    {
        // Refused here, before an import copies anything, though its presets can be listed.
        if (sf2FileHasCompressedSamples (file))
        {
            error = compressedSf2Message;
            return false;
        }

        // An SF2 needs only itself.
        out.push_back (file.getFullPathName());
        error.clear();
        return true;
    }

    if (hasExtension (file, ".sfz"))
    {
        SfzParseResult result;

        // Parses without stop; the parser's requiredFiles becomes the list.
        if (! parseSfzFile (file, result, error))
            return false;

        out = result.requiredFiles;
        error.clear();
        return true;
    }

    error = unsupportedMessage;
    return false;
}

// Searches from the top so the latest press of the key goes: {60, 64, 60} with key 60 leaves {60,
// 64}. std::next (it).base () gives the forward iterator to the element it points at. A key not in
// the stack returns false and changes nothing.
bool removeHeldNote (std::vector<int>& stack, int key) noexcept
{
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    {
        if (*it == key)
        {
            stack.erase (std::next (it).base());
            return true;
        }
    }

    return false;
}
