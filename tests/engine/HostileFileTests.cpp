// Crafted instrument files, loaded the way a user's import is: each either loads or fails
// with a message, and ends within its bound of processor time (the restore thread holds
// processing suspended, and the host's close waits for it, while a load runs). The bound
// is the processor time of this process, which other processes' load does not grow.
#include "EngineTestKit.h"

#include "engine/sf2/Sf2PresetScan.h"
#include "engine/sf2/Sf2Synth.h"
#include "engine/sfz/AudioSampleLoader.h"
#include "engine/sfz/SfzReader.h"

#include "support/AudioFileWriter.h"
#include "support/ProcessorTime.h"
#include "support/SfzTextBuilder.h"

#include <functional>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

using namespace enginetest;

namespace
{
    using W = Sf2Writer;

    // Each bound is several times the processor time a case takes in the plain build (at
    // most about a second), far below what a runaway loop would reach; instrumented
    // builds run several times slower.
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr double slowdown = 5.0;
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
    // Clang reports sanitizers through __has_feature, while GCC defines the __SANITIZE_ macros
    // checked first.
    constexpr double slowdown = 5.0;
    #else
    constexpr double slowdown = 1.0;
    #endif
   #else
    constexpr double slowdown = 1.0;
   #endif

    // A failed write counts as a test failure but still returns the file, so the load after it
    // fails with a message and the remaining cases still run.
    juce::File writeSf2 (const juce::File& file, const W& w)
    {
        EXPECT_TRUE (w.writeTo (file));
        return file;
    }

    // Presets whose zone ranges alternate between [0, end) and nothing.
    void addPresetsOverZones (W& w, int count, std::uint16_t end)
    {
        for (int i = 0; i < count; ++i)
        {
            // Program i % 128 and bank i / 128 give each of the 10000 presets its own pair, over
            // banks 0 to 78.
            const int p = w.addPreset ("p" + std::to_string (i), i % 128, i / 128);
            // Bag indices are 16 bits in SF2, so 65535 is the largest value a zone range can
            // reach.
            w.presetAt (p).bagIndex = (std::uint16_t) (i % 2 == 0 ? 0 : end);
        }
    }
}

TEST_F (TempAppDataTest, HostileFilesEndWithinTheirProcessorTimeBound)
{
    const auto folder = appData.root().getChildFile ("hostile");
    folder.createDirectory();
    // a.wav holds one channel of 100 frames at a constant 0.5; every SFZ case plays it.
    ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("a.wav"), testaudio::makeConstant (1, 100, 0.5f), 44100.0));

    // loads is the expected result of loadSoundFont, and seconds is the processor-time bound
    // before slowdown scales it.
    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File&)> write;
        bool loads;
        double seconds;
    };

    const Case cases[] = {
        { "preset zone ranges far beyond a short bag list", [] (const juce::File& dir)
          {
              W w;
              w.addSample ("s", W::dc (1000, 10));
              // Half of the 10000 presets claim bags up to 65535, although the file holds only a
              // few.
              addPresetsOverZones (w, 10000, 65535);
              return writeSf2 (dir.getChildFile ("presets.sf2"), w);
          }, true, 5.0 },
        { "instrument zone ranges far beyond a short bag list", [] (const juce::File& dir)
          {
              W w;
              w.addSample ("s", W::dc (1000, 10));
              const int wide = w.addInstrument ("wide");
              w.addInstrument ("after");
              // An instrument's range ends where the next one's begins, so wide runs from bag 0 to
              // 65535.
              w.instrumentAt (wide).bagIndex = 0;
              w.instrumentAt (wide + 1).bagIndex = 65535;
              w.addPreset ("p", 0, 0, { W::Zone (20000, W::gen (W::instrument, wide)) });
              return writeSf2 (dir.getChildFile ("instruments.sf2"), w);
          }, true, 5.0 },
        { "every preset over every zone of a long bag list", [] (const juce::File& dir)
          {
              W w;
              w.addSample ("s", W::dc (1000, 10));
              // 65534 zones on one preset in bank 127, clear of the banks 0 to 78 used below. Each
              // even-indexed preset then spans all of them: 5000 * 65534, about 328 million zone
              // visits if each preset walked its range. This case is expected to fail with a
              // message.
              w.addPreset ("zones", 0, 127, std::vector<W::Zone> (65534));
              addPresetsOverZones (w, 10000, 65534);
              return writeSf2 (dir.getChildFile ("zones.sf2"), w);
          }, false, 5.0 },
        { "an 80 KB line", [] (const juce::File& dir)
          {
              // 10000 copies of the 8-character " lovel=1" make a single line of about 80 KB.
              return SfzTextBuilder().region ("sample=a.wav" + juce::String::repeatedString (" lovel=1", 10000))
                         .writeTo (dir.getChildFile ("line80k.sfz"));
          }, true, 5.0 },
        { "a 4 MB line of opcodes", [] (const juce::File& dir)
          {
              // 500000 * 8 characters make a single 4 MB line.
              return SfzTextBuilder().region ("sample=a.wav" + juce::String::repeatedString (" lovel=1", 500000))
                         .writeTo (dir.getChildFile ("line4m.sfz"));
          }, true, 10.0 },
        { "a 4 MB value with spaces and a comment at its end", [] (const juce::File& dir)
          {
              // 700000 copies of the 6-character "ab cd " give a 4.2 MB value, with a comment
              // marker after it on the same line.
              return SfzTextBuilder().region ("sample=a.wav label=" + juce::String::repeatedString ("ab cd ", 700000) + "// end")
                         .writeTo (dir.getChildFile ("value4m.sfz"));
          }, true, 10.0 },
        { "many regions under a long control block", [] (const juce::File& dir)
          {
              SfzTextBuilder sfz;
              sfz.header ("control");
              // 20000 unknown opcodes under one control header come before 20000 regions, each of
              // which plays a.wav.
              for (int i = 0; i < 20000; ++i)
                  sfz.opcode ("unknown" + juce::String (i), "1");
              sfz.line (juce::String::repeatedString ("<region> sample=a.wav\n", 20000));
              return sfz.writeTo (dir.getChildFile ("regions.sfz"));
          }, true, 10.0 },
        { "includes nested beyond the limit", [] (const juce::File& dir)
          {
              // Each deepN.sfz includes deepN+1.sfz, so loading deep.sfz nests maxSfzIncludeDepth
              // + 10 levels; this case is expected to fail.
              for (int i = 1; i <= maxSfzIncludeDepth + 10; ++i)
                  SfzTextBuilder().include ("deep" + juce::String (i + 1) + ".sfz")
                      .writeTo (dir.getChildFile ("deep" + juce::String (i) + ".sfz"));
              return SfzTextBuilder().region ("sample=a.wav").include ("deep1.sfz")
                         .writeTo (dir.getChildFile ("deep.sfz"));
          }, false, 5.0 },
        { "huge numbers", [] (const juce::File& dir)
          {
              // The values overflow double or integer ranges in both directions, and two are 5000
              // digits long; the file is still expected to load.
              return SfzTextBuilder().region ("sample=a.wav volume=1e9999999999 tune=-1e9999999999 pan=1e400 "
                                              "ampeg_release=1e99999999999999999999 ampeg_attack=1e-9999999999 "
                                              "lokey=99999999999999999999 offset=-99999999999999999999 "
                                              "pitch_keytrack=" + juce::String::repeatedString ("9", 5000) + " amp_veltrack=0." + juce::String::repeatedString ("0", 5000) + "1")
                         .writeTo (dir.getChildFile ("numbers.sfz"));
          }, true, 5.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.write (folder);
        // A fresh engine for each case, so no state from a case before can speed up or slow down
        // this one.
        SoundFontEngine engine;
        engine.prepare (44100.0, 512);
        juce::String error;

        // Only the load is timed; writing the file happens before the first reading.
        const auto started = testsupport::processCpuSeconds();
        const bool loaded = engine.loadSoundFont (file, 16, nullptr, error);
        const auto seconds = testsupport::processCpuSeconds() - started;

        EXPECT_EQ (loaded, c.loads) << error;
        // Ties the result to the message: a load that succeeds leaves error empty, and one that
        // fails sets it.
        EXPECT_EQ (loaded, error.isEmpty()) << error;
        EXPECT_LT (seconds, c.seconds * slowdown);
    }
}

// Opening a FIFO or a device blocks or reads for ever, and reading a folder fails: none
// may be taken for an instrument, an included file or a sample. Each is refused before
// anything opens it: as a missing file, or, for a sample, as no regular file.
TEST_F (TempAppDataTest, FifosDevicesAndFoldersAreRefused)
{
    const auto folder = appData.root().getChildFile ("special");
    folder.createDirectory();
    // Folders named like instrument and sample files are checked on every platform; FIFOs and
    // devices are added where POSIX provides them.
    std::vector<juce::String> names { "folder.sf2", "folder.sfz", "folder.wav" };
    for (const auto& name : names)
        folder.getChildFile (name).createDirectory();

   #if ! JUCE_WINDOWS
    for (const juce::String name : { "fifo.sf2", "fifo.sfz", "fifo.wav" })
    {
        // mkfifo returns 0 on success; mode 0600 lets only this user read and write the FIFO.
        ASSERT_EQ (mkfifo (folder.getChildFile (name).getFullPathName().toRawUTF8(), 0600), 0) << name;
        names.push_back (name);
    }

    for (const juce::String name : { "device.sf2", "device.sfz", "device.wav" })
    {
        // Links to /dev/zero, a device whose reads never reach an end of file.
        ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile (name), true)) << name;
        names.push_back (name);
    }
   #endif

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        juce::String error;

        // Names other than .wav are passed to every instrument entry point, and each must give the
        // same missing-file message.
        if (! file.hasFileExtension (".wav"))
        {
            SoundFontEngine engine;
            engine.prepare (44100.0, 512);
            std::vector<PresetInfo> presets;
            std::vector<juce::String> required;
            EXPECT_FALSE (engine.loadSoundFont (file, 16, nullptr, error));
            EXPECT_EQ (error, "The selected instrument file does not exist.");
            EXPECT_FALSE (SoundFontEngine::scanSoundFontPresets (file, presets, error));
            EXPECT_EQ (error, "The selected instrument file does not exist.");
            EXPECT_FALSE (SoundFontEngine::collectRequiredFiles (file, required, error));
            EXPECT_EQ (error, "The selected instrument file does not exist.");
            EXPECT_FALSE (scanSf2PresetHeaders (file, presets));
            EXPECT_EQ (Sf2Synth::loadFromFile (file.getFullPathName().toRawUTF8()), nullptr);

            // including.sfz is rewritten for each name, and the error names both the included file
            // and the file that includes it.
            const auto including = SfzTextBuilder().include (name).writeTo (folder.getChildFile ("including.sfz"));
            SfzParseResult parsed;
            EXPECT_FALSE (parseSfzFile (including, parsed, error));
            EXPECT_EQ (error, "The file " + name + " included by including.sfz could not be found.");
            continue;
        }

        // A .wav name is tried two ways: first referenced by an SFZ region, then loaded directly.
        const auto playing = SfzTextBuilder().region ("sample=" + name).writeTo (folder.getChildFile ("playing.sfz"));
        SfzParseResult parsed;
        EXPECT_FALSE (parseSfzFile (playing, parsed, error));
        EXPECT_EQ (error, "The sample referenced by playing.sfz is not a regular file: " + file.getFullPathName());

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        SampleData sample;
        EXPECT_FALSE (loadAudioSample (formats, file, sample, error));
        // The direct loader names the file without its path, unlike the parser's message above,
        // which gives the full path.
        EXPECT_EQ (error, "The sample format is unsupported: " + name);
    }
}
