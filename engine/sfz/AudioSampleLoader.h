#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class SampleMemoryBudget;

/** One decoded sample file, shared by every region that plays it. */
struct SampleData
{
    std::shared_ptr<juce::AudioBuffer<float>> buffer; // 1 channel (mono file) or 2
    double sampleRate = 44100.0;                      // the file's own rate
    int loopStart = -1, loopEnd = -1;                 // a loop the file stores (end exclusive); -1: none
};

/** Decodes a whole sample file into float frames with the first reader that claims it.

    On success out is replaced and error left alone; on failure out is unchanged and error
    holds "The sample format is unsupported: ", "The sample could not be loaded: ",
    "The sample could not be read: " or "The instrument is too large to load: " followed by
    the file name.
    - Only a regular file is opened (a folder or a FIFO is an unsupported format).
    - A header that claims more frames than the file can hold, or more than 64 channels, is
      refused before much is allocated (the latter as "could not be read"); a compressed
      file's buffer grows with the frames really decoded, and a failed allocation is
      reported, not thrown.
    - A WAV file is refused as "could not be read" before the framework opens it when a
      format chunk states no channels, a rate of 0 or past 2^31 - 1, or a block alignment
      (other than 0) that is not the frame size the reader steps by; its chunks are found
      by their sizes, never by a search.
    - An AIFF file is refused as "could not be read" before the framework opens it when a
      marker or comment chunk states far more entries than it or the file can hold; its
      category chunks, which the framework's reader reads past, are hidden from that reader.
    - Ogg Vorbis is decoded through the codec library: a chained file whose links differ in
      channels or rate, a decoding error or a frame count other than stated is "could not
      be read".
    - WAV and AIFF depths between whole bytes (12, 20 bits...) read as their byte container;
      a depth no reader converts, or a file without sound data, is "could not be read".
    - FLAC is refused on any decoding error, checksum mismatch or missing frame (a stream
      stating no frame count keeps every frame it holds); an MP3 file that ends before its
      stated length ends after its last decoded frame, with a line in the log (its stated
      length is checked against the budget, not against the file's size).
    - A frame no reader wrote is never kept: such a file is "could not be read".
    - The decoded size (stated frames x 1 or 2 channels x 4 bytes) is taken from budget before
      anything is decoded, or frame by frame for a FLAC stream that states no length; a
      sample that does not fit is "too large to load"; what an MP3 file stated but did not
      hold is given back. Without a budget the sample has one
      of its own for one instrument (SampleMemoryBudget::forOneInstrument).
    - Every value is made finite (NaN and infinities become 0) and limited to 4 times full scale.
    - A sustain loop the file stores (readSampleLoop) is kept when it lies within the sample's
      frames; any other is ignored.
    Slow: call on a loading thread, never under the engine's lock.
*/
bool loadAudioSample (juce::AudioFormatManager& formats, const juce::File& file, SampleData& out, juce::String& error,
                      SampleMemoryBudget* budget = nullptr);
