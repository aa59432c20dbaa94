// tavrin_bench_midi <dense|song|phrase> <out.mid>
//
// Writes the Standard MIDI Files of the peer comparison (bench/peer_compare.sh), so every
// renderer plays exactly the same events:
//   dense   20 s of six-note chords on piano and strings with the sustain pedal held over
//           each four-bar section: well over 64 voices sound at once
//   song    40 s of a General MIDI arrangement on all 16 channels (drums on channel 10)
//           whose melodic channels change program every four bars: many programs
//   phrase  2 s of a short piano phrase: loading the instrument dominates
// Every file ends with a controller event two seconds after its last note-off, so that
// renderers that stop at the last event and renderers that add a tail cover the same time.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>

namespace
{
    constexpr int ticksPerQuarter = 480;
    constexpr int beatTicks = ticksPerQuarter;      // 120 beats per minute: 0.5 s a beat
    constexpr int barTicks = 4 * beatTicks;

    void note (juce::MidiMessageSequence& s, int channel, int key, int velocity, double start, double length)
    {
        s.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity), start);
        s.addEvent (juce::MidiMessage::noteOff (channel, key), start + length);
    }

    // Deterministic pseudo-random numbers, the same on every machine.
    struct Lcg
    {
        juce::uint32 state = 12345;
        int next (int range) { state = state * 1664525u + 1013904223u; return (int) ((state >> 8) % (juce::uint32) range); }
    };

    void dense (juce::MidiFile& file)
    {
        juce::MidiMessageSequence piano, strings;
        piano.addEvent (juce::MidiMessage::programChange (1, 0), 0);
        strings.addEvent (juce::MidiMessage::programChange (2, 48), 0);
        const int roots[] = { 48, 53, 55, 50, 57, 52, 45, 47, 48, 41 };
        const int chordShape[] = { 0, 4, 7, 12, 16, 19 };

        for (int section = 0; section < 10; ++section)   // one bar (2 s) each
        {
            const double sectionStart = section * 4.0 * beatTicks;
            piano.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), sectionStart);
            strings.addEvent (juce::MidiMessage::controllerEvent (2, 64, 127), sectionStart);

            for (int eighth = 0; eighth < 8; ++eighth)
            {
                const double start = sectionStart + eighth * beatTicks / 2.0;
                const int root = roots[section] + (eighth % 4) * 2;

                for (int key : chordShape)
                    note (piano, 1, root + key, 70 + (eighth * 7) % 40, start, beatTicks / 4.0);

                for (int key : chordShape)
                    note (strings, 2, root + key - 12, 60, start, beatTicks / 2.0 - 10);
            }

            const double sectionEnd = sectionStart + 4.0 * beatTicks - 5;
            piano.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), sectionEnd);
            strings.addEvent (juce::MidiMessage::controllerEvent (2, 64, 0), sectionEnd);
        }

        file.addTrack (piano);
        file.addTrack (strings);
    }

    void song (juce::MidiFile& file)
    {
        Lcg random;
        const int bars = 20;
        const int scale[] = { 0, 2, 4, 5, 7, 9, 11 };

        for (int channel = 1; channel <= 16; ++channel)
        {
            juce::MidiMessageSequence track;

            if (channel == 10)
            {
                for (int beat = 0; beat < bars * 4; ++beat)
                {
                    const double start = beat * (double) beatTicks;
                    note (track, 10, beat % 2 == 0 ? 36 : 38, 100, start, 60);
                    note (track, 10, 42, 70, start, 60);
                    note (track, 10, 42, 60, start + beatTicks / 2.0, 60);

                    if (beat % 8 == 7)
                        note (track, 10, 49, 90, start, 60);
                }
            }
            else
            {
                const int register_ = 36 + (channel % 5) * 7;
                const int notesPerBar = 2 + channel % 4 * 2;           // 2, 4, 6 or 8
                const double length = barTicks / (double) notesPerBar;

                for (int bar = 0; bar < bars; ++bar)
                {
                    if (bar % 4 == 0)
                        track.addEvent (juce::MidiMessage::programChange (channel, (channel * 8 + bar * 3 + random.next (4)) % 128),
                                        bar * (double) barTicks);

                    for (int i = 0; i < notesPerBar; ++i)
                    {
                        const int degree = random.next (7);
                        const int key = register_ + scale[degree] + 12 * random.next (2);
                        note (track, channel, key, 60 + random.next (50), bar * (double) barTicks + i * length, length * 0.9);
                    }
                }
            }

            file.addTrack (track);
        }
    }

    void phrase (juce::MidiFile& file)
    {
        juce::MidiMessageSequence piano;
        piano.addEvent (juce::MidiMessage::programChange (1, 0), 0);
        const int keys[] = { 60, 64, 67, 72, 67, 64, 60, 55 };

        for (int i = 0; i < 8; ++i)
            note (piano, 1, keys[i], 90, i * beatTicks / 2.0, beatTicks / 2.0 - 20);

        file.addTrack (piano);
    }

    double lastTick (const juce::MidiFile& file)
    {
        double last = 0.0;

        for (int t = 0; t < file.getNumTracks(); ++t)
            last = juce::jmax (last, file.getTrack (t)->getEndTime());

        return last;
    }
}

int main (int argc, char** argv)
{
    const juce::String kind = argc == 3 ? argv[1] : "";

    if (kind != "dense" && kind != "song" && kind != "phrase")
    {
        std::fprintf (stderr, "usage: %s <dense|song|phrase> <out.mid>\n", argv[0]);
        return 2;
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);

    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    file.addTrack (tempo);

    if (kind == "dense")
        dense (file);
    else if (kind == "song")
        song (file);
    else
        phrase (file);

    // Two seconds of tail, marked by a harmless event (expression on channel 16).
    juce::MidiMessageSequence end;
    end.addEvent (juce::MidiMessage::controllerEvent (16, 11, 127), lastTick (file) + 4 * beatTicks);
    file.addTrack (end);

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    out.deleteFile();
    juce::FileOutputStream stream (out);

    if (! stream.openedOk() || ! file.writeTo (stream, 1))
    {
        std::fprintf (stderr, "cannot write %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
