#include "plugin/BrindleAudioProcessor.h"

// Start-up steps whose full behaviour comes with sound presets, library hydration and
// the default library. Until then each leaves the processor as constructed.

void BrindleAudioProcessor::loadSoundPresets()
{
}

void BrindleAudioProcessor::applySoundSettings()
{
}

void BrindleAudioProcessor::startBackgroundLibraryHydration()
{
}

void BrindleAudioProcessor::applyDefaultLibraryAtStartup()
{
}
