#pragma once

#include "engine/sf2/PresetInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Lists the presets of an SF2 file without loading it: only the chunk headers and the
    preset headers are read, everything else (the samples above all) is skipped by seeking.

    The result has the same order and presetIndex values as Sf2Synth's preset table, so a
    scanned presetIndex names the same preset in a loaded synthesizer. False (out left
    unspecified) when the file cannot be opened, the form is not "sfbk", one of the nine
    preset-data chunks or the sample chunk is missing, a chunk runs past the end of the
    file, there is no preset header, or a seek fails. True with an empty list for a file
    holding only the terminal header.

    Takes no lock and shares nothing; any thread.
*/
bool scanSf2PresetHeaders (const juce::File& file, std::vector<PresetInfo>& out);

/** The same over an open stream positioned at the start of the file. */
bool scanSf2PresetHeaders (juce::InputStream& stream, std::vector<PresetInfo>& out);

/** Whether the file's sample headers name compressed samples (an "SF3" file, whose sample
    chunk holds Ogg Vorbis data instead of 16-bit frames), which the loader refuses. Reads
    only the chunk headers and the sample header records; false when the file cannot be
    walked as an SF2 file or holds no sample headers. Takes no lock; any thread.
*/
bool sf2FileHasCompressedSamples (const juce::File& file);

/** The same over an open stream positioned at the start of the file. */
bool sf2HasCompressedSamples (juce::InputStream& stream);

/** Moves the stream forward by byteCount; false when the seek fails. */
bool skipInputStreamBytes (juce::InputStream& stream, juce::int64 byteCount);

/** A preset's 20-byte name as text: up to the first NUL (at most 19 bytes), UTF-8 when it
    is valid UTF-8, else Latin-1. Use it for names taken from a loaded synthesizer too.
*/
juce::String sf2PresetNameToString (const char (&name)[20]);
