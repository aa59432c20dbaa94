// Feeds arbitrary bytes to the sample loader the way an imported SFZ's samples arrive: as
// a file with one of the accepted extensions, read with the formats an SFZ instrument
// registers. The first byte picks the extension; the rest is the file.
#include "engine/sfz/AudioSampleLoader.h"
#include "support/FuzzFolder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
    struct Loading
    {
        FuzzFolder folder { "tavrin-sample-fuzz" };
        juce::AudioFormatManager formats;

        Loading() { formats.registerBasicFormats(); }
    };

    Loading& loading()
    {
        static Loading instance;
        return instance;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    static const char* const extensions[] = { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3" };
    auto& state = loading();
    const auto file = state.folder.root.getChildFile ("sample").withFileExtension (extensions[data[0] % 6]);
    file.replaceWithData (data + 1, size - 1);

    SampleData out;
    juce::String error;
    if (loadAudioSample (state.formats, file, out, error))
    {
        if (out.buffer == nullptr || out.buffer->getNumChannels() < 1 || out.buffer->getNumChannels() > 2
            || out.buffer->getNumSamples() < 1 || ! (out.sampleRate > 0.0) || error.isNotEmpty())
            std::abort();
    }
    else if (error.isEmpty() || out.buffer != nullptr)
    {
        std::abort();
    }

    file.deleteFile();
    return 0;
}
