// Feeds arbitrary bytes to the SF2 preset header scan and checks it against the full
// loader: whenever both succeed their preset tables agree, a file the scan refuses never
// loads, and a file that loads holds no sample the compressed-sample scan finds.
#include "engine/sf2/Sf2PresetScan.h"
#include "engine/sf2/Sf2Synth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    std::vector<PresetInfo> scanned;
    const bool scanOk = scanSf2PresetHeaders (in, scanned);

    juce::MemoryInputStream again (data, size, false);
    const bool compressed = sf2HasCompressedSamples (again);

    Sf2Synth* synth = Sf2Synth::loadFromMemory (data, size);

    if (synth != nullptr)
    {
        if (! scanOk || scanned.size() != synth->presets.size() || compressed)
            std::abort();

        for (std::size_t i = 0; i < scanned.size(); ++i)
        {
            const auto& p = synth->presets[i];

            if (scanned[i].bank != p.bank || scanned[i].program != p.program || scanned[i].presetIndex != (int) i
                || scanned[i].name != sf2PresetNameToString (p.name))
                std::abort();
        }

        Sf2Synth::close (synth);
    }

    return 0;
}
