// Feeds arbitrary bytes to the SFZ reader as an instrument file. Samples and includes it
// names resolve inside a private temporary folder, so inputs may reference each other's
// leftovers but never anything of the user's.
#include "engine/sfz/SfzReader.h"
#include "support/FuzzFolder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
    // A sample and an include (that includes the input back) for inputs to name.
    juce::File fuzzFolder()
    {
        static const FuzzFolder folder ("tavrin-sfz-fuzz");
        static const bool seeded = []
        {
            folder.root.getChildFile ("a.wav").replaceWithText ("x");
            folder.root.getChildFile ("inc.sfz").replaceWithText ("<region> sample=a.wav\n#include \"main.sfz\"\n");
            return true;
        }();
        juce::ignoreUnused (seeded);
        return folder.root;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto sfz = fuzzFolder().getChildFile ("main.sfz");
    sfz.replaceWithData (data, size);

    SfzParseResult result;
    juce::String error;
    if (parseSfzFile (sfz, result, error))
    {
        if (result.regions.empty() || error.isNotEmpty())
            std::abort();
        for (const auto& region : result.regions)
            if (region.lokey < 0 || region.lokey > 127 || region.hikey < 0 || region.hikey > 127
                || region.lovel < 1 || region.hivel < region.lovel || region.hivel > 127
                || region.hirand < region.lorand || ! std::isfinite (region.volumeGain)
                || ! std::isfinite (region.tune) || ! std::isfinite (region.pitchKeytrack))
                std::abort();
    }
    return 0;
}
