// Writes the seed corpus of the SF2 reader and scan fuzz targets: small valid files that
// reach every generator, voice feature and chunk kind, and small malformed ones.
//   sf2_corpus_generator <folder> [<folder> ...]
#include "support/Sf2Writer.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using W = Sf2Writer;

namespace
{
    // Builds the one valid file meant to reach many generators: a looped and an unlooped sample, a
    // two-split instrument with a zone that has no sampleID, presets split by velocity and by key,
    // a second bank, and a zone list using exclusiveClass and address offsets.
    W richInstrument()
    {
        W w;
        // The loop points 16 and 48 lie inside the 64 frames of data, and the non-zero
        // pitchCorrection gives the tuning path a value to apply.
        W::Sample looped;
        looped.name = "sine";
        looped.data = W::sine (64, 16.0);
        looped.loopStart = 16;
        looped.loopEnd = 48;
        looped.originalPitch = 69;
        looped.pitchCorrection = -5;
        const int sine = w.addSample (looped);
        const int ramp = w.addSample ("ramp", W::ramp (48, 600), 60, 22050);

        // The first zone carries no sampleID, so it is the instrument's shared zone; the two keyed
        // zones split 0-63 and 64-127 between the two samples, with different sampleModes values
        // and different modulation generators.
        const int inst = w.addInstrument ("lead", {
            { W::gen (W::attackVolEnv, -2000), W::gen (W::decayVolEnv, -1000), W::gen (W::sustainVolEnv, 100),
              W::gen (W::releaseVolEnv, -3000), W::gen (W::initialFilterFc, 7000), W::gen (W::initialFilterQ, 100) },
            { W::range (W::keyRange, 0, 63), W::gen (W::sampleModes, 1), W::gen (W::modLfoToPitch, 50),
              W::gen (W::freqModLfo, 0), W::gen (W::modLfoToFilterFc, 500), W::gen (W::modLfoToVolume, 30),
              W::gen (W::sampleID, sine) },
            { W::range (W::keyRange, 64, 127), W::gen (W::sampleModes, 3), W::gen (W::vibLfoToPitch, 20),
              W::gen (W::delayVibLfo, -4000), W::gen (W::modEnvToPitch, 100), W::gen (W::modEnvToFilterFc, -800),
              W::gen (W::attackModEnv, -3000), W::gen (W::decayModEnv, -2000), W::gen (W::sustainModEnv, 300),
              W::gen (W::keynumToVolEnvHold, 50), W::gen (W::holdVolEnv, -3000), W::gen (W::keynumToModEnvDecay, 30),
              W::gen (W::sampleID, ramp) },
        });
        // The first zone has no instrument and acts as the preset's shared zone; the other two
        // split velocity at 100/101, and the upper one is also shifted by coarseTune.
        w.addPreset ("Lead", 0, 0, { { W::gen (W::pan, -100) }, { W::range (W::velRange, 1, 100), W::gen (W::instrument, inst) },
                                     { W::range (W::velRange, 101, 127), W::gen (W::coarseTune, 12), W::gen (W::instrument, inst) } });

        // The first two zones share exclusiveClass 1 and differ only in pan, so a note of one
        // class meets another still sounding; the third moves the start and end inward by 4 frames
        // each.
        const int kit = w.addInstrument ("hat", { { W::gen (W::exclusiveClass, 1), W::gen (W::pan, -500), W::gen (W::sampleID, ramp) },
                                                  { W::gen (W::exclusiveClass, 1), W::gen (W::pan, 500), W::gen (W::sampleID, ramp) },
                                                  { W::gen (W::startAddrsOffset, 4), W::gen (W::endAddrsOffset, -4),
                                                    W::gen (W::overridingRootKey, 50), W::gen (W::scaleTuning, 50),
                                                    W::gen (W::sampleID, sine) } });
        w.addPreset ("Kit", 0, 128, { { W::gen (W::instrument, kit) } });
        // The name ends in the byte 0xE9, which is not valid UTF-8 on its own, so name conversion
        // meets a non-ASCII byte.
        w.addPreset ("Caf\xE9", 5, 0, { { W::range (W::keyRange, 60, 72), W::gen (W::initialAttenuation, 200), W::gen (W::instrument, inst) } });
        return w;
    }

    // Edits the chunk tree rather than the built bytes, so a malformed file can be made from a
    // valid writer by changing one chunk's size, bytes or children, found by id.
    std::vector<std::uint8_t> edited (const W& w, const std::function<void (W::Chunk&)>& edit)
    {
        auto tree = w.buildTree();
        edit (tree);
        return W::serialise (tree);
    }
}

int main (int argc, char** argv)
{
    // Keyed by file name, so a repeated name would replace the earlier file.
    std::map<std::string, std::vector<std::uint8_t>> files;
    const auto rich = richInstrument();
    files["rich.sf2"] = rich.build();

    W simple;
    simple.addSample ("dc", W::dc (8000, 16));
    // A and B are added with identical arguments, giving the readers a duplicate to cope with.
    simple.addSimplePreset ("A", 1, 0, 0);
    simple.addSimplePreset ("B", 1, 0, 0);
    simple.addSimplePreset ("C", 0, 0, 0);
    files["simple.sf2"] = simple.build();

    W empty;
    // No instrument or preset is added, so the lists hold only what build() writes on its own.
    empty.addSample ("dc", W::dc (1, 2));
    files["terminal_only.sf2"] = empty.build();

    W outOfOrder;
    const int s = outOfOrder.addSample ("dc", W::dc (3000, 8));
    // The zone breaks the usual order: keyRange follows a sampleID, sampleID repeats, and the last
    // one names sample 5 when only one sample was added.
    const int inst = outOfOrder.addInstrument ("i", { { W::gen (W::sampleID, s), W::range (W::keyRange, 10, 20),
                                                        W::gen (W::sampleID, s), W::gen (W::sampleID, 5) } });
    // The second generator names instrument 9, beyond the one instrument added.
    outOfOrder.addPreset ("x", 0, 0, { { W::gen (W::instrument, inst), W::gen (W::instrument, 9) } });
    files["out_of_order.sf2"] = outOfOrder.build();

    files["bad_indices.sf2"] = edited (simple, [] (W::Chunk& t)
    {
        auto& pbag = t.find ("pdta")->find ("pbag")->data;
        pbag[4] = 0xFF;
        auto& phdr = t.find ("pdta")->find ("phdr")->data;
        // Offset 38 + 24 is byte 24 of the second 38-byte phdr record; both edits write a large
        // value into a single byte.
        phdr[38 + 24] = 0x7F;
    });
    files["huge_sizes.sf2"] = edited (simple, [] (W::Chunk& t)
    {
        // Declared sizes near the 32-bit limit far exceed the bytes present; any offset added to
        // them in 32-bit arithmetic would wrap.
        t.declaredSize = 0xFFFFFFF0u;
        t.find ("sdta")->find ("smpl")->declaredSize = 0xFFFFFFF8u;
    });
    // A LIST size of 3 cannot even hold the 4-byte list type.
    files["list_below_4.sf2"] = edited (simple, [] (W::Chunk& t) { t.find ("pdta")->declaredSize = 3; });
    files["no_imod.sf2"] = edited (simple, [] (W::Chunk& t)
    {
        auto& c = t.find ("pdta")->children;
        // Erases by position, so it relies on pdta's sub-chunks keeping buildTree's order; the
        // seventh one is removed.
        c.erase (c.begin() + 6);
    });
    auto truncated = rich.build();
    // Cutting 77 bytes from the end leaves the chunk sizes declaring more data than the file
    // holds.
    truncated.resize (truncated.size() - 77);
    files["truncated.sf2"] = truncated;

    // Zone ranges far beyond a short bag list, for presets and for an instrument.
    W beyond;
    beyond.addSample ("dc", W::dc (2000, 8));
    const int wide = beyond.addInstrument ("wide");
    beyond.addInstrument ("after");
    // Moving the next instrument's bag index to 65535 makes wide's zone range run from its own
    // start to far past the bag list.
    beyond.instrumentAt (wide + 1).bagIndex = 65535;
    for (int i = 0; i < 16; ++i)
        beyond.presetAt (beyond.addPreset ("q", i, 1)).bagIndex = (std::uint16_t) (i % 2 == 0 ? 0 : 65535);
    beyond.addPreset ("p", 0, 0, { W::Zone (16, W::gen (W::instrument, wide)) });
    files["zones_beyond_bags.sf2"] = beyond.build();

    // Many presets over every zone of one long bag list: the walk's budget.
    W zones;
    zones.addSample ("dc", W::dc (2000, 8));
    zones.addPreset ("zones", 0, 127, std::vector<W::Zone> (300));
    for (int i = 0; i < 40; ++i)
        zones.presetAt (zones.addPreset ("z", i, 0)).bagIndex = (std::uint16_t) (i % 2 == 0 ? 0 : 300);
    files["many_presets_over_many_zones.sf2"] = zones.build();

    // Samples marked compressed, as an SF3 file's: the loader refuses them, the scan lists them.
    W compressed;
    W::Sample packed;
    packed.name = "packed";
    packed.data = W::dc (1200, 64);
    packed.sampleType = 0x11;
    compressed.addSample (packed);
    compressed.addSimplePreset ("packed", 0, 0, 0);
    files["compressed_samples.sf2"] = compressed.build();

    int written = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::File folder (juce::String::fromUTF8 (argv[i]));
        folder.createDirectory();

        for (const auto& [name, bytes] : files)
            written += W::writeBytes (folder.getChildFile (name), bytes) ? 1 : 0;
    }

    std::printf ("wrote %d files\n", written);
    // Succeeds only when at least one folder was given and every file landed in every folder: with
    // two folders, all 24 writes must succeed.
    return written == (int) files.size() * (argc - 1) && argc > 1 ? 0 : 1;
}
