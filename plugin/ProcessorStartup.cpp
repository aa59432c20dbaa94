#include "plugin/BrindleAudioProcessor.h"

// Start-up step whose full behaviour comes with the default library. Until then it
// leaves the processor as constructed.

void BrindleAudioProcessor::applyDefaultLibraryAtStartup()
{
}
