#include "plugin/BrindleAudioProcessor.h"
#include "plugin/HostState.h"
#include "plugin/IncludedLibraries.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/ParameterIds.h"
#include "plugin/SoundPresets.h"

#include "common/DebugLog.h"
#include "common/StoredPath.h"

void BrindleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    {
        const juce::ScopedLock sl (libraryLock);
        state.setProperty ("sf2Path", currentSoundFontPath, nullptr);
        // Until the requested instrument has loaded (it may be missing here, or still
        // loading right after the project opened), the patch it was requested with is the
        // one to keep.
        const bool requestPending = requestedPatch.has_value() && requestedPatch->path == currentSoundFontPath;
        state.setProperty ("selectedBank", requestPending ? requestedPatch->bank : engine.getCurrentBank(), nullptr);   // engine's lock inside
        state.setProperty ("selectedProgram", requestPending ? requestedPatch->program : engine.getCurrentProgram(), nullptr);
        state.setProperty ("selectedLibraryIndex", selectedLibraryIndex, nullptr);
        state.setProperty ("customStoragePath", customStoragePath, nullptr);
    }

    writeImportedLibraries (state);
    writeFavoriteInstruments (state);

    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType ("SoundPresets"))
            state.removeChild (i, nullptr);

    {
        const juce::ScopedLock sl (soundPresetsLock);
        state.appendChild (soundPresets.createCopy(), nullptr);
        state.setProperty ("activeCustomSoundPreset", activeCustomSoundPreset, nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BrindleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    ScopedTimer timer ("setStateInformation size=" + juce::String (sizeInBytes));

    const auto xml = hoststate::readXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;

    // States saved before the filter type existed played through a low-pass filter.
    const bool hasFilterType = hoststate::hasParameterElement (restored, paramid::filterType);
    hoststate::replaceNonFiniteParameterValues (restored);
    parameters.replaceState (restored);
    if (! hasFilterType)
        if (auto* filterType = parameters.getParameter (paramid::filterType))
            filterType->setValueNotifyingHost (0.0f);

    const auto presetsChild = restored.getChildWithName ("SoundPresets");
    if (presetsChild.isValid())
    {
        // Entries the file lacks came with the project (another machine, or the file was
        // reset): this instance keeps them even once it follows the file after a save.
        auto projectOnly = soundpresets::keysMissingFrom (presetsChild, soundpresets::readFile (soundpresets::getSoundPresetsFile()));

        const juce::ScopedLock sl (soundPresetsLock);
        soundPresets = presetsChild.createCopy();
        activeCustomSoundPreset = restored.getProperty ("activeCustomSoundPreset").toString();
        projectOnlySoundPresetKeys = std::move (projectOnly);
    }

    readImportedLibraries (restored);
    readFavoriteInstruments (restored);
    refreshIncludedLibraries();
    startBackgroundLibraryHydration();

    auto path = restored.getProperty ("sf2Path").toString();
    int bank = static_cast<int> (restored.getProperty ("selectedBank", 0));
    int program = static_cast<int> (restored.getProperty ("selectedProgram", 0));

    if (isIncludedContentPath (path))
    {
        if (const auto replacement = includedlibraries::mapLegacyStarterFile (storedpath::toFile (path), program))
        {
            path = replacement->getFullPathName();
            bank = 0;
        }
    }

    int libraryCount = 0;
    juce::String storagePath;
    {
        const juce::ScopedLock sl (libraryLock);
        customStoragePath = restored.getProperty ("customStoragePath").toString();
        storagePath = customStoragePath;
        libraryCount = static_cast<int> (libraries.size());
    }

    // The project's storage folder is cleaned of what killed hosts left there, off this thread.
    if (storagePath.trim().isNotEmpty())
        cleanStorageFolderSoon (libraryimport::resolveImportStorageFolder (storagePath));

    debugLog ("Restored state path=" + path + " bank=" + juce::String (bank) + " program=" + juce::String (program)
              + " libraries=" + juce::String (libraryCount));

    {
        const juce::ScopedLock sl (libraryLock);
        currentSoundFontPath = path;
        if (defaultLibraryAppliedAtStartup)
        {
            defaultLibraryAppliedAtStartup = false;
            selectedLibraryIndex = -1;
        }

        // The selection follows the restored instrument: an index kept from before the
        // restore, or saved in the state, may name another library than the one that holds it.
        const bool selectionHoldsPath = selectedLibraryIndex >= 0
                                     && selectedLibraryIndex < static_cast<int> (libraries.size())
                                     && libraries[static_cast<size_t> (selectedLibraryIndex)].storedFilePath == path;
        if (selectedLibraryIndex < 0 || (path.isNotEmpty() && ! selectionHoldsPath))
            selectedLibraryIndex = findLibraryIndexByStoredPath (path);
    }

    {
        const juce::ScopedLock sl (soundPresetsLock);
        pendingCustomSoundPreset.clear();
    }

    pendingSoundSettingsApply = false;

    if (path.isEmpty())
    {
        // Waits behind a running load rather than leaving that load playing while the
        // state, saved again, names no instrument.
        unloadInstrument();
        return;
    }

    RestoreRequest request;
    request.path = path;
    request.bank = bank;
    request.program = program;
    request.keepSoundSettings = true;   // the controls just restored survive this request's selection
    startBackgroundRestore (request);
}
