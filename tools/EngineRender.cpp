// tavrin_engine_render <instrument.sf2|.sfz> <bank> <program> <song.mid> <sampleRate>
//                      <blockSize> <out.wav> [options]
//   --polyphony <n>                          voice limit (default 64)
//   --filter <type>,<cutoffHz>,<resonance>,<envelopeOctaves>
//                                            the user's filter (type 0-4 as the parameter)
//   --amp <a>,<d>,<s>,<r>                    the user's amplitude envelope (seconds, level)
//   --filter-envelope <a>,<d>,<s>,<r>        the filter envelope
//   --tail <seconds>                         rendered after the last event (default 2, at most 3600)
//
// Every value must be finite and within the range of the plug-in parameter it stands for;
// the song with its tail may last at most 2^28 frames (93 minutes at 48 kHz).
//
// Loads the instrument into a SoundFontEngine, selects bank and program, plays every
// track of the MIDI file (tempo map applied) block by block, adds the tail, and writes a
// 32-bit float stereo WAV (no clipping). Prints the load time and the render time.

#include "common/Platform.h"
#include "engine/SoundFontEngine.h"
#include "RenderLevels.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace
{
    struct TimedEvent
    {
        double seconds;
        juce::MidiMessage message;
    };

    // Opens the file, reads it as a Standard MIDI File and turns tick timestamps into seconds. It
    // appends the channel events of every track to events, then sorts them by time. On failure it
    // sets error to a message naming the file and returns false.
    bool readMidiFile (const juce::File& file, std::vector<TimedEvent>& events, juce::String& error)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
        {
            error = "cannot open " + file.getFullPathName();
            return false;
        }

        juce::MidiFile midi;

        if (! midi.readFrom (in))
        {
            error = "not a Standard MIDI File: " + file.getFullPathName();
            return false;
        }

        // The conversion reads the file's tempo events, so it must run before any timestamp is
        // read; those meta events are then dropped below.
        midi.convertTimestampTicksToSeconds();

        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            const auto* track = midi.getTrack (t);

            for (int i = 0; i < track->getNumEvents(); ++i)
            {
                const auto& m = track->getEventPointer (i)->message;

                // Meta and SysEx messages are skipped, so the engine is only handed the remaining
                // (channel) messages.
                if (! m.isMetaEvent() && ! m.isSysEx())
                    events.push_back ({ m.getTimeStamp(), m });
            }
        }

        // A stable sort keeps equal times in the order they were appended: file order within a
        // track, and lower track numbers first across tracks.
        std::stable_sort (events.begin(), events.end(),
                          [] (const TimedEvent& a, const TimedEvent& b) { return a.seconds < b.seconds; });
        return true;
    }

    // Prints the message with the tool's prefix and returns 1, the exit status for a failed run; a
    // usage error returns 2 instead.
    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "tavrin_engine_render: %s\n", message.toRawUTF8());
        return 1;
    }

    // Defaults: filter type 4 with cutoff 20000 Hz and no envelope amount. Both envelopes have
    // zero times and a sustain level of 1.
    struct Options
    {
        int polyphony = 64;
        int filterType = 4;
        float cutoffHz = 20000.0f, resonance = 0.707f, envelopeAmount = 0.0f;
        float amp[4] { 0.0f, 0.0f, 1.0f, 0.0f };
        float filterEnvelope[4] { 0.0f, 0.0f, 1.0f, 0.0f };
        double tailSeconds = 2.0;
    };

    // The rendered song is held in memory whole: 2 GB at most.
    constexpr juce::int64 maxRenderFrames = juce::int64 (1) << 28;
    constexpr double maxTailSeconds = 3600.0;

    struct Range
    {
        float low, high;
        // std::isfinite rejects NaN and infinities before the comparisons; both bounds are
        // inclusive.
        bool holds (float v) const { return std::isfinite (v) && v >= low && v <= high; }
    };

    // The plug-in's parameter ranges: times in seconds, sustain as a level.
    constexpr Range envelopeRanges[4] { { 0.0f, 10.0f }, { 0.0f, 10.0f }, { 0.0f, 1.0f }, { 0.0f, 10.0f } };
    // The order matches the fields of --filter: type, cutoff in Hz, resonance, envelope octaves.
    constexpr Range filterRanges[4] { { 0.0f, 4.0f }, { 20.0f, 20000.0f }, { 0.5f, 10.0f }, { -8.0f, 8.0f } };

    // Needs exactly four comma-separated parts, each within its range. Values are written as they
    // are read, so a failure can leave the first entries changed; parseOptions then rejects the
    // whole command line.
    bool readNumbers (const juce::String& text, float* values, const Range (&ranges)[4])
    {
        const auto parts = juce::StringArray::fromTokens (text, ",", "");

        if (parts.size() != 4)
            return false;

        for (int i = 0; i < 4; ++i)
        {
            values[i] = parts[i].getFloatValue();
            if (! ranges[i].holds (values[i]))
                return false;
        }

        return true;
    }

    // Reads name/value pairs after the seven positional arguments (index 0 is the program). A
    // later repeat of a name overrides an earlier one. An unknown name, a missing value or a
    // rejected list makes it return false.
    bool parseOptions (const juce::StringArray& args, Options& options)
    {
        for (int i = 8; i < args.size(); i += 2)
        {
            const auto& name = args[i];
            // The filter list is parsed into this scratch array, so the options change only once
            // all four values are accepted.
            float filter[4] {};

            if (i + 1 >= args.size())
                return false;

            const auto& value = args[i + 1];

            if (name == "--polyphony")
                options.polyphony = value.getIntValue();
            else if (name == "--tail")
                options.tailSeconds = value.getDoubleValue();
            else if (name == "--amp" && readNumbers (value, options.amp, envelopeRanges))
                continue;
            else if (name == "--filter-envelope" && readNumbers (value, options.filterEnvelope, envelopeRanges))
                continue;
            else if (name == "--filter" && readNumbers (value, filter, filterRanges))
            {
                // The type arrives as a float already checked to lie in 0-4 and is rounded, so 2.6
                // becomes type 3.
                options.filterType = juce::roundToInt (filter[0]);
                options.cutoffHz = filter[1];
                options.resonance = filter[2];
                options.envelopeAmount = filter[3];
            }
            else
                return false;
        }

        // Polyphony and tail are checked only here, after every pair is read. Text that is not a
        // number reads as 0 polyphony and fails, and a NaN tail fails both comparisons.
        return options.polyphony >= 1 && options.tailSeconds >= 0.0 && options.tailSeconds <= maxTailSeconds;
    }
}

int main (int argc, char** argv)
{
    Options options;
    const auto args = platform::commandLineArguments (argc, argv);

    // At least eight arguments are required: the program name and the seven positionals.
    if (args.size() < 8 || ! parseOptions (args, options))
    {
        std::fprintf (stderr, "usage: %s <instrument> <bank> <program> <song.mid> <sampleRate> <blockSize> <out.wav>"
                              " [--polyphony n] [--filter type,cutoff,resonance,octaves] [--amp a,d,s,r]"
                              " [--filter-envelope a,d,s,r] [--tail seconds]\n",
                      argv[0]);
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative paths are resolved against the current working directory.
    const juce::File instrument = cwd.getChildFile (args[1]);
    const int bank = args[2].getIntValue();
    const int program = args[3].getIntValue();
    const juce::File song = cwd.getChildFile (args[4]);
    const double sampleRate = args[5].getDoubleValue();
    const int blockSize = args[6].getIntValue();
    const juce::File output = cwd.getChildFile (args[7]);

    // Written as a negated range test so that a NaN rate is rejected too.
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        return fail ("the sample rate must lie between 8000 and 384000");

    if (blockSize < 1 || blockSize > 65536)
        return fail ("the block size must lie between 1 and 65536");

    std::vector<TimedEvent> events;
    juce::String error;

    if (! readMidiFile (song, events, error))
        return fail (error);

    SoundFontEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.setMasterVolume (1.0f);
    engine.setFilterAndEnvelopes (options.cutoffHz, options.resonance, options.envelopeAmount, options.amp,
                                  options.filterEnvelope, options.filterType);

    // The filter and envelopes are set before this point, so the load time covers only loading the
    // instrument and selecting the preset.
    const double loadStart = juce::Time::getMillisecondCounterHiRes();

    if (! engine.loadSoundFont (instrument, options.polyphony, nullptr, error))
        return fail (error);

    // A missing preset is only a warning; the render goes on.
    if (! engine.selectPreset (bank, program))
        std::fprintf (stderr, "tavrin_engine_render: bank %d program %d not found; playing the first preset\n",
                      bank, program);

    const double loadMs = juce::Time::getMillisecondCounterHiRes() - loadStart;

    // An empty song renders just the tail.
    const double lastEvent = events.empty() ? 0.0 : events.back().seconds;
    const double totalSeconds = lastEvent + options.tailSeconds;

    // At 48000 Hz the limit is 268435456 / 48000 ≈ 5592 s, about 93 minutes. Staying under 2^28
    // also keeps the frame count within the int passed to setSize.
    if (! (totalSeconds * sampleRate <= (double) maxRenderFrames))
        return fail ("the song with its tail lasts " + juce::String (totalSeconds, 1) + " s; at most "
                     + juce::String ((double) maxRenderFrames / sampleRate, 1) + " s can be rendered at this rate");

    // The frame count is truncated: 2.5 s at 44100 Hz gives 110250 frames.
    const auto totalSamples = static_cast<juce::int64> (totalSeconds * sampleRate);
    juce::AudioBuffer<float> rendered;

    try
    {
        // Two channels of 2^28 floats come to 2 GB; an allocation failure becomes an error message
        // instead of a crash.
        rendered.setSize (2, (int) totalSamples);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory for " + juce::String (totalSeconds, 1) + " s of audio");
    }

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::size_t next = 0;

    const double renderStart = juce::Time::getMillisecondCounterHiRes();

    // The last block may be short. For example, 1000 frames in blocks of 256 render as 256, 256,
    // 256 and 232.
    for (juce::int64 done = 0; done < totalSamples; done += blockSize)
    {
        const int n = (int) juce::jmin<juce::int64> (blockSize, totalSamples - done);
        // Only the last block shrinks, and avoidReallocating keeps its storage.
        block.setSize (2, n, false, false, true);
        midi.clear();

        // The events are sorted, so next only moves forward. An event at or past this block's end
        // stays for a later block.
        while (next < events.size())
        {
            // An event's frame is its time times the rate, truncated, minus the block start. At
            // 48000 Hz, 1.0001 s is frame 48004, which lands at offset 132 in the block starting
            // at 47872.
            const auto position = static_cast<juce::int64> (events[next].seconds * sampleRate) - done;

            if (position >= n)
                break;

            // A negative offset is clamped to the block's first sample.
            midi.addEvent (events[next].message, (int) juce::jmax<juce::int64> (0, position));
            ++next;
        }

        engine.renderBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            rendered.copyFrom (c, (int) done, block, c, 0, n);
    }

    const double renderMs = juce::Time::getMillisecondCounterHiRes() - renderStart;

    // JUCE opens an existing file positioned at its end, so the old file is deleted first to
    // replace it.
    output.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (output.createOutputStream());

    if (stream == nullptr)
        return fail ("cannot write " + output.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

    if (writer == nullptr)
        return fail ("cannot make a WAV writer");

    stream.release();   // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (rendered, 0, rendered.getNumSamples()))
        return fail ("writing " + output.getFullPathName() + " failed");

    // Destroying the writer flushes it and completes the WAV header before the report is printed.
    writer.reset();

    const double audioSeconds = (double) totalSamples / sampleRate;
    std::printf ("load: %.1f ms\n", loadMs);
    // The real-time factor is seconds of audio per second of rendering; a render time of zero
    // prints 0.
    std::printf ("render: %.1f ms for %.2f s of audio (%.1fx real time)\n", renderMs, audioSeconds,
                 renderMs > 0.0 ? audioSeconds * 1000.0 / renderMs : 0.0);
    const auto levels = RenderLevels::of (rendered);
    std::printf ("peak: %.3f\n", (double) levels.peak);
    std::printf ("non-finite samples: %lld\n", (long long) levels.nonFinite);

    // The WAV is already written at this point, but non-finite samples still make the run fail
    // with exit status 1.
    if (levels.nonFinite > 0)
        return fail ("the render holds non-finite samples");
    return 0;
}
