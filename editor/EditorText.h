#pragma once

#include <juce_core/juce_core.h>

/** The texts the Main page's controls show and the numbers they read back from typed
    text. Pure functions over plain values: the knobs and sliders only call them.

    Every parser reads the number the text begins with (after leading blanks). Text
    without a number, and a number that is not finite ("nan", "inf", "1e999"), reads as
    0; the control's range then limits the result, so a typed text never makes a
    parameter NaN or infinite.
*/
namespace editortext
{
    /** The finite number the text begins with, else 0. */
    double leadingNumber (const juce::String& text);

    /** "440 Hz" below 1000 Hz, else "1.00 kHz" (two decimals). */
    juce::String formatFrequency (double hz);
    /** The number, times 1000 when the text holds a 'k' in either case. */
    double parseFrequency (const juce::String& text);

    /** Resonance 0.5..10 on a logarithmic 0..100 % scale: 0.5 shows "0%", 10 "100%". */
    juce::String formatResonance (double q);
    double parseResonance (const juce::String& text);

    /** "Off" near 0, else a signed number of octaves with one decimal ("+1.5 oct"). */
    juce::String formatOctaves (double octaves);
    double parseOctaves (const juce::String& text);

    /** percent: "50%" for 0.5. Otherwise a time in seconds: "250 ms" below one second,
        else "1.50 s".
    */
    juce::String formatTimeOrPercent (bool percent, double value);
    /** Seconds. A number followed by "ms" in any letter case is in milliseconds, one
        followed by another unit with an "s" in seconds; a bare number is in the unit the
        box shows for shownSeconds (milliseconds below one second), so "50" typed over
        "493 ms" means 50 ms.
    */
    double parseTime (const juce::String& text, double shownSeconds);
    double parsePercent (const juce::String& text);

    /** "[0:5] Piano": a preset as the preset choice lists it. */
    juce::String presetChoiceText (int bank, int program, const juce::String& displayName);

    /** The header above the Main page's preset list. */
    juce::String mainListHeader (bool favouritesMode, bool hasBanks, int rowCount);

    /** The hint painted over an empty Main page preset list, true of its state: a load
        running, nothing loaded, no favourites, a search without a match, or a bank without
        presets. */
    juce::String mainListEmptyHint (bool favouritesMode, bool searching, bool loading, bool hasInstrument, bool bankHasPresets);

    /** The hint under the filter heading for a filter type (limited to 0..4). */
    juce::String filterTypeHint (int filterType);
}
