#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** Decodes an Ogg Vorbis file through the codec library, in place of the framework's
    reader: that one takes the channel count of the file's first link for all of them
    (copying as many channels from a later link that has fewer: a read past its buffer),
    cuts the stated length to 32 bits and fills what it cannot decode with silence.

    A chained file (links one after another) is taken only when every link has the
    first link's channel count and rate, since a sample has one of each. Any decoding
    error, or a frame count other than the one the file states, refuses the file.

    Usage: construct, check isVorbis(), read the stated layout (to refuse or budget the
    file before decoding), then decode() once. Slow: a loading thread's work.
*/
class OggVorbisDecoder
{
public:
    /** maxHeaderBytes: what the headers of all links may hold together, which the library
        keeps while the file is open. */
    OggVorbisDecoder (const juce::File& file, juce::int64 maxHeaderBytes);
    ~OggVorbisDecoder();

    /** Whether the file opened as Ogg Vorbis: its pages and every link's headers were
        whole (see checkOggVorbisHeaders) and the library opened it. Nothing else is
        meaningful when it did not. */
    bool isVorbis() const noexcept { return opened; }

    /** Whether the file was not opened because its headers hold more than maxHeaderBytes. */
    bool headersOverBudget() const noexcept { return overBudget; }

    /** Whether every link has the first link's channel count and rate. */
    bool linksAgree() const noexcept { return agree; }

    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The frames of all links together, as the file states them (below 1: none stated). */
    juce::int64 getStatedFrames() const noexcept { return statedFrames; }

    /** Decodes every frame into a buffer of the first one or two channels, which grows with
        the frames really decoded up to maxFrames. Null on any decoding error, a link unlike
        the first, more than maxFrames frames, a frame count other than the stated one, or a
        failed allocation (then failedAllocation is set). */
    std::shared_ptr<juce::AudioBuffer<float>> decode (int maxFrames, bool& failedAllocation);

    OggVorbisDecoder (const OggVorbisDecoder&) = delete;
    OggVorbisDecoder& operator= (const OggVorbisDecoder&) = delete;

private:
    struct Codec;
    std::unique_ptr<juce::FileInputStream> in;
    std::unique_ptr<Codec> codec;
    bool opened = false, agree = false, overBudget = false;
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 statedFrames = 0;
};
