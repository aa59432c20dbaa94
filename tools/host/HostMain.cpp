// tavrin-host: a command-line VST3 host for testing the built Tavrin.vst3. It loads the
// module through the framework's VST3 hosting, prints what a host sees, sets the
// plug-in's state, plays a Standard MIDI File through it and writes a WAV file.

#include "EditorWindow.h"
#include "HostedPlugin.h"
#include "XErrorHandler.h"
#include "../RenderLevels.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <map>
#include <vector>

namespace
{
    // std::endl flushes every line, so each result is on stdout as soon as it is printed.
    void print (const juce::String& line)
    {
        std::cout << line.toStdString() << std::endl;
    }

    // Exit code 2 marks a bad command line, apart from 1, which run returns when a step fails.
    int usage()
    {
        std::cerr <<
            "usage: tavrin-host --plugin <Tavrin.vst3> [options]\n"
            "  --info                    print identity, buses, parameters and layout support\n"
            "  --all-parameters          like --info, listing every MIDI controller parameter too\n"
            "  --load-state <file>       state saved by --save-state, handed to the plug-in first\n"
            "  --save-state <file>       the plug-in's state, as a host saves it with a project\n"
            "  --instrument <file>       instrument path put into the plug-in's state (.sf2 or .sfz)\n"
            "  --bank <n> --program <n>  patch selected after the instrument loads (default 0 0)\n"
            "  --param <id>=<value>      parameter value (real units) put into the state; repeatable\n"
            "  --automate <name>=<text>  parameter set through the host's automation path; repeatable\n"
            "  --midi <file.mid>         Standard MIDI File to play\n"
            "  --out <file.wav>          WAV file to write (24-bit)\n"
            "  --float                   write the WAV file as 32-bit float (every bit of the render)\n"
            "  --instances <n>           load n instances with the same instrument, one after another,\n"
            "                            as a host restores one per track; the first renders\n"
            "  --rate <hz> --block <n>   sample rate and block size (default 48000 512)\n"
            "  --channels <1|2>          output layout (default 2)\n"
            "  --tail <seconds>          rendered after the last MIDI event (default 2)\n"
            "  --bypass-first-half       bypass the plug-in for the first half of the render\n"
            "  --make-demo-midi <file>   write a short demo MIDI file and exit\n"
            "  --open-editor             open the plug-in's editor in a window, print its size, close it\n";
        return 2;
    }

    // A short phrase on channel 1 with a bass line on channel 2 and a few drum hits.
    bool writeDemoMidi (const juce::File& file)
    {
        // With the tempo of 500000 microseconds per quarter set below (120 beats per minute), 480
        // ticks make one quarter note half a second.
        constexpr int ticksPerQuarter = 480;
        juce::MidiMessageSequence melody, bass, drums;

        melody.addEvent (juce::MidiMessage::programChange (1, 0), 0);
        bass.addEvent (juce::MidiMessage::programChange (2, 32), 0);

        const int melodyNotes[] = { 60, 64, 67, 72, 71, 67, 64, 62, 60, 64, 67, 65, 64, 62, 60, 60 };
        for (int i = 0; i < 16; ++i)
        {
            // Eighth notes: i = 3 starts at 720 ticks and ends 230 ticks later, 10 ticks before
            // the next note, so consecutive notes never overlap.
            const double start = i * ticksPerQuarter / 2.0;
            melody.addEvent (juce::MidiMessage::noteOn (1, melodyNotes[i], (juce::uint8) 80), start);
            melody.addEvent (juce::MidiMessage::noteOff (1, melodyNotes[i]), start + ticksPerQuarter / 2.0 - 10);
        }

        const int bassNotes[] = { 36, 43, 41, 36 };
        for (int i = 0; i < 4; ++i)
        {
            // Half notes of 960 ticks each, released 20 ticks early: the four notes span ticks 0
            // to 3820.
            const double start = i * ticksPerQuarter * 2.0;
            bass.addEvent (juce::MidiMessage::noteOn (2, bassNotes[i], (juce::uint8) 80), start);
            bass.addEvent (juce::MidiMessage::noteOff (2, bassNotes[i]), start + ticksPerQuarter * 2.0 - 20);
        }

        for (int i = 0; i < 8; ++i)
        {
            // One hit per quarter on channel 10, alternating notes 36 and 38, with note 42 on
            // every beat. All of them are released 100 ticks later.
            const double start = i * ticksPerQuarter;
            const int note = (i % 2 == 0) ? 36 : 38;
            drums.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 85), start);
            drums.addEvent (juce::MidiMessage::noteOn (10, 42, (juce::uint8) 55), start);
            drums.addEvent (juce::MidiMessage::noteOff (10, note), start + 100);
            drums.addEvent (juce::MidiMessage::noteOff (10, 42), start + 100);
        }

        // Tempo sits on its own track at tick 0, written first below, so it applies from the start
        // of every other track.
        juce::MidiMessageSequence tempo;
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);

        // Links each note-on to its note-off within each sequence; the tempo track has no notes
        // and is skipped.
        for (auto* sequence : { &melody, &bass, &drums })
            sequence->updateMatchedPairs();

        juce::MidiFile midiFile;
        midiFile.setTicksPerQuarterNote (ticksPerQuarter);
        midiFile.addTrack (tempo);
        midiFile.addTrack (melody);
        midiFile.addTrack (bass);
        midiFile.addTrack (drums);

        // FileOutputStream appends to an existing file, so an old file is removed first to make
        // the write replace it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // Format 1: several tracks played together.
        return out.openedOk() && midiFile.writeTo (out, 1);
    }

    bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& events)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midiFile;
        if (! in.openedOk() || ! midiFile.readFrom (in))
            return false;

        // Converts ticks to seconds while the tempo meta events are still present; they are
        // dropped just below, after they have done their work.
        midiFile.convertTimestampTicksToSeconds();
        // Every track is merged into one sequence, without meta events, and then sorted so events
        // from different tracks come in time order.
        for (int track = 0; track < midiFile.getNumTracks(); ++track)
            for (const auto* holder : *midiFile.getTrack (track))
                if (! holder->message.isMetaEvent())
                    events.addEvent (holder->message);

        events.sort();
        return true;
    }

    // The plug-in loads instruments on a worker thread and writes every step to its
    // diagnostic log; the end of the restore is the signal that the instrument is in place.
    juce::File pluginLogFile()
    {
        // An XDG_CONFIG_HOME that is empty or relative is ignored, and ~/.config is used instead.
        const auto config = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        const auto base = juce::File::isAbsolutePath (config) ? juce::File (config)
                                                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
        return base.getChildFile ("Oskelund").getChildFile ("debug.log");
    }

    juce::String readLogFrom (const juce::File& log, juce::int64 offset)
    {
        juce::FileInputStream in (log);
        // Callers pass the log size taken before an action, so only text appended since then is
        // read. A missing log, or one with no new bytes, gives an empty string.
        if (! in.openedOk() || in.getTotalLength() <= offset)
            return {};
        in.setPosition (offset);
        return in.readString();
    }

    /** Waits for the end of the restore of path (any restore when path is empty) among the
        log lines written after offset. Naming the path keeps a restore that ended before
        (a loaded state's own instrument) from passing for the one asked for. */
    bool waitForRestore (const juce::File& log, juce::int64 offset, const juce::String& path, double timeoutSeconds)
    {
        // For path /a/x.sf2 the line sought is "END restoreSoundFontInBackground path=/a/x.sf2 (".
        // The trailing " (" keeps a path such as /a/x.sf2.bak from matching. With an empty path,
        // any restore end matches.
        const auto endLine = "END restoreSoundFontInBackground path=" + path + (path.isEmpty() ? "" : " (");
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
        // Polls every 10 ms and rereads everything after offset each time, until the deadline
        // passes.
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            if (readLogFrom (log, offset).contains (endLine))
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    void printStatusLines (const juce::File& log, juce::int64 offset)
    {
        for (const auto& line : juce::StringArray::fromLines (readLogFrom (log, offset)))
        {
            // The marker "] status: " is 10 characters long, so substring (index + 10) keeps only
            // the text after it.
            const int index = line.indexOf ("] status: ");
            if (index >= 0)
                print ("Status: " + line.substring (index + 10));
        }
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
    {
        // Removed first for the same reason as the MIDI file: the stream would otherwise append to
        // old contents.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
        if (! static_cast<juce::FileOutputStream*> (stream.get())->openedOk())
            return false;

        juce::WavAudioFormat wav;
        // The writer takes ownership of the stream only when it is created. On failure the
        // unique_ptr still deletes the stream, and on success it is released just below.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();   // the writer owns the stream now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // A default-constructed juce::File means the option was not given; run tests each path against
    // juce::File().
    struct Options
    {
        juce::File plugin, instrument, midi, out, demoMidi, loadState, saveState;
        int bank = 0, program = 0, channels = 2, blockSize = 512, instances = 1, outBits = 24;
        double sampleRate = 48000.0, tailSeconds = 2.0;
        bool info = false, allParameters = false, bypassFirstHalf = false, openEditor = false;
        // Keyed by parameter id, so a repeated --param keeps only its last value.
        std::map<juce::String, float> stateParameters;
        // Keeps command-line order and duplicates; run applies them one by one in that order.
        std::vector<std::pair<juce::String, juce::String>> automation;
    };

    bool parseOptions (const juce::StringArray& args, Options& options)
    {
        // Relative paths are resolved against the working directory at start-up.
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Consumes the following argument by advancing i. When the option is the last argument
            // it yields an empty string, which reads as 0 for numeric options.
            const auto next = [&]() -> juce::String { return i + 1 < args.size() ? args[++i] : juce::String(); };

            if (arg == "--info")                    options.info = true;
            else if (arg == "--all-parameters")     options.info = options.allParameters = true;
            else if (arg == "--bypass-first-half")  options.bypassFirstHalf = true;
            else if (arg == "--open-editor")        options.openEditor = true;
            else if (arg == "--float")              options.outBits = 32;
            else if (arg == "--instances")          options.instances = juce::jmax (1, next().getIntValue());
            else if (arg == "--plugin")             options.plugin = cwd.getChildFile (next());
            else if (arg == "--instrument")         options.instrument = cwd.getChildFile (next());
            else if (arg == "--load-state")         options.loadState = cwd.getChildFile (next());
            else if (arg == "--save-state")         options.saveState = cwd.getChildFile (next());
            else if (arg == "--midi")               options.midi = cwd.getChildFile (next());
            else if (arg == "--out")                options.out = cwd.getChildFile (next());
            else if (arg == "--make-demo-midi")     options.demoMidi = cwd.getChildFile (next());
            else if (arg == "--bank")               options.bank = next().getIntValue();
            else if (arg == "--program")            options.program = next().getIntValue();
            else if (arg == "--channels")           options.channels = next().getIntValue();
            else if (arg == "--block")              options.blockSize = juce::jmax (1, next().getIntValue());
            else if (arg == "--rate")               options.sampleRate = next().getDoubleValue();
            else if (arg == "--tail")               options.tailSeconds = next().getDoubleValue();
            else if (arg == "--param" || arg == "--automate")
            {
                const auto pair = next();
                // A pair without '=' fails the whole parse, so main prints the usage text. For
                // "a=b=c" the name is "a" and the value is "b=c".
                if (! pair.containsChar ('='))
                    return false;
                const auto name = pair.upToFirstOccurrenceOf ("=", false, false);
                const auto value = pair.fromFirstOccurrenceOf ("=", false, false);
                if (arg == "--param")
                    options.stateParameters[name] = value.getFloatValue();
                else
                    options.automation.emplace_back (name, value);
            }
            else
            {
                std::cerr << "unknown option: " << arg << "\n";
                return false;
            }
        }
        return true;
    }

    int run (const Options& options)
    {
        // Writing the demo file ends the run; no plug-in is loaded for it.
        if (options.demoMidi != juce::File())
        {
            if (! writeDemoMidi (options.demoMidi))
            {
                std::cerr << "could not write " << options.demoMidi.getFullPathName() << "\n";
                return 1;
            }
            print ("Wrote " + options.demoMidi.getFullPathName());
            return 0;
        }

        // Every path past this point needs the plug-in, so a missing --plugin is a usage error
        // with exit code 2.
        if (options.plugin == juce::File())
            return usage();

        const auto loadStart = juce::Time::getMillisecondCounterHiRes();
        juce::String error;
        auto hosted = HostedPlugin::load (options.plugin, options.sampleRate, options.blockSize, error);
        if (hosted == nullptr)
        {
            std::cerr << "could not load the plug-in: " << error << "\n";
            return 1;
        }
        print ("Module load time: " + juce::String (juce::Time::getMillisecondCounterHiRes() - loadStart, 1) + " ms");

        if (options.info)
        {
            hosted->printIdentity();
            hosted->printBuses();
            hosted->printLayoutSupport();
            hosted->printParameters (options.allParameters);
        }

        const auto log = pluginLogFile();
        // Log size before any state is handed over. Later status printing reads everything written
        // from here on; a missing log gives 0.
        const auto logOffset = log.getSize();

        if (options.loadState != juce::File())
        {
            juce::MemoryBlock state;
            if (! options.loadState.loadFileAsData (state))
            {
                std::cerr << "could not read " << options.loadState.getFullPathName() << "\n";
                return 1;
            }

            hosted->instance().setStateInformation (state.getData(), static_cast<int> (state.getSize()));

            // A state naming an instrument loads it on the plug-in's restore thread; the
            // request is logged before setStateInformation returns.
            const auto restoreLog = readLogFrom (log, logOffset);
            // The instrument restore is awaited only when the logged request names a path.
            // "startBackgroundRestore path= bank=0" has an empty path, so no instrument is loading
            // and nothing is awaited.
            if (restoreLog.contains ("startBackgroundRestore path=")
                && ! restoreLog.contains ("startBackgroundRestore path= bank=")
                && ! waitForRestore (log, logOffset, {}, 120.0))
            {
                std::cerr << "the restored instrument did not finish loading\n";
                printStatusLines (log, logOffset);
                return 1;
            }
        }

        // Either option needs a new state. An empty instrument path goes through when only --param
        // values were given.
        if (options.instrument != juce::File() || ! options.stateParameters.empty())
        {
            // Only what this state's own restore writes counts from here on.
            const auto instrumentLogOffset = log.getSize();
            const auto stateStart = juce::Time::getMillisecondCounterHiRes();
            if (! hosted->setPluginState (options.instrument != juce::File() ? options.instrument.getFullPathName() : juce::String(),
                                          options.bank, options.program, options.stateParameters, error))
            {
                std::cerr << error << "\n";
                return 1;
            }

            if (options.instrument != juce::File())
            {
                // The wait names the requested path, so the restore of a --load-state instrument
                // that ended earlier cannot satisfy it.
                if (! waitForRestore (log, instrumentLogOffset, options.instrument.getFullPathName(), 120.0))
                {
                    std::cerr << "the instrument did not finish loading\n";
                    // Prints the status lines from the start of the run, so earlier restores show
                    // up too.
                    printStatusLines (log, logOffset);
                    return 1;
                }
                print ("Instrument load time: " + juce::String (juce::Time::getMillisecondCounterHiRes() - stateStart, 1) + " ms");
            }
        }

        // The other instances stay loaded until the end, so the process holds all of them.
        std::vector<std::unique_ptr<HostedPlugin>> others;
        if (options.instances > 1)
        {
            if (options.instrument == juce::File())
            {
                std::cerr << "--instances needs --instrument\n";
                return 1;
            }

            // Instances load strictly one after another: each restore finishes and each instance
            // is prepared before the next one is loaded.
            const auto othersStart = juce::Time::getMillisecondCounterHiRes();
            for (int i = 1; i < options.instances; ++i)
            {
                auto other = HostedPlugin::load (options.plugin, options.sampleRate, options.blockSize, error);
                // Taken after loading but before the state is set, so the wait below sees this
                // instance's restore and nothing logged earlier.
                const auto otherLogOffset = log.getSize();
                if (other == nullptr
                    || ! other->setPluginState (options.instrument.getFullPathName(), options.bank, options.program,
                                                options.stateParameters, error)
                    || ! waitForRestore (log, otherLogOffset, options.instrument.getFullPathName(), 120.0)
                    || ! other->prepare (options.channels))
                {
                    std::cerr << "instance " << (i + 1) << " did not load: " << error << "\n";
                    return 1;
                }
                others.push_back (std::move (other));
            }
            print ("Instances: " + juce::String (options.instances) + ", load time of the others: "
                   + juce::String (juce::Time::getMillisecondCounterHiRes() - othersStart, 1) + " ms");
        }

        // Applied after every state change and before saving, so a saved state includes these
        // values. The first unknown name stops the run.
        for (const auto& [name, value] : options.automation)
        {
            if (! hosted->setParameterFromText (name, value))
            {
                std::cerr << "no parameter named " << name << "\n";
                return 1;
            }
        }

        // A plug-in that returns no state data counts as a failed save.
        if (options.saveState != juce::File())
        {
            juce::MemoryBlock state;
            hosted->instance().getStateInformation (state);
            if (state.isEmpty() || ! options.saveState.replaceWithData (state.getData(), state.getSize()))
            {
                std::cerr << "could not write " << options.saveState.getFullPathName() << "\n";
                return 1;
            }
            print ("Saved state: " + juce::String (static_cast<juce::int64> (state.getSize())) + " bytes");
        }

        // The editor is opened for 500 ms, before prepare, on the message thread that main's
        // initialiser provides.
        if (options.openEditor && ! openAndCloseEditor (hosted->instance(), 500, error))
        {
            std::cerr << "could not open the editor: " << error << "\n";
            return 1;
        }

        if (! hosted->prepare (options.channels))
        {
            std::cerr << "the plug-in refused " << options.channels << " output channels\n";
            return 1;
        }

        // Prints every status line logged since the first offset, covering the loaded state, the
        // instrument and all instances.
        printStatusLines (log, logOffset);

        juce::MidiMessageSequence events;
        // Without --midi the sequence stays empty, so --out alone renders no events.
        if (options.midi != juce::File() && ! readMidiFile (options.midi, events))
        {
            std::cerr << "could not read " << options.midi.getFullPathName() << "\n";
            return 1;
        }

        // Nothing is rendered unless there is MIDI to play or a file to write.
        if (options.midi != juce::File() || options.out != juce::File())
        {
            const auto renderStart = juce::Time::getMillisecondCounterHiRes();
            const auto audio = hosted->render (events, options.tailSeconds, options.bypassFirstHalf);
            const auto renderMs = juce::Time::getMillisecondCounterHiRes() - renderStart;
            // For example, 96000 samples at 48000 Hz gives 2.000 s.
            const double seconds = audio.getNumSamples() / options.sampleRate;

            print ("Rendered: " + juce::String (seconds, 3) + " s, " + juce::String (audio.getNumChannels()) + " channels, "
                   + juce::String (audio.getNumSamples()) + " samples");
            // Real-time factor: 2 s rendered in 50 ms prints 40.0x. The 0.001 ms floor keeps a
            // zero render time from dividing by zero.
            print ("Render time: " + juce::String (renderMs, 1) + " ms (" + juce::String (seconds * 1000.0 / juce::jmax (0.001, renderMs), 1)
                   + "x real time)");
            print ("Blocks: " + juce::String (hosted->blocksInLastRender()) + ", "
                   + juce::String (renderMs * 1000.0 / juce::jmax (1, hosted->blocksInLastRender()), 2) + " us per block");
            const auto levels = RenderLevels::of (audio);
            print ("Peak: " + juce::String (levels.peak, 6));
            print ("RMS: " + juce::String (levels.rms, 6));
            print ("Non-finite samples: " + juce::String (levels.nonFinite));

            if (options.bypassFirstHalf)
            {
                // With an odd sample count the second range, which starts at half, gets the extra
                // sample.
                const int half = audio.getNumSamples() / 2;
                print ("Peak first half: " + juce::String (RenderLevels::of (audio, 0, half).peak, 6));
                print ("Peak second half: " + juce::String (RenderLevels::of (audio, half).peak, 6));
            }

            if (options.out != juce::File())
            {
                // The WAV file is written before the non-finite check, so it exists even when that
                // check makes the run fail.
                if (! writeWav (options.out, audio, options.sampleRate, options.outBits))
                {
                    std::cerr << "could not write " << options.out.getFullPathName() << "\n";
                    return 1;
                }
                print ("Wrote " + options.out.getFullPathName());
            }

            // Non-finite output fails the run with exit code 1, once the levels have been printed
            // and the file written.
            if (levels.nonFinite > 0)
            {
                std::cerr << "the render holds non-finite samples\n";
                hosted->instance().releaseResources();
                return 1;
            }
        }

        hosted->instance().releaseResources();
        return 0;
    }
}

int main (int argc, char* argv[])
{
    ignoreXErrors();   // a console application gets no X error handler from the framework
    // Provides the message manager that hosting and the editor window use; it lives until main
    // returns, so all of run executes inside it.
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    // argv[0], the program name, is skipped; each argument is read as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    // A parse failure exits with the usage text and code 2.
    if (! parseOptions (args, options))
        return usage();

    return run (options);
}
