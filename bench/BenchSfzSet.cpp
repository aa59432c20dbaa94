// tavrin_bench_sfz_set <folder> <megabytes>
//
// Writes the big SFZ set of the bench (bench/peer_compare.sh): stereo 24-bit WAV files of
// about 5 MB each, together about the size asked for, behind one instrument, set.sfz,
// that maps them over the keyboard in velocity layers, as a sampled piano's set is laid
// out. Each file holds its own decaying noise, so no two are alike.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int framesPerFile = 5 * 1000 * 1000 / 6; // 5 MB of 24-bit stereo frames

    bool writeSample (const juce::File& file, int index)
    {
        juce::AudioBuffer<float> frames (2, framesPerFile);
        juce::Random random (index + 1);
        for (int c = 0; c < 2; ++c)
        {
            auto* data = frames.getWritePointer (c);
            for (int i = 0; i < framesPerFile; ++i)
                data[i] = (random.nextFloat() - 0.5f) * std::exp (-3.0f * (float) i / (float) framesPerFile);
        }

        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (frames, 0, framesPerFile);
    }
}

int main (int argc, char** argv)
{
    if (argc != 3 || std::atoi (argv[2]) < 5)
    {
        std::fprintf (stderr, "usage: %s <folder> <megabytes>\n", argv[0]);
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const int files = std::atoi (argv[2]) / 5;
    const int layers = juce::jmax (1, (files + 87) / 88);

    if (! folder.getChildFile ("samples").createDirectory())
    {
        std::fprintf (stderr, "could not create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::String sfz = "<control> default_path=samples/\n";
    for (int i = 0; i < files; ++i)
    {
        const auto name = "s" + juce::String (i).paddedLeft ('0', 4) + ".wav";
        if (! writeSample (folder.getChildFile ("samples").getChildFile (name), i))
        {
            std::fprintf (stderr, "could not write %s\n", name.toRawUTF8());
            return 1;
        }

        const int key = 21 + i / layers, layer = i % layers;
        sfz << "<region> sample=" << name << " key=" << key
            << " lovel=" << (1 + 127 * layer / layers) << " hivel=" << (127 * (layer + 1) / layers) << "\n";
    }

    if (! folder.getChildFile ("set.sfz").replaceWithText (sfz))
        return 1;

    std::printf ("wrote %d samples\n", files);
    return 0;
}
