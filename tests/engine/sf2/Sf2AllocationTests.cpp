// Checks that sizes declared by a file never reach an allocation before they are checked
// against the bytes that really exist. This test binary replaces the global allocation
// functions to record the largest request.
#include "Sf2TestHelpers.h"

#include "engine/sf2/Sf2PresetScan.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

TEST (Sf2Reader, DeclaredSizesBeyondTheDataAllocateNothingLarge)
{
    using W = Sf2Writer;

    // Small files whose lists and chunks claim gigabytes; each would fit in its declared
    // parent, but not in the file.
    const auto hugeSamples = []
    {
        W::Chunk smpl;
        smpl.id = "smpl";
        smpl.data.assign (40, 1);
        smpl.declaredSize = 0xF0000000u;
        W::Chunk sdta;
        sdta.id = "LIST";
        sdta.type = "sdta";
        sdta.children = { smpl };
        sdta.declaredSize = 0xFFFFFF00u;
        W::Chunk riff;
        riff.id = "RIFF";
        riff.type = "sfbk";
        riff.children = { sdta };
        riff.declaredSize = 0xFFFFFFF0u;
        return W::serialise (riff);
    }();

    const auto hugeHeaders = []
    {
        W w;
        w.addSample ("s", W::dc (1, 4));
        w.addSimplePreset ("p", 0, 0, 0);
        auto tree = w.buildTree();
        tree.declaredSize = 0xFFFFFFF0u;
        tree.find ("pdta")->declaredSize = 0xFFFFFF00u;
        tree.find ("pdta")->find ("phdr")->declaredSize = 38u * 50000000u;
        auto bytes = W::serialise (tree);
        bytes.resize (bytes.size() - 100); // the file ends inside the preset data
        return bytes;
    }();

    for (const auto* bytes : { &hugeSamples, &hugeHeaders })
    {
        ASSERT_LT (bytes->size(), 600u);
        std::size_t largest = 0;
        bool loaded = true, scanned = true;

        {
            allocationcount::reset();
            const allocationcount::AllThreads watch;
            loaded = Sf2Synth::loadFromMemory (bytes->data(), bytes->size()) != nullptr;
            juce::MemoryInputStream in (bytes->data(), bytes->size(), false);
            std::vector<PresetInfo> out;
            scanned = scanSf2PresetHeaders (in, out);
            largest = allocationcount::largestRequest();
        }

        EXPECT_FALSE (loaded);
        EXPECT_FALSE (scanned);
        EXPECT_LT (largest, (std::size_t) 1 << 20);
    }
}
