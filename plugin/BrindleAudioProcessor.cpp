#include "plugin/BrindleAudioProcessor.h"

#include "common/DebugLog.h"
#include "common/SettingsFileWriter.h"
#include "editor/BrindleAudioProcessorEditor.h"

BrindleAudioProcessor::BrindleAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "BrindleState", createParameterLayout())
{
    for (int i = 0; i < paramid::numParameters; ++i)
    {
        raw.values[i] = parameters.getRawParameterValue (paramid::allParameterIds[i]);
        jassert (raw.values[i] != nullptr);
    }

    // Capacity for the note release after a bypass: 16 channels x (pedal up, all notes off).
    for (int channel = 1; channel <= 16; ++channel)
    {
        releaseAllNotes.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
        releaseAllNotes.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
    }
    unbypassMidi.ensureSize (4096);

    debugLog ("Constructing plugin processor");

    removeStaleSettingsTemporaries (getLibraryStateFile().getParentDirectory());
    loadSoundPresets();
    const bool libraryStateRead = loadGlobalLibraryState();
    refreshIncludedLibraries();
    // Only a list read whole tells which imports it holds. What killed hosts left is cleaned
    // on a thread of its own: a host opening a project never waits for a folder to go.
    {
        const juce::ScopedLock sl (libraryLock);
        libraryListReadWhole = libraryStateRead;
    }
    cleanStorageFoldersAtStartup();
    const auto stateFile = getLibraryStateFile();
    if (! settingsFolderTakesChanges (stateFile))
        showSettingsNotice (stateFile == juce::File() ? juce::String ("Changes cannot be saved: no settings folder was found.")
                                                      : "Changes cannot be saved: the settings folder cannot be written ("
                                                            + stateFile.getParentDirectory().getFullPathName() + ").");
    showStartupNotices();
    startBackgroundLibraryHydration();
    applyDefaultLibraryAtStartup();
}

BrindleAudioProcessor::~BrindleAudioProcessor()
{
    // Every worker finishes before any member goes, so none sees a destroyed member. The
    // storage clean-up stops at its next folder; an instrument's samples still being
    // decoded are left undecoded.
    closing = true;
    stopStorageCleaningThread();

    if (hydrationThread.joinable())
        hydrationThread.join();

    if (restoreThread.joinable())
        restoreThread.join();

    cancelPendingUpdate();
}

const juce::String BrindleAudioProcessor::getName() const   { return "Tavrin"; }
double BrindleAudioProcessor::getTailLengthSeconds() const   { return 0.0; }
bool BrindleAudioProcessor::acceptsMidi() const              { return true; }
bool BrindleAudioProcessor::producesMidi() const             { return false; }
bool BrindleAudioProcessor::hasEditor() const                { return true; }
int BrindleAudioProcessor::getNumPrograms()                  { return 1; }
int BrindleAudioProcessor::getCurrentProgram()               { return 0; }
void BrindleAudioProcessor::setCurrentProgram (int)          {}
const juce::String BrindleAudioProcessor::getProgramName (int) { return {}; }
void BrindleAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* BrindleAudioProcessor::createEditor()
{
    return new BrindleAudioProcessorEditor (*this);
}

bool BrindleAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

// The framework's VST3 client creates every instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrindleAudioProcessor();
}
