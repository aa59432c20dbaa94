// Feeds arbitrary bytes to the SF2 loader and plays whatever loads: every preset gets a
// few notes, controllers and blocks in each output mode, which must stay finite.
#include "engine/sf2/Sf2Synth.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
    // Checks two values per frame, matching the 2 × 300 buffer; any NaN or infinity aborts, which
    // the fuzzer reports as a crash.
    void renderChecked (Sf2Synth& synth, std::vector<float>& buffer, int frames)
    {
        Sf2Synth::renderAllVoices (synth, buffer.data(), frames);

        for (int i = 0; i < frames * 2; ++i)
            if (! std::isfinite (buffer[(std::size_t) i]))
                std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Sf2Synth* synth = Sf2Synth::loadFromMemory (data, size);

    if (synth == nullptr)
        return 0;

    // Before anything plays, each count must match the vector it describes, and every region's end
    // and loop end must lie within the sample data.
    if (synth->presetCount != (int) synth->presets.size())
        std::abort();

    for (const auto& preset : synth->presets)
    {
        if (preset.regionCount != (int) preset.regions.size())
            std::abort();

        for (const auto& region : preset.regions)
            if (region.end > synth->samples->size() || region.loopEnd > synth->samples->size())
                std::abort();
    }

    std::vector<float> buffer (2 * 300);
    // At most four presets and eight voices keep each input's run short.
    const int presets = synth->presetCount < 4 ? synth->presetCount : 4;
    Sf2Synth::setVoiceLimit (*synth, 8);

    for (int mode = 0; mode < 3; ++mode)
    {
        synth->outputMode = mode;
        // Mode 1 also drops the output rate to 22050, so a second rate is rendered.
        synth->outputRate = mode == 1 ? 22050.0f : 44100.0f;

        for (int p = 0; p < presets; ++p)
        {
            auto* channel = Sf2Synth::getChannel (*synth, p);

            if (channel == nullptr)
                std::abort();

            channel->presetIndex = (std::uint16_t) p;
            Sf2Synth::handleController (*synth, p, 7, 100);
            Sf2Synth::handleController (*synth, p, 10, 20 * mode);
            Sf2Synth::setChannelPitchWheel (*synth, p, mode * 8000);

            // The keys cover both ends of the range and the neighbours 60 and 61, with 61 at a low
            // velocity.
            for (const int key : { 0, 36, 60, 61, 96, 127 })
                Sf2Synth::channelNoteOn (*synth, p, key, key == 61 ? 0.2f : 1.0f);

            renderChecked (*synth, buffer, 300);
            // Controller 64 is raised before 60's note-off and lowered before 96's, so one release
            // happens while it is held and one after.
            Sf2Synth::handleController (*synth, p, 64, 127);
            Sf2Synth::channelNoteOff (*synth, p, 60);
            Sf2Synth::handleController (*synth, p, 64, 0);
            Sf2Synth::channelNoteOff (*synth, p, 96);
            renderChecked (*synth, buffer, 300);
        }

        // Stopping all voices and rendering again checks that what follows a stop is finite too.
        Sf2Synth::stopAllVoices (*synth);
        renderChecked (*synth, buffer, 300);
    }

    Sf2Synth::close (synth);
    return 0;
}
