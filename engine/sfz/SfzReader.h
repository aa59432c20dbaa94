#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** How a region's sample repeats. */
enum SfzLoopMode
{
    sfzNoLoop = 0,
    sfzOneShot = 1,         // plays to its end whatever the key does
    sfzLoopContinuous = 2,  // loops until its release has faded out
    sfzLoopSustain = 3      // loops while the key is held, then plays on to its end
};

/** One region as read from the text, before its sample is loaded. Every number has
    already been clamped to a finite, sane range, so nothing here can put an infinity
    or a NaN into the audio.
*/
struct SfzRegionSpec
{
    juce::String samplePath;     // full, resolved path of the sample file
    int lokey = 0;
    int hikey = 127;
    int lovel = 1;
    int hivel = 127;
    int pitchKeycenter = 60;
    int offset = 0;              // first frame played
    int end = -1;                // frame where playback stops (exclusive); <= 0: sample end
    int loopStart = -1;          // negative: from offset
    int loopEnd = -1;            // frame where the loop wraps (exclusive); negative: end
    float volumeGain = 1.0f;     // linear
    float pan = 0.0f;            // -1 left .. +1 right
    float ampegAttack = 0.005f;  // seconds
    float ampegDecay = 0.0f;     // seconds
    float ampegSustain = 1.0f;   // 0..1
    float ampegRelease = 0.05f;  // seconds
    float tune = 0.0f;           // cents
    float pitchKeytrack = 100.0f; // cents per key
    float ampVeltrack = 100.0f;  // percent
    float lorand = 0.0f;
    float hirand = 1.0f;
    int transpose = 0;           // semitones
    int group = 0;               // 0: none
    int offBy = 0;               // 0: none
    int seqLength = 0;           // 0: no round robin
    int seqPosition = 0;
    int loopMode = sfzNoLoop;    // SfzLoopMode
    bool releaseTrigger = false; // sounds on note-off
};

/** What one parse yields. */
struct SfzParseResult
{
    juce::String name;                       // top-level file name without its extension
    std::vector<SfzRegionSpec> regions;      // in the order the regions were closed
    std::vector<juce::String> requiredFiles; // .sfz, its includes, then samples; no duplicates

    void clear();
};

/** Reads an .sfz file and everything it pulls in with #include.

    On success error is empty and result holds the name, at least one region and the
    required files; on failure error holds a user-facing message and result must be
    ignored. Loads no audio (it only checks that each sample exists and has an accepted
    extension). Stateless: safe to call from several threads at once, never under the
    engine's lock (it logs and reads files).

    What this reader deliberately does not do: "#define" and other directives pass through
    as text (their words are dropped), and loop points stored inside sample files are
    never looked at.

    stop (may be empty) is asked every few lines and regions; true ends the parse as a
    failure with an empty error.
*/
bool parseSfzFile (const juce::File& sfzFile, SfzParseResult& result, juce::String& error,
                   const std::function<bool()>& stop = {});

// Steps of the reader, exposed for tests.

/** Cuts the line at the first "//" outside double quotes. */
juce::String stripSfzComment (const juce::String& line);

/** Splits one line into header tokens ("<region>") and opcode tokens ("name=value").
    Unquoted values may contain spaces: they run up to the next header or "name=". */
juce::StringArray tokenizeSfzLine (const juce::String& line);

/** A key from a number ("60") or a note name ("C4" = 60, "Bb3" = 58, "C-1" = 0); 0..127;
    empty text gives 60. */
int parseSfzNoteValue (const juce::String& text);

/** Integer reading in the manner of atoi (optional sign, digits, stops at anything else;
    no digits give 0), saturating at the int range instead of overflowing. */
int parseSfzInt (const juce::String& text) noexcept;

/** base's folder, then defaultPath, then relative (backslashes become "/"; an absolute
    relative path is used as it is). When that path does not exist, each component is
    looked up ignoring letter case, since instruments made on Windows name files in any
    case. An empty relative text gives an empty File. */
juce::File resolveSfzSamplePath (const juce::File& base, const juce::String& defaultPath, const juce::String& relative);

/** Greatest #include nesting followed; deeper nesting (a symlink loop) fails the parse. */
constexpr int maxSfzIncludeDepth = 64;
